/*
 * Runs CodexIdentityStore against a scripted gateway and checks the rows, messages and state it
 * shows and the calls it makes. A Desk joins the store to a Computer, which holds the gateway's
 * state, and to fakes for the identity client and the account refresh. The fake's standing replies
 * read the Computer at call time, a queued answer takes the place of one such reply, and a held
 * one keeps the operation suspended until it is released. The usual order is to script the
 * Computer, bind the store (which loads it), script what comes next, then start a change, a review
 * or a refresh. Later cases rebind, invalidate, cancel or destroy the store in mid-operation and
 * then release the reply late.
 */
#include "client/core/async/Cancellation.h"
#include "desktop/accounts/CodexIdentityStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/accounts/FakeCodexIdentity.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

// A named namespace of its own keeps these helpers apart from the other sources of the unity batch.
namespace pelorin::identity_store_test {

namespace {

using identity_test::FakeAccountRefresh;
using identity_test::FakeCodexIdentity;
using identity_test::Reply;
using Row = CodexIdentityStore::Row;
using Change = FakeCodexIdentity::Change;
using Failure = CodexIdentityFailure;

const QString hostA = QStringLiteral("host-a");
const QString a1 = QStringLiteral("acct-1");
const QString a2 = QStringLiteral("acct-2");

// These texts are compared whole with what the store shows, so a change of wording in the store
// has to be made here too.
const QString planUnchecked =
    QStringLiteral("Confirming your Codex plan could not be checked on this owner connection.");
const QString pendingGone =
    QStringLiteral("An earlier verification change remains unconfirmed; its account is no longer available here.");
const QString statusUnchecked = QStringLiteral("Verification status could not be checked. Refresh to try again.");
const QString earlierUnacknowledged =
    QStringLiteral("An earlier change was not acknowledged. Review the current binding before another action.");
const QString movedBeforeSend =
    QStringLiteral("Verification changed on this computer. Review the current binding before another action.");
const QString connectFirst = QStringLiteral("Connect this account before verifying its subscription.");
const QString removed = QStringLiteral("Verification removed. Refresh the account before scheduling more work.");
const QString verifiedRefreshing =
    QStringLiteral("Subscription verified. Refreshing the connected account for scheduling…");
const QString verifiedRefreshed =
    QStringLiteral("Subscription verified and connected account refreshed for scheduling.");
const QString verifiedNotRefreshed = QStringLiteral(
    "Subscription verified, but the account could not be refreshed. Active work or verification may need to finish. "
    "Retry the account refresh later.");
const QString forbiddenText = QStringLiteral("Verification could not be changed on this owner connection.");
const QString conflictText =
    QStringLiteral("Verification changed on this computer. Review its current status before trying again.");
const QString refreshFirst = QStringLiteral("Refresh the connected account, then try verification again.");
const QString notChecked =
    QStringLiteral("Verification could not be checked on this connection. Refresh status before another action.");
const QString unacknowledged =
    QStringLiteral("The change was not acknowledged. Checking the current binding; no account refresh will start.");
const QString readBackFailed =
    QStringLiteral("The current binding could not be checked. Refresh status before another action.");
const QString reviewed = QStringLiteral(
    "Current binding shown. The earlier change was not acknowledged; choose a new action only after reviewing it.");
const QString refreshedText = QStringLiteral("Connected account refreshed.");
const QString notRefreshedText =
    QStringLiteral("The account could not be refreshed. Wait for active work or verification, then retry.");
// This suffix and the next begin with a space because they are joined straight onto conflictText
// or unacknowledged. They tell what the read-back found, not whether the change itself was
// applied.
const QString nowVerified = QStringLiteral(" Current binding: verified.");
const QString nowNotVerified = QStringLiteral(" Current binding: not verified.");

// Writes n in hexadecimal, padded with zeros to 32 characters: revision(10) is 31 zeros and an a,
// and revision(101) ends in 65. Different positive numbers therefore give different revisions of
// equal length.
QString revision(int n)
{
    return QString::number(n, 16).rightJustified(32, QLatin1Char('0'));
}

// With the defaults this is an account the store accepts, so a case names just the argument that
// makes it ineligible.
DriverAccountCapability account(QString id, bool connected = true, QString provider = QStringLiteral("codex"),
                                QString authMode = QStringLiteral("chatgpt"))
{
    DriverAccountCapability a;
    // The label has to be built before id is moved into accountId, since the moved-from string can
    // no longer be relied on.
    a.label = QStringLiteral("Codex ") + id;
    a.provider = std::move(provider);
    a.accountId = std::move(id);
    a.connected = connected;
    a.authMode = std::move(authMode);
    return a;
}

// A paired device to put into a receipt. An owner receipt that carries one is refused, so adding
// it is enough to make a good connection fail.
PairedDevice phone()
{
    return PairedDevice{QStringLiteral("d1"), QStringLiteral("Phone"), QStringLiteral("2026-12-01T08:00:00Z"),
                        std::nullopt};
}

// Gives count eligible accounts with distinct ids, acct-0, acct-1 and so on, so that neither the
// filter nor the duplicate check can interfere when the size limit is tested.
std::vector<DriverAccountCapability> manyAccounts(int count)
{
    std::vector<DriverAccountCapability> accounts;
    for (int i = 0; i < count; ++i)
        accounts.push_back(account(QStringLiteral("acct-%1").arg(i)));
    return accounts;
}

// One computer's gateway as the fake serves it when nothing else is scripted: the owner
// connection, a ready runtime, the driver's launcher and one binding per account.
struct Computer {
    DeviceAccessReceipt receipt;
    RuntimeStatus status;
    DriverRuntimeOptions options;
    // Keyed by account id. Cases write here directly to act out a binding that changed on the
    // computer without the store's doing.
    std::map<QString, CodexIdentityStatus> bindings;
    // Counts up for the revisions the computer hands out itself. It is raised before use, so the
    // first is revision(101), above the numbers the cases pick by hand, and a generated revision
    // can't be mistaken for a scripted one.
    int revisions = 100;

    // Puts the same host id into the receipt, the runtime status and the launcher, because a load
    // is refused when one of them names another host. A case that wants a mismatch overwrites one
    // of the three afterwards.
    Computer(const QString& hostId, std::vector<DriverAccountCapability> accounts)
    {
        receipt = DeviceAccessReceipt{hostId, QStringLiteral("owner"), std::nullopt};
        status = RuntimeStatus{true, 1, hostId, RuntimeStatus::Capabilities{true, true}};
        options.launcher = RuntimeIdentity{hostId, QStringLiteral("driver-control"), QStringLiteral("launcher-1"),
                                           QStringLiteral("boot-1")};
        options.accounts = std::move(accounts);
        options.release = QStringLiteral("1.0");
    }

