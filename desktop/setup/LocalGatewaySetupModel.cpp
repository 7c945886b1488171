/*
 * Drives the gateway service on this computer for the desk's setup card: it inspects, initializes,
 * starts, resumes, retires and stops a launch, and hands the gateway to the companion and back.
 * Entry coroutines hold `busy`, run a chain of steps and turn the returned error into card text.
 * Requests are saved in a journal before they are sent, and answers are checked against them.
 * Launch journals are numbered by generation, and inspecting the companion settles which one is
 * current. The model may be destroyed during a wait, so steps test a QPointer and end as
 * cancelled.
 */
#include "desktop/setup/LocalGatewaySetupModel.h"

#include "base/FaultPoints.h"
#include "companion/agent/LocalGatewayStartupLog.h"
#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "desktop/setup/CompanionClient.h"
#include "desktop/setup/DeskUuid.h"
#include "desktop/setup/SavedRequestSend.h"

#include <QPointer>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace pelorin {

namespace {

template <class T>
using SetupAnswer = CompanionClient::Answer<T>;

// The companion calls as free coroutines: the client and the token live in each call's own frame,
// so a call outlives the model that started it without touching it.
QCoro::Task<SetupAnswer<CompanionLaunchStatus>> companionInspectLaunch(std::shared_ptr<CompanionClient> client,
                                                                       CancellationToken cancel)
{
    co_return co_await client->inspectGatewayLaunch(cancel);
}

// The `resume` flag is the one difference between the start and resume callables of Transport:
// both pass the same kind of request through here.
QCoro::Task<SetupAnswer<CompanionLaunchStatus>> companionLaunch(std::shared_ptr<CompanionClient> client,
                                                                CompanionLaunchRequest request, bool resume,
                                                                CancellationToken cancel)
{
    co_return co_await client->launch(std::move(request), resume, cancel);
}

QCoro::Task<SetupAnswer<CompanionInitializationStatus>> companionInitialize(std::shared_ptr<CompanionClient> client,
                                                                            CompanionInitializationRequest request,
                                                                            CancellationToken cancel)
{
    co_return co_await client->initializeGateway(std::move(request), cancel);
}

QCoro::Task<SetupAnswer<CompanionRetirementStatus>> companionRetire(std::shared_ptr<CompanionClient> client,
                                                                    CompanionRetirementRequest request,
                                                                    CancellationToken cancel)
{
    co_return co_await client->retireGatewayLaunch(std::move(request), cancel);
}

QCoro::Task<SetupAnswer<CompanionStopStatus>> companionStop(std::shared_ptr<CompanionClient> client,
                                                            CompanionStopRequest request, CancellationToken cancel)
{
    co_return co_await client->stopGatewayLaunch(std::move(request), cancel);
}

QCoro::Task<SetupAnswer<CompanionTransferStatus>> companionInspectTransfer(std::shared_ptr<CompanionClient> client,
                                                                           CancellationToken cancel)
{
    co_return co_await client->inspectGatewayTransfer(cancel);
}

QCoro::Task<SetupAnswer<CompanionTransferStatus>> companionPerformTransfer(std::shared_ptr<CompanionClient> client,
                                                                           CompanionTransferRequest request,
                                                                           CancellationToken cancel)
{
    co_return co_await client->performGatewayTransfer(std::move(request), cancel);
}

// A new package counts as an update; a new host, revision or configuration alone does not.
constexpr std::int64_t scanWindow = 64;
// The scan gives the main thread up this often, counted in retirement reads.
constexpr int readsBetweenPauses = 8;
// With a pause after every 8 reads, passing over a full window of 64 generations sleeps 8 times,
// so the scan adds about 8 ms of waiting for a full window.
constexpr std::chrono::milliseconds scanPause{1};

// Compares three package fields and leaves the host and revision out. Two selections that differ
// in hostID alone are unequal as a whole but still the same package, so accept() then reports a
// changed selection without an updated package.
bool samePackage(const CompanionLaunchSelection& a, const CompanionLaunchSelection& b)
{
    return a.packageRelease == b.packageRelease && a.packageDigest == b.packageDigest
        && a.launchSelectionDigest == b.launchSelectionDigest;
}

// Only the launch this desk saved the start of may be retired or stopped from here.
bool startedHere(const CompanionLaunchStatus& status, const std::optional<CompanionLaunchRequest>& saved)
{
    // With no saved request, or no operation in the status, the answer is no. A caller that got
    // true may therefore dereference both.
    return saved && status.operationID && *status.operationID == saved->operationID;
}

// Why a reply does not answer `request`: it does not read as the companion's own, or it speaks of
// another request or another launch. None when it answers.
template <class Reply, class Request, class ID>
std::optional<CompanionFailure> unanswered(const Reply& reply, const Request& request, ID Reply::*replyID,
                                           ID Request::*requestID)
{
    // A reply that fails its own validation is reported with that error, before its ids are looked
    // at. A valid reply must match in all three fields: the right stopID with another
    // originalIntentDigest still gives responseUnconfirmed.
    if (const CompanionCheck valid = reply.validate(); !valid)
        return valid.error();
    if (reply.*replyID != request.*requestID || reply.originalOperationID != request.originalOperationID
        || reply.originalIntentDigest != request.originalIntentDigest)
        return CompanionFailure::responseUnconfirmed;
    return std::nullopt;
}

// Every failure of the stop call and its reply is a refused stop; two companion codes say why the
// desk cannot stop that launch at all.
LocalGatewaySetupError stopRefusal(const LocalGatewaySetupError& error)
{
    // Journal failures and SetupCancelled are other alternatives of the error type, so they are
    // returned unchanged. A CompanionFailure such as localStateChanged takes the default branch
    // and becomes a StopRefused without a reason.
    const auto* code = std::get_if<CompanionFailure>(&error);
    if (!code)
        return error;
    switch (*code) {
    case CompanionFailure::stopNotOwned:
        return StopRefused{StopUnsupported::notOwned};
    case CompanionFailure::invalidRequest:
        return StopRefused{StopUnsupported::olderHelper};
    default:
        return StopRefused{};
    }
}

using TransferPhase = CompanionTransferPhase;

// A missing record is not open, so a caller that got true may dereference the record without
// another test.
bool isOpen(const std::optional<LocalGatewayTransferJournal::Record>& record) { return record && !record->completed; }

// An open record is either a handover, saved with the prepare action, or a restore. The steps use
// this predicate and isOpenRestore() to refuse a record of the other kind.
bool isOpenTransfer(const std::optional<LocalGatewayTransferJournal::Record>& record)
{
    return isOpen(record) && record->request.action == CompanionTransferAction::prepare;
}

bool isOpenRestore(const std::optional<LocalGatewayTransferJournal::Record>& record)
{
    return isOpen(record) && record->isRestore();
}

// The status speaks of the record's own request: the same transfer, and for a restore the same
// restore.
bool answersRecord(const CompanionTransferStatus& status, const LocalGatewayTransferJournal::Record& record)
{
    if (status.transferID != record.request.transferID)
        return false;
    // A status that names a restore is not the answer to a handover record, even when the transfer
    // id matches, because a restore refers to the same transferID as the handover it undoes.
    if (!record.isRestore())
        return !status.restoreID;
    // The first test matters: two empty optionals compare equal, so without it a status with no
    // restore would answer a record whose restoreID is missing.
    return status.restoreID && status.restoreID == record.request.restoreID;
}

// The companion has taken the record's request up.
bool takenUp(const CompanionTransferStatus& status, const LocalGatewayTransferJournal::Record& record)
{
    // The last phase of each list is included, so a status that is already finished or restored on
    // first sight counts as taken up too. Both arrays must keep the same length, since the two
    // branches of the conditional need one common type.
    const auto phases = record.isRestore()
        ? std::array{TransferPhase::restoreWaitingForRestart, TransferPhase::restoreReady, TransferPhase::restoring,
                     TransferPhase::restored}
        : std::array{TransferPhase::waitingForRestart, TransferPhase::readyToFinish, TransferPhase::preserving,
                     TransferPhase::finished};
    return std::ranges::find(phases, status.phase) != phases.end();
}

// The companion has carried the record's request out.
bool carriedOut(const CompanionTransferStatus& status, const LocalGatewayTransferJournal::Record& record)
{
    // The phase alone decides here. Whether the status speaks of this record at all must be
    // settled by answersRecord() first, as reconcileTransfer() does.
    return status.phase == (record.isRestore() ? TransferPhase::restored : TransferPhase::finished);
}

// The status must survive the companion's own strict reading, as if it had just arrived.
SetupResult<SetupDone> readStrictly(const CompanionLaunchStatus& status)
{
    // The status is wrapped in a full reply, encoded to the wire form and decoded again, so
    // whatever the decoder refuses is refused here too. The decoded copy is dropped; the caller
    // goes on with the status it already has.
    const CompanionLaunchReply reply{2, status, std::nullopt};
    if (const auto reread = CompanionLaunchReply::decode(CompanionLaunchWire::encodeReply(reply)); !reread)
        return setupFailure(reread.error());
    return SetupDone{};
}

// Builds a follow-up step of a saved transfer. Only the transferID is taken from the saved
// request; the caller passes the other ids it needs: none for cancel, the retained generation for
// finish, the restoreID for finishRestore.
CompanionTransferRequest transferStep(CompanionTransferAction action, const CompanionTransferRequest& saved,
                                      std::optional<Uuid> restoreID, std::optional<Uuid> retainedGeneration)
{
    return CompanionTransferRequest{2, action, saved.transferID, restoreID, std::nullopt, retainedGeneration};
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

LocalGatewaySetupModel::Transport LocalGatewaySetupModel::Transport::over(std::shared_ptr<CompanionClient> client,
                                                                          CancellationToken cancel)
{
    // Each callable owns its copies of the client pointer and the token. The steps copy a callable
    // into their own frame before they wait on it, so a call under way does not depend on the
    // model's members.
    Transport transport;
    transport.inspect = [client, cancel] { return companionInspectLaunch(client, cancel); };
    transport.start = [client, cancel](CompanionLaunchRequest request) {
        return companionLaunch(client, std::move(request), false, cancel);
    };
    transport.resume = [client, cancel](CompanionLaunchRequest request) {
        return companionLaunch(client, std::move(request), true, cancel);
    };
    transport.initialize = [client, cancel](CompanionInitializationRequest request) {
        return companionInitialize(client, std::move(request), cancel);
    };
    transport.retire = [client, cancel](CompanionRetirementRequest request) {
        return companionRetire(client, std::move(request), cancel);
    };
    transport.stop = [client, cancel](CompanionStopRequest request) {
        return companionStop(client, std::move(request), cancel);
    };
    // A plain call without a wait. acceptLaunch() uses it right after a failed inspection, to tell
    // an answer of the agent from no answer at all.
    transport.reach = [client] { return client->lastReach(); };
    return transport;
}

LocalGatewaySetupModel::Lifecycle LocalGatewaySetupModel::Lifecycle::over(std::shared_ptr<SecretStore> secrets)
{
    // The callables build a new journal object for the generation they are given, so nothing here
    // has to be reset when the current generation moves.
    Lifecycle lifecycle;
    lifecycle.start = [secrets](std::int64_t generation) { return LocalGatewayStartJournal(secrets, generation); };
    lifecycle.retirement = [secrets](std::int64_t generation) {
        return LocalGatewayRetirementJournal(secrets, generation);
    };
    lifecycle.cursor = [secrets] { return LocalGatewayLifecycleCursor(secrets); };
    lifecycle.stop = [secrets](std::int64_t generation) { return LocalGatewayStopJournal(secrets, generation); };
    return lifecycle;
}

LocalGatewaySetupModel::Transfer LocalGatewaySetupModel::Transfer::over(std::shared_ptr<CompanionClient> client,
                                                                        std::shared_ptr<SecretStore> secrets,
                                                                        CancellationToken cancel)
{
    // The members are set by position, so their order here must follow the declaration: inspect,
    // perform, journal. The lambdas do not use `secrets`, which may therefore be moved into the
    // journal.
    return Transfer{
        [client, cancel] { return companionInspectTransfer(client, cancel); },
        [client, cancel](CompanionTransferRequest request) {
            return companionPerformTransfer(client, std::move(request), cancel);
        },
        LocalGatewayTransferJournal(std::move(secrets)),
    };
}

LocalGatewaySetupModel::Parts LocalGatewaySetupModel::live(std::shared_ptr<CompanionClient> client,
                                                           std::shared_ptr<SecretStore> secrets, MonotonicClock& clock,
                                                           CancellationToken cancel)
{
    // The single start journal is the one of generation 0, and startJournal() relies on that when
    // it falls back to it. The clock is kept as a bare pointer, so it must outlive the model.
    return Parts{
        LocalGatewayStartJournal(secrets, 0),
        LocalGatewayInitializationJournal(secrets),
        Lifecycle::over(secrets),
        Transport::over(client, cancel),
        Transfer::over(client, secrets, cancel),
        &LocalGatewaySetupModel::companionStartupFailure,
        &clock,
        cancel,
    };
}

std::optional<QString> LocalGatewaySetupModel::companionStartupFailure(Uuid operationID)
{
    // Looks up the reason in the startup log of the account that runs the desk. It answers nothing
    // when the process runs as root or when the real and effective users differ, because the home
    // folder found below would then not clearly be the desk user's own.
    const uid_t real = ::getuid();
    if (real == 0 || ::geteuid() != real)
        return std::nullopt;
    // The strings in `entry`, the home folder among them, point into this buffer. It has to stay
    // alive and unchanged until `state` has been built from pw_dir.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when there is no such account, so the return value
    // and `found` both need a test. A buffer that is too small shows up as a nonzero return and
    // also ends without a reason.
    if (::getpwuid_r(real, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || found->pw_dir[0] == '\0')
        return std::nullopt;
    // The home folder comes from the account database and not from the HOME variable, so a changed
    // environment does not redirect the lookup.
    const LocalGatewayState state{found->pw_dir};
    const auto reason = LocalGatewayStartupLog::failure(state, operationID);
    if (!reason)
        return std::nullopt;
    return QString::fromStdString(*reason);
}

LocalGatewaySetupModel::LocalGatewaySetupModel(Parts parts, QObject* parent)
    : LocalGatewaySetup(parent),
      journal_(std::move(parts.journal)),
      initializationJournal_(std::move(parts.initializationJournal)),
      lifecycle_(std::move(parts.lifecycle)),
      transport_(std::move(parts.transport)),
      transfer_(std::move(parts.transfer)),
      startupLog_(std::move(parts.startupLog)),
      clock_(parts.clock),
      cancel_(std::move(parts.cancel))
{
    // The flags record which optional parts were supplied and are written directly, without
    // publish(), since nobody can be connected to an object still under construction. A part that
    // is absent makes its flow end early: retireSteps(), for example, fails with unavailable when
    // there is no retire callable.
    state_.hasRetire = static_cast<bool>(transport_.retire);
    state_.hasStop = static_cast<bool>(transport_.stop);
    state_.hasLifecycle = lifecycle_.has_value();
    state_.hasLifecycleStop = lifecycle_ && lifecycle_->stop;
    state_.hasTransfer = transfer_.has_value();
    state_.hasInitializationJournal = initializationJournal_.has_value();
}

// Operations still under way are not waited for here. After their next wait they find their
// QPointer empty and return without touching the model.
LocalGatewaySetupModel::~LocalGatewaySetupModel() = default;

void LocalGatewaySetupModel::setLastAutomaticRunOutcome(std::optional<AutomaticRunOutcome> outcome)
{
    publish(state_.lastAutomaticRunOutcome, std::move(outcome));
}

void LocalGatewaySetupModel::setRestartRefusal(std::optional<RestartRefusal> refusal)
{
    publish(state_.restartRefusal, std::move(refusal));
}

// Takes `busy` for one operation and clears the message of the last one. A caller that gets false
// must return at once and must not call end(), because `busy` then belongs to another operation.
bool LocalGatewaySetupModel::begin()
{
    // Tested and set in one stretch before the first wait, so no second operation gets between.
    if (state_.busy)
        return false;
    publish(state_.busy, true);
    publish(state_.message, std::optional<QString>{});
    // The steps of a restart sequence pass through here more than once. The sequence clears the
    // refusal itself when it starts, so it is left alone while `restarting` is set.
    if (!state_.restarting)
        publish(state_.restartRefusal, std::optional<RestartRefusal>{});
    return true;
}

void LocalGatewaySetupModel::end() { publish(state_.busy, false); }

// ---- the card's main action --------------------------------------------------------------------

QCoro::Task<> LocalGatewaySetupModel::perform(Action action)
{
    // This early test keeps the note of the last automatic run in place when the action cannot run
    // anyway. It does not take `busy`; the method called below tests again and takes it.
    if (state_.busy)
        co_return;
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    switch (action) {
    case Action::inspect:
        co_await refresh();
        break;
    case Action::initializeAndStart:
        co_await initializeAndStart();
        break;
    case Action::startOrRecover:
        co_await performAction();
        break;
    }
}

QCoro::Task<> LocalGatewaySetupModel::performAction()
{
    if (!begin())
        co_return;
    co_await whileBusy(&LocalGatewaySetupModel::performSteps);
}

// Runs one chain of steps for a caller that already holds `busy`, shows its failure and then
// releases `busy`. If the model is gone there is nothing left to release, so it returns without
// touching a member.
QCoro::Task<> LocalGatewaySetupModel::whileBusy(Steps steps)
{
    const QPointer self(this);
    const auto outcome = co_await (this->*steps)();
    if (!self)
        co_return;
    // The failure is shown before end(), so by the time `busy` drops the message already belongs
    // to this operation.
    if (!outcome)
        failed(outcome.error());
    end();
}

// requireInitialized() comes first because starting means nothing on a computer whose setup
// request is saved but not confirmed. startOrResume() itself does not make that test.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::performSteps()
{
    const QPointer self(this);
    const auto initialized = co_await requireInitialized();
    if (!self)
        co_return setupCancelled();
    if (!initialized)
        co_return Unexpected{initialized.error()};
    co_return co_await startOrResume();
}

// Reads the launch and then the transfer under one hold of `busy`, which is why whileBusy() is not
// used. A failed launch part is shown and the transfer is read all the same, as its state is
// separate.
QCoro::Task<> LocalGatewaySetupModel::refresh()
{
    if (!begin())
        co_return;
    const QPointer self(this);
    const auto outcome = co_await refreshSteps();
    if (!self)
        co_return;
    if (!outcome)
        failed(outcome.error());
    co_await refreshTransfer();
    if (!self)
        co_return;
    end();
}

// Unlike performSteps(), this reads the initialization request without failing when setup is still
// needed. The companion is asked anyway, so a check can find that the confirmed setup is in place
// after all.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::refreshSteps()
{
    const QPointer self(this);
    const auto read = co_await readInitializationRequest();
    if (!self)
        co_return setupCancelled();
    if (!read)
        co_return Unexpected{read.error()};
    const auto launch = co_await acceptLaunch();
    if (!self)
        co_return setupCancelled();
    if (!launch)
        co_return Unexpected{launch.error()};
    co_return SetupDone{};
}

// Reads the saved start of the generation that is current at the time of the call and updates the
// flag for the card. After inspectLaunch() it has to be called again, since the inspection may
// have moved the generation to another journal.
QCoro::Task<SetupResult<std::optional<CompanionLaunchRequest>>> LocalGatewaySetupModel::noteSavedStart()
{
    const QPointer self(this);
    const LocalGatewayStartJournal journal = startJournal();
    const auto saved = co_await journal.saved();
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    publish(state_.hasSavedRequest, saved->has_value());
    co_return *saved;
}

// A destroyed model comes back from both halves as a cancellation. That is why retireSteps() and
// stopSteps() need no separate test of their QPointer after this call: the error test covers it.
QCoro::Task<SetupResult<CompanionLaunchStatus>> LocalGatewaySetupModel::inspectInitialized()
{
    const QPointer self(this);
    const auto initialized = co_await requireInitialized();
    if (!self)
        co_return setupCancelled();
    if (!initialized)
        co_return Unexpected{initialized.error()};
    co_return co_await inspectLaunch();
}

// Asks the companion and settles the generation that fits its answer. It does not publish the
// status: that is left to accept(), after the caller has made its own checks.
QCoro::Task<SetupResult<CompanionLaunchStatus>> LocalGatewaySetupModel::inspectLaunch()
{
    const QPointer self(this);
    // Copied into the frame because the member would go away with the model while the call is
    // still waiting.
    const auto inspect = transport_.inspect;
    const auto inspected = co_await inspect();
    if (!self)
        co_return setupCancelled();
    if (!inspected)
        co_return setupFailure(inspected.error());
    const CompanionLaunchStatus status = *inspected;
    if (cancelled())
        co_return setupCancelled();
    // Startup, retirement and stop journals are all picked by generation, so a status is not
    // handed out until the generation has been settled from it. A failed scan fails the
    // inspection.
    const auto resolved = co_await resolveGeneration(status);
    if (!self)
        co_return setupCancelled();
    if (!resolved)
        co_return Unexpected{resolved.error()};
    co_return status;
}

void LocalGatewaySetupModel::localConnectionVerified()
{
    // The note about an automatic run that did start the service was kept until now, since a
    // started service is not yet a reachable one. A note about a run that failed is not touched
    // here.
    if (state_.lastAutomaticRunOutcome && state_.lastAutomaticRunOutcome->started)
        publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
}

// ---- initializing, starting and resuming -------------------------------------------------------
// Initializing, starting and resuming this computer's service, the checks every flow applies to
// what the companion reports, and the one failure mapping of the launch flows.

using namespace Qt::StringLiterals;


// The common check before a status is shown. With an `original` request the status must belong to
// it; with none, as in retireSteps(), the comparison is skipped and selectionChanged and
// packageUpdated keep their values, so such a caller has to set them itself.
SetupResult<SetupDone> LocalGatewaySetupModel::accept(const CompanionLaunchStatus& status,
                                                      const std::optional<CompanionLaunchRequest>& original)
{
    // Comes before anything is published, so a status the decoder would refuse leaves the state as
    // it was.
    if (const auto strict = readStrictly(status); !strict)
        return strict;
    if (original) {
        // A status without an operation passes: the companion may not have seen the saved request
        // yet. A status that names a different operation means the saved request is not the launch
        // on this computer.
        if (status.operationID && *status.operationID != original->operationID)
            return setupFailure(LocalGatewayStartJournal::Failure::changed);
        if (original->expected == status.selection) {
            publish(state_.selectionChanged, false);
            publish(state_.packageUpdated, false);
        } else {
            // Example: the saved request expects package A and the status now selects package B.
            // That is a package change. If the packages agree and only the revision differs,
            // `package` is false and the selection counts as changed only.
            const bool package = !samePackage(original->expected, status.selection);
            // A changed selection can be dealt with from here only if the old launch can be
            // retired. When it cannot, a new package is reported as waiting for a restart of the
            // computer, and any other change as a saved request that no longer matches.
            if (status.retirement == CompanionRetirementAvailability::unavailable) {
                if (package)
                    return setupFailure(UpdateAwaitsRestart{});
                return setupFailure(LocalGatewayStartJournal::Failure::changed);
            }
            publish(state_.selectionChanged, true);
            publish(state_.packageUpdated, package);
        }
    }
    // From here on the status is accepted, so the marks that failed() left from an earlier refusal
    // are taken back.
    publish(state_.updateAwaitsRestart, false);
    publish(state_.stopUnsupported, std::optional<StopUnsupported>{});
    publish(state_.status, std::optional<CompanionLaunchStatus>{status});
    switch (status.phase) {
    case CompanionLaunchPhase::stoppedObserved:
        // The reason is looked up by operation id, so a stopped service that reports no operation
        // shows none. The log callable may be absent too; calling an empty std::function would
        // throw.
        publish(state_.startupFailure, status.operationID && startupLog_ ? startupLog_(*status.operationID)
                                                                   : std::optional<QString>{});
        break;
    case CompanionLaunchPhase::executionAdmitted:
        // An automatic run that did not start the service is over now; one that did keeps its
        // note until the connection is verified.
        if (!state_.lastAutomaticRunOutcome || !state_.lastAutomaticRunOutcome->started)
            publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
        publish(state_.startupFailure, std::optional<QString>{});
        break;
    default:
        publish(state_.startupFailure, std::optional<QString>{});
        break;
    }
    return SetupDone{};
}

// Brings the cached confirmation in line with the saved setup request. The journal is asked again
// only when nothing is cached or the request has another operationID; without a request the cache
// is dropped. This can raise needsInitialization but not lower it, which takes a status that
// passes checkConfirmedInitialization().
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::readInitializationRequest()
{
    const QPointer self(this);
    std::optional<CompanionInitializationRequest> request;
    // A copy in this frame, because it is used again after the first wait.
    std::optional<LocalGatewayInitializationJournal> journal = initializationJournal_;
    if (journal) {
        const auto saved = co_await journal->saved();
        if (!self)
            co_return setupCancelled();
        if (!saved)
            co_return Unexpected{saved.error()};
        request = *saved;
    }
    publish(state_.hasInitializationRequest, request.has_value());
    if (!request) {
        confirmedInitialization_.reset();
    } else if (!confirmedInitialization_ || confirmedInitialization_->operationID != request->operationID) {
        const auto confirmation = co_await journal->confirmation(*request);
        if (!self)
            co_return setupCancelled();
        confirmedInitialization_ = confirmation;
    }
    // A request that was saved but has no confirmation means setup was begun and its result is not
    // known. With no request at all the flag stays as it is, since the service may have been set
    // up in another way.
    if (state_.hasInitializationRequest && !confirmedInitialization_)
        publish(state_.needsInitialization, true);
    co_return SetupDone{};
}

// The gate before starting, retiring and stopping. It fails with responseUnconfirmed while setup
// is needed, and failed() then sees needsInitialization and asks the user to continue the saved
// setup.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::requireInitialized()
{
    const QPointer self(this);
    const auto read = co_await readInitializationRequest();
    if (!self)
        co_return setupCancelled();
    if (!read)
        co_return Unexpected{read.error()};
    // The card offered this, but this computer turned out to need setting up first.
    if (state_.needsInitialization)
        co_return setupFailure(CompanionFailure::responseUnconfirmed);
    co_return SetupDone{};
}

// Compares the companion's status with the setup this desk has confirmed. Without a confirmation
// there is nothing to compare and both flags keep their values. Another host or another revision
// than the confirmed one is localStateChanged; a match ends the setup state.
SetupResult<SetupDone> LocalGatewaySetupModel::checkConfirmedInitialization(const CompanionLaunchStatus& status)
{
    if (!confirmedInitialization_)
        return SetupDone{};
    if (status.selection.hostID != confirmedInitialization_->hostID
        || status.selection.revision != confirmedInitialization_->revision)
        return setupFailure(CompanionFailure::localStateChanged);
    publish(state_.needsInitialization, false);
    publish(state_.initializing, false);
    return SetupDone{};
}

// Reads the saved start, asks the companion and reads the saved start again, then accepts the
// status against the second reading. It returns the pair, so that startOrResume() decides on the
// same two values that were checked here.
QCoro::Task<SetupResult<LocalGatewaySetupModel::AcceptedLaunch>> LocalGatewaySetupModel::acceptLaunch()
{
    const QPointer self(this);
    // Makes sure secure storage can be read before the companion is asked. The value itself is not
    // used further, as the generation may still change below.
    const auto before = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!before)
        co_return Unexpected{before.error()};

    const auto inspected = co_await inspectLaunch();
    if (!self)
        co_return setupCancelled();
    // An "unavailable" the agent answered is its own word; one that nobody answered is not.
    if (!inspected && isSetupError(inspected.error(), CompanionFailure::unavailable) && transport_.reach) {
        // Asked at once, before any other companion call could replace what the client remembers
        // of this one.
        const CompanionClient::Reach reach = transport_.reach();
        // Nobody answered, so the failure says nothing about the launch. It is turned into
        // LaunchStatusUnread, which takes along the exit reason if there is one, and failed()
        // words it with that reason.
        if (!reach.reached) {
            LaunchStatusUnread unread;
            if (reach.exitReason)
                unread.reason = QString::fromStdString(*reach.exitReason);
            co_return setupFailure(std::move(unread));
        }
    }
    if (!inspected)
        co_return Unexpected{inspected.error()};

    // inspectLaunch() has settled the generation, so this may read another journal than the first
    // time. If the launch of generation 0 was retired, the first reading finds its old start and
    // this one looks at generation 1.
    const auto saved = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};

    // Has to run before accept(): a status from another host or revision must not be published as
    // this computer's own.
    if (const auto checked = checkConfirmedInitialization(*inspected); !checked)
        co_return Unexpected{checked.error()};
    if (const auto accepted = accept(*inspected, *saved); !accepted)
        co_return Unexpected{accepted.error()};
    AcceptedLaunch launch{*inspected, *saved};
    co_return launch;
}

// Sends the start request, or sends it again as a resume if the companion already reports it. The
// path is: accept the status, save the request, send it, confirm that the saved request is still
// the same, and accept the answer.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::startOrResume()
{
    const QPointer self(this);
    const auto launch = co_await acceptLaunch();
    if (!self)
        co_return setupCancelled();
    if (!launch)
        co_return Unexpected{launch.error()};
    const CompanionLaunchStatus status = launch->status;
    const std::optional<CompanionLaunchRequest> saved = launch->saved;

    if (status.operationID && !saved) {
        // Nothing is sent: a launch this desk did not save may be another desk's or an older one.
        publish(state_.message, std::optional<QString>{
                              u"This computer has an earlier start without a matching request in this app. You can "
                              u"verify an existing service below."_s});
        co_return SetupDone{};
    }
    // Tested before journal.begin(), so that no start request is saved while a transfer holds the
    // start back.
    if (transferBlocksStart())
        co_return setupFailure(CompanionFailure::responseUnconfirmed);

    // The generation is settled for the rest of this operation: `busy` keeps every other out.
    const LocalGatewayStartJournal journal = startJournal();
    // The request is saved before it is sent. If the desk ends after this point, the next run
    // finds the saved request and can continue it.
    const auto begun = co_await journal.begin(status);
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionLaunchRequest request = *begun;
    publish(state_.hasSavedRequest, true);

    if (cancelled())
        co_return setupCancelled();
    // The companion already holds this launch: the same request goes out as a resume.
    const bool resume = status.operationID && *status.operationID == request.operationID;
    // Example: the saved request has operation X. A status that also reports X selects resume; a
    // status with no operation selects start. Any other operation was already refused by accept().
    const auto send = resume ? transport_.resume : transport_.start;
    const auto sendOnce = [send, request] { return send(request); };
    const std::string step = "setup.start";
    const auto answered = co_await sendSavedRequest<CompanionLaunchStatus>(self, journal, request, sendOnce, step);
    if (!self)
        co_return setupCancelled();
    if (!answered)
        co_return Unexpected{answered.error()};
    if (cancelled())
        co_return setupCancelled();
    // Time has passed since the request was sent. The answer is used only if the journal still
    // confirms the request it belongs to.
    const auto still = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};
    // The answer has to name this very operation and the selection the request expected. accept()
    // alone would let an answer without an operation through, which is fine for a status but is no
    // confirmation of a start.
    if (answered->operationID != request.operationID || answered->selection != request.expected)
        co_return setupFailure(CompanionFailure::responseUnconfirmed);
    co_return accept(*answered, request);
}

