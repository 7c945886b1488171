/*
 * Exercises MacAccountSetupStore from binding through following a change to loading and recovering
 * noted ones. A test builds a StoreRig, scripts the fake computer's answers before the store asks
 * for them, starts a step through the store or its probe, and lets the virtual clock run the
 * coroutines. Outcomes are then read in three places: the store's accessors, the fake's call
 * records, and the notes in the pending store. Many tests are tables in which one row changes one
 * thing, so a changed rule usually means a changed or added row. Reads that must arrive late are
 * held by the fake and released by hand.
 */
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
    // The default limit allows 300 reads with 2 s between them, so 600 s of virtual following, far
    // beyond what the cases here advance. Tests about reaching the limit pass a small number
    // instead.
    explicit StoreRig(int pollLimit = 300) { make(pollLimit); }
    ~StoreRig()
    {
        // Answers still held are cancelled first, then the store is destroyed, and only then is
        // the clock settled. Coroutines woken by either step so get to run out while the fake, the
        // pending store and the clock are still alive; left to the member destructors, they could
        // resume after something they refer to is gone.
        fake->cancelWaiting();
        store.reset();
        clock.settle();
    }

    // Builds a new store around the rig's present clock, pending store and counters, and drops the
    // earlier store along with its binding. The pending store is passed in here, so a test that
    // swaps the pending member has to call make again for the swap to reach the store. The
    // callbacks capture this, which means that a rig must stay where it was built. The 2 s pause
    // has to agree with the step in polls.
    void make(int pollLimit)
    {
        store = std::make_unique<MacAccountSetupStore>(
            clock.wall(), clock.continuous(), 2s, pollLimit, pending,
            [this](const QUrl& url) {
                // Records the address and reports success, so no real browser is started by a
                // test.
                opened.push_back(url);
                return true;
            });
        store->setOnAccountsChanged([this] { ++accountsChanged; });
        // Connected without a context object, so the connection ends only with its sender. That is
        // sound because the store is declared after the counters and is therefore destroyed before
        // them.
        QObject::connect(store.get(), &MacAccountSetupStore::changed, [this] { ++changes; });
    }

    // The closure reads the current member each time the store asks, so a test can set it to false
    // later and have the screen step away without a new binding. Each call starts another
    // generation, also for the same host, and admissions returned earlier stop being live.
    Admission bind(const QString& host = sampleHost)
    {
        return store->bind(fake, host, [this] { return current; });
    }

    // Notes a change as begin would, before anything is sent.
    void note(const Note& operation) { ASSERT_TRUE(pending->record(operation)); }
    // Reads the pending store directly, so the notes can be checked after the store was
    // invalidated as well.
    std::vector<Note> notes(const QString& host = sampleHost) { return pending->operations(host); }

    // Runs a store operation to its end on virtual time.
    template <class T>
    std::shared_ptr<test::Outcome<T>> run(QCoro::Task<T> task)
    {
        // Settling runs what is ready and leaves the time alone. A follow task started on the way
        // therefore stays in its first pause, and tables can expect no receipt read from it right
        // after a load. A step waiting for a held answer would not finish here; such tests start
        // the task themselves and release the answer later.
        auto outcome = test::started(std::move(task));
        clock.settle();
        return outcome;
    }

    // Every poll of a follow task: one pause, then its read.
    void polls(int count)
    {
        // Time moves one pause at a time because the next pause begins only once the read before
        // it has come back.
        for (int i = 0; i < count; ++i)
            clock.advance(2s);
    }

    // Made anew for each use, since make can put another store in place and a probe is tied to the
    // one it was given.
    MacAccountSetupStoreProbe probe() { return MacAccountSetupStoreProbe(*store); }

    // The order of these members matters. The initializer of pending uses defaults, clock and fs,
    // so they have to stand above it, and destruction runs the other way: the store goes first and
    // the clock last.
    VirtualClock clock;
    InMemoryFileSystem fs;
    InMemoryPreferencesStore defaults;
    // Shared with the store, so that a test sees the very notes the store works on. The absolute
    // home directory is needed for notes to be kept at all; a later test leaves it out to provoke
    // the obstruction.
    std::shared_ptr<MacAccountSetupPendingStoring> pending =
        MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs);
    std::shared_ptr<FakeMacAccountSetup> fake = std::make_shared<FakeMacAccountSetup>();
    std::vector<QUrl> opened;
    bool current = true;
    int accountsChanged = 0;
    int changes = 0;
    std::unique_ptr<MacAccountSetupStore> store;
};

// Sets whatever state it is given, final or not; one row passes a state with a capital letter that
// the store does not count as final. With unresolved set, the receipt also carries an open part,
// which keeps its note from being forgotten even when the state is final.
AccountSetupReceipt settledWith(const QString& operationId, const QString& state, bool unresolved = false)
{
    AccountSetupReceipt receipt = sampleReceipt(operationId, state);
    if (unresolved)
        receipt.unresolved = AccountSetupReceipt::Unresolved{QStringLiteral("open"), QStringLiteral("Still open")};
    return receipt;
}

// The map key joins host and account with a bar and has to agree with the two fields repeated
// inside the reading, because later lookups ask by host and account.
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
    // The values need not make sense together; what counts is that each differs from its cleared
    // state, so that a field missed by a reset shows up. A newly published field belongs both here
    // and in expectClearedButMemory, or the binding test will not notice when it survives.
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

// Leaves the usage memory out on purpose, because whether it survives depends on how the binding
// ended. The caller compares it separately.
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
    // Two results vary independently. The memory survives a bind from unbound, a bind to the same
    // host, and invalidate(false); it is dropped by a bind to another host and by
    // invalidate(true). The store is bound afterwards only when the act was a bind. In all rows
    // the generation changes and the follow task is cancelled.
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
            // Makes sure that a sleeper exists before the act. Without this, the count of 0
            // afterwards would also be met by a follow task that had never started.
            ASSERT_EQ(rig.clock.sleepers(), 1u);
        }
        // Filled after follow, so that nothing follow does when it starts can undo one of the
        // values.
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
            // Holds for the row that binds the same computer again too: a matching host does not
            // revive an admission from an older generation.
            EXPECT_EQ(rig.probe().live(*before), nullptr);
        }
        EXPECT_EQ(rig.probe().expectedHostID().has_value(), c.boundAfter);
        // Asks with the store's present admission, unlike the check above. It is live after a bind
        // and not after an invalidation, although the generation is new in both cases.
        EXPECT_EQ(rig.probe().live(rig.store->admission()) != nullptr, c.boundAfter);
        // The notes outlive every binding, for the next load to read back.
        EXPECT_EQ(rig.notes().size(), c.boundBefore ? 1u : 0u);
        // Nothing was read or sent, and the cancelled follow task wrote nothing on its way out.
        rig.clock.advance(10s);
        // Ten seconds cover five pauses, so a follow task that had survived the act would have
        // read a receipt by now and raised the count above 0.
        EXPECT_EQ(rig.fake->calls(), 0);
        EXPECT_EQ(rig.store->stall(), std::nullopt);
    }
}

