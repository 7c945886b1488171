/*
 * Gathers one computer's driver readings, checks that they belong together, and turns user actions
 * into operations submitted through RuntimeStore. A refresh replaces the published driver values
 * in one step, or keeps them and clears fresh_. The saved actions check their gate first and then
 * go through perform, which holds busy_ from before the submission until its reread is over;
 * setRecoveryAfterRestarts calls the API itself but shares that flag. Coroutines that touch
 * members after a wait hold a QPointer, because the store may be destroyed while they are
 * suspended.
 */
#include "client/store/DriverRuntimeStore.h"

#include "client/models/DriverRefusal.h"
#include "client/models/RecoveryAfterRestarts.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace pelorin {

namespace {

const QString launcherProvider = QStringLiteral("driver-control");
const QString runProvider = QStringLiteral("driver-run");

const QString notStartable =
    QStringLiteral("The computer's automation must be connected and set to Manual or Auto before starting a run.");
const QString notCancellable = QStringLiteral("This exact run is no longer available to cancel.");
const QString apiBriefing = QStringLiteral("API briefing profiles and spending limits are managed on the computer.");
const QString notConfigurable = QStringLiteral(
    "Choose a connected account and a model and effort from its current catalog. Wait for active or uncertain runs "
    "to clear before changing profiles.");
const QString recoveryUnconfirmed = QStringLiteral("The computer did not confirm the change to recovery after restarts.");

bool acknowledged(const SavedRuntimeOperation& operation)
{
    // An operation that has no receipt yet counts as not acknowledged, the same as one whose
    // receipt says no.
    return operation.receipt && operation.receipt->acknowledged();
}

// The "default" entry of the recovery map; a map without one reads as off.
bool recoveryOf(const DriverConfig& config)
{
    if (!config.settleCrossGenerationRecovery)
        return false;
    const auto found = config.settleCrossGenerationRecovery->find(QStringLiteral("default"));
    return found != config.settleCrossGenerationRecovery->end() && found->second;
}

// A reading belongs to the computer only when its launcher and every run carry the gateway's own
// id of it, and each run's identity is that run.
bool belongsTo(const RuntimeStatus* status, const DriverRuntimeOptions& options, const DriverRuntimeRuns& runs)
{
    const RuntimeIdentity& launcher = options.launcher;
    if (launcher.provider != launcherProvider || !status || status->hostId != launcher.hostId)
        return false;
    // An empty run list passes, so a computer without runs is accepted on its launcher alone,
    // while one foreign run rejects the whole reading.
    return std::ranges::all_of(runs.runs, [&](const DriverRuntimeRun& run) {
        return run.identity.hostId == launcher.hostId && run.identity.provider == runProvider
               && run.identity.nativeId == run.id && run.identity.generation == run.bootId;
    });
}

} // namespace

DriverRuntimeStore::DriverRuntimeStore(Host host, std::shared_ptr<RuntimeStore> runtime,
                                       std::shared_ptr<DriverRuntimeServing> api, WallClock& clock, QObject* parent)
    : QObject(parent), host_(std::move(host)), runtime_(std::move(runtime)), api_(std::move(api)), clock_(clock)
{
    Q_ASSERT(runtime_);
    Q_ASSERT(api_);
}

// ---- gates ------------------------------------------------------------------------------------------

bool DriverRuntimeStore::canMutate() const
{
    // options_ is tested before it is dereferenced for the launcher, so the gate stays closed
    // until a first good reading has arrived.
    return fresh_ && !busy_ && !runtime_->persistenceError() && options_
           && !runtime_->hasUnresolved(host_, options_->launcher);
}

bool DriverRuntimeStore::canStart() const
{
    return canMutate() && (mode_ == DriverMode::automatic || mode_ == DriverMode::manual);
}

bool DriverRuntimeStore::canConfigure() const
{
    return canMutate() && watchdog_ && !watchdog_->inFlight && watchdog_->blockingRuns.empty();
}