QCoro::Task<> LocalGatewaySetupModel::initializeAndStart()
{
    // Takes `busy` itself instead of calling begin(), because `initializing` has to be raised in
    // the same stretch, before the first wait.
    if (state_.busy)
        co_return;
    publish(state_.busy, true);
    publish(state_.initializing, true);
    publish(state_.message, std::optional<QString>{});
    if (!state_.restarting)
        publish(state_.restartRefusal, std::optional<RestartRefusal>{});
    const QPointer self(this);
    if (!initializationJournal_) {
        // Without a journal the request could not be saved before sending, so nothing is sent.
        failed(CompanionFailure::unavailable);
    } else {
        const auto outcome = co_await initializeSteps();
        if (!self)
            co_return;
        if (!outcome)
            failed(outcome.error());
    }
    // Reached after success and after failure alike. failed() has run by then and still saw
    // `initializing`, which it needs to word a missing setup.
    publish(state_.busy, false);
    publish(state_.initializing, false);
}

// Saves the setup request, sends it, records the confirmed answer and goes straight on to the
// start, all under the one hold of `busy` taken by initializeAndStart().
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::initializeSteps()
{
    const QPointer self(this);
    if (cancelled())
        co_return setupCancelled();
    const LocalGatewayInitializationJournal journal = *initializationJournal_;
    const auto begun = co_await journal.begin();
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionInitializationRequest request = *begun;
    // Published as soon as the request is saved. If a later step is interrupted, failed() finds
    // needsInitialization set and tells the user to continue the setup instead of speaking of a
    // start.
    publish(state_.hasInitializationRequest, true);
    publish(state_.needsInitialization, true);

    // Nothing goes out unless the journal confirms the request it has just saved.
    const auto confirmed = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!confirmed)
        co_return Unexpected{confirmed.error()};
    if (cancelled())
        co_return setupCancelled();
    if (!faultPointPassed("setup.initialize.saved"))
        co_return setupCancelled();

    const auto initialize = transport_.initialize;
    const auto answered = co_await initialize(request);
    if (!self)
        co_return setupCancelled();
    // Comes after the companion has answered and before the answer is looked at. Ending here
    // leaves a saved request whose outcome the desk has not recorded, which is the state
    // readInitializationRequest() has to recover from.
    if (!faultPointPassed("setup.initialize.answered"))
        co_return setupCancelled();
    if (!answered)
        co_return setupFailure(answered.error());
    if (cancelled())
        co_return setupCancelled();
    // The answer is checked against the request it belongs to before it may become the
    // confirmation that later statuses are measured by.
    if (const CompanionCheck valid = answered->validate(request); !valid)
        co_return setupFailure(valid.error());
    const auto still = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};

    // Set before startOrResume(), whose acceptLaunch() compares the new status with it and then
    // lowers needsInitialization and `initializing`.
    confirmedInitialization_ = *answered;
    // The result is not looked at. For the rest of this run the copy in memory counts; if no
    // confirmation is found in the journal later, readInitializationRequest() raises
    // needsInitialization again.
    co_await journal.confirm(*answered);
    if (!self)
        co_return setupCancelled();
    co_return co_await startOrResume();
}