// live hands back the client only while three things hold: the admission has the store's present
// generation, the closure given to bind returns true, and the binding has a client. It decides
// this anew at each call, so a step that waited for an answer can ask again before it writes. A
// null result is the sign to stop.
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

    // Counts how often the newer closure is asked. Staying at 0 shows that the generation is
    // compared first; otherwise a newer screen that is present could vouch for an admission that
    // belongs to an older one.
    int asked = 0;
    const Admission other = rig.store->bind(rig.fake, sampleHost, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(rig.probe().live(admission), nullptr) << "an older generation";
    EXPECT_EQ(asked, 0) << "the newer binding's screen is not asked about an older admission";
    EXPECT_NE(rig.probe().live(other), nullptr);

    // A bind without a client is accepted and gives an admission of the present generation, but
    // that admission is not live, because there is nobody to send a read to.
    const Admission noClient = rig.store->bind(nullptr, sampleHost, [] { return true; });
    EXPECT_EQ(rig.probe().live(noClient), nullptr);
}

TEST(MacAccountSetupStoreBinding, AnAcceptedReadingIsShownWithItsUsageRememberedAndTheStaleMarksCleared)
{
    StoreRig rig;
    rig.bind();
    // Milliseconds since the epoch on the virtual clock, held as a double because checkedAt is
    // one. The same moment is turned back into a QDateTime for the expected merge below.
    const double nowMs = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(rig.clock.wall().now().time_since_epoch()).count());
    MacAccountUsage::Memory earlier = memoryWithOneReading();
    // A reading of a second host is added so that the merge has something to drop. The overview
    // shown later lists only acct-2, which leaves acct-1 as the reading that has to survive
    // without being listed.
    earlier.readings[QStringLiteral("host-b|acct-9")] =
        MacAccountUsage::Memory::Reading{QStringLiteral("host-b"), QStringLiteral("acct-9"), {}, 1.7e12, {}, {}};
    rig.probe().usageMemory() = earlier;
    rig.probe().readingDisconnectedAt() = rig.clock.wall().now();
    rig.probe().staleAccountIDs() = {QStringLiteral("acct-1")};
    rig.probe().message() = Sentences::staleReading();

    AccountSetupOverview overview = sampleOverview({QStringLiteral("acct-2")});
    ManagedProviderAccount& account = overview.accounts[0];
    account.usage.status = QStringLiteral("known");
    account.usage.windows.push_back(AccountSetupUsageWindow{});
    account.usage.windows[0].id = QStringLiteral("five-hour");
    account.usage.windows[0].label = QStringLiteral("5 hours");
    account.usage.windows[0].unit = QStringLiteral("percent");
    account.usage.windows[0].usedPercent = 12;
    // Checked one second before the clock's present time, so the reading lies in the past when it
    // is merged.
    account.usage.evidence.checkedAt = nowMs - 1000;
    rig.probe().show(overview);

    EXPECT_EQ(rig.store->overview(), overview);
    EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
    EXPECT_TRUE(rig.store->staleAccountIDs().empty());
    EXPECT_EQ(rig.store->message(), Sentences::staleReading()) << "showing writes no sentence";
    // The expected value comes from the same merge function, so this line proves that show passes
    // on the earlier memory, the accounts, the bound host and the present time. What the merge
    // makes of them is pinned by the three lookups that follow: acct-1 and acct-2 of the bound
    // host are there, the reading of host-b is gone.
    EXPECT_EQ(rig.store->usageMemory(),
              MacAccountUsage::Memory::merging(earlier, overview.accounts, sampleHost,
                                               QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(nowMs), Qt::UTC)));
    EXPECT_TRUE(rig.store->usageMemory().reading(sampleHost, QStringLiteral("acct-1")).has_value())
        << "a reading of an account no longer listed stays";
    EXPECT_TRUE(rig.store->usageMemory().reading(sampleHost, QStringLiteral("acct-2")).has_value());
    EXPECT_FALSE(rig.store->usageMemory().reading(QStringLiteral("host-b"), QStringLiteral("acct-9")).has_value());
}

// ---- receipts against notes and receipts ---------------------------------------------------------

TEST(MacAccountSetupStoreBinding, AReceiptMatchesANoteOnlyOnEveryFieldTheNoteCarries)
{
    // The comparison is one-sided. An account or method missing from the note is not compared, so
    // any value in the receipt passes; one missing from the receipt while the note has it is a
    // mismatch. Operation, intent and host have to be equal, and the host must also be the bound
    // one, which is why a receipt and a note that agree on host-b are still refused. An unbound
    // store matches nothing.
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
             // With both optional fields taken out of the note, acct-7 and the absent method in
             // the receipt are not looked at; host, operation and intent still agree, so the pair
             // matches.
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
        // For one identifier the sample receipt and the sample note describe the same change, as
        // the first row confirms. The row's lambda is therefore the only source of a difference.
        AccountSetupReceipt receipt = sampleReceipt(sampleId(1));
        Note note = sampleNote(sampleId(1));
        c.change(receipt, note);
        EXPECT_EQ(rig.probe().matches(receipt, note), c.matches);
    }
}

TEST(MacAccountSetupStoreBinding, TwoReceiptsAnswerEachOtherOnlyForTheSameAttemptOfTheBoundComputer)
{
    // Unlike a note, a receipt leaves nothing open: a method missing on one side only is a
    // mismatch, and it is tried on either side. Missing on both sides counts as equal. The state
    // is left out of the comparison, because a running receipt and a succeeded one can be two
    // readings of the same attempt.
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
    // Two identical receipts still do not answer each other here, because without a binding there
    // is no host to hold them against.
    StoreRig unbound;
    EXPECT_FALSE(unbound.probe().answers(sampleReceipt(sampleId(1)), sampleReceipt(sampleId(1))));
}

// ---- following ----------------------------------------------------------------------------------

enum class Read { fail, underway, succeeded, failed, unresolved, foreignHost, foreignOperation, foreignMethod };

