// The dashboard store: one computer's receipt and five sections, proven to
// come from one identity before they are shown.
#include "client/store/DashboardStore.h"

#include "client/core/async/TaskGroup.h"
#include "client/models/DashboardAcceptance.h"
#include "client/models/UuidText.h"

#include <QPointer>

#include <variant>

namespace pelorin {

namespace {

const QString timedOutSentence =
    QStringLiteral("This computer didn\u2019t answer. Check that it\u2019s on and connected, then choose Try again.");
const QString staleSentence = QStringLiteral("This computer could not be checked. Last observations are stale.");
const QString unverifiedSentence =
    QStringLiteral("Dashboard could not verify this computer. Check the connection and refresh.");
const QString partialSentence =
    QStringLiteral("Some sources could not be checked. Available sections show their own observation times.");

// The five sections of a reading, each read on its own and kept as it came.
using SectionOutcome =
    std::variant<Expected<DashboardOverview, DashboardFailure>, Expected<DashboardCapacityResponse, DashboardFailure>,
                 Expected<ProviderCatalogResponse, DashboardFailure>, Expected<CodexAccountsResponse, DashboardFailure>,
                 Expected<ManagedLaunchOptions, DashboardFailure>>;

// Index must be the place of this section's type in SectionOutcome, since value fetches it by the
// same number.
template <std::size_t Index, class T>
QCoro::Task<SectionOutcome> section(DashboardResult<T> read)
{
    auto outcome = co_await std::move(read);
    co_return SectionOutcome{std::in_place_index<Index>, std::move(outcome)};
}

// Turns a failed read into an empty optional and drops its error. A section that failed is thus
// simply absent from the snapshot, which makes partial() true.
template <std::size_t Index>
auto value(SectionOutcome&& outcome)
{
    auto read = std::get<Index>(std::move(outcome));
    using T = std::remove_cvref_t<decltype(*read)>;
    return read ? std::optional<T>(std::move(*read)) : std::nullopt;
}

} // namespace

DashboardStore::DashboardStore(WallClock& wall, ContinuousClock& continuous, QObject* parent)
    : QObject(parent), wall_(wall), continuous_(continuous)
{
}

// An absent section is enough. So is an overview whose work says "partial" or "unavailable", or a
// capacity that flags itself; an overview without work, or a capacity without the flag, doesn't
// count.
bool DashboardStore::Snapshot::partial() const
{
    if (!overview || !capacity || !providers || !codex || !zorevu)
        return true;
    if (overview->work && (overview->work->status == u"partial" || overview->work->status == u"unavailable"))
        return true;
    return capacity->partial.value_or(false);
}

// The wall clock cut to whole milliseconds, in UTC.
QDateTime DashboardStore::now() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall_.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

// The older snapshot still answers while a refresh runs. Once load has set disconnectedAt on it,
// the reading counts as disconnected and DashboardActiveWork::canAct turns false.
std::optional<DashboardActiveWorkSite::Reading> DashboardStore::boardReading() const
{
    if (!snapshot_)
        return std::nullopt;
    return Reading{snapshot_->host, snapshot_->binding, snapshot_->hostId, snapshot_->access,
                   snapshot_->disconnectedAt.has_value()};
}

// With a limit of 30 seconds and a last read at 12:00:00, 12:00:29 gives false and 12:00:30 gives
// true. A negative age means the wall clock was set back, and the age can't be relied on, so it
// reads again.
bool DashboardStore::shouldRead(const QString& binding, const QDateTime& now, std::chrono::milliseconds within) const
{
    // A load under way for another binding doesn't hold this one back.
    if (loading_ && pinnedBinding_ == binding)
        return false;
    if (!lastRead_ || lastRead_->binding != binding)
        return true;
    const qint64 age = lastRead_->at.msecsTo(now);
    return age < 0 || age >= within.count();
}

// A running load sees its ticket is no longer current and returns without touching state, so
// loading_ has to be cleared here. The pinned identity stays: a later load of the same host and
// binding must still be answered by the same one.
void DashboardStore::invalidate()
{
    generation_.invalidate();
    snapshot_.reset();
    loading_ = false;
    message_.reset();
    lastRead_.reset();
    verifiedAccess_.reset();
    work_.resetActiveWork(std::nullopt);
    emit changed();
}

// Sets up the state before the first wait, runs read against the deadline, then settles what stays
// on screen. On success read has already stored the snapshot, so only failures are handled here.
QCoro::Task<> DashboardStore::load(Host host, QString binding, std::shared_ptr<const DashboardServing> api,
                                   std::chrono::milliseconds deadline, IsCurrent isCurrent, CancellationToken cancel)
{
    const QPointer self(this);
    // Makes an earlier load outdated; it stops at its next check and publishes nothing.
    const Generation::Ticket ticket = generation_.next();
    // The identity is pinned for one pair of host and binding. Only a new pair may bring another
    // identity; a refresh of the same pair must match.
    if (pinnedHost_ != host || pinnedBinding_ != binding) {
        pinnedHost_ = host;
        pinnedBinding_ = binding;
        pinnedIdentity_.reset();
    }
    std::optional<DeviceAccessReceipt> reusable;
    if (verifiedAccess_ && verifiedAccess_->host == host && verifiedAccess_->binding == binding)
        reusable = verifiedAccess_->receipt;
    // The receipt is taken out for this load alone. read puts one back only after a second request
    // has confirmed it, so a load that ends before that leaves the next to ask afresh.
    verifiedAccess_.reset();
    // A refresh of the same computer keeps its snapshot on screen meanwhile; that of another is
    // dropped before the wait.
    std::optional<Snapshot> previous;
    if (snapshot_ && snapshot_->host == host && snapshot_->binding == binding)
        previous = snapshot_;
    else
        snapshot_.reset();
    loading_ = true;
    message_.reset();
    emit changed();

    const auto reading = [this, host, binding, api, ticket, isCurrent, reusable](CancellationToken token) {
        return read(host, binding, api, ticket, isCurrent, reusable, std::move(token));
    };
    const LoadOutcome outcome = co_await withDeadline(deadline, reading, cancel);
    // Whoever took over the generation now owns loading_ and message_, so they are left alone.
    if (!self || !generation_.isCurrent(ticket))
        co_return;
    if (!outcome) {
        const LoadFailure failure = outcome.error();
        // Doubt about who answered, or what they answered, drops the older reading too.
        const bool discards = failure == LoadFailure::identityChanged || failure == LoadFailure::invalidResponse;
        // After a timeout, a previous reading is kept with disconnectedAt set. Without one, or
        // when cancelled, the snapshot and the work board are both cleared.
        if (previous && failure != LoadFailure::cancelled && !discards) {
            previous->disconnectedAt = now();
            snapshot_ = std::move(previous);
            message_ = failure == LoadFailure::timedOut ? timedOutSentence : staleSentence;
        } else {
            snapshot_.reset();
            work_.resetActiveWork(std::nullopt);
            message_ = failure == LoadFailure::timedOut ? timedOutSentence : unverifiedSentence;
        }
    }
    loading_ = false;
    // A failed load counts as a read, so shouldRead holds back a quick repeat. A cancelled one
    // doesn't, and another may start at once.
    if (!cancel.isCancelled())
        lastRead_ = LastRead{binding, now()};
    emit changed();
}

// Races the reading against a timer, and the first to finish gives the outcome.
QCoro::Task<DashboardStore::LoadOutcome> DashboardStore::withDeadline(
    std::chrono::milliseconds deadline, std::function<QCoro::Task<LoadOutcome>(CancellationToken)> reading,
    CancellationToken cancel)
{
    TaskGroup<LoadOutcome> group(cancel);
    group.start(reading(group.token()));
    group.start(timer(continuous_, deadline, group.token()));
    std::optional<TaskGroup<LoadOutcome>::Finished> first = co_await group.next();
    // The other child is stopped, and the group ends only once it has.
    group.cancel();
    while (co_await group.next()) {
    }
    co_return std::move(first->value);
}

// Never succeeds: running out gives timedOut and a stopped sleep gives cancelled. When the reading
// finishes first, withDeadline drains this result and ignores it.
QCoro::Task<DashboardStore::LoadOutcome> DashboardStore::timer(ContinuousClock& clock,
                                                               std::chrono::milliseconds deadline,
                                                               CancellationToken cancel)
{
    const Slept slept = co_await clock.sleepFor(deadline, cancel);
    co_return Unexpected(slept == Slept::elapsed ? LoadFailure::timedOut : LoadFailure::cancelled);
}

// Asks for the access receipt before and after the five sections and publishes only if the two are
// equal. check runs again after the waits, because the caller, the generation or this object may
// have changed meanwhile.
QCoro::Task<DashboardStore::LoadOutcome> DashboardStore::read(Host host, QString binding,
                                                              std::shared_ptr<const DashboardServing> api,
                                                              Generation::Ticket ticket, IsCurrent isCurrent,
                                                              std::optional<DeviceAccessReceipt> reusable,
                                                              CancellationToken cancel)
{
    const QPointer self(this);
    // Cancellation is tested first, so a cancelled reading isn't reported as a changed identity.
    // self is tested before generation_, which is a member.
    const auto check = [&]() -> std::optional<LoadFailure> {
        if (cancel.isCancelled())
            return LoadFailure::cancelled;
        if (!self || !generation_.isCurrent(ticket) || host.baseURL == Host::demo().baseURL || !isCurrent())
            return LoadFailure::identityChanged;
        return std::nullopt;
    };
    // A failed receipt read ends the reading as it is; only the reading's own cancellation drops
    // the older reading with it.
    const auto failureOf = [&] { return cancel.isCancelled() ? LoadFailure::cancelled : LoadFailure::other; };

    if (const auto stop = check())
        co_return Unexpected(*stop);
    DeviceAccessReceipt receipt;
    // A receipt kept from the last load saves the first request; the second one below still has to
    // confirm it.
    if (reusable) {
        receipt = std::move(*reusable);
    } else {
        auto first = co_await api->access(cancel);
        if (!first)
            co_return Unexpected(failureOf());
        receipt = std::move(*first);
    }
    if (const auto stop = check())
        co_return Unexpected(*stop);
    if (!uuidFromText(receipt.hostId) || (receipt.access != u"owner" && receipt.access != u"device"))
        co_return Unexpected(LoadFailure::identityChanged);
    const Identity identity{receipt.hostId, receipt.access};
    // Access is part of the identity, so a connection that goes from "owner" to "device" under the
    // same host and binding is refused as well.
    if (pinnedIdentity_ && *pinnedIdentity_ != identity)
        co_return Unexpected(LoadFailure::identityChanged);
    pinnedIdentity_ = identity;

    std::vector<SectionOutcome> outcomes;
    {
        TaskGroup<SectionOutcome> group(cancel);
        group.start(section<0>(api->overview(group.token())));
        group.start(section<1>(api->capacity(group.token())));
        group.start(section<2>(api->providers(group.token())));
        group.start(section<3>(api->codex(group.token())));
        group.start(section<4>(api->zorevu(group.token())));
        // Taken in the order of the starts, not of finishing, so outcomes[2] always holds the
        // providers. The value<Index> calls below rely on this.
        for (std::size_t index = 0; index < group.size(); ++index) {
            SectionOutcome outcome = co_await group.result(index);
            outcomes.push_back(std::move(outcome));
        }
    }
    if (const auto stop = check())
        co_return Unexpected(*stop);
    auto second = co_await api->access(cancel);
    if (!second)
        co_return Unexpected(failureOf());
    if (const auto stop = check())
        co_return Unexpected(*stop);
    if (*second != receipt)
        co_return Unexpected(LoadFailure::identityChanged);
    // Stored before the sections are checked, so a malformed section doesn't cost the next load
    // its confirmed receipt.
    verifiedAccess_ = VerifiedAccess{host, binding, receipt};

    Snapshot reading{.host = host,
                     .binding = binding,
                     .hostId = receipt.hostId,
                     .access = receipt.access,
                     .overview = value<0>(std::move(outcomes[0])),
                     .capacity = value<1>(std::move(outcomes[1])),
                     .providers = value<2>(std::move(outcomes[2])),
                     .codex = value<3>(std::move(outcomes[3])),
                     .zorevu = value<4>(std::move(outcomes[4])),
                     .checkedAt = now(),
                     .disconnectedAt = std::nullopt};
    // An absent section passes and only makes the reading partial. One that came but isn't
    // acceptable fails the whole reading, and load then drops the older one too.
    const bool wellFormed = (!reading.overview || DashboardAcceptance::overview(*reading.overview, receipt.hostId)) &&
                            (!reading.capacity || DashboardAcceptance::capacity(*reading.capacity)) &&
                            (!reading.codex || DashboardAcceptance::codex(*reading.codex, receipt.hostId));
    if (!wellFormed)
        co_return Unexpected(LoadFailure::invalidResponse);
    // The catalogue's own check is a failure to read, not a sign of another computer.
    if (reading.providers && reading.providers->validate(receipt.hostId))
        co_return Unexpected(LoadFailure::other);

    // Asked before reading is moved from. load cleared message_ at its start and doesn't set it on
    // success, so the sentence set here stays.
    const bool partial = reading.partial();
    snapshot_ = std::move(reading);
    if (partial)
        message_ = partialSentence;
    // Shows the sections while loading_ is still true; load signals again once it has cleared it.
    emit changed();
    co_return LoadOutcome{std::monostate{}};
}

} // namespace pelorin