// ---- the failure mapping -----------------------------------------------------------------------

void LocalGatewaySetupModel::failed(const LocalGatewaySetupError& error)
{
    // After a failure the last status no longer counts as known, so it is taken off the card
    // together with its startup reason.
    publish(state_.status, std::optional<CompanionLaunchStatus>{});
    publish(state_.startupFailure, std::optional<QString>{});
    const auto* refused = std::get_if<StopRefused>(&error);
    // Both cases mean that an old version still holds the place of the updated one. They are shown
    // through flags and not through a message, so the wording stays with the card and with
    // stopOldVersionAndStartNew().
    const bool awaitsRestart = std::holds_alternative<UpdateAwaitsRestart>(error) || refused;
    publish(state_.updateAwaitsRestart, awaitsRestart);
    // Published only when the refusal carries a reason; accept() is where the reason is cleared
    // again.
    if (refused && refused->unsupported)
        publish(state_.stopUnsupported, refused->unsupported);
    if (awaitsRestart) {
        publish(state_.selectionChanged, true);
        publish(state_.packageUpdated, true);
        publish(state_.message, std::optional<QString>{});
        return;
    }

    using Start = LocalGatewayStartJournal::Failure;
    using Retirement = LocalGatewayRetirementJournal::Failure;
    using Stop = LocalGatewayStopJournal::Failure;
    // Stays empty in one case: setup is missing and the card can offer to do it. Publishing the
    // empty text then clears the message.
    std::optional<QString> text;
    // The particular stop failure has to be tested before the general one below, since
    // holds_alternative is true for both of them.
    if (isSetupError(error, Stop::changed))
        text = u"The earlier start on this computer no longer matches the saved stop request. The saved records are "
               u"kept, and nothing was stopped."_s;
    else if (std::holds_alternative<Stop>(error))
        text = u"The stop request could not be read or confirmed in secure storage. Check this computer again before "
               u"stopping the old version."_s;
    else if (std::holds_alternative<SetupCancelled>(error))
        text = state_.needsInitialization
            ? u"Setup was interrupted. Continue setup to check the request already saved on this computer."_s
            : u"The check was interrupted. Any saved start request is kept so you can continue it."_s;
    else if (isSetupError(error, Retirement::unavailable))
        text = u"The retirement request could not be read or confirmed in secure storage. Check this computer again "
               u"before retiring the earlier start."_s;
    else if (isSetupError(error, Retirement::changed))
        text = u"The earlier start on this computer no longer matches the saved retirement. The saved records are "
               u"kept, and nothing was retired."_s;
    else if (isSetupError(error, Retirement::originalMissing))
        text = u"The earlier start is not confirmed finished, so it cannot be retired yet. Check it again."_s;
    else if (std::holds_alternative<LocalGatewayInitializationJournal::Failure>(error))
        text = u"The saved setup request could not be confirmed in secure storage. Check again before setting up "
               u"this computer."_s;
    else if (isSetupError(error, Start::unavailable))
        text = u"The saved start request could not be read or confirmed in secure storage. Check again before "
               u"starting the service."_s;
    else if (isSetupError(error, Start::changed))
        text = u"This computer’s setup has changed since the saved request. The earlier request is kept, and no "
               u"replacement start was sent."_s;
    else if (isSetupError(error, Start::originalMissing))
        text = u"An earlier start belongs to this computer, but its request is not saved in this app. Verify an "
               u"existing service below."_s;
    else if (isSetupError(error, CompanionFailure::setupMissing)) {
        // Setting up cannot make what is missing then: the install lacks a part of its own.
        const bool settingUp = state_.initializing;
        // Without a journal there is no setup to offer, so the flag goes down and the text about
        // the incomplete installation is shown. With a journal that text appears only if setup was
        // already running; otherwise the card offers setup without a message.
        publish(state_.needsInitialization, initializationJournal_.has_value());
        if (!state_.needsInitialization || settingUp)
            text = u"This installation is missing its background service setup. You can still connect to an "
                   u"existing computer with an invitation below."_s;
    } else if (const auto* unread = std::get_if<LaunchStatusUnread>(&error)) {
        // The service may have said why it ended. If it did, its reason is shown as it stands; if
        // not, the text says only that no answer came.
        if (unread->reason)
            text = u"Pelorin Desk’s background service couldn’t start on this computer: "_s + *unread->reason;
        else
            text = u"Pelorin Desk couldn’t read the state of its background service on this computer: the service "
                   u"didn’t answer, so nothing was started or changed. Check again; if this keeps happening, "
                   u"contact support."_s;
    } else if (state_.needsInitialization) {
        // Catches the remaining errors while a setup is open, among them the responseUnconfirmed
        // that requireInitialized() returns.
        text = u"Setup could not be confirmed. Continue the saved setup to check it again. Existing service data is "
               u"kept intact."_s;
    } else {
        text = u"The background service could not be confirmed. Check again to recover the same saved start, or "
               u"verify an existing service below."_s;
    }
    publish(state_.message, std::move(text));
}

