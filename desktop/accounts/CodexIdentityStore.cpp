/*
 * Holds one row per eligible Codex account of the bound computer and runs loads, changes, reviews
 * and account refreshes on them, one at a time. bind replaces the connection and loads; load and
 * change both go through proveConnection before they trust anything. Each run keeps the
 * generation_ it began with as a ticket and compares it after waiting, so replies for an earlier
 * binding are dropped. A change without a clear answer goes to pendingUncertain_, and its row
 * accepts no further change until reviewUncertain has read the binding back.
 */
#include "desktop/accounts/CodexIdentityStore.h"

#include "client/models/CharacterText.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

namespace {
namespace codex_store {

// The driver may schedule on at most this many verified accounts of one computer.
constexpr std::size_t maxAccounts = 128;

const QString codexProvider = QStringLiteral("codex");
const QString chatgptLogin = QStringLiteral("chatgpt");
const QString ownerAccess = QStringLiteral("owner");
const QString driverLauncher = QStringLiteral("driver-control");

const QString planUncheckedMessage =
    QStringLiteral("Confirming your Codex plan could not be checked on this owner connection.");
const QString pendingGoneMessage =
    QStringLiteral("An earlier verification change remains unconfirmed; its account is no longer available here.");
const QString statusUncheckedMessage =
    QStringLiteral("Verification status could not be checked. Refresh to try again.");
const QString unacknowledgedEarlierMessage =
    QStringLiteral("An earlier change was not acknowledged. Review the current binding before another action.");
const QString movedBeforeSendMessage =
    QStringLiteral("Verification changed on this computer. Review the current binding before another action.");
const QString connectFirstMessage = QStringLiteral("Connect this account before verifying its subscription.");
const QString removedMessage = QStringLiteral("Verification removed. Refresh the account before scheduling more work.");
const QString verifiedRefreshingMessage =
    QStringLiteral("Subscription verified. Refreshing the connected account for scheduling…");
const QString verifiedRefreshedMessage =
    QStringLiteral("Subscription verified and connected account refreshed for scheduling.");
const QString verifiedNotRefreshedMessage = QStringLiteral(
    "Subscription verified, but the account could not be refreshed. Active work or verification may need to finish. "
    "Retry the account refresh later.");
const QString forbiddenMessage = QStringLiteral("Verification could not be changed on this owner connection.");
const QString conflictMessage =
    QStringLiteral("Verification changed on this computer. Review its current status before trying again.");
const QString refreshFirstMessage = QStringLiteral("Refresh the connected account, then try verification again.");
const QString notCheckedMessage =
    QStringLiteral("Verification could not be checked on this connection. Refresh status before another action.");
const QString unacknowledgedMessage =
    QStringLiteral("The change was not acknowledged. Checking the current binding; no account refresh will start.");
const QString readBackFailedMessage =
    QStringLiteral("The current binding could not be checked. Refresh status before another action.");
const QString reviewedMessage = QStringLiteral(
    "Current binding shown. The earlier change was not acknowledged; choose a new action only after reviewing it.");
const QString refreshedMessage = QStringLiteral("Connected account refreshed.");
const QString notRefreshedMessage =
    QStringLiteral("The account could not be refreshed. Wait for active work or verification, then retry.");

// A receipt that carries a device is refused even when its access says owner.
bool ownerReceipt(const DeviceAccessReceipt& receipt, const QString& hostID)
{
    return sameCanonicalText(receipt.hostId, hostID) && sameCanonicalText(receipt.access, ownerAccess) &&
           !receipt.device;
}

// The protocol version must be exactly 1; a newer one is refused like an older one.
bool readyStatus(const RuntimeStatus& status, const QString& hostID)
{
    return sameCanonicalText(status.hostId, hostID) && status.ready && status.protocolVersion == 1 &&
           status.capabilities.durableOperations && status.capabilities.eventReplay;
}

// The generation counts as well: if only that differs, a change under way stops before anything is
// sent.
bool sameLauncher(const RuntimeIdentity& a, const RuntimeIdentity& b)
{
    return sameCanonicalText(a.hostId, b.hostId) && sameCanonicalText(a.provider, b.provider) &&
           sameCanonicalText(a.nativeId, b.nativeId) && sameCanonicalText(a.generation, b.generation);
}

bool sameRevision(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Two absent revisions are equal; an absent one never equals a present one.
    if (!a || !b)
        return !a && !b;
    return sameCanonicalText(*a, *b);
}

bool sameStatus(const std::optional<CodexIdentityStatus>& a, const CodexIdentityStatus& b)
{
    return a && a->enrolled == b.enrolled && sameRevision(a->revision, b.revision);
}

// Accounts that fail either test get no row. changeRun applies both tests again to freshly read
// options, since the login may have changed after the load.
bool eligible(const DriverAccountCapability& account)
{
    return sameCanonicalText(account.provider, codexProvider) && sameCanonicalText(account.authMode, chatgptLogin);
}

using Changes = std::map<QString, CodexIdentityStore::PendingMutation>;

// Account ids are texts: a key written in another canonical form names the same account.
Changes::const_iterator findChange(const Changes& changes, const QString& accountID)
{
    // A lookup by key would compare the raw texts and miss an id written in another form, so the
    // entries are scanned.
    return std::find_if(changes.begin(), changes.end(),
                        [&](const auto& entry) { return sameCanonicalText(entry.first, accountID); });
}

void eraseChange(Changes& changes, const QString& accountID)
{
    std::erase_if(changes, [&](const auto& entry) { return sameCanonicalText(entry.first, accountID); });
}

void putChange(Changes& changes, const QString& accountID, CodexIdentityStore::PendingMutation change)
{
    // Erasing first keeps one entry per account; assigning alone would leave a second entry under
    // another form of the id.
    eraseChange(changes, accountID);
    changes.insert_or_assign(accountID, std::move(change));
}

} // namespace codex_store
} // namespace


