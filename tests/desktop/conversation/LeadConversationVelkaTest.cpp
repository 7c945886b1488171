/*
 * Drives the Velka history through a recording runtime and checks when a read is posted, what it
 * asks for and what its result does to the transcript. The session is reported first, then chosen
 * as the main conversation, and the controls are marked as shown so that unforced refreshes read.
 * Tests then set the service's next answer, refresh, and compare the post count, the messages and
 * the notice. Because the count is cumulative over a test, the order of the refreshes matters.
 */
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "tests/client/store/RecordingRuntime.h"

namespace pelorin::test {

namespace {

// The text lives in a static string, so the returned pointer stays valid after the call but is
// overwritten by the next one. Use it before calling again.
const char* velkaSession(const char* generation)
{
    static std::string text;
    text = std::string(R"({"state":"running","threadId":"vt","account":"va","providerGeneration":")") + generation +
           R"(","actions":["turn.send","history.read"]})";
    return text.c_str();
}

// Makes the given number of completed turns with a user and an assistant message in each, so 2
// turns become 4 transcript messages. With 0 turns the list is empty.
JSONValue velkaPage(const char* generation, int turns)
{
    QString list;
    // The first arg() fills the separating comma, empty for turn 1. The second then fills all
    // three places marked %2 with the turn number.
    for (int i = 1; i <= turns; ++i)
        list += QStringLiteral(R"(%1{"id":"turn-%2","status":"completed","messages":[{"role":"user","text":"ask %2",
            "truncated":false},{"role":"assistant","text":"answer %2","truncated":false}]})")
                    .arg(i > 1 ? "," : "")
                    .arg(i);
    return jsonOf(QStringLiteral(R"({"threadId":"vt","providerGeneration":"%1","turns":[%2],"truncated":false,
                                     "pendingApprovals":[]})")
                      .arg(QString::fromUtf8(generation), list)
                      .toUtf8()
                      .constData());
}

// The Velka main session's history comes through the runtime as "history.read" operations, which a
// recording runtime service answers.
class VelkaHistoryTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        bind("p1");
        store->setMainChoice(MainChoice{"velka-main", {}, {}, {}, {}, {}});
        store->noteMainControlsShown();
    }

    // The computer reports the session through a runtime refresh, as the desk reads it.
    void bind(const char* generation, const char* turn = "turn-9")
    {
        // The turn id is set apart from the metadata, so a test can report a new turn in the same
        // generation.
        auto session = runtimeSession("velka-main", "main", velkaSession(generation));
        session.turnId = QString::fromUtf8(turn);
        ASSERT_NO_FATAL_FAILURE(readStudioReporting(service, session));
    }

    // Counts posts of whatever action. In these tests the history reads are what gets posted.
    int historyReads() const { return service->state->totalPosts(); }

    std::shared_ptr<RecordingRuntime> service = std::make_shared<RecordingRuntime>();
};

// The read names the turn the session reported, turn-9, and starts without a cursor at a limit of
// 10.
TEST_F(VelkaHistoryTest, APageIsReadThroughTheRuntimeAndMerged)
{
    service->state->postState = RuntimeOperationState::completed;
    service->state->postResult = velkaPage("p1", 2);
    refresh();
    ASSERT_EQ(historyReads(), 1) << store->historyMessage().value_or("-").toStdString();
    const RuntimeOperation read = runtime->saved().operations.back().request;
    EXPECT_EQ(read.action, "history.read");
    EXPECT_EQ(read.expectedTurnId, "turn-9");
    EXPECT_EQ(read.payload, jsonOf(R"({"threadId":"vt","cursor":null,"limit":10})"));
    EXPECT_EQ(store->transcript().messages.size(), 4u);
    EXPECT_FALSE(store->historyMessage());
}