// ---- the current generation --------------------------------------------------------------------
// Which launch generation is current: the first one, from the resume point up, whose retirement
// request is absent or names the launch the companion reports now.

LocalGatewayStartJournal LocalGatewaySetupModel::startJournal() const
{
    // Generation 0 and a model without a lifecycle use the journal given at construction. Higher
    // generations get their own, so a retired launch keeps its saved start while the next one is
    // begun.
    if (lifecycle_ && state_.generation > 0)
        return lifecycle_->start(state_.generation);
    return journal_;
}

std::optional<LocalGatewayStopJournal> LocalGatewaySetupModel::stopJournal() const
{
    // There is no fallback as in startJournal(): without the lifecycle part there is nowhere to
    // save a stop request, and stopSteps() then fails before it sends anything.
    if (lifecycle_ && lifecycle_->stop)
        return lifecycle_->stop(state_.generation);
    return std::nullopt;
}

// Gives other work on this thread a turn during a long scan and notices a cancellation. Clock and
// token are copied first and no member is touched after the wait, so no QPointer is needed. With a
// null clock it does not sleep and only tests the token.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::pauseScan()
{
    MonotonicClock* const clock = clock_;
    const CancellationToken cancel = cancel_;
    if (clock) {
        const Slept slept = co_await clock->sleepFor(scanPause, cancel);
        if (slept == Slept::cancelled)
            co_return setupCancelled();
    }
    if (cancel.isCancelled())
        co_return setupCancelled();
    co_return SetupDone{};
}