// Until bind sets a real one, the predicate says no, so it can be called at any time and no run
// starts.
CodexIdentityStore::CodexIdentityStore(QObject* parent)
    : QObject(parent), generation_(QUuid::createUuid()), isCurrent_([] { return false; })
{
}

CodexIdentityStore::~CodexIdentityStore() = default;

bool CodexIdentityStore::current(const QUuid& ticket, const CancellationToken& cancel) const
{
    // The ticket is compared first, so a run from an earlier binding never asks the predicate of
    // the new one.
    return ticket == generation_ && isCurrent_() && !cancel.isCancelled();
}

// Gives -1 when there is no such row. rows_ is replaced only by a load, which refuses to start
// while working_ is set, and by invalidate, which changes the generation. An index found by a
// working run therefore stays valid as long as current() holds for its ticket.
int CodexIdentityStore::rowIndex(const QString& accountID) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (sameCanonicalText(rows_[i].capability.accountId, accountID))
            return static_cast<int>(i);
    }
    return -1;
}

void CodexIdentityStore::exitRule(const QUuid& ticket, bool load)
{
    // Only the ticket is tested, not current(): a cancelled run of this binding must still release
    // its flag, or the store would stay busy.
    if (ticket != generation_)
        return;  // loading and working belong to a newer binding
    if (load)
        loading_ = false;
    else
        working_.reset();
    emit changed();
}

// ---- binding -------------------------------------------------------------------------------------

QCoro::Task<> CodexIdentityStore::bind(std::shared_ptr<CodexIdentityServing> api, QString hostID,
                                       IsCurrent isCurrent, RefreshAccount refreshAccount, CancellationToken cancel)
{
    // Changes still unconfirmed on this very host stay so; a change still waiting for its reply
    // becomes one, since its reply will never be applied.
    codex_store::Changes carried;
    // This has to come before invalidate, which resets the host and clears both maps. Binding to
    // another host carries nothing over.
    if (hostID_ && *hostID_ == hostID) {
        carried = pendingUncertain_;
        for (const auto& [account, change] : inFlight_)
            codex_store::putChange(carried, account, change);
    }
    invalidate();
    pendingUncertain_ = std::move(carried);
    api_ = std::move(api);
    hostID_ = std::move(hostID);
    // Without a predicate the binding never counts as current, and the load below returns at once.
    isCurrent_ = isCurrent ? std::move(isCurrent) : IsCurrent([] { return false; });
    refreshAccount_ = std::move(refreshAccount);
    co_await load(cancel);
}

