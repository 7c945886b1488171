// Which launch generation the setup model works on: the scan over the saved retirements, its
// forward-only cursor, and the checks past the generation it settles on.

#include "tests/desktop/setup/SetupModelFixture.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::awaitTask;
using test::digestOf;
using test::FakeCompanionClient;
using test::ModelParts;
using test::sampleSelection;
namespace Bindings = DeskJournalBindings;

// Also expected when a sound record lies past the current generation, not just when a retirement
// is unreadable.
const QString retirementUnavailable = u"The retirement request could not be read or confirmed in secure storage. Check "
                                      u"this computer again before retiring the earlier start."_s;
const QString cursorAccount(Bindings::lifecycleCursorAccount);

// The records live in memory and count their reads and writes, so the tests can check which items
// the scan touched as well as where it ended.
class SetupGenerationTest : public test::SetupModelFixture {
public:
    // A launch the companion reports now.
    Uuid reported = newCompanionUuid();

    void reportLaunch() { held(reported); }
    void held(Uuid operationID)
    {
        companion->held = FakeCompanionClient::endedByRestart(operationID, sampleSelection());
    }
    // Generations from..to-1 hold retirements of launches the companion no longer reports.
    void retiredBefore(std::int64_t from, std::int64_t to)
    {
        // Each retirement names a fresh launch, so none matches the reported one. For example,
        // bounds 0 and 3 fill generations 0, 1 and 2 and leave 3 as the first without a
        // retirement.
        for (std::int64_t generation = from; generation < to; ++generation)
            saveRetirement(generation, newCompanionUuid());
    }
    int retirementReads(std::int64_t generation) const { return records.reads(Bindings::retirementAccount, generation); }
};

TEST_F(SetupGenerationTest, AModelWithoutGenerationsStaysAtTheFirst)
{
    // Three retirements that would move the model to generation 3 if it scanned them.
    retiredBefore(0, 3);
    build(ModelParts{.lifecycle = false});
    awaitTask(model->refresh());
    EXPECT_EQ(model->generation(), 0);
    EXPECT_FALSE(model->hasSavedRetirement());
    EXPECT_TRUE(model->generationResolved());
    EXPECT_EQ(retirementReads(0), 0) << "nothing is read";
}

// A generation is passed over when its retirement names a launch other than the reported one. The
// scan stops where there is no retirement, or where the retirement names the reported launch,
// because that retirement is still under way.
TEST_F(SetupGenerationTest, TheScanStopsAtTheFirstGenerationNotRetiredOrRetiringTheReportedLaunch)
{
    struct Case {
        const char* name;
        std::function<void(SetupGenerationTest&)> prepare;
        std::int64_t generation;
        bool hasSavedRetirement;
    };
    const std::vector<Case> cases{
        {"nothing saved", [](auto& t) { t.reportLaunch(); }, 0, false},
        {"the reported launch is being retired",
         [](auto& t) {
             t.reportLaunch();
             t.saveRetirement(0, t.reported);
         },
         0, true},
        {"another launch was retired",
         [](auto& t) {
             t.reportLaunch();
             t.retiredBefore(0, 1);
         },
         1, false},
        {"a status without a launch passes over every retirement", [](auto& t) { t.retiredBefore(0, 3); }, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh records also clear the read counts. The companion is replaced before build(),
        // since a model built earlier would keep the old one.
        records = {};
        companion = std::make_shared<FakeCompanionClient>();
        c.prepare(*this);
        build();
        awaitTask(model->refresh());
        EXPECT_EQ(model->generation(), c.generation);
        EXPECT_EQ(model->hasSavedRetirement(), c.hasSavedRetirement);
        EXPECT_TRUE(model->generationResolved());
        EXPECT_EQ(model->message(), std::nullopt);
    }
}

TEST_F(SetupGenerationTest, ALongScanPausesAndMovesTheCursorOnceAWindowIsFull)
{
    reportLaunch();
    // Generations 0 to 69 are retired, so the scan settles on 70. That fills one window of 64 and
    // leaves the second incomplete, which is why the cursor is written once and stays at 64.
    retiredBefore(0, 70);
    build();
    awaitTask(model->refresh());
    EXPECT_EQ(model->generation(), 70);
    EXPECT_EQ(clock.sleeps, 8) << "after the reads 8, 16, ... 64";
    const auto cursor = records.record(cursorAccount);
    EXPECT_EQ(cursor->writes, 1);
    // The exact bytes matter: schema comes first and there are no spaces.
    EXPECT_EQ(cursor->bytes, QByteArray(R"({"schema":1,"generation":64})"));
    EXPECT_EQ(retirementReads(71), 1) << "the generation after the one settled on is checked";
}

// With 66 retirements the scan fills one window and offers 64 as the new cursor. A saved 100
// stays, a saved 3 and an unreadable record are replaced by 64, and a refused write leaves nothing
// saved. The cursor is an aid, so generation 66 is reached in each case.
TEST_F(SetupGenerationTest, TheCursorNeverMovesBackAndItsFaultsDoNotStopTheScan)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> saved;
        bool refusesWrites;
        std::optional<QByteArray> after;
    };
    const std::vector<Case> cases{
        {"a cursor beyond the window", QByteArray(R"({"schema":1,"generation":100})"), false,
         QByteArray(R"({"schema":1,"generation":100})")},
        {"a cursor before it", QByteArray(R"({"generation":3,"schema":1})"), false,
         QByteArray(R"({"schema":1,"generation":64})")},
        {"an unreadable cursor", QByteArray("not a cursor"), false, QByteArray(R"({"schema":1,"generation":64})")},
        {"a store that refuses the write", std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records = {};
        companion = std::make_shared<FakeCompanionClient>();
        // A status that names a launch makes the scan begin at generation 0, so the planted cursor
        // cannot shorten it.
        reportLaunch();
        retiredBefore(0, 66);
        records.record(cursorAccount)->bytes = c.saved;
        // The refusal is set on the cursor's record alone; the retirements are unaffected.
        records.record(cursorAccount)->refusesWrites = c.refusesWrites;
        build();
        awaitTask(model->refresh());
        EXPECT_EQ(model->generation(), 66);
        EXPECT_TRUE(model->generationResolved());
        EXPECT_EQ(records.record(cursorAccount)->bytes, c.after);
    }
}