// Finds where the scan may begin, so that a long history is not read through the journals' full
// check each time. It returns 0 if there is no usable cursor, or the first generation below the
// cursor whose retirement is missing; otherwise it returns the cursor itself.
QCoro::Task<SetupResult<std::int64_t>> LocalGatewaySetupModel::resumePoint(CompanionLaunchStatus status)
{
    const QPointer self(this);
    // A reported operation may match the retirement of an early generation that a cursor would
    // skip, so the scan then has to start at 0.
    if (status.operationID || !lifecycle_ || !lifecycle_->cursor)
        co_return std::int64_t{0};
    const Lifecycle lifecycle = *lifecycle_;
    const LocalGatewayLifecycleCursor cursor = lifecycle.cursor();
    const auto named = co_await cursor.current();
    if (!self)
        co_return setupCancelled();
    if (!named)
        co_return Unexpected{named.error()};
    // No cursor, or one at 0 or below, gives nothing to skip. This also keeps cursorGeneration - 1
    // from becoming negative below.
    if (!*named || **named <= 0)
        co_return std::int64_t{0};
    const std::int64_t cursorGeneration = **named;

    // The cursor is trusted only when the generation before it is fully recorded.
    const LocalGatewayRetirementJournal previousRetirement = lifecycle.retirement(cursorGeneration - 1);
    const auto retired = co_await previousRetirement.current();
    if (!self)
        co_return setupCancelled();
    if (!retired)
        co_return Unexpected{retired.error()};
    if (!*retired)
        co_return std::int64_t{0};
    const LocalGatewayStartJournal previousStart = lifecycle.start(cursorGeneration - 1);
    const auto started = co_await previousStart.saved();
    if (!self)
        co_return setupCancelled();
    if (!started)
        co_return Unexpected{started.error()};
    if (!*started)
        co_return std::int64_t{0};

    // With the cursor at 70, generations 0 to 69 must each have a retirement that decodes. If
    // generation 12 has none, the scan starts at 12. A retirement that is there but cannot be
    // decoded is an error and not a gap, since it may name a launch that matters.
    for (std::int64_t generation = 0; generation < cursorGeneration; ++generation) {
        const LocalGatewayRetirementJournal journal = lifecycle.retirement(generation);
        const auto bytes = co_await journal.read();
        if (!self)
            co_return setupCancelled();
        if (!bytes)
            co_return Unexpected{bytes.error()};
        if (!*bytes)
            co_return generation;
        if (!LocalGatewayRetirementJournal::decode(**bytes))
            co_return setupFailure(LocalGatewayRetirementJournal::Failure::unavailable);
        // The second condition leaves out a pause after the last read: with the cursor at 64 it
        // pauses after 8, 16 and so on up to 56, but not after 64.
        if ((generation + 1) % readsBetweenPauses == 0 && generation + 1 < cursorGeneration) {
            const auto paused = co_await pauseScan();
            if (!self)
                co_return setupCancelled();
            if (!paused)
                co_return Unexpected{paused.error()};
        }
    }
    co_return cursorGeneration;
}

// Records how far the scan has come. The cursor's own result is not looked at: it only shortens
// later scans, and a lower cursor leads to the same generation after more reads.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::advanceCursor(std::int64_t generation)
{
    if (!lifecycle_ || !lifecycle_->cursor)
        co_return SetupDone{};
    const LocalGatewayLifecycleCursor cursor = lifecycle_->cursor();
    co_await cursor.advance(generation);
    co_return SetupDone{};
}

// Settles which generation the companion's status belongs to. It finds the first one that is not
// passed over, checks that nothing is saved after it and then publishes it. On an error on the way
// generationResolved stays false, so the generation is not shown as settled.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::resolveGeneration(CompanionLaunchStatus status)
{
    const QPointer self(this);
    publish(state_.generationResolved, false);
    // Without a lifecycle there is one generation and no retirement, so it is settled at once.
    if (!lifecycle_) {
        publish(state_.generation, std::int64_t{0});
        publish(state_.hasSavedRetirement, false);
        publish(state_.generationResolved, true);
        co_return SetupDone{};
    }
    // A copy for the whole scan: the journals are made from it across many waits.
    const Lifecycle lifecycle = *lifecycle_;
    const auto start = co_await resumePoint(status);
    if (!self)
        co_return setupCancelled();
    if (!start)
        co_return Unexpected{start.error()};

    // A generation is passed over only while its retirement names a launch the companion no longer
    // reports; a status without an operation matches no retirement.
    std::int64_t current = *start;
    int reads = 0;
    // Has no upper end of its own. It stops at the first generation without a retirement or at the
    // one whose retirement names the reported launch. An error, a cancellation or the end of the
    // model leaves it too.
    for (std::int64_t window = *start;; window += scanWindow) {
        bool found = false;
        for (std::int64_t generation = window; generation < window + scanWindow; ++generation) {
            const LocalGatewayRetirementJournal journal = lifecycle.retirement(generation);
            const auto saved = co_await journal.current();
            if (!self)
                co_return setupCancelled();
            if (!saved)
                co_return Unexpected{saved.error()};
            ++reads;
            // Example: generations 0 and 1 have retirements naming launches A and B. If the
            // companion reports C, or no operation, both are passed and generation 2 is current.
            // If it still reports B, generation 1 is current, because its retirement is not
            // finished yet.
            if (!*saved || (status.operationID && (*saved)->originalOperationID == *status.operationID)) {
                current = generation;
                found = true;
                break;
            }
            if (reads % readsBetweenPauses == 0) {
                const auto paused = co_await pauseScan();
                if (!self)
                    co_return setupCancelled();
                if (!paused)
                    co_return Unexpected{paused.error()};
            }
        }
        if (found)
            break;
        // Reached only when all 64 generations of this window were passed over. Starting from 0,
        // the cursor goes to 64 here and to 128 after the next window.
        co_await advanceCursor(window + scanWindow);
        if (!self)
            co_return setupCancelled();
    }

    // Nothing may be saved past the current generation: that would be a launch this scan cannot
    // account for.
    const LocalGatewayRetirementJournal nextRetirement = lifecycle.retirement(current + 1);
    const auto nextRetired = co_await nextRetirement.current();
    if (!self)
        co_return setupCancelled();
    if (!nextRetired)
        co_return Unexpected{nextRetired.error()};
    // A retirement after the current generation would mean that a launch was retired which the
    // scan never reached, so the saved records do not fit together and nothing is published as
    // current.
    if (*nextRetired)
        co_return setupFailure(LocalGatewayRetirementJournal::Failure::unavailable);
    const LocalGatewayStartJournal nextStart = lifecycle.start(current + 1);
    const auto nextBytes = co_await nextStart.read();
    if (!self)
        co_return setupCancelled();
    if (!nextBytes)
        co_return Unexpected{nextBytes.error()};
    // A start saved in the next generation ends the scan either way; decoding it only decides
    // which journal's failure is reported. An unreadable start is a start failure, a readable one
    // is a retirement failure.
    if (*nextBytes) {
        if (!LocalGatewayStartJournal::decode(**nextBytes))
            co_return setupFailure(LocalGatewayStartJournal::Failure::unavailable);
        co_return setupFailure(LocalGatewayRetirementJournal::Failure::unavailable);
    }

    if (cancelled())
        co_return setupCancelled();
    // From here on startJournal() and stopJournal() give the journals of this generation.
    publish(state_.generation, current);
    const LocalGatewayRetirementJournal retirement = lifecycle.retirement(current);
    const auto retired = co_await retirement.current();
    if (!self)
        co_return setupCancelled();
    if (!retired)
        co_return Unexpected{retired.error()};
    // True when the current generation was chosen because its retirement names the launch still
    // reported. An earlier retirement was then saved but has not taken effect.
    publish(state_.hasSavedRetirement, retired->has_value());
    publish(state_.generationResolved, true);
    co_return SetupDone{};
}

// ---- retiring, stopping and starting again -----------------------------------------------------
// Retiring an ended launch, stopping the version from before an update, and the two sequences
// that start the service again after them.

using namespace Qt::StringLiterals;


// Retires the ended launch as an operation of its own. The result is left in
// `retirementCompleted`, `retirementDisposition` and `message`, which is where startServiceAgain()
// reads it.
QCoro::Task<> LocalGatewaySetupModel::retireOriginal()
{
    if (!begin())
        co_return;
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    co_await whileBusy(&LocalGatewaySetupModel::retireSteps);
}

