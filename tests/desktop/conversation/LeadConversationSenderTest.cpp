// The sender alone, behind a fake of its site, over a real runtime store and a recording runtime
// service for the computer.

#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "desktop/conversation/LeadConversationDraft.h"
#include "desktop/conversation/LeadConversationSender.h"
#include "tests/client/store/RecordingRuntime.h"

namespace pelorin::test {

// Named, so that no helper meets another test file's in a unity batch.
namespace senderalone {

using namespace std::chrono_literals;

// The conversation the sender sends in, as a test plays it: a resolution the test sets, an epoch
// it can move, and a record of what the sender told it.
class FakeSendSite final : public LeadConversationSendSite {
public:
    // Hands back the prepared resolution and counts the call, so a test can tell how many presses
    // got as far as asking for a target.
    LeadTargetResolution bindForSend() override
    {
        ++binds;
        return resolution;
    }
    LeadTargetResolution sendResolution() const override { return resolution; }
    // Returned by reference to the member, so a test that assigns a new epoch in the middle of a
    // send changes what the sender sees on its next look.
    const QUuid& sendEpoch() const override { return epoch; }
    bool mainChosen() const override { return main; }
    bool computerChosen() const override { return computer; }
    bool assistantCanRun() const override { return canRun; }
    // The co_return makes this a coroutine that finishes without reading anything; only the count
    // shows that the sender asked for a read.
    QCoro::Task<> readAfterSend() override
    {
        ++readsAfterSend;
        co_return;
    }
    void sendChanged() override { ++changes; }

    // Left as it is, this stands for no session found; SetUp replaces it with a resolved target.
    LeadTargetResolution resolution;
    QUuid epoch = QUuid::createUuid();
    bool main = false;
    bool computer = false;
    bool canRun = false;
    int binds = 0;
    int readsAfterSend = 0;
    int changes = 0;
};

// The draft keeper, the runtime store and the sender are real here; only the site and the
// computer's service are played.
class SenderAloneTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        session = runtimeSession("ravlin-lead", "lead", leadMetadata);
        // A fatal failure inside a helper returns only from the helper, so without this wrapper
        // SetUp would carry on with a session that was never reported.
        ASSERT_NO_FATAL_FAILURE(readStudioReporting(computerRuntime, session));
        // The false says that the report is fresh; the gate test below passes true here to get a
        // stale one.
        target = LeadTarget{studio, session, false, {}};
        site.resolution = LeadTargetResolution{LeadTargetResolution::Resolved{target}};
        drafts = std::make_unique<LeadConversationDraft>(*runtime);
        sender = std::make_unique<LeadConversationSender>(site, *runtime, *drafts, nullptr,
                                                          LeadConversationSender::MakeOwnerRequestAPI{},
                                                          [this] { return wallNow(); });
    }
    void TearDown() override
    {
        // The sender was built on the runtime store, so it goes before the base fixture is torn
        // down. Member destructors run only after TearDown, which would leave it alive during that
        // step.
        sender.reset();
        LeadConversationFixture::TearDown();
    }

    QString scope() const { return LeadConversationDraft::scopeOf(target); }

    std::shared_ptr<RecordingRuntime> computerRuntime = std::make_shared<RecordingRuntime>();
    RuntimeSession session;
    LeadTarget target;
    FakeSendSite site;
    std::unique_ptr<LeadConversationDraft> drafts;
    std::unique_ptr<LeadConversationSender> sender;
};

// Two presses overlap and one message results: the second finds the first under way, finishes
// without posting, and leaves the draft and the status to the first.
TEST_F(SenderAloneTest, TheDraftGoesOnceAndTheConversationIsReadAgain)
{
    drafts->set("Check the nightly build.", scope());
    ASSERT_TRUE(sender->canSend()) << sender->sendUnavailableReason().value_or("").toStdString();
    const auto first = started(sender->send());
    EXPECT_TRUE(sender->sending());
    // The ticket of a send under way is the epoch it began in, which lets the sender notice later
    // that the conversation has changed.
    EXPECT_EQ(sender->ticket(), site.epoch);
    EXPECT_FALSE(sender->canSend());
    const auto second = started(sender->send());  // a second press while the first is under way
    clock.settle();
    ASSERT_TRUE(first->done);
    ASSERT_TRUE(second->done);

    EXPECT_EQ(computerRuntime->state->totalPosts(), 1);
    const auto deliveries = sender->deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].text, "Check the nightly build.");
    EXPECT_EQ(sender->status(), "Accepted. " + deliveries[0].state.detail());
    EXPECT_EQ(drafts->in(scope()), "");
    EXPECT_EQ(site.readsAfterSend, 1);
    EXPECT_FALSE(sender->sending());
    // Each press asks the site to bind, the second one too, although only one post and one read
    // follow.
    EXPECT_EQ(site.binds, 2);
}