// Queues one answer for each read in the order the follow task will ask. The start is a receipt
// under way, and each kind changes just what it is about. The foreign kinds differ in one place
// each: the host of the answer around the receipt, or the operation or method inside it. None of
// them may reach the screen or touch the note.
void script(FakeMacAccountSetup& fake, const QString& operationId, const std::vector<Read>& reads)
{
    for (const Read read : reads) {
        AccountSetupReceipt receipt = sampleReceipt(operationId);
        AccountSetupReceiptResponse answer = receiptAnswer(receipt);
        switch (read) {
        case Read::fail:
            // Leaves the switch and goes on with the next read, so that the failure is not
            // followed by the answer queued at the end of the loop.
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
            // Only the outer host is changed; the receipt inside still names the bound computer.
            // The store must therefore look at the answer's host as well as the receipt's.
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
    // Watching can end in three ways. A settled receipt ends it without a stall; five failed reads
    // in a row end it with silent; using up the limit ends it with hasNotFinished. The limit
    // counts each read, failed and foreign ones included, and wins when the last allowed read
    // fails after fewer than five failures. An answer that arrives sets the run of failures back
    // to zero even if it is about another computer. Wherever watching ends unsettled, the note
    // stays.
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
    // Four failures are one short of the five that end watching. The row with a receipt in between
    // reads 4 + 1 + 4 + 1 = 10 times; if the receipt did not reset the run, the fifth failure
    // would come at read 6 and end it with silent.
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
         joined({fail4, {Read::underway}, fail4, {Read::succeeded}}), 10, std::nullopt,
         QStringLiteral("succeeded"), false, 1},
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
        // Recovery and instruction are set for the operation being followed, so that their removal
        // on a settled receipt, and their survival otherwise, can be seen at the end.
        rig.probe().recovering() = sampleNote(sampleId(1));
        rig.probe().instruction() = AccountSetupInstruction{QStringLiteral("browser"), {}, {}, {}, {}};
        script(*rig.fake, sampleId(1), c.reads);
        rig.fake->overviews.always(sampleOverview({QStringLiteral("acct-1"), QStringLiteral("acct-2")}));

        rig.probe().follow(admission, sampleId(1));
        // Three more pauses than the row needs. A task that went on after its end would read again
        // in that time and push the call count past readsDone; in the row with limit 0 they show
        // that not even one read is made.
        rig.polls(c.readsDone + 3);

        EXPECT_EQ(rig.fake->receipts.calls(), c.readsDone);
        EXPECT_EQ(rig.store->stall(), c.stall);
        EXPECT_EQ(rig.store->attempt() ? std::optional<QString>(rig.store->attempt()->state) : std::nullopt,
                  c.attemptState);
        EXPECT_EQ(rig.notes().size(), c.noteKept ? 1u : 0u);
        // The callback runs for a change that succeeded. A failed one still ends with a fresh
        // reading of the overview but leaves the counter at 0.
        EXPECT_EQ(rig.accountsChanged, c.accountsChanged);
        const bool settledRead = rig.store->attempt() && MacAccountSetupStore::settled(*rig.store->attempt());
        // A settled receipt ends watching with a fresh reading; the note behind it is no longer read back.
        EXPECT_EQ(rig.fake->overviews.calls(), settledRead ? 1 : 0);
        EXPECT_EQ(rig.store->overview().has_value(), settledRead);
        // In the unresolved row, too, recovery and instruction are let go while the note stays in
        // the pending store. That note is what lets a later load come back to the open part.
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
        // With a limit of 1, each task could make a single read. The second follow starts while
        // the first task is still in its pause, so the only identifier sent is the second one; a
        // surviving first task would add sampleId(1) to the list.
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
        // Released after the invalidation, this succeeded receipt would in a live binding go on
        // screen, remove the note, call the accounts callback and fetch an overview. The checks
        // below exclude each of these: the single call that remains is the read that was already
        // out.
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
        // The first task's read is already out when the second follow begins. Its answer is judged
        // by the admission, which is still live, and not by which task asked, so it is shown. The
        // first task then stops: the two reads that follow are both for sampleId(2).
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
        // The read outlives the store that asked for it, so the coroutine wakes with no store to
        // write to. It has to find that out before using any member; neither the callback nor a
        // reading of the overview may follow.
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
        // Set before the first pause ends, so the task finds its admission dead before it has read
        // anything. Four pauses would have used up the limit of 2, which is why an empty stall is
        // telling here.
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

    // Nothing has been shown yet, so the failure has no reading to mark as older. A plain reload
    // then leaves no message either, unlike a load, which reports its failure in any case.
    rig.fake->overviews.fail(MacAccountSetupError::unavailable());
    rig.run(rig.probe().reload(admission));
    EXPECT_EQ(rig.store->message(), std::nullopt) << "nothing on screen, nothing marked";
    EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
    EXPECT_TRUE(rig.store->staleAccountIDs().empty());

    const AccountSetupOverview first = sampleOverview({QStringLiteral("acct-1"), QStringLiteral("acct-2")});
    rig.probe().show(first);
    rig.fake->overviews.fail(MacAccountSetupError::refused(500, {}, {}));
    rig.run(rig.probe().reload(admission));
    // The clock stands still while run settles, so this is the very time the store noted for the
    // failure.
    const auto firstFailure = rig.clock.wall().now();
    EXPECT_EQ(rig.store->overview(), first);
    EXPECT_EQ(rig.store->readingDisconnectedAt(), firstFailure);
    EXPECT_EQ(rig.store->staleAccountIDs(), (std::set<QString>{QStringLiteral("acct-1"), QStringLiteral("acct-2")}));
    EXPECT_EQ(rig.store->message(), Sentences::staleReading());

    // A check of one account cleared its mark meanwhile; the next failure marks it again and keeps the first time.
    rig.probe().staleAccountIDs().erase(QStringLiteral("acct-1"));
    rig.probe().message().reset();
    // Moves the clock on so that a store overwriting the first time of failure would now hold a
    // different one.
    rig.clock.advance(30s);
    // The foreign reading is made consistent in itself: its attempts and accounts are moved to
    // host-b along with it. It can then be refused only because the binding expects another host,
    // and the refusal is treated like a failed read.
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
    // A reading is put on screen for the new binding, so that the older admission would have
    // something to mark if it were obeyed.
    rig.probe().show(first);
    rig.probe().markReadingStale(admission);
    EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
    EXPECT_EQ(rig.store->message(), std::nullopt);

    // The same call with the live admission does set the marks. The accepted reading after it
    // removes the time and the account marks but leaves the sentence.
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
    // Binding again while the read is out makes its admission old. The overview shown next gives
    // the late failure something it could mark as stale, so the empty message and time prove that
    // the failure was dropped and not merely without effect.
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
    // The answer must name both the host and the operation that were asked about, or it is put
    // down to elsewhere. An existing record then outweighs the fence, so fenced with a record is
    // lateRecord and not closed. Only fenced without a record closes the identifier for good. A
    // refused fence and an unreadable answer read the same to the user. For a note of another host
    // nothing is sent.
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
        {"the fence failed",
         FenceAnswer(Unexpected<MacAccountSetupFailure>{MacAccountSetupError::refused(500, {}, {})}),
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
        // The missing answer has a second meaning: the note is moved to host-b. No fence is
        // scripted for that row, since none may be asked for.
        if (c.answer)
            rig.fake->fences.answer(*c.answer);
        else
            note.hostId = QStringLiteral("host-b");
        const auto closure = rig.run(rig.probe().closeOff(admission, note));
        ASSERT_TRUE(closure->done);
        EXPECT_EQ(*closure->value, c.expected);
        using Sent = std::vector<FakeMacAccountSetup::Fence>;
        // A fence names the operation and its host, and it is sent exactly once for a note of the
        // bound computer.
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
        // Taken at its word, this answer would close the identifier for good. Since the binding
        // has ended in the meantime, the cautious explanation that there is no record is returned
        // instead.
        held->release(fence(true, false));
        rig.clock.settle();
        EXPECT_EQ(*closure->value, Closure::explained(MacAccountSetupMessages::noRecord()));
    }
}

TEST(MacAccountSetupStoreFollow, ANoteGoesOnlyForAFinalResolvedReceiptUnlessForced)
{
    // Without force, a note goes only if the state is one of the final ones, spelled exactly, and
    // no part is open. An unknown outcome counts as final. Force skips both conditions, so a
    // running attempt loses its note as well. Recovery is let go together with the note of the
    // same operation.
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
        // A second note that no row's receipt is about. It has to survive, so the count is 1 when
        // the right note was forgotten and 2 when none was.
        rig.note(sampleNote(sampleId(2)));
        rig.probe().recovering() = sampleNote(sampleId(1));
        rig.probe().finishPending(c.receipt, c.force);
        EXPECT_EQ(rig.notes().size(), c.forgotten ? 1u : 2u);
        EXPECT_EQ(rig.store->recovering().has_value(), !c.forgotten);
    }
    // This rig is not bound. The note is found by the host and operation in the receipt, so it
    // goes even without a binding, while recovery is compared by operation and keeps sampleId(2).
    StoreRig rig;
    rig.note(sampleNote(sampleId(1)));
    rig.probe().recovering() = sampleNote(sampleId(2));
    rig.probe().finishPending(settledWith(sampleId(1), QStringLiteral("succeeded")), false);
    EXPECT_TRUE(rig.notes().empty()) << "the receipt's own identifiers, with no binding asked";
    EXPECT_EQ(rig.store->recovering(), sampleNote(sampleId(2))) << "another operation's recovery stays";
}