// The order matters: the inspection settles the generation, and only then are the retirement
// journal and the saved start picked. After the companion's answer it is inspected again, so that
// the end of the launch is seen in a status and not only claimed by the reply.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::retireSteps()
{
    const QPointer self(this);
    const auto retire = transport_.retire;
    if (!retire)
        co_return setupFailure(CompanionFailure::unavailable);
    const auto inspected = co_await inspectInitialized();
    if (!inspected)
        co_return Unexpected{inspected.error()};
    const CompanionLaunchStatus status = *inspected;
    if (!lifecycle_)
        co_return setupFailure(CompanionFailure::unavailable);
    const LocalGatewayRetirementJournal journal = lifecycle_->retirement(state_.generation);

    const auto saved = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    // No original is given, since a launch that is being retired may well have another selection
    // than the one now in place. That it is the right launch is tested just below by its operation
    // id.
    if (const auto accepted = accept(status, std::nullopt); !accepted)
        co_return Unexpected{accepted.error()};
    if (!startedHere(status, *saved))
        co_return setupFailure(CompanionFailure::localStateChanged);

    const auto begun = co_await journal.begin(status, **saved);
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionRetirementRequest request = *begun;
    // Published before sending, so the card knows of the open retirement even if the call is
    // interrupted.
    publish(state_.hasSavedRetirement, true);

    if (cancelled())
        co_return setupCancelled();
    const auto retireOnce = [retire, request] { return retire(request); };
    const std::string step = "setup.retire";
    const auto answered =
        co_await sendSavedRequest<CompanionRetirementStatus>(self, journal, request, retireOnce, step);
    if (!self)
        co_return setupCancelled();
    if (!answered)
        co_return Unexpected{answered.error()};
    if (cancelled())
        co_return setupCancelled();
    const auto still = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};
    const CompanionRetirementStatus reply = *answered;
    // Checked before the disposition is published, because startServiceAgain() decides from the
    // disposition whether an automatic run may go on to the start.
    if (const auto failure = unanswered(reply, request, &CompanionRetirementStatus::retirementID,
                                        &CompanionRetirementRequest::retirementID))
        co_return setupFailure(*failure);
    publish(state_.retirementDisposition, std::optional<CompanionRetirementDisposition>{reply.disposition});

    // This settles the generation anew. If generation 3 held the retired launch and the companion
    // no longer reports it, generation 3 is passed over and 4 becomes current. If the launch is
    // still reported, 3 stays current.
    const auto after = co_await inspectLaunch();
    if (!self)
        co_return setupCancelled();
    if (!after)
        co_return Unexpected{after.error()};
    // A reply that says complete while the companion still reports the retired launch is not
    // taken as complete.
    publish(state_.retirementCompleted, reply.completed && after->operationID != std::optional<Uuid>{request.originalOperationID});

    // Reads the journal of the generation just settled. In the example above that is generation 4,
    // which normally has no saved start yet.
    const auto next = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!next)
        co_return Unexpected{next.error()};
    // accept() leaves these two alone when it is given no request, so they are reset here.
    publish(state_.selectionChanged, false);
    publish(state_.packageUpdated, false);
    // An unfinished retirement still has the old saved start in the current journal. Comparing the
    // status with it could fail over the changed selection, so it is used only after a completed
    // retirement.
    co_return accept(*after, state_.retirementCompleted ? *next : std::nullopt);
}

QCoro::Task<> LocalGatewaySetupModel::stopOriginal()
{
    // The calling sequence is restarting and has already cleared the refusal and the automatic
    // run's note.
    if (!begin())
        co_return;
    co_await whileBusy(&LocalGatewaySetupModel::stopSteps);
}

// Stops a launch this desk started from an older package. It does not retire it: the launch keeps
// its generation, and startServiceAgain() retires it afterwards.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::stopSteps()
{
    const QPointer self(this);
    const auto stop = transport_.stop;
    if (!stop)
        co_return setupFailure(CompanionFailure::unavailable);
    const auto inspected = co_await inspectInitialized();
    if (!inspected)
        co_return Unexpected{inspected.error()};
    const CompanionLaunchStatus status = *inspected;
    const std::optional<LocalGatewayStopJournal> journal = stopJournal();
    if (!journal)
        co_return setupFailure(CompanionFailure::unavailable);

    const auto saved = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    if (!startedHere(status, *saved))
        co_return setupFailure(CompanionFailure::localStateChanged);
    // The running launch already uses the package selected now: there is no older version to stop.
    if (samePackage(status.selection, (*saved)->expected))
        co_return setupFailure(CompanionFailure::localStateChanged);
    // The status is not accepted and published at this point, so the strict reading that accept()
    // would do is made on its own before a request is built from the status.
    if (const auto strict = readStrictly(status); !strict)
        co_return Unexpected{strict.error()};

    // The request is saved ahead of the call. Trying again then goes through the same journal and
    // can repeat the saved request.
    const auto begun = co_await journal->begin(status, **saved);
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionStopRequest request = *begun;
    if (cancelled())
        co_return setupCancelled();
    // The desk sets no time limit of its own and does not poll: whether the old version has ended
    // is read from the next status.
    const auto stopOnce = [stop, request] { return stop(request); };
    const std::string step = "setup.stop";
    const auto answered = co_await sendSavedRequest<CompanionStopStatus>(self, *journal, request, stopOnce, step);
    if (!self)
        co_return setupCancelled();
    // The saved request's own failures and a cancellation pass through as they are.
    if (!answered)
        co_return Unexpected{stopRefusal(answered.error())};
    if (const auto failure =
            unanswered(*answered, request, &CompanionStopStatus::stopID, &CompanionStopRequest::stopID))
        co_return Unexpected{stopRefusal(*failure)};
    if (cancelled())
        co_return setupCancelled();
    // Asked after the answer was matched to the request, so the second inspection is made only for
    // a stop the journal still knows.
    const auto still = co_await journal->validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};

    // The reply to the stop is not taken as the end of the old launch. The new status, published
    // by accept(), shows whether it has ended.
    const auto after = co_await inspectLaunch();
    if (!self)
        co_return setupCancelled();
    if (!after)
        co_return Unexpected{after.error()};
    const auto next = co_await noteSavedStart();
    if (!self)
        co_return setupCancelled();
    if (!next)
        co_return Unexpected{next.error()};
    // The saved start still expects the old package, so accept() marks the package as updated. If
    // the launch cannot be retired yet, accept() returns UpdateAwaitsRestart instead, and the card
    // shows that the update waits.
    co_return accept(*after, *next);
}

// Retires the earlier launch, starts the service and verifies the connection, stopping at the
// first step that fails. Each step takes and releases `busy` by itself, while `restarting` stays
// set over the whole sequence. The steps return nothing, so their outcome is read from the state.
QCoro::Task<> LocalGatewaySetupModel::startServiceAgain(bool onlyAfterBootChange, bool afterStop, Verify verify)
{
    if (!canStartAgain())
        co_return;
    publish(state_.restarting, true);
    publish(state_.restartRefusal, std::optional<RestartRefusal>{});
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    // Cleared so that the result of an earlier retirement is not mistaken for this one. If
    // retireOriginal() cannot take `busy` it does nothing, and the flag still being false then
    // ends the sequence.
    publish(state_.retirementCompleted, false);
    publish(state_.retirementDisposition, std::optional<CompanionRetirementDisposition>{});
    const QPointer self(this);
    // The refusal is published before `restarting` drops, so the end of the sequence is not seen
    // without its reason. It uses `this` directly and may be called only after `self` has been
    // tested.
    const auto refuse = [this](RestartStep step, QString reason) {
        publish(state_.restartRefusal, std::optional<RestartRefusal>{RestartRefusal{step, std::move(reason)}});
        publish(state_.restarting, false);
    };

    co_await retireOriginal();
    if (!self)
        co_return;
    // Both tests are needed: the retirement can be complete in the reply and the final accept()
    // can still fail, which leaves a message.
    if (!state_.retirementCompleted || state_.message) {
        QString detail = state_.message.value_or(u"Choose Start the service again to try once more. It sends the same "
                                           u"request again and never starts a second copy."_s);
        if (afterStop)
            detail += u" If it still can’t, restart your computer to use the new version."_s;
        refuse(RestartStep::retire, u"Desk couldn’t clear the earlier start, so nothing was started. "_s + detail);
        co_return;
    }
    // The automatic run at login starts only what a restart of the computer ended; the retirement
    // stays done either way.
    if (onlyAfterBootChange && state_.retirementDisposition != CompanionRetirementDisposition::bootChange) {
        // Example: at login, a launch that ended because the computer was restarted is started
        // again. One that ended while the computer kept running is retired, but its start is left
        // to the user.
        refuse(RestartStep::start,
               u"The earlier start was cleared, but the service didn’t start. It stopped while this computer was "
               u"running, so Desk didn’t start it again by itself. Choose Start this computer’s service when "
               u"you’re ready."_s);
        co_return;
    }

    co_await performAction();
    if (!self)
        co_return;
    // An answered start is not enough. Only an admitted execution counts as started; a service
    // that is still preparing or has stopped again goes on to the wording below.
    if (!state_.message && state_.status && state_.status->phase == CompanionLaunchPhase::executionAdmitted) {
        // The new launch is running, so the finished retirement of the old one no longer describes
        // what is on the card.
        publish(state_.retirementCompleted, false);
        const bool connected = co_await verify();
        if (!self)
            co_return;
        // A failed verification does not undo the start. The refusal names the verify step, so
        // that just the connection has to be tried again.
        if (!connected)
            publish(state_.restartRefusal,
                    std::optional<RestartRefusal>{RestartRefusal{
                        RestartStep::verify,
                        u"The service started, but Desk couldn’t connect to it. Choose Verify connection to try "
                        u"again."_s}});
        publish(state_.restarting, false);
        co_return;
    }
    // Picks the most exact explanation there is: the message of the failed start, then the phase
    // in the status, then a general text.
    QString detail;
    if (state_.message)
        detail = *state_.message;
    else if (state_.status && state_.status->phase == CompanionLaunchPhase::preparing)
        detail = u"It is still starting. Wait a moment, then check this computer again."_s;
    else if (state_.status && state_.status->phase == CompanionLaunchPhase::stoppedObserved && state_.startupFailure)
        detail = this->detail();
    else
        detail = u"It stopped again right after starting. If this keeps happening, contact support."_s;
    refuse(RestartStep::start, u"The earlier start was cleared, but the service didn’t start. "_s + detail);
}

// Stops the version from before an update and hands over to startServiceAgain() for the rest. A
// failed stop ends here with a refusal, and nothing is retired or started.
QCoro::Task<> LocalGatewaySetupModel::stopOldVersionAndStartNew(Verify verify)
{
    if (!canStopOldVersion())
        co_return;
    publish(state_.restarting, true);
    publish(state_.restartRefusal, std::optional<RestartRefusal>{});
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    // Tells the stop apart from the later parts of the sequence, which also run with `restarting`
    // set.
    publish(state_.stopping, true);
    const QPointer self(this);
    co_await stopOriginal();
    if (!self)
        co_return;
    publish(state_.stopping, false);
    // Cleared before the hand-over, because startServiceAgain() makes its own canStartAgain() test
    // and sets `restarting` itself.
    publish(state_.restarting, false);
    // Stop, inspect: the old version must now show as ended. Then retire, start and verify.
    if (stoppedForRestart()) {
        co_await startServiceAgain(false, true, std::move(verify));
        co_return;
    }
    QString detail;
    // Without a reason from the companion the stop may work on another try, so the text offers
    // that. With a reason, trying again would meet the same limit, so only restarting the computer
    // is offered.
    if (!state_.stopUnsupported)
        detail = state_.message.value_or(u"Choose Stop the old version and start the new one to try again. It sends the "
                                   u"same request again. Or restart your computer to use the new version."_s);
    else if (*state_.stopUnsupported == StopUnsupported::olderHelper)
        detail = u"The version from before the update was installed before Desk could stop it. Restart your "
                 u"computer to use the new version."_s;
    else
        detail = u"Desk’s background helper has restarted since it started the version from before the update, so "
                 u"it can’t stop that version. Restart your computer to use the new version."_s;
    publish(state_.restartRefusal,
            std::optional<RestartRefusal>{RestartRefusal{
                RestartStep::stop,
                u"Desk couldn’t stop the version from before the update, so nothing was started. "_s + detail}});
}