bool DriverRuntimeStore::canRefreshAccount(const QDateTime& now) const
{
    // Repeats the cheap conditions of canMutate instead of calling it, because canMutate refuses
    // on any unresolved operation and an expired account check must not block a new one.
    if (!fresh_ || busy_ || runtime_->persistenceError() || !options_)
        return false;
    const double nowMs = double(now.toMSecsSinceEpoch());
    for (const SavedRuntimeOperation& operation : runtime_->operations(host_, options_->launcher)) {
        // Open history reads are passed over, and so is every operation that is already resolved.
        if (operation.request.action == u"history.read" || !operation.unresolved())
            continue;
        // An open check blocks only until it expires; any other open operation blocks outright.
        if (operation.request.action != u"account.refresh" || operation.request.expiresAt > nowMs)
            return false;
    }
    return true;
}

// ---- reading ----------------------------------------------------------------------------------------

QCoro::Task<> DriverRuntimeStore::refresh(std::optional<std::uint64_t> statusReadAfter)
{
    // The caller that is turned away gets no new reading and no changed() from its own call; the
    // refresh already running delivers both.
    if (refreshing_)
        co_return;
    refreshing_ = true;
    const QPointer self(this);
    // Both stay alive for the reads even if the store goes meanwhile.
    const std::shared_ptr<RuntimeStore> runtime = runtime_;
    const std::shared_ptr<DriverRuntimeServing> api = api_;
    const Host host = host_;

    // Without a counter the status is read every time. It has to come before the driver reads are
    // judged, because belongsTo compares the launcher with the status held by the runtime store.
    if (!statusReadAfter || !runtime->reading().hasStatusRead(host, qint64(*statusReadAfter))) {
        QCoro::Task<> status = runtime->refresh(host);
        co_await std::move(status);
        if (!self)
            co_return;
    }

    // All five leave at once; the first of the four driver readings to fail stops the rest.
    CancellationSource driverReads;
    // Capacity gets an empty token rather than the shared one, so a failing driver reading does
    // not cancel it.
    auto capacityTask = api->driverCapacity({});
    auto optionsTask = api->driverRuntimeOptions(driverReads.token());
    auto runsTask = api->driverRuntimeRuns(driverReads.token());
    auto watchdogTask = api->driverRuntimeWatchdog(driverReads.token());
    auto statusTask = api->driver(driverReads.token());

    // Results are collected in a fixed order, and cancel() is called only after a failed one has
    // been collected. Each task is still awaited after a cancel.
    auto options = co_await std::move(optionsTask);
    if (!options)
        driverReads.cancel();
    auto runs = co_await std::move(runsTask);
    if (!runs)
        driverReads.cancel();
    auto watchdog = co_await std::move(watchdogTask);
    if (!watchdog)
        driverReads.cancel();
    auto status = co_await std::move(statusTask);

    // There is no early return when the store is gone: the capacity task further down is still
    // awaited first.
    if (self) {
        // Tested in the order the reads were awaited, so the sentence shown is that of the failure
        // that triggered the cancel, not of a read that was cancelled because of it. If runs
        // fails, for example, its error is found before those of watchdog and status.
        std::optional<QString> failure;
        if (!options)
            failure = options.error().description;
        else if (!runs)
            failure = runs.error().description;
        else if (!watchdog)
            failure = watchdog.error().description;
        else if (!status)
            failure = status.error().description;
        else {
            // The identity check comes last because it needs both options and runs to hold values.
            // A host with no status entry is passed as null and fails as a wrong identity.
            const auto found = runtime->statuses().find(host.id);
            if (!belongsTo(found == runtime->statuses().end() ? nullptr : &found->second, *options, *runs))
                failure = RuntimeClientError::wrongIdentity().description();
        }

        if (failure) {
            // The last good reading stays on screen, marked stale.
            fresh_ = false;
            error_ = std::move(failure);
        } else {
            // There is no wait between these assignments, so a listener to changed() sees options,
            // runs, watchdog and mode from the same reading.
            options_ = std::move(*options);
            runs_ = std::move(runs->runs);
            watchdog_ = std::move(*watchdog);
            mode_ = status->config.mode;
            diskFloorGB_ = status->config.diskFloorGB;
            recoveryAfterRestarts_ = recoveryOf(status->config);
            fresh_ = true;
            error_.reset();
        }
        // Announced before capacity is awaited, so a slow capacity read does not hold back the
        // driver values; refreshing_ is still true at this point.
        emit changed();
    }

    auto capacity = co_await std::move(capacityTask);
    if (!self)
        co_return;
    if (capacity) {
        capacity_ = std::move(*capacity);
        capacityError_.reset();
    } else {
        capacityError_ = capacity.error().description;
    }
    // Cleared only once capacity has answered too, so a second refresh cannot start while any of
    // the five reads is open.
    refreshing_ = false;
    emit changed();
}

