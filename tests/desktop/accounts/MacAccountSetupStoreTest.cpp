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

} // namespace
} // namespace account_setup_test
} // namespace pelorin