// ---- handing the gateway over ------------------------------------------------------------------
// Handing the gateway over from the earlier fixed service to the companion and back: each step
// only with a request saved first, every answer settled into the saved records, and every
// phase and refusal worded for the owner.

using namespace Qt::StringLiterals;


// ---- the actions -------------------------------------------------------------------------------

QCoro::Task<> LocalGatewaySetupModel::performTransfer(TransferAction action)
{
    // The kept generation's id travels with finishTransferRetaining.
    if (action == TransferAction::finishRetaining)
        co_return;
    // No generation is named here. For finish and prepare, an id that is already in the saved
    // record is picked up from there.
    co_await runTransfer(action, std::nullopt);
}

QCoro::Task<> LocalGatewaySetupModel::finishTransferRetaining(QUuid generation)
{
    // The id is not taken on trust: finishTransfer() compares it with the one in the saved request
    // and refuses a different one.
    co_await runTransfer(TransferAction::finishRetaining, companionUuid(generation));
}

QCoro::Task<> LocalGatewaySetupModel::prepareTransferRetaining(QString generation)
{
    // Text that is not a UUID ends the call without a message and without taking `busy`.
    const auto id = companionUuidFromText(generation);
    if (!id)
        co_return;
    co_await prepareTransferRetaining(deskUuid(*id));
}

QCoro::Task<> LocalGatewaySetupModel::prepareTransferRetaining(QUuid generation)
{
    // Not one of the card's plain actions: prepare, naming the kept generation.
    co_await runTransfer(TransferAction::prepare, companionUuid(generation));
}

// Common frame of the transfer actions: it takes `busy`, runs one of them, words its failure and
// notes the open record. It does not use begin(), since that clears the message of the launch
// flows; a transfer has its own message.
QCoro::Task<> LocalGatewaySetupModel::runTransfer(TransferAction action, std::optional<Uuid> retained)
{
    if (state_.busy || !transfer_)
        co_return;
    publish(state_.busy, true);
    publish(state_.transferMessage, std::optional<QString>{});
    publish(state_.lastAutomaticRunOutcome, std::optional<AutomaticRunOutcome>{});
    const QPointer self(this);
    // Starts as done because the check action does not set it: refreshTransfer() has already
    // worded its own failure, which must not be shown twice.
    SetupResult<SetupDone> outcome = SetupDone{};
    switch (action) {
    case TransferAction::prepare:
        outcome = co_await prepareTransfer(retained);
        break;
    case TransferAction::finishRetaining:
        outcome = co_await finishTransfer(retained);
        break;
    case TransferAction::cancel:
        outcome = co_await cancelTransfer();
        break;
    case TransferAction::finish:
        outcome = co_await finishTransfer(std::nullopt);
        break;
    case TransferAction::requestRestore:
        outcome = co_await requestRestore();
        break;
    case TransferAction::finishRestore:
        outcome = co_await finishRestore();
        break;
    case TransferAction::check:
        co_await refreshTransfer();
        break;
    }
    if (!self)
        co_return;
    if (!outcome)
        transferFailed(outcome.error());
    // The step may have saved, settled or refused a record, so it is read again for the card
    // whether or not the step failed. A check has done this itself.
    if (action != TransferAction::check) {
        co_await noteOpenTransferRecord();
        if (!self)
            co_return;
    }
    end();
}