QCoro::Task<Expected<DriverRuntimeOutput, QString>> DriverRuntimeStore::output(DriverRuntimeRun run)
{
    // The local pointer keeps the client alive, and no member is touched after the wait, so this
    // needs no QPointer.
    const std::shared_ptr<DriverRuntimeServing> api = api_;
    auto read = co_await api->driverRuntimeOutput(run.id, {});
    if (!read)
        co_return Unexpected{read.error().description};
    if (read->identity != run.identity)
        co_return Unexpected{RuntimeClientError::wrongIdentity().description()};
    co_return std::move(read).value();
}

// ---- actions ------------------------------------------------------------------------------------------

QCoro::Task<std::optional<SavedRuntimeOperation>> DriverRuntimeStore::perform(QString action, JSONValue payload,
                                                                              std::optional<RuntimeIdentity> target)
{
    // Returns none without setting error_, so a call made during another operation leaves the
    // message on screen alone.
    if (busy_)
        co_return std::nullopt;
    // Actions that name no target go to the launcher of the last good reading; before there is
    // one, nothing can be sent.
    if (!target && options_)
        target = options_->launcher;
    if (!target)
        co_return std::nullopt;
    // Set before the first wait: on the single UI thread a second call can then only run while
    // this is true, and it is turned away above.
    busy_ = true;
    emit changed();

    const QPointer self(this);
    const std::shared_ptr<RuntimeStore> runtime = runtime_;
    RuntimeStore::Submission submission;
    submission.host = host_;
    submission.target = *target;
    submission.action = std::move(action);
    submission.payload = std::move(payload);
    auto submitted = co_await runtime->submit(std::move(submission));
    if (!self)
        co_return std::nullopt;
    // A failed submission frees the store at once and skips the reread, so the published reading
    // stays as it was.
    if (!submitted) {
        error_ = submitted.error().description();
        busy_ = false;
        emit changed();
        co_return std::nullopt;
    }

    // Still busy, so nothing else is sent while the reading catches up with the operation.
    QCoro::Task<> reread = refresh(std::nullopt);
    co_await std::move(reread);
    if (!self)
        co_return std::nullopt;
    SavedRuntimeOperation operation = std::move(submitted).value();
    // Set after the reread on purpose: a good refresh resets error_, which would wipe a refusal
    // stored any earlier.
    if (!acknowledged(operation))
        error_ = DriverRefusal::message(operation);
    busy_ = false;
    emit changed();
    co_return operation;
}

QCoro::Task<std::optional<QString>> DriverRuntimeStore::start(DriverRunDraft draft)
{
    if (!canStart() || !options_) {
        error_ = notStartable;
        emit changed();
        co_return std::nullopt;
    }
    // The draft is checked against the options and runs now held, and a refusal ends here with
    // nothing submitted.
    auto payload = draft.payload(*options_, runs_);
    if (!payload) {
        error_ = payload.error().description();
        emit changed();
        co_return std::nullopt;
    }
    const auto operation = co_await perform(QStringLiteral("run.start"), std::move(*payload), std::nullopt);
    // No message is set here, because perform has already stored the reason in error_ when an
    // operation fails or is not acknowledged.
    if (!operation || !acknowledged(*operation))
        co_return std::nullopt;
    const JSONValue* runID = operation->receipt->result.member(QStringLiteral("runId"));
    // An acknowledged start without a usable run id also gives none, so none alone does not prove
    // that no run was started.
    if (!runID || !runID->string() || runID->string()->isEmpty())
        co_return std::nullopt;
    co_return *runID->string();
}

QCoro::Task<> DriverRuntimeStore::cancel(DriverRuntimeRun run)
{
    // The run is looked up by identity in the current reading, and that entry's cancellable flag
    // decides, not the one in the caller's possibly older copy. Unlike canMutate, this gate does
    // not look at open operations.
    const auto found = std::ranges::find_if(runs_, [&](const DriverRuntimeRun& r) { return r.identity == run.identity; });
    if (!fresh_ || busy_ || found == runs_.end() || !found->cancellable) {
        error_ = notCancellable;
        emit changed();
        co_return;
    }
    const RuntimeIdentity target = found->identity;
    co_await perform(QStringLiteral("run.cancel"), JSONValue(JSONValue::Object{}), target);
}