void CodexIdentityStore::invalidate()
{
    // Every run still waiting loses its ticket here. Its exitRule then does nothing, which is why
    // loading_ and working_ are reset by hand below.
    generation_ = QUuid::createUuid();
    api_.reset();
    hostID_.reset();
    launcher_.reset();
    refreshAccount_ = nullptr;
    isCurrent_ = [] { return false; };
    rows_.clear();
    loading_ = false;
    working_.reset();
    message_.reset();
    pendingUncertain_.clear();
    inFlight_.clear();
    // bind calls this before it sets the new connection, so listeners see an empty, unbound store
    // in between.
    emit changed();
}

// ---- the connection check ------------------------------------------------------------------------

QCoro::Task<Expected<CodexIdentityStore::Proof, CodexIdentityFailure>> CodexIdentityStore::proveConnection(
    std::shared_ptr<CodexIdentityServing> api, QString hostID, QUuid ticket, std::optional<RuntimeIdentity> launcher,
    CancellationToken cancel)
{
    using Proved = Expected<Proof, CodexIdentityFailure>;
    // The store can be destroyed during any wait below. Each check tests `self` before current(),
    // which reads members.
    const QPointer self(this);

    Expected<DeviceAccessReceipt, CodexIdentityFailure> receipt = co_await api->deviceAccess();
    if (!receipt) {
        Proved failed = Unexpected{receipt.error()};
        co_return failed;
    }
    if (!self || !current(ticket, cancel) || !codex_store::ownerReceipt(*receipt, hostID)) {
        // A lapsed ticket or a cancellation is reported as a failure too; callers test current()
        // before they show one, so it never reaches a row.
        Proved failed = Unexpected{CodexIdentityFailure::forbidden};
        co_return failed;
    }

    // The checks run from access to readiness to launcher, and the first that fails ends the
    // proof, so a connection without owner access is asked for nothing more.
    Expected<RuntimeStatus, CodexIdentityFailure> status = co_await api->runtimeStatus();
    if (!status) {
        Proved failed = Unexpected{status.error()};
        co_return failed;
    }
    if (!self || !current(ticket, cancel) || !codex_store::readyStatus(*status, hostID)) {
        Proved failed = Unexpected{CodexIdentityFailure::unavailable};
        co_return failed;
    }

    Expected<DriverRuntimeOptions, CodexIdentityFailure> options = co_await api->runtimeOptions();
    if (!options) {
        Proved failed = Unexpected{options.error()};
        co_return failed;
    }
    // A load accepts the driver's own launcher on this host; a change only the launcher it began with.
    const RuntimeIdentity& found = options->launcher;
    const bool launcherFits = launcher ? codex_store::sameLauncher(found, *launcher)
                                       : sameCanonicalText(found.hostId, hostID) &&
                                             sameCanonicalText(found.provider, codex_store::driverLauncher);
    if (!self || !current(ticket, cancel) || !launcherFits) {
        Proved failed = Unexpected{CodexIdentityFailure::unavailable};
        co_return failed;
    }

    Proved proved = Proof{std::move(*receipt), std::move(*status), std::move(*options)};
    co_return proved;
}

// ---- load ----------------------------------------------------------------------------------------

QCoro::Task<> CodexIdentityStore::load(CancellationToken cancel)
{
    // A refused load leaves rows and message as they are. A load from an earlier binding does not
    // block this one, because invalidate has reset loading_.
    if (!api_ || !hostID_ || !isCurrent_() || loading_ || working_)
        co_return;
    const QPointer self(this);
    const QUuid ticket = generation_;
    // The run works on copies, so a rebind during a wait cannot switch it to another computer
    // halfway.
    const std::shared_ptr<CodexIdentityServing> api = api_;
    const QString hostID = *hostID_;
    loading_ = true;
    message_.reset();
    rows_.clear();
    // change and refreshConnectedAccount need a launcher, so neither can start until a load has
    // succeeded.
    launcher_.reset();
    emit changed();

    const bool loaded = co_await loadRun(api, hostID, ticket, cancel);
    if (!self)
        co_return;
    // A cancelled or outdated load shows no message; only a failure of the current one does.
    if (!loaded && current(ticket, cancel)) {
        rows_.clear();
        launcher_.reset();
        message_ = codex_store::planUncheckedMessage;
        emit changed();
    }
    exitRule(ticket, true);
}

