// The running main's controls alone, behind a fake of their site, over a real runtime store and a
// recording runtime service for the computer.

#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "desktop/conversation/LeadConversationMainControls.h"
#include "tests/client/store/RecordingRuntime.h"

namespace pelorin::test {

// Named, so that no helper meets another test file's in a unity batch.
namespace controlsalone {

// The actions list carries "stop" beside "turn.send". The offer test below swaps in a session
// whose list lacks it and expects no stop to be offered.
const char* ondrelRunning = R"({"state":"running","account":"oa","conversationId":"oc","actions":["turn.send","stop"]})";

// The conversation the controls act on, as a test plays it: a resolution it sets, an epoch it can
// move, and what the controls said.
class FakeControlSite final : public LeadConversationMainControlSite {
public:
    LeadTargetResolution controlResolution() const override { return resolution; }
    const QUuid& controlEpoch() const override { return epoch; }
    void announceControl(const QString& text) override { spoken.push_back(text); }
    void controlsChanged() override { ++changes; }

    LeadTargetResolution resolution;
    // A test plays a rebind by assigning a new UUID here; the resolution can stay as it was, so
    // the epoch alone tells the two bindings apart.
    QUuid epoch = QUuid::createUuid();
    std::vector<QString> spoken;
    int changes = 0;
};

// Each test starts with a running main that offers stop, already shown on the site, so a test only
// changes what it is about.
class MainControlsAloneTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        session = runtimeSession("ondrel-lead", "s1", ondrelRunning);
        // A fatal assertion inside a helper returns from that helper only; this wrapper makes
        // SetUp stop there too.
        ASSERT_NO_FATAL_FAILURE(readStudioReporting(computerRuntime, session));
        show(LeadTarget{studio, session, false, {}});
        // The clock callback captures the fixture, so the controls must not be used once it is
        // gone.
        controls = std::make_unique<LeadConversationMainControls>(site, *runtime, [this] { return wallNow(); });
    }
    void TearDown() override
    {
        // The controls were built over the base fixture's runtime, so they go before the base
        // tears down. Left to member destruction, they would outlive that TearDown.
        controls.reset();
        LeadConversationFixture::TearDown();
    }

    void show(LeadTarget target) { site.resolution = LeadTargetResolution{LeadTargetResolution::Resolved{target}}; }
    // Runs one stop to its end: the task starts, the clock settles, and a task still waiting then
    // fails the test.
    void stop(LeadConversationMainControls::StopConfirmationTarget confirmed)
    {
        const auto done = started(controls->stopSelectedMain(std::move(confirmed)));
        clock.settle();
        ASSERT_TRUE(done->done);
    }

    std::shared_ptr<RecordingRuntime> computerRuntime = std::make_shared<RecordingRuntime>();
    RuntimeSession session;
    FakeControlSite site;
    std::unique_ptr<LeadConversationMainControls> controls;
};

TEST_F(MainControlsAloneTest, OnlyARunningMainSessionThatOffersStopIsOfferedOne)
{
    RuntimeSession lead = runtimeSession("ravlin-lead", "lead", leadMetadata);
    RuntimeSession noStop = runtimeSession("ondrel-lead", "s1", R"({"state":"running","actions":["turn.send"]})");
    struct Case {
        const char* name;
        LeadTargetResolution resolution;
        bool offered;
    } cases[] = {
        {"nothing resolved", LeadTargetResolution{}, false},
        {"the lead", LeadTargetResolution{LeadTargetResolution::Resolved{LeadTarget{studio, lead, false, {}}}}, false},
        {"a main without stop", LeadTargetResolution{LeadTargetResolution::Resolved{LeadTarget{studio, noStop, false, {}}}},
         false},
        {"a stale report", LeadTargetResolution{LeadTargetResolution::Resolved{LeadTarget{studio, session, true, {}}}},
         false},
        {"a running main that offers stop",
         LeadTargetResolution{LeadTargetResolution::Resolved{LeadTarget{studio, session, false, {}}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The controls from SetUp serve every case, because they ask the site for its resolution
        // on each call.
        site.resolution = c.resolution;
        const auto target = controls->stopConfirmationTarget();
        EXPECT_EQ(target.has_value(), c.offered);
        // EXPECT_EQ does not end the test, so an offer wrongly missing must not be dereferenced
        // here.
        if (target) {
            EXPECT_EQ(target->identity, session.identity);
            EXPECT_EQ(target->epoch, site.epoch);
        }
    }
}

TEST_F(MainControlsAloneTest, AConfirmationOfAnotherConversationSendsNothing)
{
    // One valid confirmation is copied three times and each copy differs in one field: session id,
    // computer or epoch. A refusal can then only come from that field.
    const auto confirmed = controls->stopConfirmationTarget();
    ASSERT_TRUE(confirmed);
    auto otherSession = *confirmed;
    otherSession.identity.nativeId = QStringLiteral("s2");
    auto otherComputer = *confirmed;
    otherComputer.hostScope = QStringLiteral("elsewhere");
    auto otherBinding = *confirmed;
    otherBinding.epoch = QUuid::createUuid();
    for (const auto& stale : {otherSession, otherComputer, otherBinding})
        stop(stale);
    EXPECT_EQ(computerRuntime->state->totalPosts(), 0);
    // The parentheses pick the count constructor: three stale confirmations, so the same sentence
    // three times.
    EXPECT_EQ(site.spoken, std::vector<QString>(3, "The selected conversation changed. Stop was not sent."));
}

TEST_F(MainControlsAloneTest, AStopTheComputerTakesIsSaid)
{
    computerRuntime->state->postState = RuntimeOperationState::completed;
    // Dereferenced unchecked, which relies on SetUp's session being offered a stop.
    stop(*controls->stopConfirmationTarget());
    EXPECT_EQ(computerRuntime->state->totalPosts(), 1);
    EXPECT_EQ(site.spoken, std::vector<QString>{"Stop requested."});
}

TEST_F(MainControlsAloneTest, AStopThatReturnsAfterARebindSaysNothing)
{
    computerRuntime->state->postState = RuntimeOperationState::completed;
    // The epoch moves during the post, after the confirmation was matched. That is why one post is
    // still counted below while its outcome goes unannounced.
    computerRuntime->state->onPost = [this](const RuntimeOperation&) { site.epoch = QUuid::createUuid(); };
    stop(*controls->stopConfirmationTarget());
    EXPECT_EQ(computerRuntime->state->totalPosts(), 1);
    EXPECT_TRUE(site.spoken.empty());
}

} // namespace controlsalone

} // namespace pelorin::test
