#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "desktop/accounts/MacAccountSetupMessages.h"
#include "desktop/accounts/MacAccountSetupPending.h"
#include "desktop/accounts/MacAccountSetupStore.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/accounts/FakeMacAccountSetup.h"
#include "tests/desktop/accounts/MacAccountSetupStoreProbe.h"

#include <functional>

#include <gtest/gtest.h>

namespace pelorin {
namespace account_setup_test {
namespace {

using namespace std::chrono_literals;
using Admission = MacAccountSetupStore::Admission;
using Closure = MacAccountSetupStore::OperationClosure;
using Note = MacAccountSetupPendingOperation;
namespace Sentences = MacAccountSetupSentences;

// The store over a scripted computer and the real pending store on an in-memory file system, on
// virtual time. The clock goes last, so that sleepers outlive nothing they belong to.
class StoreRig {
public:
    explicit StoreRig(int pollLimit = 300) { make(pollLimit); }
    ~StoreRig()
    {
        fake->cancelWaiting();
        store.reset();
        clock.settle();
    }

    void make(int pollLimit)
    {
        store = std::make_unique<MacAccountSetupStore>(
            clock.wall(), clock.continuous(), 2s, pollLimit, pending,
            [this](const QUrl& url) {
                opened.push_back(url);
                return true;
            });
        store->setOnAccountsChanged([this] { ++accountsChanged; });
        QObject::connect(store.get(), &MacAccountSetupStore::changed, [this] { ++changes; });
    }

    Admission bind(const QString& host = sampleHost)
    {
        return store->bind(fake, host, [this] { return current; });
    }

    // Notes a change as begin would, before anything is sent.
    void note(const Note& operation) { ASSERT_TRUE(pending->record(operation)); }
    std::vector<Note> notes(const QString& host = sampleHost) { return pending->operations(host); }

    // Runs a store operation to its end on virtual time.
    template <class T>
    std::shared_ptr<test::Outcome<T>> run(QCoro::Task<T> task)
    {
        auto outcome = test::started(std::move(task));
        clock.settle();
        return outcome;
    }

    // Every poll of a follow task: one pause, then its read.
    void polls(int count)
    {
        for (int i = 0; i < count; ++i)
            clock.advance(2s);
    }

    MacAccountSetupStoreProbe probe() { return MacAccountSetupStoreProbe(*store); }