QCoro::Task<bool> CodexIdentityStore::loadRun(std::shared_ptr<CodexIdentityServing> api, QString hostID,
                                              QUuid ticket, CancellationToken cancel)
{
    const QPointer self(this);
    const std::optional<RuntimeIdentity> noLauncher;
    Expected<Proof, CodexIdentityFailure> proof = co_await proveConnection(api, hostID, ticket, noLauncher, cancel);
    if (!proof || !self)
        co_return false;

    std::vector<DriverAccountCapability> accounts;
    for (const DriverAccountCapability& account : proof->options.accounts) {
        if (codex_store::eligible(account))
            accounts.push_back(account);
    }
    // The load fails as a whole and nothing is cut off: 128 accounts pass, 129 show none.
    if (accounts.size() > codex_store::maxAccounts)
        co_return false;
    // Two rows for one account would be ambiguous, as rowIndex finds only the first. Comparing all
    // pairs stays cheap: 128 accounts need at most 8128 comparisons.
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (sameCanonicalText(accounts[i].accountId, accounts[j].accountId))
                co_return false;
        }
    }

    std::vector<Row> rows;
    for (const DriverAccountCapability& account : accounts) {
        // Tested before each request, so a rebind or a cancellation stops the remaining reads.
        if (!current(ticket, cancel))
            co_return false;
        Row row;
        row.capability = account;
        Expected<CodexIdentityStatus, CodexIdentityFailure> status = co_await api->identity(account.accountId);
        if (!self)
            co_return false;
        // A failed read spoils only its own row. With no status the row can be shown, but change
        // refuses it.
        if (status)
            row.status = *status;
        else if (status.error() == CodexIdentityFailure::unavailable)
            row.unavailable = true;
        else
            row.message = codex_store::statusUncheckedMessage;
        // This comes after the status so that its message wins: the row may show a binding and
        // still need a review before the next change.
        if (codex_store::findChange(pendingUncertain_, account.accountId) != pendingUncertain_.end()) {
            row.uncertain = true;
            row.message = codex_store::unacknowledgedEarlierMessage;
        }
        rows.push_back(std::move(row));
    }

    // The computer must still be the one the run began with, read the same way.
    Expected<RuntimeStatus, CodexIdentityFailure> status = co_await api->runtimeStatus();
    // The whole record is compared, so a difference in any compared field since the proof fails
    // the load.
    if (!self || !status || !current(ticket, cancel) || !codex_store::readyStatus(*status, hostID) ||
        !(*status == proof->status))
        co_return false;
    Expected<DeviceAccessReceipt, CodexIdentityFailure> receipt = co_await api->deviceAccess();
    if (!self || !receipt || !current(ticket, cancel) || !(*receipt == proof->receipt))
        co_return false;

    launcher_ = proof->options.launcher;
    // Rows are published only now, after both closing checks, so listeners never see part of a
    // list.
    rows_ = std::move(rows);
    // rowIndex searches the rows just stored, so this cannot run earlier. One message stands for
    // any number of missing accounts.
    for (const auto& entry : pendingUncertain_) {
        if (rowIndex(entry.first) < 0) {
            message_ = codex_store::pendingGoneMessage;
            break;
        }
    }
    emit changed();
    co_return true;
}

// ---- change --------------------------------------------------------------------------------------