TEST_F(SenderAloneTest, ARefusedMessageKeepsTheDraftAndSaysWhy)
{
    // The service takes the post and answers it with a rejection, so this is a refusal by the
    // computer and not one by the gate.
    computerRuntime->state->postState = RuntimeOperationState::rejected;
    drafts->set("hello", scope());
    const auto send = started(sender->send());
    clock.settle();
    ASSERT_TRUE(send->done);
    ASSERT_TRUE(sender->status());
    EXPECT_TRUE(sender->status()->startsWith("Not sent. ")) << sender->status()->toStdString();
    // Only an accepted message clears the draft; after a refusal the owner can correct the words
    // or try again.
    EXPECT_EQ(drafts->in(scope()), "hello");
    EXPECT_FALSE(sender->sending());
}

TEST_F(SenderAloneTest, ARebindDuringTheSendLeavesTheNewConversationAlone)
{
    drafts->set("to this conversation", scope());
    // Rebound while the post is under way, as the conversation does it: another epoch, no line.
    computerRuntime->state->onPost = [this](const RuntimeOperation&) {
        // Runs while the post is being handled, so the epoch has already moved when the sender
        // gets its answer.
        site.epoch = QUuid::createUuid();
        sender->setStatus(std::nullopt);
    };
    const auto send = started(sender->send());
    clock.settle();
    ASSERT_TRUE(send->done);
    EXPECT_EQ(computerRuntime->state->totalPosts(), 1);
    EXPECT_FALSE(sender->status());
    // The answer belongs to the former epoch, so the sender neither sets a status nor asks for a
    // read in the conversation shown now. The ticket is still given up, or the sender would stay
    // busy.
    EXPECT_EQ(site.readsAfterSend, 0);
    EXPECT_FALSE(sender->sending());
    EXPECT_FALSE(sender->ticket());
    EXPECT_EQ(drafts->in(scope()), "");  // the computer has the words wherever the owner is now
}

TEST_F(SenderAloneTest, WithoutOneSessionToSendToTheGateSaysWhatToDo)
{
    // A default resolution means no session was found; the three flags decide which sentence
    // explains it.
    const LeadTargetResolution missing{};
    const LeadTargetResolution ambiguous{LeadTargetResolution::Ambiguous{{studio, tower}}};
    const LeadTarget stale{studio, session, true, {}};
    struct Case {
        const char* name;
        LeadTargetResolution resolution;
        bool main, computer, canRun;
        QString reason;
    } cases[] = {
        {"no assistant anywhere", missing, false, false, false,
         "No computer is set up to run the assistant yet. See the checklist to get started."},
        {"one can run", missing, false, false, true,
         "Your assistant isn't running yet. Start it, then send your message."},
        {"the chosen computer reports none", missing, false, true, true,
         "That computer is not reporting an assistant right now."},
        {"two computers report one", ambiguous, false, false, true,
         "2 computers report an assistant. Choose one before sending; this app will not guess which "
         "conversation you mean."},
        {"a chosen main agent not running", missing, true, true, true,
         "That conversation is not running. Start it, or attach one this computer is already reporting."},
        {"its computer's report is stale", LeadTargetResolution{LeadTargetResolution::Resolved{stale}}, false, true,
         true,
         "Waiting for this computer's next report before sending. If it stays stale, choose Verify this "
         "connection in Settings."},
    };
    // A draft with words in it, so that the refusals below cannot be put down to a blank message.
    drafts->set("hello", scope());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        site.resolution = c.resolution;
        site.main = c.main;
        site.computer = c.computer;
        site.canRun = c.canRun;
        EXPECT_EQ(sender->sendUnavailableReason(), c.reason);
        EXPECT_FALSE(sender->canSend());
        // Pressed despite the closed gate: the send must come to an end by itself, without hanging
        // and without posting.
        const auto send = started(sender->send());
        clock.settle();
        EXPECT_TRUE(send->done);
    }
    // Checked once after the loop, so the zeros cover all six rows together: no post, and no
    // change announced to the site.
    EXPECT_EQ(computerRuntime->state->totalPosts(), 0);
    EXPECT_EQ(site.changes, 0);
}

} // namespace senderalone

} // namespace pelorin::test
