/*
 * Publishes account readings of one computer by placing four feed reads between two identity
 * checks. load() admits a read by its generation, leaves the requests to run(), and turns the
 * outcome into a fresh snapshot, a stale copy of the previous one, or no snapshot. run() changes
 * no published state: it asks guard() before each step that sends and again at the end, and puts
 * the replies through the checks in accounts_store. The generation ties these together:
 * beginRefresh() and invalidate() replace it, and a load that finds another one after its wait
 * leaves the members alone. A caller therefore takes an admission first and passes it to load().
 */
#include "desktop/accounts/MacAccountsStore.h"

#include "client/models/CharacterText.h"
#include "client/models/UuidText.h"

#include <QSet>

#include <chrono>
#include <cmath>

namespace pelorin {

namespace {
namespace accounts_store {

// The most entries of each list a reading may hold.
constexpr std::size_t maxAccounts = 128;
// The limits are inclusive, because the checks refuse only what is greater: 64 catalogue entries
// pass, 65 do not.
constexpr std::size_t maxCatalogEntries = 64;
constexpr std::size_t maxLanes = 32;
constexpr qsizetype maxLaneIDCharacters = 64;
constexpr qsizetype maxLaneLabelCharacters = 160;
constexpr std::size_t maxLaneWindows = 128;

const QString ownerAccess = QStringLiteral("owner");
const QString deviceAccess = QStringLiteral("device");
const QString codexLauncherProvider = QStringLiteral("codex-account");

const QString unreachableMessage = QStringLiteral(
    "This computer could not be reached. The last account reading is shown as stale. Current allowance was not "
    "assumed.");
const QString unverifiedMessage = QStringLiteral(
    "Accounts could not be verified for this connection. Check access and the computer address, then refresh.");
const QString usageUnreadNote =
    QStringLiteral("Usage data could not be read. Allowance was not assumed from a missing reading.");
const QString usageRefusedNote =
    QStringLiteral("Usage data was returned in a shape this Desk will not display. Allowance was not assumed.");
const QString noUsageSourcesNote = QStringLiteral("No usage sources on this computer yet");

// load() compares outcomes with this value: it withdraws the reading, while other failures keep a
// previous reading as stale.
const MacAccountsFailure identityChanged{MacAccountsError::identityChanged};

// Who the connection is and whether the runtime behind it can be trusted with a reading.
bool identityHolds(const DeviceAccessReceipt& receipt, const RuntimeStatus& status)
{
    if (receipt.access == ownerAccess) {
        // An owner receipt must carry no device record, and a device receipt must carry one.
        if (receipt.device)
            return false;
    } else if (receipt.access == deviceAccess) {
        // The mere presence of revokedAt refuses the device; its text is not looked at.
        if (!receipt.device || receipt.device->revokedAt || !uuidFromText(receipt.device->id))
            return false;
    } else {
        // The access text is matched exactly, so "Owner" ends here too.
        return false;
    }
    if (!uuidFromText(status.hostId))
        return false;
    // Exactly the same text, letter case included.
    if (receipt.hostId != status.hostId)
        return false;
    // The version must be exactly 1; a higher one is refused like a lower one.
    return status.ready && status.protocolVersion == 1 && status.capabilities.durableOperations &&
           status.capabilities.eventReplay;
}

bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Two absent texts are equal and one absent text is a difference. Only two present texts reach
    // the comparison below, which dereferences both.
    if (!a || !b)
        return !a && !b;
    return sameCanonicalText(*a, *b);
}

// The second receipt must be the first in every field, the whole device record included.
bool sameReceipt(const DeviceAccessReceipt& a, const DeviceAccessReceipt& b)
{
    if (!sameCanonicalText(a.hostId, b.hostId) || !sameCanonicalText(a.access, b.access))
        return false;
    if (!a.device || !b.device)
        return !a.device && !b.device;
    // createdAt is compared as text, not as a time, so the same instant written differently counts
    // as a change.
    return sameCanonicalText(a.device->id, b.device->id) && sameCanonicalText(a.device->name, b.device->name) &&
           sameCanonicalText(a.device->createdAt, b.device->createdAt) &&
           sameOptionalText(a.device->revokedAt, b.device->revokedAt);
}

// Ids compared as texts: two ways of writing one character name the same id.
template <class Items, class Key>
bool uniqueTexts(const Items& items, Key key)
{
    QSet<QString> seen;
    for (const auto& item : items) {
        // The canonical form is used both for the lookup and for the insert; mixing in the raw
        // text would let two spellings of one id through.
        const QString canonical = canonicalText(key(item));
        if (seen.contains(canonical))
            return false;
        seen.insert(canonical);
    }
    // A single empty text passes, so the callers refuse empty ids themselves.
    return true;
}

// The catalogue after its own validation: within its limits, and every account of a provider
// it lists.
bool catalogueHolds(const ProviderCatalogResponse& catalogue)
{
    if (catalogue.accounts.size() > maxAccounts || catalogue.catalog.size() > maxCatalogEntries)
        return false;
    // The provider ids are collected before any account is looked at. With an empty catalogue one
    // account is enough to fail, while no accounts at all pass.
    QSet<QString> providers;
    for (const ProviderCatalogEntry& entry : catalogue.catalog)
        providers.insert(canonicalText(entry.id));
    for (const ProviderAccount& account : catalogue.accounts) {
        if (account.id.isEmpty() || !providers.contains(canonicalText(account.provider)))
            return false;
    }
    return true;
}

// The reply and each launcher in it must name the host that the status reported, letter case
// included. An empty account list passes.
bool codexHolds(const CodexAccountsResponse& codex, const QString& hostID)
{
    if (codex.protocolVersion != 1 || codex.hostId != hostID || codex.accounts.size() > maxAccounts)
        return false;
    if (!uniqueTexts(codex.accounts, [](const CodexAccount& account) { return account.accountId; }))
        return false;
    for (const CodexAccount& account : codex.accounts) {
        if (account.accountId.isEmpty() || account.launcher.hostId != hostID ||
            account.launcher.provider != codexLauncherProvider ||
            !sameCanonicalText(account.launcher.nativeId, account.accountId) || account.launcher.generation.isEmpty())
            return false;
    }
    return true;
}

// Names act as the ids here, hence the refusal of empty and repeated ones. An empty list passes.
bool zorevuHolds(const std::vector<ManagedLaunchOptions::Account>& accounts)
{
    if (accounts.size() > maxAccounts)
        return false;
    for (const ManagedLaunchOptions::Account& account : accounts) {
        if (account.name.isEmpty())
            return false;
    }
    return uniqueTexts(accounts, [](const ManagedLaunchOptions::Account& account) { return account.name; });
}

// Whether a usage snapshot is of a shape the desk will show; lengths count characters as the
// owner sees them.
bool fuelShapeHolds(const FuelSnapshot& fuel)
{
    if (fuel.lanes.size() > maxLanes || !std::isfinite(fuel.generatedAt))
        return false;
    if (!uniqueTexts(fuel.lanes, [](const FuelLane& lane) { return lane.id; }))
        return false;
    for (const FuelLane& lane : fuel.lanes) {
        // An "e" followed by a combining accent counts as one character here, although it takes
        // two QChars, so QString::size() would refuse some ids that are within the limit.
        const qsizetype idLength = graphemeCount(lane.id);
        // The id needs at least one character; the label may be empty.
        if (idLength == 0 || idLength > maxLaneIDCharacters || graphemeCount(lane.label) > maxLaneLabelCharacters)
            return false;
        if (!std::isfinite(lane.fetchedAt))
            return false;
        if (lane.windows && lane.windows->size() > maxLaneWindows)
            return false;
    }
    return true;
}

// Three combinations occur: usage alone, usage with a note when it lists no lanes, and a note
// alone when usage is missing or refused.
struct AcceptedFuel {
    std::optional<FuelSnapshot> fuel;
    std::optional<QString> note;
};

// Allowance is never assumed: usage that is missing or refused is absent, with a note.
AcceptedFuel acceptedFuel(std::optional<FuelSnapshot> fuel)
{
    if (!fuel)
        return {std::nullopt, usageUnreadNote};
    if (!fuelShapeHolds(*fuel))
        return {std::nullopt, usageRefusedNote};
    // The lanes are looked at before the snapshot is moved into the result.
    std::optional<QString> note;
    if (fuel->lanes.empty())
        note = noUsageSourcesNote;
    return {std::move(fuel), std::move(note)};
}

// Drops the reason of a failed feed and leaves only its absence, which is how the rest of a
// reading can still be published.
template <class T>
std::optional<T> valueOrNone(Expected<T, MacAccountsFailure> result)
{
    if (!result)
        return std::nullopt;
    return std::move(result).value();
}

} // namespace accounts_store
} // namespace