// ---- loading ------------------------------------------------------------------------------------

using OverviewAnswer = Expected<AccountSetupOverview, MacAccountSetupFailure>;

TEST(MacAccountSetupStoreLoad, AStoreNeverBoundOrNoLongerCurrentLoadsNothing)
{
    StoreRig rig;
    rig.note(sampleNote(sampleId(1)));
    // The note would give a recovery something to read. No change signal and no call show that
    // load returns before it even turns loading on.
    rig.run(rig.store->load(rig.store->admission()));
    EXPECT_FALSE(rig.store->loading());
    EXPECT_EQ(rig.changes, 0);
    EXPECT_EQ(rig.fake->calls(), 0);

    const Admission admission = rig.bind();
    rig.current = false;
    // Taken after the bind, so that signals from binding do not count against the load.
    const int changes = rig.changes;
    rig.run(rig.store->load(admission));
    EXPECT_EQ(rig.changes, changes);
    EXPECT_EQ(rig.fake->calls(), 0);
}

TEST(MacAccountSetupStoreLoad, AReadingThatDoesNotProveItIsThisComputersIsNeverShown)
{
    const auto withAccounts = [](int count) {
        std::vector<QString> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(QStringLiteral("acct-%1").arg(i));
        return sampleOverview(ids);
    };
    // Numbers from 100 upwards give each attempt an identifier of its own, so the count alone can
    // refuse the reading. The attempts have succeeded and have no note, so the accepted row does
    // not take one over.
    const auto withAttempts = [](int count) {
        AccountSetupOverview overview = sampleOverview();
        for (int i = 0; i < count; ++i)
            overview.attempts.push_back(sampleReceipt(sampleId(100 + i), QStringLiteral("succeeded")));
        return overview;
    };
    struct Case {
        const char* name;
        std::function<AccountSetupOverview()> make;
        bool accepted;
    };
    // Each refused row breaks one condition of an otherwise good reading. The limits are tried on
    // both sides: 64 accounts and 128 attempts are still accepted, 65 and 129 are not. One bad
    // account or attempt refuses the whole reading; it is not filtered out and the rest shown.
    const std::vector<Case> cases{
        {"protocol 2",
         [] {
             auto o = sampleOverview();
             o.protocolVersion = 2;
             return o;
         },
         false},
        {"another computer",
         [] {
             // Without accounts, the host of the reading itself is the only thing that can give it
             // away.
             auto o = sampleOverview({});
             o.hostId = QStringLiteral("host-b");
             return o;
         },
         false},
        {"65 accounts", [&] { return withAccounts(65); }, false},
        {"129 attempts", [&] { return withAttempts(129); }, false},
        {"two accounts of one id", [] { return sampleOverview({QStringLiteral("acct-1"), QStringLiteral("acct-1")}); },
         false},
        {"an account of another computer",
         [] {
             auto o = sampleOverview();
             o.accounts[0].hostId = QStringLiteral("host-b");
             return o;
         },
         false},
        {"an account not managed",
         [] {
             auto o = sampleOverview();
             o.accounts[0].managed = false;
             return o;
         },
         false},
        {"an attempt of another computer",
         [] {
             auto o = sampleOverview();
             o.attempts.push_back(sampleReceipt(sampleId(1), QStringLiteral("failed")));
             o.attempts[0].hostId = QStringLiteral("host-b");
             return o;
         },
         false},
        {"64 accounts", [&] { return withAccounts(64); }, true},
        {"128 attempts", [&] { return withAttempts(128); }, true},
    };
    const AccountSetupOverview older = sampleOverview({QStringLiteral("old-1"), QStringLiteral("old-2")});
    for (const Case& c : cases) {
        // A refusal leaves different traces depending on what was on screen. With an older
        // reading, that one stays and its accounts are marked stale; with none, the screen stays
        // empty and no time is noted. The sentence is the same in both.
        for (const bool olderShown : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (olderShown ? ", an older reading shown" : ", nothing shown"));
            StoreRig rig;
            const Admission admission = rig.bind();
            if (olderShown)
                rig.probe().show(older);
            // Set after show, which would clear it. The account gone is in neither reading, so it
            // must disappear in both outcomes with a reading on screen: emptied by an accepted
            // one, replaced by the older accounts after a refused one.
            rig.probe().staleAccountIDs() = {QStringLiteral("gone")};
            rig.probe().message() = QStringLiteral("earlier");
            const AccountSetupOverview reading = c.make();
            rig.fake->overviews.answer(reading);
            rig.run(rig.store->load(admission));

            EXPECT_FALSE(rig.store->loading());
            if (c.accepted) {
                EXPECT_EQ(rig.store->overview(), reading);
                EXPECT_EQ(rig.store->message(), std::nullopt);
                EXPECT_TRUE(rig.store->staleAccountIDs().empty());
                EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
                continue;
            }
            EXPECT_EQ(rig.store->message(), MacAccountSetupMessages::unconfirmed());
            if (olderShown) {
                EXPECT_EQ(rig.store->overview(), older);
                EXPECT_EQ(rig.store->staleAccountIDs(),
                          (std::set<QString>{QStringLiteral("old-1"), QStringLiteral("old-2")}));
                // The clock has not moved since the load began, so the present time is the time of
                // the refusal.
                EXPECT_EQ(rig.store->readingDisconnectedAt(), rig.clock.wall().now());
            } else {
                EXPECT_EQ(rig.store->overview(), std::nullopt);
                EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
            }
        }
    }
}