QCoro::Task<> CodexIdentityStore::change(QString accountID, bool remove, CancellationToken cancel)
{
    if (!api_ || !hostID_ || !launcher_)
        co_return;
    const int index = rowIndex(accountID);
    if (index < 0)
        co_return;
    const Row& row = rows_[static_cast<std::size_t>(index)];
    // working_ covers the whole store: while one account is changing, a change to another row is
    // dropped without a message. The row needs a known status, because changeRun compares it with
    // a fresh one.
    if (!row.status || row.unavailable || row.uncertain || working_ || loading_ || !isCurrent_())
        co_return;

    const QPointer self(this);
    const QUuid ticket = generation_;
    const std::shared_ptr<CodexIdentityServing> api = api_;
    const QString hostID = *hostID_;
    const RuntimeIdentity launcher = *launcher_;
    // Set before the first wait, so a second call is turned away and no load can replace the rows.
    working_ = accountID;
    emit changed();

    ChangeEnd end = co_await changeRun(api, hostID, launcher, accountID, remove, ticket, cancel);
    if (!self)
        co_return;
    // An end without a failure needs nothing here, as changeRun has already updated the row.
    if (end.failure && current(ticket, cancel)) {
        // The wait for a reply is over. If the outcome is still unknown, the change moves to
        // pendingUncertain_ below.
        codex_store::eraseChange(inFlight_, accountID);
        Row& shown = rows_[static_cast<std::size_t>(index)];
        bool readBackNeeded = false;
        switch (*end.failure) {
        case CodexIdentityFailure::forbidden:
            shown.message = codex_store::forbiddenMessage;
            break;
        // Somebody else changed the binding, so the row's status is out of date and is read again.
        // This change was refused, so the row does not become uncertain.
        case CodexIdentityFailure::conflict:
            shown.message = codex_store::conflictMessage;
            readBackNeeded = true;
            break;
        case CodexIdentityFailure::refreshRequired:
        case CodexIdentityFailure::disconnected:
            shown.message = codex_store::refreshFirstMessage;
            shown.needsRefresh = true;
            break;
        case CodexIdentityFailure::unavailable:
        case CodexIdentityFailure::transport:
            // `pending` is set only once the change was handed to the client. From then on even
            // `unavailable` is ambiguous, since it also stands for a server error such as 500.
            if (end.pending) {
                // The change may have been applied: it is never sent again, only read back.
                shown.message = codex_store::unacknowledgedMessage;
                shown.uncertain = true;
                codex_store::putChange(pendingUncertain_, accountID, *end.pending);
                readBackNeeded = true;
            } else {
                shown.message = codex_store::notCheckedMessage;
            }
            break;
        }
        // Shown before the read-back, so the reason is visible while that request runs.
        emit changed();
        if (readBackNeeded) {
            // This updates status and message but leaves `uncertain` set; only reviewUncertain
            // lifts it.
            co_await readBack(accountID, ticket, cancel);
            if (!self)
                co_return;
        }
    }
    exitRule(ticket, false);
}