// A generation exists from the start, so currentAdmission() can admit a load before any refresh.
// The clock is held by reference and must outlive the store.
MacAccountsStore::MacAccountsStore(const WallClock& wall, QObject* parent)
    : QObject(parent), wall_(wall), generation_(QUuid::createUuid())
{
}

MacAccountsStore::~MacAccountsStore() = default;

MacAccountsStore::Admission MacAccountsStore::beginRefresh()
{
    generation_ = QUuid::createUuid();
    message_.reset();
    // The overtaken load returns without touching this flag, so it has to be cleared here.
    loading_ = false;
    emit changed();
    return Admission{generation_};
}

MacAccountsStore::Admission MacAccountsStore::currentAdmission() const
{
    return Admission{generation_};
}

// Unlike beginRefresh(), this drops the snapshot too, so a load that fails afterwards has no
// earlier reading to show as stale.
void MacAccountsStore::invalidate()
{
    generation_ = QUuid::createUuid();
    snapshot_.reset();
    message_.reset();
    loading_ = false;
    emit changed();
}

QDateTime MacAccountsStore::now() const
{
    // Fractions below a millisecond are dropped, and the result is in UTC whatever the local time
    // zone.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall_.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

// Static, with the store behind a QPointer, because run() may resume after the store has been
// deleted.
std::optional<MacAccountsFailure> MacAccountsStore::guard(const QPointer<MacAccountsStore>& self,
                                                          const QUuid& generation, const IsCurrent& isCurrent,
                                                          const Host& host, const CancellationToken& cancel)
{
    // Asked first, so that a cancelled read is reported as a cancellation and not as
    // identityChanged, which makes load() withdraw the reading.
    if (cancel.isCancelled())
        return MacAccountsFailure{TransportError{TaskCancelled{}}};
    // The order matters: the pointer is tested before the generation is read through it, and the
    // callback before it is called. An empty callback counts as no longer current.
    if (!self || generation != self->generation_ || !isCurrent || !isCurrent() ||
        host.baseURL == Host::demo().baseURL)
        return accounts_store::identityChanged;
    return std::nullopt;
}

QCoro::Task<> MacAccountsStore::load(Admission admission, Host host, std::shared_ptr<const MacAccountsServing> api,
                                     IsCurrent isCurrent, CancellationToken cancel)
{
    if (admission.generation != generation_)
        co_return;
    // Another computer's reading never stands in for this one's, not even as stale.
    if (snapshot_ && !(snapshot_->host == host))
        snapshot_.reset();
    // Copied after the reset above, so it can only be a reading of this same host. The snapshot
    // itself stays published while the load runs.
    const std::optional<MacAccountsSnapshot> previous = snapshot_;
    loading_ = true;
    message_.reset();
    emit changed();

    // The store may be deleted during the wait below. After it, members may be touched only once
    // this pointer has been found still set.
    const QPointer self(this);
    auto running = run(admission.generation, host, std::move(api), std::move(isCurrent), cancel);
    Expected<Reading, MacAccountsFailure> outcome = co_await std::move(running);
    if (!self || admission.generation != generation_)
        co_return;  // overtaken: loading and the reading belong to the newer state

    loading_ = false;
    if (outcome) {
        Reading reading = std::move(outcome).value();
        // The values follow the field order of MacAccountsSnapshot. The empty one is
        // disconnectedAt, so a good read clears an earlier stale mark, and observedAt is the time
        // of publishing, not of the first request.
        snapshot_ = MacAccountsSnapshot{host,
                                        std::move(reading.runtimeHostID),
                                        std::move(reading.access),
                                        std::move(reading.providers),
                                        std::move(reading.codex),
                                        std::move(reading.zorevu),
                                        std::move(reading.fuel),
                                        std::move(reading.fuelNote),
                                        std::nullopt,
                                        now()};
        message_.reset();
    } else if (previous && outcome.error() != accounts_store::identityChanged) {
        // Read at 10:00, with failures at 10:05 and 10:10: observedAt stays 10:00 and
        // disconnectedAt stays 10:05.
        MacAccountsSnapshot stale = *previous;
        // The first failure since the reading was taken is the one that counts.
        if (!stale.disconnectedAt)
            stale.disconnectedAt = now();
        snapshot_ = std::move(stale);
        message_ = accounts_store::unreachableMessage;
    } else {
        // Reached when the identity did not hold, and also for any other failure when there is no
        // earlier reading to keep.
        snapshot_.reset();
        message_ = accounts_store::unverifiedMessage;
    }
    emit changed();
}

// After the pointer is made, the body uses only parameters and locals, which live in the coroutine
// frame, and reaches the store through guard(). That lets it run to its end even if the store is
// gone.
QCoro::Task<Expected<MacAccountsStore::Reading, MacAccountsFailure>>
MacAccountsStore::run(QUuid generation, Host host, std::shared_ptr<const MacAccountsServing> api, IsCurrent isCurrent,
                      CancellationToken cancel)
{
    using Outcome = Expected<Reading, MacAccountsFailure>;
    const QPointer self(this);
    // The unavailable failure lets load() keep an earlier reading as stale.
    if (!api) {
        Outcome failed = Unexpected{MacAccountsFailure{MacAccountsError::unavailable}};
        co_return failed;
    }

    // Each wait gives the selection, the token or the generation a chance to change, so this check
    // comes back after every successful reply and before the next request.
    if (auto stop = guard(self, generation, isCurrent, host, cancel)) {
        Outcome failed = Unexpected{std::move(*stop)};
        co_return failed;
    }
    auto firstAccessRead = api->access(cancel);
    Expected<DeviceAccessReceipt, MacAccountsFailure> firstAccess = co_await std::move(firstAccessRead);
    if (!firstAccess) {
        Outcome failed = Unexpected{firstAccess.error()};
        co_return failed;
    }

    if (auto stop = guard(self, generation, isCurrent, host, cancel)) {
        Outcome failed = Unexpected{std::move(*stop)};
        co_return failed;
    }
    auto firstStatusRead = api->runtimeStatus(cancel);
    Expected<RuntimeStatus, MacAccountsFailure> firstStatus = co_await std::move(firstStatusRead);
    if (!firstStatus) {
        Outcome failed = Unexpected{firstStatus.error()};
        co_return failed;
    }

    if (auto stop = guard(self, generation, isCurrent, host, cancel)) {
        Outcome failed = Unexpected{std::move(*stop)};
        co_return failed;
    }
    // Decided before the feeds start, so a connection whose identity fails is asked for nothing
    // more.
    if (!accounts_store::identityHolds(*firstAccess, *firstStatus)) {
        Outcome failed = Unexpected{accounts_store::identityChanged};
        co_return failed;
    }

    // The four feeds start together, and each keeps its own outcome: one failing never stops
    // the others, and all four have ended before anything else is decided.
    auto providersRead = api->providers(cancel);
    auto codexRead = api->codexAccounts(cancel);
    auto managedRead = api->managedOptions(cancel);
    auto fuelRead = api->fuel(cancel);
    // All four are already running, so awaiting them in turn takes about as long as the slowest
    // one.
    Expected<ProviderCatalogResponse, MacAccountsFailure> providers = co_await std::move(providersRead);
    Expected<CodexAccountsResponse, MacAccountsFailure> codex = co_await std::move(codexRead);
    Expected<ManagedLaunchOptions, MacAccountsFailure> managed = co_await std::move(managedRead);
    Expected<FuelSnapshot, MacAccountsFailure> fuel = co_await std::move(fuelRead);

    if (auto stop = guard(self, generation, isCurrent, host, cancel)) {
        Outcome failed = Unexpected{std::move(*stop)};
        co_return failed;
    }
    // The second pair is read in reverse order, status and then access, so the access receipts are
    // the first and the last requests and enclose everything between them.
    auto secondStatusRead = api->runtimeStatus(cancel);
    Expected<RuntimeStatus, MacAccountsFailure> secondStatus = co_await std::move(secondStatusRead);
    if (!secondStatus) {
        Outcome failed = Unexpected{secondStatus.error()};
        co_return failed;
    }

    if (auto stop = guard(self, generation, isCurrent, host, cancel)) {
        Outcome failed = Unexpected{std::move(*stop)};
        co_return failed;
    }
    auto secondAccessRead = api->access(cancel);
    Expected<DeviceAccessReceipt, MacAccountsFailure> secondAccess = co_await std::move(secondAccessRead);
    if (!secondAccess) {
        Outcome failed = Unexpected{secondAccess.error()};
        co_return failed;
    }

    if (auto stop = guard(self, generation, isCurrent, host, cancel)) {
        Outcome failed = Unexpected{std::move(*stop)};
        co_return failed;
    }
    // Nothing may have changed underneath the feeds.
    const QString hostID = firstStatus->hostId;
    // Of the two statuses only the host ids must match; other fields may differ while
    // identityHolds() still accepts them. The receipts must agree in full.
    if (!accounts_store::identityHolds(*secondAccess, *secondStatus) || secondStatus->hostId != hostID ||
        !accounts_store::sameReceipt(*secondAccess, *firstAccess)) {
        Outcome failed = Unexpected{accounts_store::identityChanged};
        co_return failed;
    }

    // No request follows, and the reading stays local until returned, so a failure below never
    // publishes half of it.
    Reading reading;
    reading.runtimeHostID = hostID;
    reading.access = firstAccess->access;
    reading.providers = accounts_store::valueOrNone(std::move(providers));
    std::optional<CodexAccountsResponse> codexReply = accounts_store::valueOrNone(std::move(codex));
    std::optional<ManagedLaunchOptions> managedReply = accounts_store::valueOrNone(std::move(managed));
    // Unusable usage costs only the usage, whereas a catalogue, Codex or managed reply that breaks
    // its rules fails the whole run.
    accounts_store::AcceptedFuel usage = accounts_store::acceptedFuel(accounts_store::valueOrNone(std::move(fuel)));
    reading.fuel = std::move(usage.fuel);
    reading.fuelNote = std::move(usage.note);

    if (reading.providers) {
        // The catalogue's own validation failing is a failed read; breaking our limits is not.
        if (reading.providers->validate(hostID)) {
            Outcome failed = Unexpected{MacAccountsFailure{MacAccountsError::unavailable}};
            co_return failed;
        }
        if (!accounts_store::catalogueHolds(*reading.providers)) {
            Outcome failed = Unexpected{accounts_store::identityChanged};
            co_return failed;
        }
    }
    // An absent reply skips the check and leaves the field empty.
    if (codexReply) {
        if (!accounts_store::codexHolds(*codexReply, hostID)) {
            Outcome failed = Unexpected{accounts_store::identityChanged};
            co_return failed;
        }
        reading.codex = std::move(codexReply->accounts);
    }
    if (managedReply) {
        if (!accounts_store::zorevuHolds(managedReply->accounts)) {
            Outcome failed = Unexpected{accounts_store::identityChanged};
            co_return failed;
        }
        reading.zorevu = std::move(managedReply->accounts);
    }

    // The last time cancellation and the caller's check are asked; load() itself repeats only the
    // test of the store and its generation before publishing.
    if (auto stop = guard(self, generation, isCurrent, host, cancel)) {
        Outcome failed = Unexpected{std::move(*stop)};
        co_return failed;
    }
    Outcome read = std::move(reading);
    co_return read;
}

} // namespace pelorin