TEST(MacAccountSetupStoreLoad, FailedReadingsKeepTheFirstTimeAndTheNextAcceptedOneClearsTheMarks)
{
    StoreRig rig;
    const Admission admission = rig.bind();
    rig.probe().show(sampleOverview({QStringLiteral("acct-1"), QStringLiteral("acct-2")}));
    rig.fake->overviews.fail(MacAccountSetupError::unavailable());
    rig.run(rig.store->load(admission));
    const auto first = rig.clock.wall().now();
    EXPECT_EQ(rig.store->message(), MacAccountSetupMessages::unreachable());

    // A minute passes between the failures, so keeping the first time can be told from writing a
    // new one.
    rig.clock.advance(1min);
    // The marks are made wrong in both directions: acct-2 is missing and not-shown is not in the
    // overview. The expected set has acct-2 back and not-shown gone, so a failure has to replace
    // the marks and not just add to them.
    rig.probe().staleAccountIDs() = {QStringLiteral("acct-1"), QStringLiteral("not-shown")};
    rig.fake->overviews.fail(MacAccountSetupError::refused(401, {}, {}));
    rig.run(rig.store->load(admission));
    EXPECT_EQ(rig.store->readingDisconnectedAt(), first);
    EXPECT_EQ(rig.store->staleAccountIDs(), (std::set<QString>{QStringLiteral("acct-1"), QStringLiteral("acct-2")}))
        << "rebuilt from the reading on screen";
    EXPECT_EQ(rig.store->message(), MacAccountSetupMessages::ownerConnection());

    rig.fake->overviews.answer(sampleOverview({QStringLiteral("acct-3")}));
    rig.run(rig.store->load(admission));
    EXPECT_EQ(rig.store->readingDisconnectedAt(), std::nullopt);
    EXPECT_TRUE(rig.store->staleAccountIDs().empty());
    EXPECT_EQ(rig.store->message(), std::nullopt);
}