    // An account without an entry reads as a default status, which is not enrolled and has no
    // revision. A cleared account is different: it keeps an entry with a revision.
    CodexIdentityStatus binding(const QString& accountID) const
    {
        const auto found = bindings.find(accountID);
        return found == bindings.end() ? CodexIdentityStatus{} : found->second;
    }
};

// Installs the replies used when nothing is queued or held. The lambdas share ownership of the
// computer and look at it when called, so a case can alter it after this call and the next read
// will show the change.
void serve(FakeCodexIdentity& api, const std::shared_ptr<Computer>& computer)
{
    api.receipts.standing = [computer](const auto&) { return Reply<DeviceAccessReceipt>(computer->receipt); };
    api.statuses.standing = [computer](const auto&) { return Reply<RuntimeStatus>(computer->status); };
    api.options.standing = [computer](const auto&) { return Reply<DriverRuntimeOptions>(computer->options); };
    api.identities.standing = [computer](const QString& accountID) {
        return Reply<CodexIdentityStatus>(computer->binding(accountID));
    };
    // Stores the new binding and acknowledges it with the same revision, so that a later status
    // read agrees with the reply. A queued or held answer bypasses this lambda and leaves the
    // bindings as they were, which is why a lost enrolment still reads back as not verified.
    api.enrollments.standing = [computer](const Change& change) {
        const QString next = revision(++computer->revisions);
        computer->bindings[change.accountID] = CodexIdentityStatus{true, next};
        return Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{change.accountID, next, false});
    };
    // Clearing overwrites the entry with an unenrolled status and a new revision and does not
    // erase it. The next enrolment then has a revision to carry, unlike that of an account that
    // was never verified.
    api.clears.standing = [computer](const Change& change) {
        const CodexIdentityStatus cleared{false, revision(++computer->revisions)};
        computer->bindings[change.accountID] = cleared;
        return Reply<CodexIdentityStatus>(cleared);
    };
}

// A store, the accounts screen around it and one scripted computer. Calls a case leaves waiting
// are ended (as lost exchanges) before the store goes.
struct Desk {
    std::shared_ptr<Computer> computer;
    std::shared_ptr<FakeCodexIdentity> api = std::make_shared<FakeCodexIdentity>();
    std::shared_ptr<FakeAccountRefresh> refresh = std::make_shared<FakeAccountRefresh>();
    // Read through the callback given to bind each time the store asks, so setting it to false
    // takes effect on operations already under way.
    bool screenCurrent = true;
    std::vector<bool> loadingSeen;  // loading as each announcement found it
    // Declared last so that it is destroyed first: its signal handler and its currency check reach
    // back into loadingSeen and screenCurrent, which must still exist then.
    std::unique_ptr<CodexIdentityStore> store = std::make_unique<CodexIdentityStore>();

    // Doesn't bind, so a case can still script the computer or hold a reply before the first load.
    // The handler is connected here, which lets loadingSeen take in the announcements of that load
    // too.
    explicit Desk(std::vector<DriverAccountCapability> accounts, const QString& hostId = hostA)
        : computer(std::make_shared<Computer>(hostId, std::move(accounts)))
    {
        serve(*api, computer);
        QObject::connect(store.get(), &CodexIdentityStore::changed,
                         [this] { loadingSeen.push_back(store->loading()); });
    }
    ~Desk()
    {
        api->endWaiting();
        refresh->script.endWaiting();
    }
    // The lambdas given to the store capture this. Deleting the copies also rules out moves, so
    // the captured address stays right for the life of the Desk.
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    // A failed ASSERT returns from this helper alone and the calling test goes on. The error is
    // looked at after done is known to be true, since an unfinished outcome has none to report
    // yet.
    static void finished(const std::shared_ptr<test::Outcome<void>>& outcome)
    {
        ASSERT_TRUE(outcome->done);
        EXPECT_FALSE(outcome->error) << outcome->errorText();
    }
    // For operations whose replies are all at hand: the task must be done by the time started
    // returns. If a reply is held, this fails on done, so such cases use start and check the
    // outcome with finished after the release.
    void run(QCoro::Task<> task) { finished(test::started(std::move(task))); }
    std::shared_ptr<test::Outcome<void>> start(QCoro::Task<> task) { return test::started(std::move(task)); }

    // Takes the client and the host separately so that one store can be bound to a second
    // computer. The refresh fake stays the same, which lets its call count cover both bindings.
    QCoro::Task<> binding(std::shared_ptr<FakeCodexIdentity> client, QString hostID)
    {
        return store->bind(std::move(client), std::move(hostID), [this] { return screenCurrent; },
                           FakeAccountRefresh::function(refresh));
    }
    void bind(const QString& hostID = hostA) { run(binding(api, hostID)); }