// Called under a `busy` that the caller holds, by refresh() and by the check action, so it neither
// takes nor releases it. A successful reading clears an earlier transfer message.
QCoro::Task<> LocalGatewaySetupModel::refreshTransfer()
{
    if (!transfer_)
        co_return;
    const QPointer self(this);
    const auto outcome = co_await refreshTransferSteps();
    if (!self)
        co_return;
    if (!outcome)
        transferFailed(outcome.error());
    else
        publish(state_.transferMessage, std::optional<QString>{});
    co_await noteOpenTransferRecord();
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::refreshTransferSteps()
{
    const QPointer self(this);
    const auto latest = co_await readOpenTransferRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    // Published before the companion is asked, so that the open request stays visible even if the
    // status cannot be read. reconcileTransfer() corrects it later if the record gets settled.
    publish(state_.hasSavedTransferRequest, isOpen(*latest));
    const auto status = co_await inspectTransfer();
    if (!self)
        co_return setupCancelled();
    // Only a transfer that may be unfinished (a saved request still open, or one the companion last
    // showed under way) is worth a word when its status cannot be read; otherwise there is no
    // transfer to speak of, and the service's own line says what went wrong.
    const bool mayBeUnfinished = isOpen(*latest) || state_.transferBlocksStart() || state_.transferMessage;
    // Example: no record is open, nothing was under way and the helper does not answer. The status
    // is cleared and the reading counts as done, so the card shows no transfer error. A
    // cancellation still goes through as one.
    if (!status && !mayBeUnfinished && !std::holds_alternative<SetupCancelled>(status.error())) {
        publish(state_.transferStatus, std::optional<CompanionTransferStatus>{});
        co_return SetupDone{};
    }
    if (!status)
        co_return Unexpected{status.error()};
    // No request is passed, because nothing was sent that the status would have to answer.
    co_return co_await acceptTransfer(*status, std::nullopt);
}

// Reads the status without publishing it or settling records. prepareTransfer() relies on this, as
// it wants only the selection from it.
QCoro::Task<SetupResult<CompanionTransferStatus>> LocalGatewaySetupModel::inspectTransfer()
{
    const QPointer self(this);
    const auto inspect = transfer_->inspect;
    const auto status = co_await inspect();
    if (!self)
        co_return setupCancelled();
    if (!status)
        co_return setupFailure(status.error());
    if (cancelled())
        co_return setupCancelled();
    CompanionTransferStatus inspected = *status;
    co_return inspected;
}

QCoro::Task<SetupResult<std::optional<LocalGatewayTransferJournal::Record>>>
LocalGatewaySetupModel::readOpenTransferRecord()
{
    // The journal is copied into the frame before the wait, and no member is used afterwards.
    const LocalGatewayTransferJournal journal = transfer_->journal;
    co_return co_await journal.latestRecord();
}

QCoro::Task<> LocalGatewaySetupModel::noteOpenTransferRecord()
{
    if (!transfer_)
        co_return;
    const QPointer self(this);
    const auto latest = co_await readOpenTransferRecord();
    if (!self)
        co_return;
    // A journal that cannot be read counts as having no open record.
    publish(state_.openTransferRecord, latest && isOpen(*latest) ? *latest : std::optional<LocalGatewayTransferJournal::Record>{});
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::acceptTransfer(
    CompanionTransferStatus status, std::optional<CompanionTransferRequest> request)
{
    // The same strict reading as for a launch status: encoded into a reply and decoded again
    // before anything is shown or settled from it.
    const CompanionTransferReply reply{2, status, std::nullopt};
    if (const auto reread = CompanionTransferReply::decode(CompanionTransferWire::encodeReply(reply)); !reread)
        co_return setupFailure(reread.error());
    // A status that names no transfer passes, as after a cancel, where the phase is none and the
    // id is given in cancelledTransferID. A status that names another transfer does not answer
    // this request.
    if (request && status.transferID && *status.transferID != request->transferID)
        co_return setupFailure(CompanionFailure::responseUnconfirmed);
    // Published before the records are settled. If settling fails, transferFailed() takes the
    // status away again.
    publish(state_.transferStatus, std::optional<CompanionTransferStatus>{status});
    co_return co_await reconcileTransfer(status);
}

// Brings the saved record up to what the companion shows. With an unacknowledged record for
// transfer T, a status of T waiting for a restart acknowledges it, and a status of T finished
// acknowledges and completes it. Phase none with T as the cancelled transfer completes it without
// an acknowledgement.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::reconcileTransfer(CompanionTransferStatus status)
{
    const QPointer self(this);
    if (!transfer_) {
        publish(state_.hasSavedTransferRequest, false);
        co_return SetupDone{};
    }
    const LocalGatewayTransferJournal journal = transfer_->journal;
    const auto latest = co_await journal.latestRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    if (!isOpen(*latest)) {
        publish(state_.hasSavedTransferRequest, false);
        co_return SetupDone{};
    }
    const LocalGatewayTransferJournal::Record record = **latest;
    // A record without the field counts as not acknowledged, so it is acknowledged as soon as the
    // companion shows it taken up.
    const bool acknowledged = record.acknowledged.value_or(false);
    // What the companion shows carried out is settled here; nothing is sent.
    std::optional<SetupResult<SecretStoreDone>> acknowledgedNow;
    // The outer optional says whether the write was tried at all, the inner result whether it
    // worked. An empty one is therefore not a failure.
    std::optional<SetupResult<SecretStoreDone>> completedNow;
    if (answersRecord(status, record)) {
        if (takenUp(status, record) && !acknowledged)
            acknowledgedNow = co_await journal.acknowledge(record.request);
        if (!self)
            co_return setupCancelled();
        // A record that could not be acknowledged is not completed either; it stays open, and a
        // later check tries again.
        if (acknowledgedNow && !*acknowledgedNow)
            co_return Unexpected{acknowledgedNow->error()};
        if (carriedOut(status, record))
            completedNow = co_await journal.complete(record.request);
    }
    // The cancel went through.
    if (!record.isRestore() && !completedNow && status.phase == TransferPhase::none
        && status.cancelledTransferID == record.request.transferID)
        completedNow = co_await journal.complete(record.request);
    if (!self)
        co_return setupCancelled();
    if (completedNow && !*completedNow)
        co_return Unexpected{completedNow->error()};
    // The flag is taken from the journal as it now stands and not worked out from the writes
    // above.
    const auto after = co_await journal.latestRecord();
    if (!self)
        co_return setupCancelled();
    if (!after)
        co_return Unexpected{after.error()};
    publish(state_.hasSavedTransferRequest, isOpen(*after));
    co_return SetupDone{};
}

// Marks the step in the saved record and then sends it. `saved` is what the journal knows and
// `send` is what the companion gets. They are the same for prepare and requestRestore; cancel,
// finish and finishRestore send a step derived from the saved request.
QCoro::Task<SetupResult<CompanionTransferStatus>> LocalGatewaySetupModel::sendTransferStep(
    CompanionTransferAction action, CompanionTransferRequest saved, CompanionTransferRequest send)
{
    if (cancelled())
        co_return setupCancelled();
    const QPointer self(this);
    const LocalGatewayTransferJournal journal = transfer_->journal;
    const auto perform = transfer_->perform;
    // The mark is written before the call goes out, and without it nothing is sent. After an
    // interruption the record therefore shows which step may have reached the companion.
    const auto marked = co_await journal.markSent(action, saved);
    if (!self)
        co_return setupCancelled();
    if (!marked)
        co_return Unexpected{marked.error()};
    const auto performOnce = [perform, send] { return perform(send); };
    const std::string step = "setup.transfer";
    const auto status = co_await sendSavedRequest<CompanionTransferStatus>(self, journal, saved, performOnce, step);
    if (!self)
        co_return setupCancelled();
    if (!status)
        co_return Unexpected{status.error()};
    if (cancelled())
        co_return setupCancelled();
    CompanionTransferStatus answered = *status;
    co_return answered;
}

// Begins a handover or continues the one already saved. The current selection is read from the
// companion first, because the saved request is made for exactly that selection.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::prepareTransfer(std::optional<Uuid> retained)
{
    const QPointer self(this);
    const LocalGatewayTransferJournal journal = transfer_->journal;
    // This status is read only for its selection; it is not published.
    const auto inspected = co_await inspectTransfer();
    if (!self)
        co_return setupCancelled();
    if (!inspected)
        co_return Unexpected{inspected.error()};
    // The companion has recorded a launch of its own.
    if (state_.status && state_.status->operationID)
        co_return setupFailure(CompanionFailure::localStateChanged);
    // Without a selection there is nothing to make the request for. This has its own error, so
    // that the user is told no new request was created or sent.
    if (!inspected->selection)
        co_return setupFailure(TransferSelectionUnavailable{});
    const CompanionLaunchSelection selection = *inspected->selection;

    const auto latest = co_await journal.latestRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    // Example: an open handover keeps generation G. Calling without an id continues it with G,
    // calling with G does the same, and calling with another id is refused as changed. With no
    // open record the caller's id is used as it is, and it may be empty.
    std::optional<Uuid> generation = retained;
    if (isOpen(*latest)) {
        // An open restore has to be finished first; a handover is not begun over it.
        if (!isOpenTransfer(*latest))
            co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
        if (retained && retained != (*latest)->request.retainedGeneration)
            co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
        generation = (*latest)->request.retainedGeneration;
    }
    const auto begun = co_await journal.beginTransfer(selection, generation);
    if (!self)
        co_return setupCancelled();
    if (!begun)
        co_return Unexpected{begun.error()};
    const CompanionTransferRequest request = *begun;
    co_return co_await sendTransferRequest(CompanionTransferAction::prepare, request);
}

// Only an open handover can be cancelled. The step names the transfer and nothing else, while the
// saved request stays the one the answer is settled against.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::cancelTransfer()
{
    const QPointer self(this);
    const auto saved = co_await openTransferRequest(&isOpenTransfer);
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    const CompanionTransferRequest send = transferStep(CompanionTransferAction::cancel, *saved, std::nullopt, std::nullopt);
    co_return co_await continueTransfer(CompanionTransferAction::cancel, *saved, send);
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::finishTransfer(std::optional<Uuid> retained)
{
    const QPointer self(this);
    const auto saved = co_await openTransferRequest(&isOpenTransfer);
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    // Calling without an id is allowed for a record that keeps a generation. The id sent is in
    // either case the saved one.
    if (retained && retained != saved->retainedGeneration)
        co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
    const CompanionTransferRequest send =
        transferStep(CompanionTransferAction::finish, *saved, std::nullopt, saved->retainedGeneration);
    co_return co_await continueTransfer(CompanionTransferAction::finish, *saved, send);
}

// Continues an open restore with its saved request, so a repeated call uses the same restoreID.
// Otherwise it begins one for the transfer that the last published status names.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::requestRestore()
{
    const QPointer self(this);
    const LocalGatewayTransferJournal journal = transfer_->journal;
    const auto latest = co_await journal.latestRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    std::optional<CompanionTransferRequest> request;
    if (isOpenRestore(*latest)) {
        request = (*latest)->request;
    } else {
        // Depends on a status having been read before. transferFailed() clears it, so after a
        // failed step a check has to succeed before a new restore can be begun.
        if (!state_.transferStatus || !state_.transferStatus->transferID)
            co_return setupFailure(LocalGatewayTransferJournal::Failure::nothingToRestore);
        const Uuid transferID = *state_.transferStatus->transferID;
        const auto begun = co_await journal.beginRestore(transferID);
        if (!self)
            co_return setupCancelled();
        if (!begun)
            co_return Unexpected{begun.error()};
        request = *begun;
    }
    const CompanionTransferRequest saved = *request;
    co_return co_await sendTransferRequest(CompanionTransferAction::requestRestore, saved);
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::finishRestore()
{
    const QPointer self(this);
    const auto saved = co_await openTransferRequest(&isOpenRestore);
    if (!self)
        co_return setupCancelled();
    if (!saved)
        co_return Unexpected{saved.error()};
    // A restore step without its id could not be matched later, since answersRecord() needs the
    // restoreID on both sides.
    if (!saved->restoreID)
        co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
    const CompanionTransferRequest send =
        transferStep(CompanionTransferAction::finishRestore, *saved, saved->restoreID, std::nullopt);
    co_return co_await continueTransfer(CompanionTransferAction::finishRestore, *saved, send);
}

// Gives the saved request of the open record if it is of the kind the step needs. The predicates
// are false for a missing record, so the record may be dereferenced after the test.
QCoro::Task<SetupResult<CompanionTransferRequest>> LocalGatewaySetupModel::openTransferRequest(
    bool (*fits)(const std::optional<LocalGatewayTransferJournal::Record>&))
{
    const QPointer self(this);
    const auto latest = co_await readOpenTransferRecord();
    if (!self)
        co_return setupCancelled();
    if (!latest)
        co_return Unexpected{latest.error()};
    if (!fits(*latest))
        co_return setupFailure(LocalGatewayTransferJournal::Failure::changed);
    CompanionTransferRequest saved = (*latest)->request;
    co_return saved;
}

// The opening steps, prepare and requestRestore, send the saved request just as it is, so one
// request serves the journal, the companion and the check of the answer.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::sendTransferRequest(CompanionTransferAction action,
                                                                               CompanionTransferRequest request)
{
    const QPointer self(this);
    const LocalGatewayTransferJournal journal = transfer_->journal;
    publish(state_.hasSavedTransferRequest, true);
    const auto status = co_await sendTransferStep(action, request, request);
    if (!self)
        co_return setupCancelled();
    if (!status)
        co_return Unexpected{status.error()};
    // The journal must still confirm the request after the wait, before the answer is published or
    // settled into the records.
    const auto still = co_await journal.validate(request);
    if (!self)
        co_return setupCancelled();
    if (!still)
        co_return Unexpected{still.error()};
    co_return co_await acceptTransfer(*status, request);
}

// The later steps send something other than what is saved, so both are passed on: `send` goes to
// the companion, and `saved` is used for the journal and for matching the transfer id in the
// answer.
QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::continueTransfer(CompanionTransferAction action,
                                                                            CompanionTransferRequest saved,
                                                                            CompanionTransferRequest send)
{
    const QPointer self(this);
    const auto status = co_await sendTransferStep(action, saved, send);
    if (!self)
        co_return setupCancelled();
    if (!status)
        co_return Unexpected{status.error()};
    co_return co_await acceptTransfer(*status, saved);
}

// ---- the failure mapping -----------------------------------------------------------------------

void LocalGatewaySetupModel::transferFailed(const LocalGatewaySetupError& error)
{
    using Journal = LocalGatewayTransferJournal::Failure;
    // A status from before the failure may no longer be true, so it is cleared and the next check
    // has to read it again. The launch status and its message are left as they are.
    publish(state_.transferStatus, std::optional<CompanionTransferStatus>{});
    QString text;
    if (std::holds_alternative<SetupCancelled>(error))
        text = u"The transfer step was interrupted and may or may not have reached this computer’s helper. The saved "
               u"request is kept; check again to continue it."_s;
    else if (isSetupError(error, Journal::changed))
        text = u"This computer no longer matches the saved transfer request. The saved records are kept; check again "
               u"before continuing."_s;
    else if (isSetupError(error, Journal::historyFull))
        text = u"Too many transfer records are saved on this computer, so no new request was created."_s;
    else if (isSetupError(error, Journal::nothingToRestore))
        text = u"There is no completed transfer to restore."_s;
    else if (isSetupError(error, Journal::unavailable))
        text = u"The transfer request could not be read or confirmed in secure storage. Check again before "
               u"continuing."_s;
    else if (std::holds_alternative<TransferSelectionUnavailable>(error))
        text = u"The current configuration on this computer could not be read, so no new transfer request was "
               u"created or sent. Any earlier saved request is kept; check the transfer status before continuing."_s;
    else if (isSetupError(error, CompanionFailure::localStateChanged))
        text = u"This computer’s service state no longer matches the saved request. The saved request is kept; check "
               u"again before continuing."_s;
    else
        text = u"The transfer step could not be confirmed. It may have been partly or fully carried out; both kept "
               u"copies of the service data are retained. Check again to continue the same saved request — "
               u"completed steps are not repeated."_s;
    // There is text for each error, the last branch covering the rest, so a failed step does not
    // leave the card without a message.
    publish(state_.transferMessage, std::optional<QString>{text});
}

} // namespace pelorin