QCoro::Task<std::optional<SavedRuntimeOperation>> DriverRuntimeStore::refreshAccount(DriverAccountCapability account)
{
    const bool checkable = account.provider == u"codex" || account.provider == u"zorevu";
    // The account must equal one in the current options, so a capability kept from an earlier
    // reading is refused if it has changed since. Refusals here return none and leave error_
    // untouched.
    if (!checkable || !canRefreshAccount(now()) || !options_
        || std::ranges::find(options_->accounts, account) == options_->accounts.end())
        co_return std::nullopt;
    // Named: gcc cannot keep an initializer list's array alive across a co_await.
    JSONValue payload = JSONValue::objectOf({{QStringLiteral("accountId"), account.accountId}});
    auto operation = co_await perform(QStringLiteral("account.refresh"), std::move(payload), std::nullopt);
    co_return operation;
}

QCoro::Task<bool> DriverRuntimeStore::configure(DriverProfile profile)
{
    // Tested ahead of the general gate so that this provider gets its own explanation, even when
    // the store could not configure anything at the moment.
    if (profile.provider == u"openai-api") {
        error_ = apiBriefing;
        emit changed();
        co_return false;
    }
    static const std::array<QString, 4> roles{QStringLiteral("briefer"), QStringLiteral("investigator"),
                                              QStringLiteral("implementation"), QStringLiteral("reviewer")};
    // Taken once, so that all accounts are judged at the same moment.
    const QDateTime at = now();
    const bool allowed =
        canConfigure() && options_
        && std::ranges::any_of(options_->accounts,
                               [&](const DriverAccountCapability& account) { return account.permits(profile, at); })
        && std::ranges::find(roles, profile.role) != roles.end() && !profile.id.isEmpty()
        && !profile.label.trimmed().isEmpty();
    if (!allowed) {
        error_ = notConfigurable;
        emit changed();
        co_return false;
    }
    // The profile goes out exactly as its record writes it.
    auto encoded = encodeJson(profile);
    if (!encoded) {
        error_ = RuntimeOperationError::encoding(encoded.error()).description();
        emit changed();
        co_return false;
    }
    // Encoding and decoding turns the typed profile into the generic value a payload needs; a
    // failure in either step is reported before anything is submitted.
    auto value = decodeJson<JSONValue>(*encoded);
    if (!value) {
        error_ = RuntimeOperationError::encoding(value.error()).description();
        emit changed();
        co_return false;
    }
    JSONValue payload = JSONValue::objectOf({{QStringLiteral("profile"), std::move(*value)}});
    const auto operation = co_await perform(QStringLiteral("profile.configure"), std::move(payload), std::nullopt);
    co_return operation && acknowledged(*operation);
}

QCoro::Task<bool> DriverRuntimeStore::setRecoveryAfterRestarts(bool enabled)
{
    // Needs no options and ignores open operations, since this write does not pass through the
    // runtime store. A refusal is silent.
    if (!fresh_ || busy_)
        co_return false;
    // Shared with perform, so a recovery write and a submitted operation cannot overlap.
    busy_ = true;
    emit changed();
    const QPointer self(this);
    const std::shared_ptr<DriverRuntimeServing> api = api_;
    auto reply = co_await api->setCrossGenerationRecovery(enabled, {});
    if (!self)
        co_return false;
    busy_ = false;
    if (!reply) {
        error_ = RecoveryAfterRestarts::failure(reply.error());
        emit changed();
        co_return false;
    }
    // What the computer now keeps is what shows, whatever was asked.
    const bool confirmed = recoveryOf(*reply);
    recoveryAfterRestarts_ = confirmed;
    // If true was asked and the reply's map has no "default" entry, confirmed is false: the switch
    // shows off, the message is set and the result is false.
    if (confirmed != enabled)
        error_ = recoveryUnconfirmed;
    emit changed();
    co_return confirmed == enabled;
}

QDateTime DriverRuntimeStore::now() const
{
    // Whole milliseconds in UTC from the injected clock, the unit canRefreshAccount compares
    // expiry times in.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count(), Qt::UTC);
}

} // namespace pelorin