    VirtualClock clock;
    InMemoryFileSystem fs;
    InMemoryPreferencesStore defaults;
    std::shared_ptr<MacAccountSetupPendingStoring> pending =
        MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs);
    std::shared_ptr<FakeMacAccountSetup> fake = std::make_shared<FakeMacAccountSetup>();
    std::vector<QUrl> opened;
    bool current = true;
    int accountsChanged = 0;
    int changes = 0;
    std::unique_ptr<MacAccountSetupStore> store;
};

AccountSetupReceipt settledWith(const QString& operationId, const QString& state, bool unresolved = false)
{
    AccountSetupReceipt receipt = sampleReceipt(operationId, state);
    if (unresolved)
        receipt.unresolved = AccountSetupReceipt::Unresolved{QStringLiteral("open"), QStringLiteral("Still open")};
    return receipt;
}

MacAccountUsage::Memory memoryWithOneReading()
{
    MacAccountUsage::Memory memory;
    memory.readings[sampleHost + QStringLiteral("|acct-1")] =
        MacAccountUsage::Memory::Reading{sampleHost, QStringLiteral("acct-1"), {}, 1.7e12, {}, std::nullopt};
    return memory;
}

// Fills every published field, as a store deep in its work would have them.
void fillEverything(StoreRig& rig)
{
    auto probe = rig.probe();
    probe.overview() = sampleOverview();
    probe.message() = QStringLiteral("message");
    probe.attempt() = sampleReceipt(sampleId(1));
    probe.instruction() = AccountSetupInstruction{QStringLiteral("browser"), QStringLiteral("https://x"), {}, {}, {}};
    probe.loading() = true;
    probe.browserOpenFailed() = true;
    probe.working() = true;
    probe.busyAccount() = QStringLiteral("acct-1");
    probe.accountMessages()[QStringLiteral("acct-1")] = QStringLiteral("said");
    probe.affectedWork()[QStringLiteral("acct-1")] = {AccountSetupAffectedWork{}};
    probe.recovering() = sampleNote(sampleId(1));
    probe.stall() = QStringLiteral("stalled");
    probe.outstanding() = {MacAccountSetupOutstanding{sampleNote(sampleId(2)), QStringLiteral("why")}};
    probe.pendingObstruction() = QStringLiteral("blocked");
    probe.pendingCanSetAside() = true;
    probe.usageMemory() = memoryWithOneReading();
    probe.readingDisconnectedAt() = rig.clock.wall().now();
    probe.staleAccountIDs() = {QStringLiteral("acct-1")};
}

void expectClearedButMemory(const MacAccountSetupStore& store)
{
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(store.overview(), std::nullopt);
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_EQ(store.attempt(), std::nullopt);
    EXPECT_EQ(store.instruction(), std::nullopt);
    EXPECT_FALSE(store.browserOpenFailed());
    EXPECT_FALSE(store.working());
    EXPECT_EQ(store.busyAccount(), std::nullopt);
    EXPECT_TRUE(store.accountMessages().empty());
    EXPECT_TRUE(store.affectedWork().empty());
    EXPECT_EQ(store.recovering(), std::nullopt);
    EXPECT_EQ(store.stall(), std::nullopt);
    EXPECT_TRUE(store.outstanding().empty());
    EXPECT_EQ(store.pendingObstruction(), std::nullopt);
    EXPECT_FALSE(store.pendingCanSetAside());
    EXPECT_EQ(store.readingDisconnectedAt(), std::nullopt);
    EXPECT_TRUE(store.staleAccountIDs().empty());
}

// ---- binding ------------------------------------------------------------------------------------

TEST(MacAccountSetupStoreBinding, EveryBindingAndInvalidationClearsAllButWhatItKeeps)
{
    struct Case {
        const char* name;
        bool boundBefore;
        std::function<void(StoreRig&)> act;
        bool memoryKept;
        bool boundAfter;
    };
    const std::vector<Case> cases{
        {"bind from unbound", false, [](StoreRig& rig) { rig.bind(); }, true, true},
        {"bind the same computer again", true, [](StoreRig& rig) { rig.bind(); }, true, true},
        {"bind another computer", true, [](StoreRig& rig) { rig.bind(QStringLiteral("host-b")); }, false, true},
        {"invalidate keeping the memory", true, [](StoreRig& rig) { rig.store->invalidate(false); }, true, false},
        {"invalidate dropping the memory", true, [](StoreRig& rig) { rig.store->invalidate(true); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        std::optional<Admission> before;
        if (c.boundBefore) {
            before = rig.bind();
            rig.note(sampleNote(sampleId(1)));
            rig.probe().follow(*before, sampleId(1));  // a follow task asleep in its pause
            ASSERT_TRUE(rig.probe().following());
            ASSERT_EQ(rig.clock.sleepers(), 1u);
        }
        fillEverything(rig);
        const QUuid generation = rig.store->generation();

        c.act(rig);
        rig.clock.settle();

        expectClearedButMemory(*rig.store);
        EXPECT_EQ(rig.store->usageMemory(), c.memoryKept ? memoryWithOneReading() : MacAccountUsage::Memory::empty());
        EXPECT_NE(rig.store->generation(), generation);
        EXPECT_FALSE(rig.probe().following());
        EXPECT_EQ(rig.clock.sleepers(), 0u);
        EXPECT_TRUE(rig.probe().hasAccountsChanged());
        if (before) {
            EXPECT_EQ(rig.probe().live(*before), nullptr);
        }
        EXPECT_EQ(rig.probe().expectedHostID().has_value(), c.boundAfter);
        EXPECT_EQ(rig.probe().live(rig.store->admission()) != nullptr, c.boundAfter);
        // The notes outlive every binding, for the next load to read back.
        EXPECT_EQ(rig.notes().size(), c.boundBefore ? 1u : 0u);
        // Nothing was read or sent, and the cancelled follow task wrote nothing on its way out.
        rig.clock.advance(10s);
        EXPECT_EQ(rig.fake->calls(), 0);
        EXPECT_EQ(rig.store->stall(), std::nullopt);
    }
}

TEST(MacAccountSetupStoreBinding, AnAdmissionIsLiveOnlyForItsGenerationAScreenBehindItAndAClient)
{
    StoreRig rig;
    EXPECT_EQ(rig.probe().live(rig.store->admission()), nullptr) << "never bound";
    const Admission admission = rig.bind();
    EXPECT_EQ(rig.probe().live(admission), rig.fake);
    EXPECT_EQ(rig.store->admission(), admission);

    rig.current = false;
    EXPECT_EQ(rig.probe().live(admission), nullptr) << "the screen no longer stands behind it";
    rig.current = true;

    int asked = 0;
    const Admission other = rig.store->bind(rig.fake, sampleHost, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(rig.probe().live(admission), nullptr) << "an older generation";
    EXPECT_EQ(asked, 0) << "the newer binding's screen is not asked about an older admission";
    EXPECT_NE(rig.probe().live(other), nullptr);

    const Admission noClient = rig.store->bind(nullptr, sampleHost, [] { return true; });
    EXPECT_EQ(rig.probe().live(noClient), nullptr);
}

// ---- receipts against notes and receipts ---------------------------------------------------------

TEST(MacAccountSetupStoreBinding, AReceiptMatchesANoteOnlyOnEveryFieldTheNoteCarries)
{
    struct Case {
        const char* name;
        std::function<void(AccountSetupReceipt&, Note&)> change;
        bool bound;
        bool matches;
    };
    const std::vector<Case> cases{
        {"the same change", [](auto&, auto&) {}, true, true},
        {"unbound", [](auto&, auto&) {}, false, false},
        {"receipt of another computer", [](auto& r, auto&) { r.hostId = QStringLiteral("host-b"); }, true, false},
        {"note of another computer", [](auto&, auto& n) { n.hostId = QStringLiteral("host-b"); }, true, false},
        {"both of another computer",
         [](auto& r, auto& n) { r.hostId = n.hostId = QStringLiteral("host-b"); }, true, false},
        {"another operation", [](auto& r, auto&) { r.operationId = sampleId(9); }, true, false},
        {"another intent", [](auto& r, auto&) { r.intent = QStringLiteral("reconnect"); }, true, false},
        {"another account", [](auto& r, auto&) { r.accountId = QStringLiteral("acct-2"); }, true, false},
        {"another method", [](auto& r, auto&) { r.method = QStringLiteral("api-key"); }, true, false},
        {"the receipt names no method the note has", [](auto& r, auto&) { r.method.reset(); }, true, false},
        {"a note without account or method compares the rest only",
         [](auto& r, auto& n) {
             n.accountId.reset();
             n.method.reset();
             r.accountId = QStringLiteral("acct-7");
             r.method.reset();
         },
         true, true},
        {"a note without method takes any method",
         [](auto& r, auto& n) {
             n.method.reset();
             r.method = QStringLiteral("api-key");
         },
         true, true},
        {"the identifier compared exactly", [](auto& r, auto&) { r.operationId = r.operationId.toUpper(); }, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        if (c.bound)
            rig.bind();
        AccountSetupReceipt receipt = sampleReceipt(sampleId(1));
        Note note = sampleNote(sampleId(1));
        c.change(receipt, note);
        EXPECT_EQ(rig.probe().matches(receipt, note), c.matches);
    }
}

TEST(MacAccountSetupStoreBinding, TwoReceiptsAnswerEachOtherOnlyForTheSameAttemptOfTheBoundComputer)
{
    struct Case {
        const char* name;
        std::function<void(AccountSetupReceipt&, AccountSetupReceipt&)> change;
        bool answers;
    };
    const std::vector<Case> cases{
        {"the same attempt", [](auto&, auto&) {}, true},
        {"both without method", [](auto& a, auto& b) { a.method.reset(), b.method.reset(); }, true},
        {"one without method", [](auto& a, auto&) { a.method.reset(); }, false},
        {"other one without method", [](auto&, auto& b) { b.method.reset(); }, false},
        {"another method", [](auto& a, auto&) { a.method = QStringLiteral("api-key"); }, false},
        {"another account", [](auto& a, auto&) { a.accountId = QStringLiteral("acct-2"); }, false},
        {"another intent", [](auto& a, auto&) { a.intent = QStringLiteral("reconnect"); }, false},
        {"another operation", [](auto& a, auto&) { a.operationId = sampleId(2); }, false},
        {"both of another computer",
         [](auto& a, auto& b) { a.hostId = b.hostId = QStringLiteral("host-b"); }, false},
        {"a state that moved on", [](auto& a, auto&) { a.state = QStringLiteral("succeeded"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        rig.bind();
        AccountSetupReceipt a = sampleReceipt(sampleId(1));
        AccountSetupReceipt b = sampleReceipt(sampleId(1));
        c.change(a, b);
        EXPECT_EQ(rig.probe().answers(a, b), c.answers);
    }
    StoreRig unbound;
    EXPECT_FALSE(unbound.probe().answers(sampleReceipt(sampleId(1)), sampleReceipt(sampleId(1))));
}

// ---- following ----------------------------------------------------------------------------------

enum class Read { fail, underway, succeeded, failed, unresolved, foreignHost, foreignOperation, foreignMethod };

void script(FakeMacAccountSetup& fake, const QString& operationId, const std::vector<Read>& reads)
{
    for (const Read read : reads) {
        AccountSetupReceipt receipt = sampleReceipt(operationId);
        AccountSetupReceiptResponse answer = receiptAnswer(receipt);
        switch (read) {
        case Read::fail:
            fake.receipts.fail(MacAccountSetupError::unavailable());
            continue;
        case Read::underway:
            break;
        case Read::succeeded:
            answer.receipt.state = QStringLiteral("succeeded");
            break;
        case Read::failed:
            answer.receipt.state = QStringLiteral("failed");
            break;
        case Read::unresolved:
            answer.receipt = settledWith(operationId, QStringLiteral("failed"), true);
            break;
        case Read::foreignHost:
            answer.hostId = QStringLiteral("host-b");
            break;
        case Read::foreignOperation:
            answer.receipt.operationId = sampleId(9);
            break;
        case Read::foreignMethod:
            answer.receipt.method = QStringLiteral("api-key");
            break;
        }
        fake.receipts.answer(answer);
    }
}

TEST(MacAccountSetupStoreFollow, WatchesAChangeByItsReceiptUntilItSettlesOrWatchingEnds)
{
    struct Case {
        const char* name;
        int limit;
        std::vector<Read> reads;
        int readsDone;
        std::optional<QString> stall;
        std::optional<QString> attemptState;  // of the attempt on screen
        bool noteKept;
        int accountsChanged;
    };
    const auto fail4 = std::vector<Read>(4, Read::fail);
    auto joined = [](std::initializer_list<std::vector<Read>> parts) {
        std::vector<Read> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<Case> cases{
        {"a limit of 0 reads nothing", 0, {}, 0, Sentences::hasNotFinished(), std::nullopt, true, 0},
        {"four failures then a receipt reset the count", 300,
         joined({fail4, {Read::underway}, fail4, {Read::succeeded}}), 10, std::nullopt, QStringLiteral("succeeded"), false, 1},
        {"a foreign receipt resets the count too", 300, joined({fail4, {Read::foreignHost}, fail4, {Read::failed}}),
         10, std::nullopt, QStringLiteral("failed"), false, 0},
        {"five failures in a row", 300, std::vector<Read>(5, Read::fail), 5, Sentences::silent(), std::nullopt, true,
         0},
        {"a failure on the last allowed read", 3, {Read::underway, Read::underway, Read::fail}, 3,
         Sentences::hasNotFinished(), QStringLiteral("running"), true, 0},
        {"foreign receipts count as reads", 3, {Read::foreignHost, Read::foreignOperation, Read::foreignMethod}, 3,
         Sentences::hasNotFinished(), std::nullopt, true, 0},
        {"an unresolved outcome keeps the note", 300, {Read::underway, Read::unresolved}, 2, std::nullopt,
         QStringLiteral("failed"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig(c.limit);
        const Admission admission = rig.bind();
        rig.note(sampleNote(sampleId(1)));
        rig.probe().recovering() = sampleNote(sampleId(1));
        rig.probe().instruction() = AccountSetupInstruction{QStringLiteral("browser"), {}, {}, {}, {}};
        script(*rig.fake, sampleId(1), c.reads);
        rig.fake->overviews.always(sampleOverview({QStringLiteral("acct-1"), QStringLiteral("acct-2")}));

        rig.probe().follow(admission, sampleId(1));
        rig.polls(c.readsDone + 3);

        EXPECT_EQ(rig.fake->receipts.calls(), c.readsDone);
        EXPECT_EQ(rig.store->stall(), c.stall);
        EXPECT_EQ(rig.store->attempt() ? std::optional<QString>(rig.store->attempt()->state) : std::nullopt,
                  c.attemptState);
        EXPECT_EQ(rig.notes().size(), c.noteKept ? 1u : 0u);
        EXPECT_EQ(rig.accountsChanged, c.accountsChanged);
        const bool settledRead = rig.store->attempt() && MacAccountSetupStore::settled(*rig.store->attempt());
        // A settled receipt ends watching with a fresh reading; the note behind it is no longer read back.
        EXPECT_EQ(rig.fake->overviews.calls(), settledRead ? 1 : 0);
        EXPECT_EQ(rig.store->overview().has_value(), settledRead);
        EXPECT_EQ(rig.store->recovering().has_value(), !settledRead);
        EXPECT_EQ(rig.store->instruction().has_value(), !settledRead);
        EXPECT_EQ(rig.fake->allPosts(), 0) << "following never sends the change again";
        EXPECT_EQ(rig.clock.sleepers(), 0u);
    }
}

TEST(MacAccountSetupStoreFollow, OnlyTheNewestTaskReadsAndALateReadWritesNothingOnceTheStoreMovedOn)
{
    {
        SCOPED_TRACE("following twice leaves one task");
        StoreRig rig(1);
        const Admission admission = rig.bind();
        rig.fake->receipts.always(receiptAnswer(sampleReceipt(sampleId(2))));
        rig.probe().follow(admission, sampleId(1));
        rig.probe().follow(admission, sampleId(2));
        rig.polls(3);
        EXPECT_EQ(rig.fake->receipts.sent, std::vector<QString>{sampleId(2)});
        EXPECT_EQ(rig.store->stall(), Sentences::hasNotFinished()) << "from the second task's limit alone";
        EXPECT_EQ(rig.store->attempt(), sampleReceipt(sampleId(2)));
    }
    {
        SCOPED_TRACE("invalidated while a read is out");
        StoreRig rig;
        const Admission admission = rig.bind();
        rig.note(sampleNote(sampleId(1)));
        const auto held = rig.fake->receipts.hold();
        rig.probe().follow(admission, sampleId(1));
        rig.polls(1);
        ASSERT_TRUE(held->waiting());
        rig.store->invalidate(false);
        held->release(receiptAnswer(sampleReceipt(sampleId(1), QStringLiteral("succeeded"))));
        rig.polls(3);
        EXPECT_EQ(rig.store->attempt(), std::nullopt);
        EXPECT_EQ(rig.store->stall(), std::nullopt);
        EXPECT_EQ(rig.notes().size(), 1u);
        EXPECT_EQ(rig.accountsChanged, 0);
        EXPECT_EQ(rig.fake->calls(), 1);
    }
    {
        SCOPED_TRACE("an accepted read that lands after a newer follow began is still shown");
        StoreRig rig;
        const Admission admission = rig.bind();
        rig.note(sampleNote(sampleId(1)));
        const auto held = rig.fake->receipts.hold();
        rig.probe().follow(admission, sampleId(1));
        rig.polls(1);
        rig.fake->receipts.always(receiptAnswer(sampleReceipt(sampleId(2))));
        rig.probe().follow(admission, sampleId(2));
        held->release(receiptAnswer(sampleReceipt(sampleId(1))));
        rig.clock.settle();
        EXPECT_EQ(rig.store->attempt(), sampleReceipt(sampleId(1)));
        rig.polls(2);
        EXPECT_EQ(rig.fake->receipts.sent, (std::vector<QString>{sampleId(1), sampleId(2), sampleId(2)}));
    }
    {
        SCOPED_TRACE("the store goes while a read is out");
        StoreRig rig;
        const Admission admission = rig.bind();
        const auto held = rig.fake->receipts.hold();
        rig.probe().follow(admission, sampleId(1));
        rig.polls(1);
        rig.store.reset();
        held->release(receiptAnswer(sampleReceipt(sampleId(1), QStringLiteral("succeeded"))));
        rig.clock.settle();
        EXPECT_EQ(rig.accountsChanged, 0);
        EXPECT_EQ(rig.fake->overviews.calls(), 0);
    }
    {
        SCOPED_TRACE("the screen stops standing behind the binding");
        StoreRig rig(2);
        const Admission admission = rig.bind();
        rig.fake->receipts.always(receiptAnswer(sampleReceipt(sampleId(1))));
        rig.probe().follow(admission, sampleId(1));
        rig.current = false;
        rig.polls(4);
        EXPECT_EQ(rig.fake->receipts.calls(), 0);
        EXPECT_EQ(rig.store->stall(), std::nullopt) << "a dead admission ends silently";
    }
}

// ---- reading again and stale marks --------------------------------------------------------------

TEST(MacAccountSetupStoreFollow, AFailedReReadingKeepsTheLastOneOnScreenMarkedAsOlder)
{
    StoreRig rig;
    const Admission admission = rig.bind();

    rig.fake->overviews.fail(MacAccountSetupError::unavailable());
    rig.run(rig.probe().reload(admission));
    EXPECT_EQ(rig.store->message(), std::nullopt) << "nothing on screen, nothing marked";
    EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
    EXPECT_TRUE(rig.store->staleAccountIDs().empty());

    const AccountSetupOverview first = sampleOverview({QStringLiteral("acct-1"), QStringLiteral("acct-2")});
    rig.probe().show(first);
    rig.fake->overviews.fail(MacAccountSetupError::refused(500, {}, {}));
    rig.run(rig.probe().reload(admission));
    const auto firstFailure = rig.clock.wall().now();
    EXPECT_EQ(rig.store->overview(), first);
    EXPECT_EQ(rig.store->readingDisconnectedAt(), firstFailure);
    EXPECT_EQ(rig.store->staleAccountIDs(), (std::set<QString>{QStringLiteral("acct-1"), QStringLiteral("acct-2")}));
    EXPECT_EQ(rig.store->message(), Sentences::staleReading());

    // A check of one account cleared its mark meanwhile; the next failure marks it again and keeps the first time.
    rig.probe().staleAccountIDs().erase(QStringLiteral("acct-1"));
    rig.probe().message().reset();
    rig.clock.advance(30s);
    AccountSetupOverview foreign = sampleOverview({QStringLiteral("acct-9")});
    foreign.hostId = QStringLiteral("host-b");
    for (AccountSetupReceipt& attempt : foreign.attempts)
        attempt.hostId = foreign.hostId;
    for (ManagedProviderAccount& account : foreign.accounts)
        account.hostId = foreign.hostId;
    rig.fake->overviews.answer(foreign);
    rig.run(rig.probe().reload(admission));
    EXPECT_EQ(rig.store->overview(), first) << "a reading of another computer is not shown";
    EXPECT_EQ(rig.store->readingDisconnectedAt(), firstFailure);
    EXPECT_EQ(rig.store->staleAccountIDs(), (std::set<QString>{QStringLiteral("acct-1"), QStringLiteral("acct-2")}));
    EXPECT_EQ(rig.store->message(), Sentences::staleReading());

    // A mark for an admission that is no longer live changes nothing.
    const Admission next = rig.bind();
    rig.probe().show(first);
    rig.probe().markReadingStale(admission);
    EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
    EXPECT_EQ(rig.store->message(), std::nullopt);

    rig.probe().markReadingStale(next);
    const AccountSetupOverview second = sampleOverview({QStringLiteral("acct-3")});
    rig.fake->overviews.answer(second);
    rig.run(rig.probe().reload(next));
    EXPECT_EQ(rig.store->overview(), second);
    EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
    EXPECT_TRUE(rig.store->staleAccountIDs().empty());
    EXPECT_EQ(rig.store->message(), Sentences::staleReading()) << "only a load clears the sentence";
}

TEST(MacAccountSetupStoreFollow, AReReadingThatLandsAfterInvalidationIsDropped)
{
    StoreRig rig;
    const Admission admission = rig.bind();
    rig.probe().show(sampleOverview());
    const auto held = rig.fake->overviews.hold();
    auto reading = test::started(rig.probe().reload(admission));
    rig.bind();
    rig.probe().show(sampleOverview());
    held->release(Expected<AccountSetupOverview, MacAccountSetupFailure>(
        Unexpected<MacAccountSetupFailure>{MacAccountSetupError::unavailable()}));
    rig.clock.settle();
    EXPECT_TRUE(reading->done);
    EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
    EXPECT_EQ(rig.store->message(), std::nullopt);
}

// ---- closing an identifier off and letting notes go ---------------------------------------------

TEST(MacAccountSetupStoreFollow, ClosingOffBelievesOnlyAFenceAnswerAboutTheOperationAsked)
{
    using FenceAnswer = Expected<MacAccountSetupFenceResult, MacAccountSetupFailure>;
    const auto fence = [](bool fenced, bool exists) {
        return FenceAnswer(MacAccountSetupFenceResult{sampleHost, sampleId(1), fenced, exists});
    };
    struct Case {
        const char* name;
        std::optional<FenceAnswer> answer;  // none: the note is of another computer, nothing is sent
        Closure expected;
    };
    const std::vector<Case> cases{
        {"fenced, no record", fence(true, false), Closure::closedForGood()},
        {"not fenced, no record", fence(false, false), Closure::explained(MacAccountSetupMessages::noRecord())},
        {"a record after all", fence(false, true), Closure::explained(Sentences::lateRecord())},
        {"a record after all, fenced", fence(true, true), Closure::explained(Sentences::lateRecord())},
        {"the fence failed", FenceAnswer(Unexpected<MacAccountSetupFailure>{MacAccountSetupError::refused(500, {}, {})}),
         Closure::explained(Sentences::fenceFailed())},
        {"an answer that cannot be read",
         FenceAnswer(Unexpected<MacAccountSetupFailure>{RavlinAPIError::Decode{}}),
         Closure::explained(Sentences::fenceFailed())},
        {"about another computer",
         FenceAnswer(MacAccountSetupFenceResult{QStringLiteral("host-b"), sampleId(1), true, false}),
         Closure::explained(Sentences::elsewhere())},
        {"about another operation", FenceAnswer(MacAccountSetupFenceResult{sampleHost, sampleId(2), true, false}),
         Closure::explained(Sentences::elsewhere())},
        {"a note of another computer", std::nullopt, Closure::explained(MacAccountSetupMessages::noRecord())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        const Admission admission = rig.bind();
        Note note = sampleNote(sampleId(1));
        if (c.answer)
            rig.fake->fences.answer(*c.answer);
        else
            note.hostId = QStringLiteral("host-b");
        const auto closure = rig.run(rig.probe().closeOff(admission, note));
        ASSERT_TRUE(closure->done);
        EXPECT_EQ(*closure->value, c.expected);
        using Sent = std::vector<FakeMacAccountSetup::Fence>;
        const Sent expectedSent = c.answer ? Sent{{sampleId(1), sampleHost}} : Sent{};
        EXPECT_EQ(rig.fake->fences.sent, expectedSent);
    }
    {
        SCOPED_TRACE("invalidated while the fence is out");
        StoreRig rig;
        const Admission admission = rig.bind();
        const auto held = rig.fake->fences.hold();
        auto closure = test::started(rig.probe().closeOff(admission, sampleNote(sampleId(1))));
        rig.store->invalidate(false);
        held->release(fence(true, false));
        rig.clock.settle();
        EXPECT_EQ(*closure->value, Closure::explained(MacAccountSetupMessages::noRecord()));
    }
}

TEST(MacAccountSetupStoreFollow, ANoteGoesOnlyForAFinalResolvedReceiptUnlessForced)
{
    struct Case {
        const char* name;
        AccountSetupReceipt receipt;
        bool force;
        bool forgotten;
    };
    const std::vector<Case> cases{
        {"under way", sampleReceipt(sampleId(1)), false, false},
        {"settled with an open part", settledWith(sampleId(1), QStringLiteral("failed"), true), false, false},
        {"succeeded", settledWith(sampleId(1), QStringLiteral("succeeded")), false, true},
        {"outcome unknown", settledWith(sampleId(1), QStringLiteral("outcome_unknown")), false, true},
        {"a state compared exactly", settledWith(sampleId(1), QStringLiteral("Succeeded")), false, false},
        {"forced while under way", sampleReceipt(sampleId(1)), true, true},
        {"forced with an open part", settledWith(sampleId(1), QStringLiteral("failed"), true), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        rig.bind();
        rig.note(sampleNote(sampleId(1)));
        rig.note(sampleNote(sampleId(2)));
        rig.probe().recovering() = sampleNote(sampleId(1));
        rig.probe().finishPending(c.receipt, c.force);
        EXPECT_EQ(rig.notes().size(), c.forgotten ? 1u : 2u);
        EXPECT_EQ(rig.store->recovering().has_value(), !c.forgotten);
    }
    StoreRig rig;
    rig.note(sampleNote(sampleId(1)));
    rig.probe().recovering() = sampleNote(sampleId(2));
    rig.probe().finishPending(settledWith(sampleId(1), QStringLiteral("succeeded")), false);
    EXPECT_TRUE(rig.notes().empty()) << "the receipt's own identifiers, with no binding asked";
    EXPECT_EQ(rig.store->recovering(), sampleNote(sampleId(2))) << "another operation's recovery stays";
}

} // namespace
} // namespace account_setup_test
} // namespace pelorin