    // Hands out a reference into the store's rows, so it should not be kept across an operation
    // that may replace them; cases that compare before and after copy the Row instead. An unknown
    // id records a failure and yields an empty Row, which keeps the test running.
    const Row& row(const QString& id) const
    {
        for (const Row& each : store->rows()) {
            if (each.id() == id)
                return each;
        }
        static const Row none;
        ADD_FAILURE() << "no row " << id.toStdString();
        return none;
    }
    std::vector<QString> rowIDs() const
    {
        std::vector<QString> ids;
        for (const Row& each : store->rows())
            ids.push_back(each.id());
        return ids;
    }
};

// Turns optional and plain texts into one comparable, printable form. A missing message becomes
// (none), so it is told apart from a message that is present but empty.
std::string text(const std::optional<QString>& value)
{
    return value ? value->toStdString() : "(none)";
}

// ---- load ----------------------------------------------------------------------------------------

TEST(CodexIdentityStoreTest, LoadKeepsCodexAccountsWithAChatGPTLoginWithinTheLimits)
{
    // The same word in two encodings: é as one code point, and e followed by the combining accent
    // U+0301. As plain QStrings they differ, so the case that lists both is refused only if the
    // ids are normalised before duplicates are looked for.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    struct Case {
        const char* name;
        std::vector<DriverAccountCapability> accounts;
        std::vector<QString> rows;
        std::optional<QString> message;
        // One read for each account kept, or none when the list is refused as a whole. 129
        // accounts give no rows and no reads, not the first 128.
        int identityReads;
    };
    // In the first case six accounts go in and two rows come out: one falls to its login type, one
    // to its provider, and the last two to the spellings Codex and ChatGPT, since both fields are
    // matched by exact case. Duplicates count among eligible accounts alone, so an api_key account
    // that repeats acct-1 does no harm.
    const std::vector<Case> cases = {
        {"only codex with chatgpt, in order",
         {account(a1), account(QStringLiteral("key"), true, QStringLiteral("codex"), QStringLiteral("api_key")),
          account(QStringLiteral("other"), true, QStringLiteral("zorevu")), account(a2),
          account(QStringLiteral("cased"), true, QStringLiteral("Codex")),
          account(QStringLiteral("login"), true, QStringLiteral("codex"), QStringLiteral("ChatGPT"))},
         {a1, a2},
         std::nullopt,
         2},
        {"no eligible account", {account(a1, true, QStringLiteral("codex"), QStringLiteral("api_key"))}, {}, {}, 0},
        {"exactly 128", manyAccounts(128), {}, std::nullopt, 128},
        {"129", manyAccounts(129), {}, planUnchecked, 0},
        {"duplicate ids", {account(a1), account(a2), account(a1)}, {}, planUnchecked, 0},
        {"ids equal once composed", {account(composed), account(decomposed)}, {}, planUnchecked, 0},
        {"a duplicate among other accounts only",
         {account(a1), account(a1, true, QStringLiteral("codex"), QStringLiteral("api_key"))},
         {a1},
         std::nullopt,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk(c.accounts);
        desk.bind();
        std::vector<QString> expectedRows = c.rows;
        // The table leaves the rows of the 128 case empty and they are filled in here from its
        // accounts. The read count is what singles it out, so another case with 128 reads would
        // have its rows extended as well.
        if (c.identityReads == 128)
            for (const auto& each : c.accounts)
                expectedRows.push_back(each.accountId);
        EXPECT_EQ(desk.rowIDs(), expectedRows);
        EXPECT_EQ(text(desk.store->message()), text(c.message));
        EXPECT_EQ(desk.api->identities.calls(), c.identityReads);
        // The checks are made whether or not any account was read.
        EXPECT_EQ(desk.api->receipts.calls(), c.message ? 1 : 2);
        EXPECT_EQ(desk.api->statuses.calls(), c.message ? 1 : 2);
        EXPECT_EQ(desk.api->options.calls(), 1);
        EXPECT_FALSE(desk.store->loading());
        // At least one announcement must have found loading true, or a screen that listens to
        // changed could not show that a load is running. Which announcement it was is left open.
        ASSERT_FALSE(desk.loadingSeen.empty());
        EXPECT_TRUE(std::find(desk.loadingSeen.begin(), desk.loadingSeen.end(), true) != desk.loadingSeen.end());
        EXPECT_EQ(desk.api->sends(), 0);
    }
}

// A load reads the receipt, the status and the options, then the bindings, then the receipt and
// the status again. A failure in either round leaves no rows and one message for the whole store,
// even when the bindings were read without trouble.
TEST(CodexIdentityStoreTest, LoadProvesTheOwnerConnectionTheRuntimeAndTheLauncherTwice)
{
    // One host name with ô as a single code point and as o plus U+0302. The store is bound to the
    // first form. Ids in the second form are accepted as the same host, while an upper-case
    // spelling is not.
    const QString composedHost = QStringLiteral("h\u00f4te");
    const QString decomposedHost = QStringLiteral("ho\u0302te");
    using Arrange = std::function<void(Computer&, FakeCodexIdentity&)>;
    struct Case {
        const char* name;
        Arrange arrange;
        // Shows in which round the load failed: 0 means the first checks stopped it before the
        // account was read, 1 means the account was read and the second checks then refused the
        // result.
        int identityReads;  // -1: the check passes
    };
    const std::vector<Case> cases = {
        {"paired device's connection", [](Computer& c, auto&) { c.receipt.access = QStringLiteral("paired"); }, 0},
        {"owner access with a device",
         [](Computer& c, auto&) {
             // The access stays owner here. The mere presence of a device is enough for the
             // receipt to be refused.
             c.receipt.device = phone();
         },
         0},
        {"receipt of another host", [](Computer& c, auto&) { c.receipt.hostId = QStringLiteral("host-b"); }, 0},
        {"receipt host in other case", [&](Computer& c, auto&) { c.receipt.hostId = composedHost.toUpper(); }, 0},
        {"receipt read refused",
         [](auto&, FakeCodexIdentity& api) {
             api.receipts.answer(identity_test::failure<DeviceAccessReceipt>(Failure::forbidden));
         },
         0},
        {"runtime not ready", [](Computer& c, auto&) { c.status.ready = false; }, 0},
        {"protocol 2", [](Computer& c, auto&) { c.status.protocolVersion = 2; }, 0},
        {"no event replay", [](Computer& c, auto&) { c.status.capabilities.eventReplay = false; }, 0},
        {"no durable operations", [](Computer& c, auto&) { c.status.capabilities.durableOperations = false; }, 0},
        {"status of another host", [](Computer& c, auto&) { c.status.hostId = QStringLiteral("host-b"); }, 0},
        {"status read lost",
         [](auto&, FakeCodexIdentity& api) {
             api.statuses.answer(identity_test::failure<RuntimeStatus>(Failure::transport));
         },
         0},
        {"launcher not driver-control",
         [](Computer& c, auto&) { c.options.launcher.provider = QStringLiteral("driver-run"); }, 0},
        {"launcher of another host",
         [](Computer& c, auto&) { c.options.launcher.hostId = QStringLiteral("host-b"); }, 0},
        {"options read lost",
         [](auto&, FakeCodexIdentity& api) {
             api.options.answer(identity_test::failure<DriverRuntimeOptions>(Failure::transport));
         },
         0},
        {"runtime stops being ready",
         [](Computer& c, FakeCodexIdentity& api) {
             // The good status is queued first and the computer altered afterwards, so the first
             // read gets ready and the second falls through to the standing reply, which is not.
             // With the two lines swapped, the first check would fail already and no account would
             // be read.
             api.statuses.answer(Reply<RuntimeStatus>(c.status));
             c.status.ready = false;
         },
         1},
        {"second status in another written form",
         [&](Computer& c, FakeCodexIdentity& api) {
             api.statuses.answer(Reply<RuntimeStatus>(c.status));
             // The changed form names the same host, and a load that sees it throughout passes. It
             // fails here because the second status differs from the first within one load.
             c.status.hostId = decomposedHost;
         },
         1},
        {"second status read lost",
         [](Computer& c, FakeCodexIdentity& api) {
             // Two queued answers are served in order: the first lets the load go on to the
             // account, the second breaks the closing check.
             api.statuses.answer(Reply<RuntimeStatus>(c.status));
             api.statuses.answer(identity_test::failure<RuntimeStatus>(Failure::transport));
         },
         1},
        {"a device appears between readings",
         [](Computer& c, FakeCodexIdentity& api) {
             api.receipts.answer(Reply<DeviceAccessReceipt>(c.receipt));
             c.receipt.device = phone();
         },
         1},
        {"second receipt read refused",
         [](Computer& c, FakeCodexIdentity& api) {
             api.receipts.answer(Reply<DeviceAccessReceipt>(c.receipt));
             api.receipts.answer(identity_test::failure<DeviceAccessReceipt>(Failure::forbidden));
         },
         1},
        {"the computer's ids in another written form",
         [&](Computer& c, auto&) {
             c.receipt.hostId = decomposedHost;
             c.status.hostId = decomposedHost;
             c.options.launcher.hostId = decomposedHost;
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk({account(a1)}, composedHost);
        c.arrange(*desk.computer, *desk.api);
        desk.bind(composedHost);
        if (c.identityReads < 0) {
            EXPECT_EQ(desk.rowIDs(), std::vector<QString>{a1});
            EXPECT_EQ(text(desk.store->message()), text(std::nullopt));
            continue;
        }
        EXPECT_TRUE(desk.store->rows().empty());
        EXPECT_EQ(text(desk.store->message()), planUnchecked.toStdString());
        EXPECT_EQ(desk.api->identities.calls(), c.identityReads);
        EXPECT_FALSE(desk.store->loading());
        // Without a confirmed launcher nothing can be changed.
        desk.run(desk.store->change(a1, false));
        EXPECT_EQ(desk.api->sends(), 0);
    }
}

TEST(CodexIdentityStoreTest, LoadShowsEachAccountsBindingOrWhyItIsMissing)
{
    struct Case {
        const char* name;
        Reply<CodexIdentityStatus> read;
        std::optional<CodexIdentityStatus> status;
        // Set when the computer answers that verification is unavailable. That outcome has no
        // message on the row, while the other failures leave the flag false and give
        // statusUnchecked. In both situations status stays empty, which is not the same as a
        // status that says not enrolled.
        bool unavailable;
        std::optional<QString> message;
    };
    const CodexIdentityStatus enrolled{true, revision(7)};
    const std::vector<Case> cases = {
        {"enrolled", enrolled, enrolled, false, std::nullopt},
        {"not enrolled", CodexIdentityStatus{}, CodexIdentityStatus{}, false, std::nullopt},
        {"unavailable", identity_test::failure<CodexIdentityStatus>(Failure::unavailable), std::nullopt, true,
         std::nullopt},
        {"forbidden", identity_test::failure<CodexIdentityStatus>(Failure::forbidden), std::nullopt, false,
         statusUnchecked},
        {"conflict", identity_test::failure<CodexIdentityStatus>(Failure::conflict), std::nullopt, false,
         statusUnchecked},
        {"lost", identity_test::failure<CodexIdentityStatus>(Failure::transport), std::nullopt, false,
         statusUnchecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk({account(a1), account(a2)});
        // Accounts are read in list order, so this single queued answer goes to acct-1 and acct-2
        // gets the standing reply.
        desk.api->identities.answer(c.read);
        desk.bind();
        const Row& row = desk.row(a1);
        EXPECT_EQ(row.status, c.status);
        EXPECT_EQ(row.unavailable, c.unavailable);
        EXPECT_EQ(text(row.message), text(c.message));
        EXPECT_FALSE(row.uncertain);
        EXPECT_FALSE(row.needsRefresh);
        // One account's failure leaves the others and the store alone.
        EXPECT_EQ(desk.row(a2).status, CodexIdentityStatus{});
        EXPECT_EQ(text(desk.store->message()), text(std::nullopt));
    }
}

// ---- change: what ends before anything is sent --------------------------------------------------

TEST(CodexIdentityStoreTest, ChangeProvesTheConnectionAgainAndSendsNothingWhenItFails)
{
    using Arrange = std::function<void(Computer&, FakeCodexIdentity&)>;
    struct Case {
        const char* name;
        Arrange arrange;
        QString message;
        bool needsRefresh;
        bool readBack = false;  // the message ends with what the read-back found
    };
    // The message depends on which proof fails. A receipt that isn't the owner's gives
    // forbiddenText, but one that could not be read gives notChecked, as do a wrong runtime,
    // launcher or account list. A failed read of the fresh binding is worded by the kind of
    // failure.
    const std::vector<Case> cases = {
        {"not the owner", [](Computer& c, auto&) { c.receipt.access = QStringLiteral("paired"); }, forbiddenText,
         false},
        {"a device's connection",
         [](Computer& c, auto&) {
             c.receipt.device = phone();
         },
         forbiddenText, false},
        {"receipt read lost",
         [](auto&, FakeCodexIdentity& api) {
             api.receipts.answer(identity_test::failure<DeviceAccessReceipt>(Failure::transport));
         },
         notChecked, false},
        {"protocol 2", [](Computer& c, auto&) { c.status.protocolVersion = 2; }, notChecked, false},
        {"no event replay", [](Computer& c, auto&) { c.status.capabilities.eventReplay = false; }, notChecked, false},
        {"a new launcher generation",
         [](Computer& c, auto&) { c.options.launcher.generation = QStringLiteral("boot-2"); }, notChecked, false},
        {"another launcher session",
         [](Computer& c, auto&) { c.options.launcher.nativeId = QStringLiteral("launcher-2"); }, notChecked, false},
        {"the account is gone", [](Computer& c, auto&) { c.options.accounts = {account(a2)}; }, notChecked, false},
        {"the account lost its chatgpt login",
         [](Computer& c, auto&) { 
             // The id is still listed, but an account without its chatgpt login counts as no
             // longer there.
             c.options.accounts = {account(a1, true, QStringLiteral("codex"), QStringLiteral("api_key"))};
         },
         notChecked, false},
        {"the account is listed only for another provider",
         [](Computer& c, auto&) { c.options.accounts = {account(a1, true, QStringLiteral("zorevu"))}; }, notChecked,
         false},
        {"fresh status read lost",
         [](auto&, FakeCodexIdentity& api) {
             api.identities.answer(identity_test::failure<CodexIdentityStatus>(Failure::transport));
         },
         notChecked, false},
        {"fresh status read refused",
         [](auto&, FakeCodexIdentity& api) {
             api.identities.answer(identity_test::failure<CodexIdentityStatus>(Failure::forbidden));
         },
         forbiddenText, false},
        {"fresh status read needs a refresh",
         [](auto&, FakeCodexIdentity& api) {
             api.identities.answer(identity_test::failure<CodexIdentityStatus>(Failure::refreshRequired));
         },
         refreshFirst, true},
        {"fresh status read in conflict",
         [](auto&, FakeCodexIdentity& api) {
             // A conflict is the one failure here after which the binding is read once more. The
             // queued answer serves the first read and the standing reply the second, whose result
             // is added to the message.
             api.identities.answer(identity_test::failure<CodexIdentityStatus>(Failure::conflict));
         },
         conflictText, false, true},
    };
    for (const Case& c : cases) {
        for (const bool remove : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (remove ? ", clear" : ", enroll"));
            Desk desk({account(a1), account(a2)});
            // A clear needs an enrolled binding to get as far as these checks matter; for an
            // unverified account there would be nothing to remove.
            if (remove)
                desk.computer->bindings[a1] = CodexIdentityStatus{true, revision(1)};
            desk.bind();
            // Arranged after the bind, so the load has passed and the reads made by change are the
            // first to meet the new state. Scripted earlier, it would make the load fail and there
            // would be no row to change.
            c.arrange(*desk.computer, *desk.api);
            desk.run(desk.store->change(a1, remove));
            const Row& row = desk.row(a1);
            // Nothing was sent, so the read-back finds the binding as it was: verified for a
            // clear, not verified for an enrolment. A clear in conflict therefore ends with
            // conflictText followed by nowVerified.
            const QString readBack = !c.readBack ? QString() : remove ? nowVerified : nowNotVerified;
            EXPECT_EQ(text(row.message), (c.message + readBack).toStdString());
            EXPECT_EQ(row.needsRefresh, c.needsRefresh);
            EXPECT_FALSE(row.uncertain);
            EXPECT_EQ(desk.api->sends(), 0);
            EXPECT_EQ(desk.refresh->script.calls(), 0);
            EXPECT_FALSE(desk.store->working());
            EXPECT_TRUE(desk.store->inFlight().empty());
            EXPECT_TRUE(desk.store->pendingUncertain().empty());
        }
    }
}

// Before sending, a change compares the binding it has just read with the one the row showed. If
// either the enrolled flag or the revision differs, it stops, because the user decided on the
// strength of a state that no longer holds.
TEST(CodexIdentityStoreTest, ChangeSendsNothingWhenTheBindingMovedOrThereIsNothingToDo)
{
    struct Case {
        const char* name;
        // The loop dereferences this without a check, so a case has to give a value.
        std::optional<CodexIdentityStatus> shown;  // what the load read
        CodexIdentityStatus fresh;                 // what the change reads
        bool remove;
        bool connected;
        std::optional<QString> message;
    };
    const CodexIdentityStatus off{};
    const CodexIdentityStatus on1{true, revision(1)};
    const CodexIdentityStatus on2{true, revision(2)};
    // Unverified like off, yet with a revision. The step from off to this one counts as moved,
    // which shows that the flag alone is not what gets compared.
    const CodexIdentityStatus offWithRevision{false, revision(3)};
    const std::vector<Case> cases = {
        {"verified meanwhile", off, on1, false, true, movedBeforeSend},
        {"re-verified meanwhile", on1, on2, true, true, movedBeforeSend},
        {"removed meanwhile", on1, offWithRevision, true, true, movedBeforeSend},
        {"revision appeared", off, offWithRevision, false, true, movedBeforeSend},
        {"clear of an unverified account", off, off, true, true, std::nullopt},
        {"clear of an unverified account with a revision", offWithRevision, offWithRevision, true, true,
         std::nullopt},
        {"enroll of a disconnected account", off, off, false, false, connectFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk({account(a1, c.connected)});
        desk.computer->bindings[a1] = *c.shown;
        desk.bind();
        // Changed between the load and the change, so the row still shows the old binding when
        // change reads the new one.
        desk.computer->bindings[a1] = c.fresh;
        // Taken after the load so that just the reads of the change are counted. A read-back after
        // the refusal would make five instead of four.
        const int before = desk.api->reads();
        desk.run(desk.store->change(a1, c.remove));
        const Row& row = desk.row(a1);
        // The row takes over the fresh binding although nothing was sent, so the user reviews what
        // is there now and a next attempt starts from it.
        EXPECT_EQ(row.status, c.fresh);
        EXPECT_EQ(text(row.message), text(c.message));
        EXPECT_EQ(desk.api->sends(), 0);
        EXPECT_EQ(desk.api->reads() - before, 4);  // receipt, status, options, identity
        EXPECT_FALSE(desk.store->working());
        EXPECT_TRUE(desk.store->inFlight().empty());
    }
}

// These changes are turned away before the first read. Unlike a failed proof they leave no
// message, so the rows must be equal as a whole before and after.
TEST(CodexIdentityStoreTest, ChangeRefusesRowsItMayNotChange)
{
    struct Case {
        const char* name;
        std::function<void(Desk&)> arrange;
        QString accountID = a1;
    };
    const std::vector<Case> cases = {
        {"unbound store", [](Desk&) {}},
        {"screen no longer current",
         [](Desk& d) {
             d.bind();
             d.screenCurrent = false;
         }},
        {"unknown account", [](Desk& d) { d.bind(); }, a2},
        {"status unknown",
         [](Desk& d) {
             d.api->identities.answer(identity_test::failure<CodexIdentityStatus>(Failure::transport));
             d.bind();
         }},
        {"verification unavailable",
         [](Desk& d) {
             d.api->identities.answer(identity_test::failure<CodexIdentityStatus>(Failure::unavailable));
             d.bind();
         }},
        {"invalidated",
         [](Desk& d) {
             d.bind();
             d.store->invalidate();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk({account(a1)});
        c.arrange(desk);
        const int reads = desk.api->reads();
        // A copy, so the later comparison is with the rows as they stood before the call.
        const auto rows = desk.store->rows();
        desk.run(desk.store->change(c.accountID, false));
        EXPECT_EQ(desk.api->reads(), reads);
        EXPECT_EQ(desk.api->sends(), 0);
        EXPECT_EQ(desk.store->rows(), rows);
    }
}

// ---- change: acknowledged ------------------------------------------------------------------------

TEST(CodexIdentityStoreTest, EnrollCarriesTheFreshRevisionAndRefreshesTheAccount)
{
    struct Case {
        const char* name;
        CodexIdentityStatus binding;
        // What the account refresh answers. The enrolment stands either way: a refresh that fails
        // alters the message and sets needsRefresh but doesn't undo the verification.
        bool refreshed;
        QString message;
    };
    const std::vector<Case> cases = {
        {"never verified", CodexIdentityStatus{}, true, verifiedRefreshed},
        {"cleared before", CodexIdentityStatus{false, revision(5)}, true, verifiedRefreshed},
        {"already verified", CodexIdentityStatus{true, revision(6)}, false, verifiedNotRefreshed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk({account(a1)});
        desk.computer->bindings[a1] = c.binding;
        desk.refresh->standing = c.refreshed;
        desk.bind();
        desk.run(desk.store->change(a1, false));
        ASSERT_EQ(desk.api->enrollments.calls(), 1);
        // The revision sent is the one just read: none for an account never verified, revision(5)
        // after a clear, revision(6) for one already verified, which may be enrolled again.
        EXPECT_EQ(desk.api->enrollments.sent[0], (Change{a1, c.binding.revision}));
        const Row& row = desk.row(a1);
        // The row must hold the acknowledged binding and not the one the change set out from. With
        // a new Computer for each case that is revision(101), whichever revision was sent.
        EXPECT_EQ(row.status, desk.computer->binding(a1));
        EXPECT_TRUE(row.status->enrolled);
        EXPECT_EQ(text(row.message), c.message.toStdString());
        EXPECT_EQ(row.needsRefresh, !c.refreshed);
        EXPECT_FALSE(row.uncertain);
        ASSERT_EQ(desk.refresh->script.calls(), 1);
        EXPECT_EQ(desk.refresh->script.sent[0].account, account(a1));
        EXPECT_EQ(desk.refresh->script.sent[0].launcher, desk.computer->options.launcher);
        EXPECT_FALSE(desk.store->working());
        EXPECT_TRUE(desk.store->inFlight().empty());
    }
}

TEST(CodexIdentityStoreTest, EnrollShowsTheVerificationWhileTheRefreshRuns)
{
    Desk desk({account(a1)});
    desk.bind();
    // Held before the change starts, because the enrolment is answered at once and the change
    // reaches the refresh within the same call.
    const auto refreshing = desk.refresh->script.hold();
    const auto outcome = desk.start(desk.store->change(a1, false));
    EXPECT_EQ(text(desk.row(a1).message), verifiedRefreshing.toStdString());
    EXPECT_EQ(text(desk.store->working()), a1.toStdString());
    // The enrolment has been acknowledged, so nothing is in flight any more, while working still
    // names the account until its refresh ends. The two states end at different moments.
    EXPECT_TRUE(desk.store->inFlight().empty());
    refreshing->release(true);
    Desk::finished(outcome);
    EXPECT_EQ(text(desk.row(a1).message), verifiedRefreshed.toStdString());
    EXPECT_FALSE(desk.store->working());
}

TEST(CodexIdentityStoreTest, ClearSendsTheFreshRevisionAndAsksForARefresh)
{
    Desk desk({account(a1)});
    desk.computer->bindings[a1] = CodexIdentityStatus{true, revision(9)};
    desk.bind();
    desk.run(desk.store->change(a1, true));
    ASSERT_EQ(desk.api->clears.calls(), 1);
    EXPECT_EQ(desk.api->clears.sent[0], (Change{a1, revision(9)}));
    const Row& row = desk.row(a1);
    EXPECT_EQ(row.status, desk.computer->binding(a1));
    EXPECT_FALSE(row.status->enrolled);
    EXPECT_EQ(text(row.message), removed.toStdString());
    EXPECT_TRUE(row.needsRefresh);
    // Unlike an enrolment, a clear does not start the refresh itself. It sets needsRefresh and
    // leaves the step to the user.
    EXPECT_EQ(desk.refresh->script.calls(), 0);
    EXPECT_FALSE(desk.store->working());
}

// ---- change: refused or unacknowledged ----------------------------------------------------------

TEST(CodexIdentityStoreTest, ASentChangeThatFailsIsWordedAndOnlyReadBackWhenItsOutcomeIsUnknown)
{
    // A failed send falls into one of three groups. Forbidden, refreshRequired and disconnected
    // are clear refusals and need no second read. A conflict is read back but leaves no doubt
    // about the change. Unavailable, a lost exchange or a reply for the wrong account leaves the
    // outcome open, so the row becomes uncertain and the change is kept as pending.
    struct Case {
        const char* name;
        bool remove;
        std::function<void(Desk&)> arrange;  // scripts the send and what the read-back finds
        QString message;
        bool uncertain;
        bool needsRefresh;
        bool readBack;
    };
    // Makes an arrange function that queues one failed enrolment. The failure is captured by value
    // because the function runs later, when the argument is long gone.
    const auto enrollFails = [](Failure failure) {
        return [failure](Desk& d) {
            d.api->enrollments.answer(identity_test::failure<CodexIdentityEnrollment>(failure));
        };
    };
    const auto clearFails = [](Failure failure) {
        return [failure](Desk& d) { d.api->clears.answer(identity_test::failure<CodexIdentityStatus>(failure)); };
    };
    const std::vector<Case> cases = {
        {"enroll forbidden", false, enrollFails(Failure::forbidden), forbiddenText, false, false, false},
        {"enroll in conflict", false, enrollFails(Failure::conflict), conflictText + nowNotVerified, false, false,
         true},
        {"enroll needs a refresh", false, enrollFails(Failure::refreshRequired), refreshFirst, false, true, false},
        {"enroll with the daemon disconnected", false, enrollFails(Failure::disconnected), refreshFirst, false, true,
         false},
        {"enroll unavailable", false, enrollFails(Failure::unavailable), unacknowledged + nowNotVerified, true,
         false, true},
        {"enroll lost", false, enrollFails(Failure::transport), unacknowledged + nowNotVerified, true, false, true},
        {"enroll applied and its reply lost", false,
         [](Desk& d) {
             // Queued so that the fresh read still finds the old binding, although the computer is
             // altered below before the change starts. Without it the change would see a binding
             // that had moved and would send nothing. The read-back then falls through to the
             // standing reply and finds revision(44).
             d.api->identities.answer(Reply<CodexIdentityStatus>(d.computer->binding(a1)));  // the fresh read
             d.api->enrollments.answer(identity_test::failure<CodexIdentityEnrollment>(Failure::transport));
             // Even though the read-back now shows a verified account, the row stays uncertain:
             // that the binding matches doesn't prove that this change made it so.
             d.computer->bindings[a1] = CodexIdentityStatus{true, revision(44)};
         },
         unacknowledged + nowVerified, true, false, true},
        {"enrolment of another account", false,
         [](Desk& d) {
             // The exchange succeeds but the reply names acct-2, so it can't acknowledge a change
             // of acct-1 and is handled like a lost one.
             d.api->enrollments.answer(
                 Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{a2, revision(45), false}));
         },
         unacknowledged + nowNotVerified, true, false, true},
        {"enroll lost and the read-back too", false,
         [](Desk& d) {
             d.api->enrollments.answer(identity_test::failure<CodexIdentityEnrollment>(Failure::transport));
             // Enrolments and status reads are queued apart, so their relative order here doesn't
             // matter. The two status answers do have an order: the first serves the fresh read,
             // the second makes the read-back fail.
             d.api->identities.answer(Reply<CodexIdentityStatus>(d.computer->binding(a1)));  // the fresh read
             d.api->identities.answer(identity_test::failure<CodexIdentityStatus>(Failure::transport));
         },
         readBackFailed, true, false, true},
        {"clear forbidden", true, clearFails(Failure::forbidden), forbiddenText, false, false, false},
        {"clear in conflict", true, clearFails(Failure::conflict), conflictText + nowVerified, false, false, true},
        {"clear needs a refresh", true, clearFails(Failure::refreshRequired), refreshFirst, false, true, false},
        {"clear lost", true, clearFails(Failure::transport), unacknowledged + nowVerified, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk({account(a1), account(a2)});
        const CodexIdentityStatus before = c.remove ? CodexIdentityStatus{true, revision(2)} : CodexIdentityStatus{};
        desk.computer->bindings[a1] = before;
        desk.bind();
        c.arrange(desk);
        // Counted after the load, which has read both accounts. From here one read is the fresh
        // one and a second is the read-back.
        const int identityReads = desk.api->identities.calls();
        desk.run(desk.store->change(a1, c.remove));
        const Row& row = desk.row(a1);
        EXPECT_EQ(text(row.message), c.message.toStdString());
        EXPECT_EQ(row.uncertain, c.uncertain);
        EXPECT_EQ(row.needsRefresh, c.needsRefresh);
        EXPECT_EQ(desk.api->identities.calls() - identityReads, c.readBack ? 2 : 1);
        EXPECT_EQ(desk.api->sends(), 1);
        EXPECT_EQ(desk.refresh->script.calls(), 0);
        EXPECT_FALSE(desk.store->working());
        EXPECT_TRUE(desk.store->inFlight().empty());
        if (c.uncertain) {
            // A pending change records the host, the account, the direction and the revision it
            // was based on. For the lost clear that is host-a, acct-1, true and revision(2), the
            // binding before the send.
            const CodexIdentityStore::PendingMutation expected{hostA, a1, c.remove, before.revision};
            ASSERT_EQ(desk.store->pendingUncertain().size(), 1u);
            EXPECT_EQ(desk.store->pendingUncertain().at(a1), expected);
        } else {
            EXPECT_TRUE(desk.store->pendingUncertain().empty());
        }
    }
}

// Follows one lost enrolment through its life: the account is blocked, a failed review leaves it
// blocked, a review that can read the binding releases it, and a new change then goes through.
TEST(CodexIdentityStoreTest, AnUnconfirmedChangeBlocksItsAccountUntilAReviewSucceeds)
{
    Desk desk({account(a1), account(a2)});
    desk.bind();
    desk.api->enrollments.answer(identity_test::failure<CodexIdentityEnrollment>(Failure::transport));
    desk.run(desk.store->change(a1, false));
    ASSERT_TRUE(desk.row(a1).uncertain);

    // Never sent again, never refreshed: only a review is accepted.
    const int reads = desk.api->reads();
    desk.run(desk.store->change(a1, false));
    desk.run(desk.store->change(a1, true));
    desk.run(desk.store->refreshConnectedAccount(a1));
    EXPECT_EQ(desk.api->sends(), 1);
    EXPECT_EQ(desk.api->reads(), reads);
    EXPECT_EQ(desk.refresh->script.calls(), 0);
    // Reviewing an account without an unconfirmed change reads nothing.
    desk.run(desk.store->reviewUncertain(a2));
    EXPECT_EQ(desk.api->reads(), reads);

    // A review whose read fails keeps the account blocked.
    desk.api->identities.answer(identity_test::failure<CodexIdentityStatus>(Failure::transport));
    desk.run(desk.store->reviewUncertain(a1));
    EXPECT_TRUE(desk.row(a1).uncertain);
    // The failed read also takes the old status off the row, so a binding that could not be
    // confirmed isn't shown as current.
    EXPECT_FALSE(desk.row(a1).status);
    EXPECT_EQ(text(desk.row(a1).message), readBackFailed.toStdString());
    EXPECT_EQ(desk.store->pendingUncertain().size(), 1u);
    EXPECT_FALSE(desk.store->working());

    // The change was applied after all; the review shows it and releases the account.
    desk.computer->bindings[a1] = CodexIdentityStatus{true, revision(12)};
    desk.run(desk.store->reviewUncertain(a1));
    const Row& row = desk.row(a1);
    EXPECT_FALSE(row.uncertain);
    // The review settles what the binding is, not whether the connected account has taken it up,
    // so a refresh is still asked for.
    EXPECT_TRUE(row.needsRefresh);
    EXPECT_EQ(row.status, (CodexIdentityStatus{true, revision(12)}));
    EXPECT_EQ(text(row.message), reviewed.toStdString());
    EXPECT_TRUE(desk.store->pendingUncertain().empty());
    EXPECT_FALSE(desk.store->working());

    // Shows that the account is free again and that the next change builds on what the review
    // read: it carries revision(12), and the count of sends goes from one to two.
    desk.run(desk.store->change(a1, true));
    EXPECT_EQ(desk.api->sends(), 2);
    EXPECT_EQ(desk.api->clears.sent.at(0), (Change{a1, revision(12)}));
}

TEST(CodexIdentityStoreTest, RefreshingTheConnectedAccountSaysWhetherItWorked)
{
    for (const bool refreshed : {true, false}) {
        SCOPED_TRACE(refreshed ? "refreshed" : "not refreshed");
        Desk desk({account(a1)});
        desk.computer->bindings[a1] = CodexIdentityStatus{true, revision(3)};
        desk.bind();
        desk.run(desk.store->change(a1, true));  // leaves the row needing a refresh
        ASSERT_TRUE(desk.row(a1).needsRefresh);
        // Set after the clear, which makes no refresh call, so this answer is met first by the
        // explicit refresh. The single call counted below confirms that.
        desk.refresh->standing = refreshed;
        desk.run(desk.store->refreshConnectedAccount(a1));
        EXPECT_EQ(text(desk.row(a1).message), (refreshed ? refreshedText : notRefreshedText).toStdString());
        EXPECT_EQ(desk.row(a1).needsRefresh, !refreshed);
        ASSERT_EQ(desk.refresh->script.calls(), 1);
        EXPECT_EQ(desk.refresh->script.sent[0].account, account(a1));
        EXPECT_EQ(desk.refresh->script.sent[0].launcher, desk.computer->options.launcher);
        EXPECT_FALSE(desk.store->working());
    }
}

// ---- bindings and late results ------------------------------------------------------------------

TEST(CodexIdentityStoreTest, RebindingTheSameHostMidEnrolmentKeepsTheChangeUnconfirmed)
{
    Desk desk({account(a1)});
    desk.bind();
    const auto reply = desk.api->enrollments.hold();
    const auto outcome = desk.start(desk.store->change(a1, false));
    // Makes certain that the enrolment has been sent and is waiting. If the change had stopped
    // earlier, the rebind would have nothing unconfirmed to carry over.
    ASSERT_TRUE(reply->waiting());
    ASSERT_EQ(desk.store->inFlight().size(), 1u);

    // Binding the same host again while the reply is out moves the change from in flight to
    // pending, because it may have been applied. Working is freed at once, although the old
    // operation is still suspended.
    desk.bind();
    // A copy, because the same row is compared again after the late reply has arrived.
    const Row shown = desk.row(a1);
    EXPECT_TRUE(shown.uncertain);
    EXPECT_EQ(text(shown.message), earlierUnacknowledged.toStdString());
    EXPECT_FALSE(desk.store->working());
    EXPECT_TRUE(desk.store->inFlight().empty());
    const CodexIdentityStore::PendingMutation expected{hostA, a1, false, std::nullopt};
    ASSERT_EQ(desk.store->pendingUncertain().size(), 1u);
    EXPECT_EQ(desk.store->pendingUncertain().at(a1), expected);

    // The late reply changes nothing and starts no refresh.
    reply->release(Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{a1, revision(30), false}));
    Desk::finished(outcome);
    EXPECT_EQ(desk.row(a1), shown);
    EXPECT_FALSE(desk.store->working());
    EXPECT_EQ(desk.refresh->script.calls(), 0);

    // The late reply doesn't lift the block either: this second attempt sends nothing, and a
    // review is still what releases the account.
    desk.run(desk.store->change(a1, false));
    EXPECT_EQ(desk.api->sends(), 1);

    desk.run(desk.store->reviewUncertain(a1));
    EXPECT_FALSE(desk.row(a1).uncertain);
    EXPECT_TRUE(desk.row(a1).needsRefresh);
    EXPECT_TRUE(desk.store->pendingUncertain().empty());
}

TEST(CodexIdentityStoreTest, RebindingKeepsUnconfirmedChangesAndNamesThoseWhoseAccountIsGone)
{
    struct Case {
        const char* name;
        std::vector<DriverAccountCapability> after;
        std::optional<QString> message;
    };
    const std::vector<Case> cases = {
        {"account still listed", {account(a1), account(a2)}, std::nullopt},
        {"account gone", {account(a2)}, pendingGone},
        {"no eligible account left", {}, pendingGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk({account(a1), account(a2)});
        desk.bind();
        desk.api->clears.answer(identity_test::failure<CodexIdentityStatus>(Failure::transport));
        desk.computer->bindings[a1] = CodexIdentityStatus{true, revision(4)};
        // The binding was altered after the first load, so the row has to be loaded again to show
        // revision(4). Otherwise the clear would find that the binding had moved and would send
        // nothing, leaving no pending change to test.
        desk.run(desk.store->load());
        desk.run(desk.store->change(a1, true));
        ASSERT_EQ(desk.store->pendingUncertain().size(), 1u);

        desk.computer->options.accounts = c.after;
        desk.bind();
        EXPECT_EQ(text(desk.store->message()), text(c.message));
        // The pending change outlives the row of its account. When the account is gone, no row is
        // left to carry the warning, so the store's own message does.
        EXPECT_EQ(desk.store->pendingUncertain().size(), 1u);
        if (!c.message) {
            EXPECT_TRUE(desk.row(a1).uncertain);
            EXPECT_EQ(text(desk.row(a1).message), earlierUnacknowledged.toStdString());
            EXPECT_FALSE(desk.row(a2).uncertain);
        }
    }
}

// Pending changes belong to one host. Account ids may repeat on another computer, so a doubt
// carried over would block an account it has nothing to do with.
TEST(CodexIdentityStoreTest, BindingAnotherHostForgetsTheUnconfirmedChanges)
{
    struct Case {
        const char* name;
        QString otherHost;
        bool waiting;  // the change still waits for its reply when the store is bound again
    };
    // The last two cases differ from host-a in letter case alone and still count as other hosts.
    const std::vector<Case> cases = {
        {"another host, change unconfirmed", QStringLiteral("host-b"), false},
        {"another host, change in flight", QStringLiteral("host-b"), true},
        {"host id in other case, change unconfirmed", QStringLiteral("HOST-A"), false},
        {"host id in other case, change in flight", QStringLiteral("Host-A"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk({account(a1)});
        desk.bind();
        std::shared_ptr<identity_test::HeldAnswer<Reply<CodexIdentityEnrollment>>> reply;
        if (c.waiting)
            reply = desk.api->enrollments.hold();
        else
            desk.api->enrollments.answer(identity_test::failure<CodexIdentityEnrollment>(Failure::transport));
        const auto outcome = desk.start(desk.store->change(a1, false));
        // The change sits in exactly one of the two maps: in flight while its reply is held,
        // pending once the exchange is lost. The sum is 1 in either situation.
        EXPECT_EQ(desk.store->inFlight().size() + desk.store->pendingUncertain().size(), 1u);

        auto other = std::make_shared<FakeCodexIdentity>();
        // The other computer lists the same account id on purpose, so a leftover entry would show
        // up on its row.
        const auto otherComputer = std::make_shared<Computer>(c.otherHost, std::vector{account(a1)});
        serve(*other, otherComputer);
        desk.run(desk.binding(other, c.otherHost));
        EXPECT_TRUE(desk.store->pendingUncertain().empty());
        EXPECT_TRUE(desk.store->inFlight().empty());
        EXPECT_FALSE(desk.row(a1).uncertain);
        EXPECT_EQ(text(desk.row(a1).message), text(std::nullopt));

        if (reply)
            reply->release(Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{a1, revision(31), false}));
        Desk::finished(outcome);
        // Back on the first host, nothing is remembered either.
        desk.bind();
        EXPECT_FALSE(desk.row(a1).uncertain);
        EXPECT_TRUE(desk.store->pendingUncertain().empty());
        // The destructor of Desk ends waiting calls on its own fake, not on this second one.
        other->endWaiting();
    }
}

// Invalidating in mid-change ends the binding at once, and a new binding can start a change of its
// own while the old operation is still suspended. Two operations then overlap, and the late one
// must not touch what belongs to the newer.
TEST(CodexIdentityStoreTest, InvalidateMidChangeFreesWorkingAndTheLateResultLeavesTheNextBindingAlone)
{
    Desk desk({account(a1), account(a2)});
    desk.bind();
    const auto late = desk.api->enrollments.hold();
    const auto outcome = desk.start(desk.store->change(a1, false));
    ASSERT_EQ(text(desk.store->working()), a1.toStdString());

    // Unlike a rebind to the same host, this forgets the change in flight, so the bind that
    // follows shows the account without a warning.
    desk.store->invalidate();
    EXPECT_FALSE(desk.store->working());
    EXPECT_TRUE(desk.store->rows().empty());
    EXPECT_TRUE(desk.store->inFlight().empty());

    // The next binding starts its own change, which waits too.
    desk.bind();
    EXPECT_FALSE(desk.row(a1).uncertain);
    const auto next = desk.api->enrollments.hold();
    const auto nextOutcome = desk.start(desk.store->change(a2, false));
    ASSERT_EQ(text(desk.store->working()), a2.toStdString());
    const auto rows = desk.store->rows();
    const auto inFlight = desk.store->inFlight();

    // Arrives while the change of acct-2 waits. If the old operation cleared working as it ended,
    // the store would look idle and a further change could start beside the one still running.
    late->release(Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{a1, revision(50), false}));
    Desk::finished(outcome);
    EXPECT_EQ(desk.store->rows(), rows);
    EXPECT_EQ(desk.store->inFlight(), inFlight);
    EXPECT_EQ(text(desk.store->working()), a2.toStdString());
    EXPECT_EQ(desk.refresh->script.calls(), 0);

    next->release(Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{a2, revision(51), false}));
    Desk::finished(nextOutcome);
    EXPECT_EQ(desk.row(a2).status, (CodexIdentityStatus{true, revision(51)}));
    EXPECT_EQ(text(desk.row(a2).message), verifiedRefreshed.toStdString());
    // The late reply was a held one and bypassed the computer, so the second bind read acct-1 as
    // not enrolled, and the dropped result has not altered that.
    EXPECT_FALSE(desk.row(a1).status->enrolled);
    EXPECT_FALSE(desk.store->working());
}

TEST(CodexIdentityStoreTest, ResultsAreDroppedOnceTheScreenMovesOnOrTheTaskIsCancelled)
{
    struct Case {
        const char* name;
        bool cancel;  // else the screen's currency check turns false
    };
    // Both ways of giving up must have the same effect, so they share their expectations.
    for (const Case& c : {Case{"screen moved on", false}, Case{"task cancelled", true}}) {
        SCOPED_TRACE(c.name);
        {
            // A change: its reply is dropped, yet working is freed and the entry stays in flight.
            Desk desk({account(a1)});
            desk.bind();
            CancellationSource source;
            const auto reply = desk.api->enrollments.hold();
            const auto outcome = desk.start(desk.store->change(a1, false, source.token()));
            const Row shown = desk.row(a1);
            if (c.cancel)
                source.cancel();
            else
                desk.screenCurrent = false;
            // Released after the operation was given up, so the reply itself is good and nothing
            // but the check after the wait can reject it.
            reply->release(Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{a1, revision(60), false}));
            Desk::finished(outcome);
            EXPECT_EQ(desk.row(a1), shown);
            EXPECT_FALSE(desk.store->working());
            // The entry stays because the change may have been applied. A rebind to the same host
            // turns such an entry into an unconfirmed change, so the doubt isn't lost.
            EXPECT_EQ(desk.store->inFlight().size(), 1u);
            EXPECT_TRUE(desk.store->pendingUncertain().empty());
            EXPECT_EQ(desk.refresh->script.calls(), 0);
        }
        {
            // A load: nothing is published, no message, and loading is freed.
            Desk desk({account(a1), account(a2)});
            CancellationSource source;
            // Holds the read of the first account, which leaves the load suspended with the second
            // account still to come.
            const auto read = desk.api->identities.hold();
            const auto outcome =
                desk.start(desk.store->bind(desk.api, hostA, [&desk] { return desk.screenCurrent; },
                                            FakeAccountRefresh::function(desk.refresh), source.token()));
            ASSERT_TRUE(desk.store->loading());
            if (c.cancel)
                source.cancel();
            else
                desk.screenCurrent = false;
            read->release(Reply<CodexIdentityStatus>(CodexIdentityStatus{}));
            Desk::finished(outcome);
            EXPECT_TRUE(desk.store->rows().empty());
            EXPECT_EQ(text(desk.store->message()), text(std::nullopt));
            EXPECT_FALSE(desk.store->loading());
            EXPECT_EQ(desk.api->identities.calls(), 1);  // the run stops before the next account
        }
    }
}

// The operation must outlive its store. When the reply resumes it, it has to notice that the store
// is gone and finish without an error, without using the store and without starting a refresh.
TEST(CodexIdentityStoreTest, AStoreDestroyedMidOperationIsLeftAlone)
{
    Desk desk({account(a1)});
    desk.bind();
    const auto reply = desk.api->enrollments.hold();
    const auto change = desk.start(desk.store->change(a1, false));
    // Destroys the store while its change is suspended on the held reply. Releasing the reply
    // first would let the change finish normally and test nothing.
    desk.store.reset();
    reply->release(Reply<CodexIdentityEnrollment>(CodexIdentityEnrollment{a1, revision(70), false}));
    Desk::finished(change);
    EXPECT_EQ(desk.refresh->script.calls(), 0);

    // A second Desk repeats this for a load, which suspends at a different point: on the first
    // account's status read and not on a send.
    Desk loading({account(a1)});
    const auto read = loading.api->identities.hold();
    const auto load = loading.start(loading.binding(loading.api, hostA));
    loading.store.reset();
    read->release(Reply<CodexIdentityStatus>(CodexIdentityStatus{}));
    Desk::finished(load);
}

} // namespace

} // namespace pelorin::identity_store_test