// Ends in one of three ways. An empty ChangeEnd means the run finished or stopped with nothing
// left to report; a failure without `pending` means no change was sent; a failure with `pending`
// means one was sent, and change decides what that failure says about it.
QCoro::Task<CodexIdentityStore::ChangeEnd> CodexIdentityStore::changeRun(std::shared_ptr<CodexIdentityServing> api,
                                                                         QString hostID, RuntimeIdentity launcher,
                                                                         QString accountID, bool remove,
                                                                         QUuid ticket, CancellationToken cancel)
{
    const QPointer self(this);
    const std::optional<RuntimeIdentity> expected = launcher;
    Expected<Proof, CodexIdentityFailure> proof = co_await proveConnection(api, hostID, ticket, expected, cancel);
    if (!proof) {
        ChangeEnd failed{proof.error(), std::nullopt};
        co_return failed;
    }

    const auto& accounts = proof->options.accounts;
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const DriverAccountCapability& account) {
        return sameCanonicalText(account.provider, codex_store::codexProvider) &&
               sameCanonicalText(account.accountId, accountID);
    });
    if (found == accounts.end() || !sameCanonicalText(found->authMode, codex_store::chatgptLogin)) {
        ChangeEnd failed{CodexIdentityFailure::unavailable, std::nullopt};
        co_return failed;
    }
    // The refresh after an enrolment gets this fresh record and not the row's older one.
    const DriverAccountCapability account = *found;

    // The binding is read again just before the write, so the revision sent is the latest one and
    // not that of the last load.
    Expected<CodexIdentityStatus, CodexIdentityFailure> fresh = co_await api->identity(accountID);
    if (!fresh) {
        ChangeEnd failed{fresh.error(), std::nullopt};
        co_return failed;
    }
    if (!self || !current(ticket, cancel)) {
        ChangeEnd ended;
        co_return ended;
    }
    const int index = rowIndex(accountID);
    if (index < 0) {
        ChangeEnd ended;
        co_return ended;
    }
    {
        Row& row = rows_[static_cast<std::size_t>(index)];
        // Compared before the next line overwrites the old status. If the row showed revision A
        // and the computer now has B, the row shows B and the run stops, so the user decides again
        // on what is really there.
        const bool moved = !codex_store::sameStatus(row.status, *fresh);
        row.status = *fresh;
        if (moved)
            row.message = codex_store::movedBeforeSendMessage;
        emit changed();
        if (moved) {
            ChangeEnd ended;
            co_return ended;
        }
    }

    if (remove) {
        // Nothing is bound, so there is nothing to remove and no request is sent.
        if (!fresh->enrolled || !fresh->revision) {
            ChangeEnd ended;
            co_return ended;
        }
        const QString revision = *fresh->revision;
        const PendingMutation pending{hostID, accountID, true, revision};
        // Recorded before the wait: if the same host is bound again meanwhile, bind finds the
        // change here and carries it over as unconfirmed.
        codex_store::putChange(inFlight_, accountID, pending);
        Expected<CodexIdentityStatus, CodexIdentityFailure> cleared = co_await api->clear(accountID, revision);
        if (!cleared) {
            ChangeEnd failed{cleared.error(), pending};
            co_return failed;
        }
        // After a rebind this reply is ignored even though it reports success; the new binding
        // learns the state from its own reads.
        if (self && current(ticket, cancel)) {
            codex_store::eraseChange(inFlight_, accountID);
            Row& row = rows_[static_cast<std::size_t>(index)];
            row.status = *cleared;
            row.message = codex_store::removedMessage;
            // The connected account has not been refreshed since its binding went away, so the row
            // asks for it.
            row.needsRefresh = true;
            emit changed();
        }
        ChangeEnd ended;
        co_return ended;
    }

    // Only an enrolment needs a connected account; a removal has already been handled above
    // without this test.
    if (!account.connected) {
        rows_[static_cast<std::size_t>(index)].message = codex_store::connectFirstMessage;
        emit changed();
        ChangeEnd ended;
        co_return ended;
    }
    // May be absent: a first enrolment then sends {}, a later one names the revision it replaces.
    const std::optional<QString> revision = fresh->revision;
    const PendingMutation pending{hostID, accountID, false, revision};
    codex_store::putChange(inFlight_, accountID, pending);
    Expected<CodexIdentityEnrollment, CodexIdentityFailure> enrolled = co_await api->enroll(accountID, revision);
    if (!enrolled) {
        ChangeEnd failed{enrolled.error(), pending};
        co_return failed;
    }
    // A late reply, or one that names another account, says nothing about this account's binding.
    if (!self || !current(ticket, cancel) || !sameCanonicalText(enrolled->accountId, accountID)) {
        ChangeEnd failed{CodexIdentityFailure::transport, pending};
        co_return failed;
    }
    codex_store::eraseChange(inFlight_, accountID);
    {
        Row& row = rows_[static_cast<std::size_t>(index)];
        // The new revision is kept because the next change compares it with a fresh read; the old
        // one would look like a change made elsewhere.
        row.status = CodexIdentityStatus{true, enrolled->revision};
        row.message = codex_store::verifiedRefreshingMessage;
        emit changed();
    }

    // A copy, because invalidate clears the member and the store may go away while the refresh
    // runs. The copy keeps the callable and its captures alive until then.
    const RefreshAccount refresh = refreshAccount_;
    bool refreshed = false;
    if (refresh) {
        QCoro::Task<bool> refreshing = refresh(account, launcher);
        refreshed = co_await std::move(refreshing);
    }
    // The enrolment stands whatever the refresh did, so a failed refresh is no failure of the
    // change; it only leaves needsRefresh set for another try.
    if (self && current(ticket, cancel)) {
        Row& row = rows_[static_cast<std::size_t>(index)];
        row.message = refreshed ? codex_store::verifiedRefreshedMessage : codex_store::verifiedNotRefreshedMessage;
        row.needsRefresh = !refreshed;
        emit changed();
    }
    ChangeEnd ended;
    co_return ended;
}