// A record the scan cannot account for stops it, and nothing is published for that generation.
TEST_F(SetupGenerationTest, AFaultyRecordFailsTheResolution)
{
    const QString startUnavailable = u"The saved start request could not be read or confirmed in secure storage. Check "
                                     u"again before starting the service."_s;
    struct Case {
        const char* name;
        std::function<void(SetupGenerationTest&)> prepare;
        QString message;
    };
    // The returned lambda runs later, from the case loop, so it keeps its own copy of the bytes.
    const auto retirementBytes = [](QByteArray bytes) {
        return [bytes](SetupGenerationTest& t) {
            t.records.record(Bindings::retirementAccount, 0)->bytes = bytes;
        };
    };
    const CompanionRetirementRequest valid{2, newCompanionUuid(), newCompanionUuid(), digestOf('e')};
    QByteArray spaced = test::SetupModelFixture::canonical(valid);
    // The space goes right after the opening brace. The JSON still means the same, but its bytes
    // no longer match the canonical form.
    spaced.insert(1, ' ');
    // An empty retirement is still a saved record, unlike an item with no bytes at all. In the
    // last three cases generation 0 has no retirement, so the scan settles there and then finds a
    // record at generation 1, where nothing should be saved yet.
    const std::vector<Case> cases{
        {"an empty retirement", retirementBytes(QByteArray("")), retirementUnavailable},
        {"a retirement of 8,193 bytes", retirementBytes(QByteArray(8193, ' ')), retirementUnavailable},
        {"a retirement not in canonical form", retirementBytes(spaced), retirementUnavailable},
        {"a retirement saved past the current generation",
         [](auto& t) { t.saveRetirement(1, newCompanionUuid()); }, retirementUnavailable},
        {"a start saved past the current generation", [](auto& t) { t.saveStart(1); }, retirementUnavailable},
        {"an unreadable start past the current generation",
         [](auto& t) { t.records.record(Bindings::startAccount, 1)->bytes = "{}"; }, startUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records = {};
        companion = std::make_shared<FakeCompanionClient>();
        reportLaunch();
        c.prepare(*this);
        build();
        awaitTask(model->refresh());
        EXPECT_EQ(model->message(), c.message);
        EXPECT_FALSE(model->generationResolved());
        EXPECT_EQ(model->generation(), 0);
        // The companion did report a launch, but its status is held back as long as the generation
        // it belongs to is unknown.
        EXPECT_EQ(model->status(), std::nullopt);
    }
}

TEST_F(SetupGenerationTest, EachFlowUsesTheJournalsOfTheCurrentGeneration)
{
    retiredBefore(0, 2);
    const CompanionLaunchRequest second = saveStart(2);
    // The reported launch is the one saved at generation 2, so the model can match the two and
    // shows no message.
    held(second.operationID);
    build();
    awaitTask(model->refresh());
    EXPECT_EQ(model->generation(), 2);
    EXPECT_TRUE(model->hasSavedRequest()) << "the request of \"desktop.gateway-start.v1.2\"";
    EXPECT_EQ(model->status()->operationID, second.operationID);
    EXPECT_EQ(model->message(), std::nullopt);
}

TEST_F(SetupGenerationTest, GenerationZeroStartsFromTheModelsOwnJournal)
{
    // This record stands apart from the shared ones, so the read count at the end can tell which
    // journal supplied the request.
    auto fixed = std::make_shared<test::MemoryRecord>();
    const CompanionLaunchRequest saved{2, newCompanionUuid(), sampleSelection()};
    fixed->bytes = canonical(saved);
    build();
    // The same model over a generation-0 journal of its own, apart from the lifecycle's item.
    auto transport = LocalGatewaySetupModel::Transport::over(companion);
    // These values are matched to the fields by position, so a change to the order of Parts must
    // be repeated here. The first is the generation 0 start journal under test.
    model = std::make_unique<LocalGatewaySetupModel>(LocalGatewaySetupModel::Parts{
        LocalGatewayStartJournal(test::memoryStorage(fixed)), std::nullopt, records.lifecycle(), transport,
        std::nullopt, {}, &clock, cancel.token()});
    awaitTask(model->refresh());
    EXPECT_EQ(model->generation(), 0);
    EXPECT_TRUE(model->hasSavedRequest());
    EXPECT_EQ(records.reads(Bindings::startAccount, 0), 0);
}

// The scan pauses after every eighth read, so cancelling at the third pause stops it after 24
// reads, well short of the 70 saved.
TEST_F(SetupGenerationTest, ACancelledScanEndsAtItsNextPause)
{
    reportLaunch();
    retiredBefore(0, 70);
    clock.cancelSource = &cancel;
    clock.cancelAtSleep = 3;
    build();
    awaitTask(model->refresh());
    EXPECT_EQ(clock.sleeps, 3);
    // An interrupted scan does not publish how far it got: the generation stays at 0 and
    // unresolved.
    EXPECT_EQ(model->generation(), 0);
    EXPECT_FALSE(model->generationResolved());
    EXPECT_EQ(model->message(), u"The check was interrupted. Any saved start request is kept so you can continue it."_s);
    EXPECT_EQ(retirementReads(25), 0) << "nothing is read after the pause";
}

// The cursor counts when the retirements before it are all present and the start just before it is
// saved too. A gap among the retirements gives the gap itself, and a missing start or unusable
// cursor gives 0.
TEST_F(SetupGenerationTest, TheResumePointTrustsTheCursorOnlyWhenEverythingBeforeItIsRetired)
{
    struct Case {
        const char* name;
        std::function<void(SetupGenerationTest&)> prepare;
        std::int64_t point;
    };
    // The complete state: generations 0 to 4 retired, the start of generation 4 saved and the
    // cursor at 5. The cases then remove or alter one item of it.
    const auto recorded = [](SetupGenerationTest& t) {
        t.retiredBefore(0, 5);
        t.saveStart(4);
        t.records.record(cursorAccount)->bytes = R"({"schema":1,"generation":5})";
    };
    const std::vector<Case> cases{
        {"all recorded", recorded, 5},
        {"a retirement missing on the way",
         [&](auto& t) {
             recorded(t);
             t.records.record(Bindings::retirementAccount, 2)->bytes.reset();
         },
         2},
        {"the start before the cursor missing",
         [&](auto& t) {
             recorded(t);
             t.records.record(Bindings::startAccount, 4)->bytes.reset();
         },
         0},
        {"no cursor", [](auto& t) { t.retiredBefore(0, 5); }, 0},
        {"a cursor of another schema",
         [&](auto& t) {
             recorded(t);
             t.records.record(cursorAccount)->bytes = R"({"schema":2,"generation":5})";
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records = {};
        c.prepare(*this);
        build();
        // The companion is untouched until the loop is over, so this status names no launch and
        // the cursor may be considered.
        const CompanionLaunchStatus available = companion->held;
        const auto point = awaitTask(model->resumePoint(available));
        ASSERT_TRUE(point);
        EXPECT_EQ(*point, c.point);
    }

    records = {};
    recorded(*this);
    build();
    // The reported launch could belong to a retirement still under way in an early generation.
    // Jumping ahead to the cursor would miss it, so the cursor is not even read.
    reportLaunch();
    const auto point = awaitTask(model->resumePoint(companion->held));
    ASSERT_TRUE(point);
    EXPECT_EQ(*point, 0) << "a status that names a launch starts from the beginning";
    EXPECT_EQ(records.reads(cursorAccount), 0);
    EXPECT_EQ(retirementReads(4), 0);
}

} // namespace
} // namespace pelorin