TEST(MacAccountSetupStoreLoad, AReadingThatArrivesTooLateWritesNothingAndRecoversNothing)
{
    // In every row loading ends, also where the answer is dropped, because a store left loading
    // would show work that nobody is doing. What differs is the sentence: a failure writes it as
    // long as the generation is unchanged, even if the screen has stepped away.
    struct Case {
        const char* name;
        std::function<void(StoreRig&)> meanwhile;
        bool failing;
        bool loadingAfter;
        bool messageWritten;
    };
    const std::vector<Case> cases{
        {"invalidated, an overview arrives", [](StoreRig& rig) { rig.store->invalidate(false); }, false, false, false},
        {"invalidated, the read fails", [](StoreRig& rig) { rig.store->invalidate(false); }, true, false, false},
        {"bound anew, an overview arrives", [](StoreRig& rig) { rig.bind(); }, false, false, false},
        {"the screen stepped away, an overview arrives", [](StoreRig& rig) { rig.current = false; }, false, false,
         false},
        // Only the generation is asked: the sentence lands, and the recovery stops at its own check.
        {"the screen stepped away, the read fails", [](StoreRig& rig) { rig.current = false; }, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        const Admission admission = rig.bind();
        // Gives a recovery something to do. If the late load went on to it, the note would be read
        // back and the receipt count would rise above 0.
        rig.note(sampleNote(sampleId(1)));
        const auto held = rig.fake->overviews.hold();
        auto loading = test::started(rig.store->load(admission));
        rig.clock.settle();
        EXPECT_TRUE(rig.store->loading());
        c.meanwhile(rig);
        const OverviewAnswer failed(Unexpected<MacAccountSetupFailure>{MacAccountSetupError::unavailable()});
        held->release(c.failing ? failed : OverviewAnswer(sampleOverview()));
        rig.clock.settle();
        EXPECT_TRUE(loading->done);
        EXPECT_EQ(rig.store->loading(), c.loadingAfter);
        EXPECT_EQ(rig.store->overview(), std::nullopt);
        EXPECT_EQ(rig.store->message().has_value(), c.messageWritten);
        EXPECT_EQ(rig.fake->receipts.calls(), 0) << "no recovery";
        EXPECT_EQ(rig.store->outstanding().size(), 0u);
        EXPECT_EQ(rig.notes().size(), 1u);
    }
}

// ---- taking an attempt over ---------------------------------------------------------------------

Note disconnectNote(const QString& operationId, double startedAt = 800000000)
{
    // The empty fifth field is the method: a disconnect has none, and a note without a method does
    // not compare it.
    return Note{operationId, sampleHost, QStringLiteral("acct-1"), QStringLiteral("disconnect"), std::nullopt,
                startedAt};
}

// The counterpart of disconnectNote. Intent and method are changed because sampleReceipt describes
// a change with another intent and with a method, and the intent has to be equal for the two to
// match.
AccountSetupReceipt disconnectReceipt(const QString& operationId, const QString& state = QStringLiteral("running"))
{
    AccountSetupReceipt receipt = sampleReceipt(operationId, state);
    receipt.intent = QStringLiteral("disconnect");
    receipt.method.reset();
    return receipt;
}

TEST(MacAccountSetupStoreLoad, AnUnfinishedAttemptIsTakenOverWhenNoneIsOnScreen)
{
    // An attempt matching a note is taken first, settled or not; failing that, one still under way
    // is taken, and settled ones without a note are passed over. An attempt under way is followed,
    // with recovering set only if a matching note stands behind it. A settled one is shown without
    // following, and its note goes unless a part is open. A disconnect stays off the screen, and
    // an attempt already on screen or a referenced follow task prevents a takeover.
    struct Case {
        const char* name;
        std::vector<Note> notes;
        std::vector<AccountSetupReceipt> attempts;
        std::function<void(StoreRig&, Admission)> before;
        std::optional<QString> attempt;     // operation id on screen after
        std::optional<QString> recovering;  // operation id
        bool following;
        std::vector<QString> notesLeft;
    };
    // Shares the operation with the note but not the account, so the two do not match. The attempt
    // is then treated like one started elsewhere: shown and followed, with no recovery, and the
    // note is left alone.
    const auto otherAccount = [] {
        AccountSetupReceipt receipt = sampleReceipt(sampleId(1));
        receipt.accountId = QStringLiteral("acct-2");
        return receipt;
    };
    const std::vector<Case> cases{
        {"a noted attempt under way", {sampleNote(sampleId(1))}, {sampleReceipt(sampleId(1))}, {}, sampleId(1),
         sampleId(1), true, {sampleId(1)}},
        {"a noted attempt settled", {sampleNote(sampleId(1))}, {sampleReceipt(sampleId(1), QStringLiteral("expired"))},
         {}, sampleId(1), std::nullopt, false, {}},
        {"a noted attempt settled with an open part", {sampleNote(sampleId(1))},
         {settledWith(sampleId(1), QStringLiteral("failed"), true)}, {}, sampleId(1), std::nullopt, false,
         {sampleId(1)}},
        {"the note first, before an earlier unnoted attempt",
         {sampleNote(sampleId(2))}, {sampleReceipt(sampleId(1)), sampleReceipt(sampleId(2))}, {}, sampleId(2),
         sampleId(2), true, {sampleId(2)}},
        {"a noted attempt of another account is taken over without its note", {sampleNote(sampleId(1))},
         {otherAccount()}, {}, sampleId(1), std::nullopt, true, {sampleId(1)}},
        {"an attempt started elsewhere", {}, {sampleReceipt(sampleId(1), QStringLiteral("failed")),
                                              sampleReceipt(sampleId(2))},
         {}, sampleId(2), std::nullopt, true, {}},
        {"a noted disconnect", {disconnectNote(sampleId(1))}, {disconnectReceipt(sampleId(1))}, {}, std::nullopt,
         std::nullopt, false, {sampleId(1)}},
        {"an attempt already on screen", {sampleNote(sampleId(1))}, {sampleReceipt(sampleId(1))},
         [](StoreRig& rig, Admission) { rig.probe().attempt() = sampleReceipt(sampleId(5)); }, sampleId(5),
         std::nullopt, false, {sampleId(1)}},
        {"a follow task referenced", {sampleNote(sampleId(1))}, {sampleReceipt(sampleId(1))},
         [](StoreRig& rig, Admission admission) {
             rig.store->setOnAccountsChanged({});
             // This task sleeps in its first pause for the whole load. That it is referenced is
             // enough to leave the listed attempt alone, although no attempt is on screen yet.
             rig.probe().follow(admission, sampleId(7));
         },
         std::nullopt, std::nullopt, true, {sampleId(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        const Admission admission = rig.bind();
        for (const Note& note : c.notes)
            rig.note(note);
        // Runs after the binding, which would clear an attempt or a follow task set up earlier.
        if (c.before)
            c.before(rig, admission);
        rig.fake->overviews.answer(sampleOverview({QStringLiteral("acct-1")}, c.attempts));
        rig.run(rig.store->load(admission));

        EXPECT_EQ(rig.store->attempt() ? std::optional(rig.store->attempt()->operationId) : std::nullopt, c.attempt);
        EXPECT_EQ(rig.store->instruction(), std::nullopt);
        EXPECT_EQ(rig.store->recovering() ? std::optional(rig.store->recovering()->operationId) : std::nullopt,
                  c.recovering);
        EXPECT_EQ(rig.probe().following(), c.following);
        std::vector<QString> left;
        for (const Note& note : rig.notes())
            left.push_back(note.operationId);
        EXPECT_EQ(left, c.notesLeft);
        EXPECT_EQ(rig.fake->receipts.calls(), 0) << "the overview lists every note";
        EXPECT_TRUE(rig.store->outstanding().empty());
    }
}

// ---- recovering noted changes -------------------------------------------------------------------

// How the computer answers the read-back of one note (and the fence, where it has no record).
enum class Back {
    underway,
    succeeded,
    unresolved,
    foreignHost,
    foreignAccount,
    foreignMethod,
    unreachable,
    noRecordFenced,
    noRecordNotFenced,
    noRecordFenceFails,
};

// Queues one receipt answer for each call, so the notes have to be scripted in the order in which
// the store reads them back, oldest first. The kinds without a record also queue the answer to the
// fence that the store sends next. For the others no fence is scripted, because none is expected.
void answerBack(FakeMacAccountSetup& fake, const Note& note, Back back)
{
    AccountSetupReceipt receipt = sampleReceipt(note.operationId);
    // Intent and method follow the note, so that a disconnect gets an answer that matches it. The
    // foreign kinds then spoil exactly one field.
    receipt.intent = note.intent;
    receipt.method = note.method;
    AccountSetupReceiptResponse answer = receiptAnswer(receipt);
    switch (back) {
    case Back::underway:
        break;
    case Back::succeeded:
        answer.receipt.state = QStringLiteral("succeeded");
        break;
    case Back::unresolved:
        // This replaces the whole receipt, so the intent and method copied above are lost and have
        // to be set again.
        answer.receipt = settledWith(note.operationId, QStringLiteral("failed"), true);
        answer.receipt.intent = note.intent;
        answer.receipt.method = note.method;
        break;
    case Back::foreignHost:
        answer.hostId = QStringLiteral("host-b");
        break;
    case Back::foreignAccount:
        answer.receipt.accountId = QStringLiteral("acct-2");
        break;
    case Back::foreignMethod:
        answer.receipt.method = QStringLiteral("api-key");
        break;
    case Back::unreachable:
        fake.receipts.fail(MacAccountSetupError::refused(502, {}, {}));
        // Returns at once, so that no good receipt is queued behind the failure; the next note
        // would otherwise be given this one's answer.
        return;
    case Back::noRecordFenced:
    case Back::noRecordNotFenced:
    case Back::noRecordFenceFails:
        fake.receipts.fail(MacAccountSetupError::noRecord(QStringLiteral("attempt_not_found"), {}));
        if (back == Back::noRecordFenceFails)
            fake.fences.fail(MacAccountSetupError::unavailable());
        else
            fake.fences.answer(MacAccountSetupFenceResult{sampleHost, note.operationId,
                                                          back == Back::noRecordFenced, false});
        return;
    }
    fake.receipts.answer(answer);
}

TEST(MacAccountSetupStoreRecovery, EveryNoteIsReadBackAndSettledTakenOverOrListedNeverSentAgain)
{
    // Compares identifier and explanation together, so that the lists below also check the order
    // of the entries.
    struct Entry {
        QString operationId;
        QString explanation;
        bool operator==(const Entry&) const = default;
    };
    // A final receipt without an open part lets the note go. One under way or with an open part
    // takes the screen if that is free and the change is no disconnect; otherwise it is listed
    // with the receipt's own reason. An answer that does not match is listed as elsewhere, a
    // failed read as silent. A missing record leads to a fence, whose result chooses the sentence.
    // Each listed change keeps its note, even one closed off for good.
    struct Case {
        const char* name;
        std::vector<std::pair<Note, Back>> notes;  // oldest first
        std::optional<QString> attemptBefore;
        std::vector<Entry> outstanding;
        std::optional<QString> attempt;
        std::optional<QString> recovering;
        std::vector<QString> notesLeft;
        int fences;
    };
    // The start times 1000, 2000 and 3000 fix the order of the notes and with it the order in
    // which they are read and listed.
    const Note a = sampleNote(sampleId(1), 1000);
    const Note b = sampleNote(sampleId(2), 2000);
    const Note d = disconnectNote(sampleId(3), 3000);
    // An unfinished change is explained with the reason its receipt gives, so the expected texts
    // are taken from the sample receipts themselves.
    const QString reasonA = sampleReceipt(sampleId(1)).reason;
    const QString reasonB = sampleReceipt(sampleId(2)).reason;
    const QString reasonD = sampleReceipt(sampleId(3)).reason;
    const std::vector<Case> cases{
        {"no notes", {}, {}, {}, {}, {}, {}, 0},
        {"succeeded: the note goes without a trace", {{a, Back::succeeded}}, {}, {}, {}, {}, {}, 0},
        {"settled with an open part and nothing on screen", {{a, Back::unresolved}}, {}, {}, sampleId(1),
         std::nullopt, {sampleId(1)}, 0},
        {"under way and nothing on screen; a second one is listed", {{a, Back::underway}, {b, Back::underway}}, {},
         {{sampleId(2), reasonB}}, sampleId(1), sampleId(1), {sampleId(1), sampleId(2)}, 0},
        {"under way with an attempt on screen", {{a, Back::underway}}, sampleId(9), {{sampleId(1), reasonA}},
         sampleId(9), std::nullopt, {sampleId(1)}, 0},
        {"a disconnect under way is never put on screen", {{d, Back::underway}}, {}, {{sampleId(3), reasonD}},
         std::nullopt, std::nullopt, {sampleId(3)}, 0},
        {"a disconnect settled with an open part", {{d, Back::unresolved}}, {},
         {{sampleId(3), settledWith(sampleId(3), QStringLiteral("failed"), true).reason}}, std::nullopt,
         std::nullopt, {sampleId(3)}, 0},
        {"an answer about another computer", {{a, Back::foreignHost}}, {}, {{sampleId(1), Sentences::elsewhere()}},
         {}, {}, {sampleId(1)}, 0},
        {"an answer about another account", {{a, Back::foreignAccount}}, {},
         {{sampleId(1), Sentences::elsewhere()}}, {}, {}, {sampleId(1)}, 0},
        {"an answer with another method", {{a, Back::foreignMethod}}, {}, {{sampleId(1), Sentences::elsewhere()}},
         {}, {}, {sampleId(1)}, 0},
        {"a failed read, then the next note goes on", {{a, Back::unreachable}, {b, Back::succeeded}}, {},
         {{sampleId(1), Sentences::silent()}}, {}, {}, {sampleId(1)}, 0},
        {"no record, closed off", {{a, Back::noRecordFenced}}, {}, {{sampleId(1), Sentences::closedOff()}}, {}, {},
         {sampleId(1)}, 1},
        {"no record, not closed off", {{a, Back::noRecordNotFenced}}, {},
         {{sampleId(1), MacAccountSetupMessages::noRecord()}}, {}, {}, {sampleId(1)}, 1},
        {"no record, the fence fails", {{a, Back::noRecordFenceFails}}, {}, {{sampleId(1), Sentences::fenceFailed()}},
         {}, {}, {sampleId(1)}, 1},
        {"entries in the order of the notes",
         {{a, Back::noRecordFenced}, {b, Back::foreignHost}, {d, Back::unreachable}}, {},
         {{sampleId(1), Sentences::closedOff()}, {sampleId(2), Sentences::elsewhere()},
          {sampleId(3), Sentences::silent()}},
         {}, {}, {sampleId(1), sampleId(2), sampleId(3)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        const Admission admission = rig.bind();
        for (const auto& [note, back] : c.notes) {
            rig.note(note);
            answerBack(*rig.fake, note, back);
        }
        if (c.attemptBefore)
            rig.probe().attempt() = sampleReceipt(*c.attemptBefore);
        // An entry from an earlier recovery. It appears in no expected list, not even in the row
        // without notes, so a recovery must replace the list and not append to it.
        rig.probe().outstanding() = {MacAccountSetupOutstanding{sampleNote(sampleId(8)), QStringLiteral("former")}};
        // The overview lists no attempts, so it accounts for none of the notes and each has to be
        // read back by its receipt.
        rig.fake->overviews.answer(sampleOverview());
        rig.run(rig.store->load(admission));

        std::vector<Entry> entries;
        for (const MacAccountSetupOutstanding& entry : rig.store->outstanding())
            entries.push_back({entry.operation.operationId, entry.explanation});
        EXPECT_EQ(entries, c.outstanding);
        // Entry holds only the identifier, so the other fields of the note are compared here. The
        // note is looked up by identifier because the list may leave some out: when sampleId(1)
        // takes the screen, the first entry is sampleId(2).
        for (std::size_t i = 0; i < rig.store->outstanding().size() && i < c.notes.size(); ++i) {
            const auto noted = std::find_if(c.notes.begin(), c.notes.end(), [&](const auto& each) {
                return each.first.operationId == rig.store->outstanding()[i].operation.operationId;
            });
            ASSERT_NE(noted, c.notes.end());
            EXPECT_EQ(rig.store->outstanding()[i].operation, noted->first) << "the note itself, unchanged";
        }
        EXPECT_EQ(rig.store->attempt() ? std::optional(rig.store->attempt()->operationId) : std::nullopt, c.attempt);
        EXPECT_EQ(rig.store->recovering() ? std::optional(rig.store->recovering()->operationId) : std::nullopt,
                  c.recovering);
        // Following goes with recovering: it starts for the change under way that took the screen,
        // and not for one that is shown with an open part or merely listed.
        EXPECT_EQ(rig.probe().following(), c.recovering.has_value());
        std::vector<QString> left;
        for (const Note& note : rig.notes())
            left.push_back(note.operationId);
        EXPECT_EQ(left, c.notesLeft);
        // One read for each note, without a retry after a failure and without stopping at the
        // first note that could not be settled.
        EXPECT_EQ(rig.fake->receipts.calls(), static_cast<int>(c.notes.size()));
        EXPECT_EQ(rig.fake->fences.calls(), c.fences);
        EXPECT_EQ(rig.fake->begins.calls() + rig.fake->disconnects.calls() + rig.fake->cancels.calls() +
                      rig.fake->reconciles.calls(),
                  0)
            << "a noted change is never sent again";
        EXPECT_EQ(rig.store->pendingObstruction(), std::nullopt);
        EXPECT_FALSE(rig.store->loading());
    }
}

TEST(MacAccountSetupStoreRecovery, NotesTheOverviewListsAreNotReadAndTheStoresStateIsCopied)
{
    StoreRig rig;
    const Admission admission = rig.bind();
    rig.note(sampleNote(sampleId(1)));
    rig.note(sampleNote(sampleId(2)));
    // The computer still lists both (the first as another account's, so it is not taken over).
    AccountSetupReceipt first = sampleReceipt(sampleId(1), QStringLiteral("failed"));
    rig.probe().outstanding() = {MacAccountSetupOutstanding{sampleNote(sampleId(8)), QStringLiteral("former")}};
    rig.fake->overviews.answer(sampleOverview({}, {first, sampleReceipt(sampleId(2))}));
    rig.run(rig.store->load(admission));
    EXPECT_EQ(rig.fake->receipts.calls(), 0);
    EXPECT_TRUE(rig.store->outstanding().empty());

    // An older reading's attempts count when the new reading failed.
    rig.probe().attempt().reset();
    rig.probe().recovering().reset();
    rig.fake->overviews.fail(MacAccountSetupError::unavailable());
    rig.run(rig.store->load(rig.store->admission()));
    EXPECT_EQ(rig.fake->receipts.calls(), 0);

    // The pending store's obstruction reaches the screen.
    // Without an absolute home there is nowhere to note anything.
    StoreRig other;
    // The pending store is swapped before make, which hands it to the new store; the store built
    // by the rig's constructor still has the old one. The expected obstruction is asked of the
    // pending store itself, and the check after it makes sure that there is one, since two empty
    // values would be equal too.
    other.pending =
        MacAccountSetupPending::standard(other.defaults, QString(), QString(), other.clock.wall(), other.fs);
    other.make(300);
    const Admission unreachable = other.bind();
    other.fake->overviews.answer(sampleOverview());
    other.run(other.store->load(unreachable));
    EXPECT_EQ(other.store->pendingObstruction(), other.pending->obstruction());
    EXPECT_TRUE(other.store->pendingObstruction().has_value());
    EXPECT_EQ(other.store->pendingCanSetAside(), other.pending->canSetAside());
}

TEST(MacAccountSetupStoreRecovery, ARecoveryCutOffByInvalidationWritesNothingMore)
{
    // The recovery can be cut off at either of its two waits, the receipt read or the fence. After
    // each it has to ask whether its admission is still live before it writes or goes on.
    struct Case {
        const char* name;
        bool holdFence;  // the fence is out rather than the read
        std::function<void(StoreRig&)> meanwhile;
    };
    const std::vector<Case> cases{
        {"invalidated during a read", false, [](StoreRig& rig) { rig.store->invalidate(false); }},
        {"bound anew during a read", false, [](StoreRig& rig) { rig.bind(); }},
        {"the screen stepped away during a read", false, [](StoreRig& rig) { rig.current = false; }},
        {"invalidated during a fence", true, [](StoreRig& rig) { rig.store->invalidate(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreRig rig;
        const Admission admission = rig.bind();
        // Two notes are needed: the first is the one being waited for, the second shows whether
        // the loop carries on afterwards.
        const Note a = sampleNote(sampleId(1), 1000);
        const Note b = sampleNote(sampleId(2), 2000);
        rig.note(a);
        rig.note(b);
        std::shared_ptr<HeldSetupAnswer<AccountSetupReceiptResponse>> heldRead;
        std::shared_ptr<HeldSetupAnswer<MacAccountSetupFenceResult>> heldFence;
        if (c.holdFence) {
            // The missing record sends the recovery on to the fence, and it is the fence that is
            // held. The receipt read is over by then, so the expected count of 1 holds for this
            // row as well.
            rig.fake->receipts.fail(MacAccountSetupError::noRecord({}, {}));
            heldFence = rig.fake->fences.hold();
        } else {
            heldRead = rig.fake->receipts.hold();
        }
        // A good answer is ready for any further read. If the recovery went on to the second note,
        // it would be answered and leave traces on screen, and not just stop for want of a script.
        rig.fake->receipts.always(receiptAnswer(sampleReceipt(sampleId(2))));
        rig.fake->overviews.answer(sampleOverview());
        auto loading = test::started(rig.store->load(admission));
        rig.clock.settle();
        ASSERT_TRUE(rig.store->loading()) << "loading lasts through the recovery";
        c.meanwhile(rig);
        const std::vector<MacAccountSetupOutstanding> before{
            MacAccountSetupOutstanding{sampleNote(sampleId(8)), QStringLiteral("as the screen left it")}};
        // Written after the interruption, because an invalidation clears the list. It stands for
        // what the screen has shown since, and the woken recovery must not overwrite it with
        // entries of its own.
        rig.probe().outstanding() = before;
        if (heldFence)
            heldFence->release(MacAccountSetupFenceResult{sampleHost, sampleId(1), true, false});
        else
            heldRead->release(receiptAnswer(sampleReceipt(sampleId(1))));
        rig.clock.settle();
        EXPECT_TRUE(loading->done);
        EXPECT_EQ(rig.fake->receipts.calls(), 1) << "the next note is not read";
        EXPECT_EQ(rig.store->outstanding(), before);
        EXPECT_EQ(rig.store->attempt(), std::nullopt);
        EXPECT_FALSE(rig.probe().following());
        EXPECT_EQ(rig.notes().size(), 2u);
    }
}

} // namespace
} // namespace account_setup_test
} // namespace pelorin