// ---- read-back, review and refresh ---------------------------------------------------------------

QCoro::Task<> CodexIdentityStore::readBack(QString accountID, QUuid ticket, CancellationToken cancel)
{
    if (!api_ || rowIndex(accountID) < 0)
        co_return;
    const QPointer self(this);
    const std::shared_ptr<CodexIdentityServing> api = api_;
    Expected<CodexIdentityStatus, CodexIdentityFailure> status = co_await api->identity(accountID);
    if (!self || !current(ticket, cancel))
        co_return;
    const int index = rowIndex(accountID);
    if (index < 0)
        co_return;
    Row& row = rows_[static_cast<std::size_t>(index)];
    if (status) {
        row.status = *status;
        // Added to the message already there, so a conflict reads as its own text followed by "
        // Current binding: verified."
        row.message = row.message.value_or(QString()) + QStringLiteral(" Current binding: ") +
                      (status->enrolled ? QStringLiteral("verified.") : QStringLiteral("not verified."));
    } else {
        // An old status would pass for a current one. Without it change refuses the row until a
        // later read succeeds.
        row.status.reset();
        row.message = codex_store::readBackFailedMessage;
    }
    emit changed();
}

QCoro::Task<> CodexIdentityStore::reviewUncertain(QString accountID, CancellationToken cancel)
{
    const int index = rowIndex(accountID);
    // Only a row marked uncertain can be reviewed, and only while nothing else runs.
    if (index < 0 || !rows_[static_cast<std::size_t>(index)].uncertain || working_ || loading_ || !isCurrent_())
        co_return;
    const QPointer self(this);
    const QUuid ticket = generation_;
    working_ = accountID;
    emit changed();

    co_await readBack(accountID, ticket, cancel);
    if (!self)
        co_return;
    if (current(ticket, cancel)) {
        Row& row = rows_[static_cast<std::size_t>(index)];
        // A failed read-back has reset the status; the row then stays uncertain and its pending
        // change is kept for another review.
        if (row.status) {
            row.uncertain = false;
            row.needsRefresh = true;
            // Otherwise the next load would mark the row uncertain again.
            codex_store::eraseChange(pendingUncertain_, accountID);
            // Replaces the text readBack has just put together.
            row.message = codex_store::reviewedMessage;
            emit changed();
        }
    }
    exitRule(ticket, false);
}

QCoro::Task<> CodexIdentityStore::refreshConnectedAccount(QString accountID, CancellationToken cancel)
{
    const int index = rowIndex(accountID);
    if (index < 0 || !launcher_ || !refreshAccount_)
        co_return;
    // The row's status is not needed, since a refresh does not touch the binding. An uncertain row
    // has to be reviewed first.
    if (rows_[static_cast<std::size_t>(index)].uncertain || working_ || loading_ || !isCurrent_())
        co_return;
    const QPointer self(this);
    const QUuid ticket = generation_;
    // Copied for the same reason as in changeRun: the member may be cleared during the wait.
    const RefreshAccount refresh = refreshAccount_;
    // Account and launcher come from the last load; unlike a change, a refresh does not prove the
    // connection again.
    const DriverAccountCapability account = rows_[static_cast<std::size_t>(index)].capability;
    const RuntimeIdentity launcher = *launcher_;
    working_ = accountID;
    emit changed();

    QCoro::Task<bool> refreshing = refresh(account, launcher);
    const bool refreshed = co_await std::move(refreshing);
    if (!self)
        co_return;
    if (current(ticket, cancel)) {
        Row& row = rows_[static_cast<std::size_t>(index)];
        row.message = refreshed ? codex_store::refreshedMessage : codex_store::notRefreshedMessage;
        // A failed refresh sets the flag even if it was clear before, so the row goes on asking
        // for one.
        row.needsRefresh = !refreshed;
        emit changed();
    }
    exitRule(ticket, false);
}

} // namespace pelorin