// The read count goes 0, 1, 1, 2, 3, 4: hidden controls, a forced read, no change, a new turn, a
// forced read that fails, and the retry after it.
TEST_F(VelkaHistoryTest, TheReadMarkerSkipsUnchangedRefreshes)
{
    service->state->postState = RuntimeOperationState::completed;
    service->state->postResult = velkaPage("p1", 1);
    store->noteMainControlsHidden();
    refresh();
    EXPECT_EQ(historyReads(), 0);  // hidden controls: only a forced refresh reads
    refresh(true);
    EXPECT_EQ(historyReads(), 1);
    store->noteMainControlsShown();
    refresh();
    EXPECT_EQ(historyReads(), 1);  // nothing changed since
    bind("p1", "turn-10");
    refresh();
    EXPECT_EQ(historyReads(), 2);  // a new turn

    // A failure clears the marker, so the next refresh reads again.
    service->state->postState = RuntimeOperationState::accepted;
    // The operation stays accepted, so no page arrives. The two messages from the earlier page
    // remain, and the notice says they may be out of date.
    refresh(true);
    EXPECT_EQ(store->historyMessage(), "Conversation history could not be refreshed: Conversation history is "
                                       "unavailable on this connection. Cached messages may be stale.. Retry is "
                                       "available.");
    EXPECT_EQ(store->transcript().messages.size(), 2u);
    EXPECT_FALSE(store->velkaReadMarker());
    // The turn and generation are the same as before and the refresh is not forced. It reads
    // because the marker is gone.
    refresh();
    EXPECT_EQ(historyReads(), 4);
}

// Both reasons give the same notice and stale flag. They differ in the runtime status read, which
// "stale_turn" causes once and "other" does not.
TEST_F(VelkaHistoryTest, AStaleTurnRefusalRefreshesTheRuntimeOnce)
{
    struct Case {
        std::optional<QString> reason;
        qint64 statusReads;
    };
    for (const Case& c : {Case{"stale_turn", 1}, Case{"other", 0}}) {
        service->state->postState = RuntimeOperationState::rejected;
        service->state->postReason = c.reason;
        // Taken again in each round, because the counter keeps running across the cases.
        const qint64 before = runtime->statusReadCount();
        refresh(true);
        EXPECT_EQ(runtime->statusReadCount() - before, c.statusReads) << c.reason->toStdString();
        EXPECT_EQ(store->historyMessage(), "Conversation history could not be refreshed: Conversation history was "
                                           "refused. Refresh to retry.. Retry is available.");
        EXPECT_TRUE(store->historyStale());
    }
}

TEST_F(VelkaHistoryTest, ANewProviderGenerationEmptiesTheTranscript)
{
    service->state->postState = RuntimeOperationState::completed;
    service->state->postResult = velkaPage("p1", 2);
    refresh();
    ASSERT_EQ(store->transcript().messages.size(), 4u);
    // A copy of the old epoch, compared after synchronize() has seen the new generation.
    const QUuid epoch = store->epoch();
    bind("p2");
    store->synchronize();
    EXPECT_NE(store->epoch(), epoch);
    EXPECT_TRUE(store->transcript().messages.empty());
    // The conversation is still bound, so the transcript keeps a key although its messages and the
    // window's turns are gone.
    EXPECT_TRUE(store->transcript().key);
    EXPECT_TRUE(store->velkaWindow().turns.empty());
}

// The session reports p1 while the page says p0. Its two turns must not be merged, and the history
// is marked stale instead.
TEST_F(VelkaHistoryTest, APageOfAnotherGenerationIsRefused)
{
    service->state->postState = RuntimeOperationState::completed;
    service->state->postResult = velkaPage("p0", 2);
    refresh();
    EXPECT_TRUE(store->transcript().messages.empty());
    EXPECT_TRUE(store->historyStale());
    ASSERT_TRUE(store->historyMessage());
    EXPECT_TRUE(store->historyMessage()->startsWith("Conversation history could not be refreshed: "));
}

} // namespace

} // namespace pelorin::test
