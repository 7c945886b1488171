// The Velka main session's approval prompts as the store offers and answers them: the history read
// through the runtime and the session's runtime record must both report a prompt.

#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "tests/client/store/RecordingRuntime.h"

namespace pelorin::test {

namespace velka_approvals_test {

// Binds the Velka main session to a recording runtime that answers with a page of two prompts. The
// page and the session's record are built from separate JSON, so a test can change the reported
// generation or staleness while the page already read stays as it was.
class VelkaApprovalsTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        // Ten minutes past the wall clock, in milliseconds. It is set before report() and page(),
        // because both format it into their JSON.
        expiry = qint64(wallNow().toMSecsSinceEpoch()) + 600'000;
        report();
        store->setMainChoice(MainChoice{"velka-main", {}, {}, {}, {}, {}});
        // With the controls hidden an unforced refresh reads no history, and the tests here call
        // refresh() unforced.
        store->noteMainControlsShown();
        service->state->postState = RuntimeOperationState::completed;
        service->state->postResult = page();
    }

    // "plain" runs ls and offers every decision; "tabbed" runs a command with a tab.
    QString prompts() const
    {
        // One arg() call fills both places marked %1. The "\t" stays a backslash and a letter in
        // the raw string and becomes a real tab when the JSON is parsed.
        return QStringLiteral(R"([
            {"promptId":"plain","threadId":"vt","turnId":"turn-9","generation":"p1","method":"command",
             "expiresAt":%1,"availableDecisions":["accept","acceptForSession","decline","cancel"],
             "command":"ls","truncated":false},
            {"promptId":"tabbed","threadId":"vt","turnId":"turn-9","generation":"p1","method":"command",
             "expiresAt":%1,"availableDecisions":["accept","decline"],"command":"ls\t-l","truncated":false}])")
            .arg(expiry);
    }

    // The session record's side of the same two prompts. It has the ids, method and expiry but no
    // command, generation or decisions; those come from the history page.
    QString confirmations() const
    {
        return QStringLiteral(R"([{"promptId":"plain","threadId":"vt","turnId":"turn-9","method":"command",
                                   "expiresAt":%1},
                                  {"promptId":"tabbed","threadId":"vt","turnId":"turn-9","method":"command",
                                   "expiresAt":%1}])")
            .arg(expiry);
    }

    // Reads truncatedPage and expiry at the time of the call. A test that changes the flag has to
    // assign postResult again, since the earlier page is already built.
    JSONValue page() const
    {
        return jsonOf(QStringLiteral(R"({"threadId":"vt","providerGeneration":"p1","turns":[],"truncated":%1,
                                         "pendingApprovals":%2})")
                          .arg(truncatedPage ? "true" : "false", prompts())
                          .toUtf8()
                          .constData());
    }

    // Reports the session afresh, in the given generation. An empty generation is passed through
    // as an empty string.
    void report(const char* generation = "p1", bool stale = false)
    {
        auto session = runtimeSession("velka-main", "main");
        session.metadata = jsonOf(QStringLiteral(R"({"state":"running","threadId":"vt","account":"va",
            "providerGeneration":"%1","actions":["turn.send","history.read","approval.respond"],
            "pendingApprovals":%2})")
                                      .arg(QString::fromUtf8(generation), confirmations())
                                      .toUtf8()
                                      .constData());
        session.turnId = QStringLiteral("turn-9");
        ASSERT_NO_FATAL_FAILURE(readStudioReporting(service, session));
        // Staleness is laid over a normal report: the row just read is copied, marked and set
        // again, so it differs from a fresh one in that flag alone.
        if (stale) {
            auto row = runtime->rows().front();
            row.stale = true;
            setRows({row});
        }
    }

    // Returns a copy, which a test can still answer with after the prompt is no longer offered. A
    // missing prompt fails the test without stopping it and yields an empty approval.
    VelkaHistoryPage::Approval offered(const char* id) const
    {
        for (const auto& p : store->approvals().velkaApprovals())
            if (p.promptId == QString::fromUtf8(id))
                return p;
        ADD_FAILURE() << "not offered: " << id;
        return {};
    }

    // Starts the answer and settles the clock so that its follow-up work has run before the caller
    // counts posts or reads notices.
    void respond(const VelkaHistoryPage::Approval& prompt, const char* decision)
    {
        const auto done = started(store->approvals().respondToVelkaApproval(prompt, QString::fromUtf8(decision)));
        clock.settle();
        ASSERT_TRUE(done->done);
    }

    // Filters the saved operations, since history reads are recorded in the same list. The order
    // is kept, so back() is the latest answer.
    std::vector<RuntimeOperation> answers() const
    {
        std::vector<RuntimeOperation> out;
        for (const SavedRuntimeOperation& o : runtime->saved().operations)
            if (o.request.action == "approval.respond")
                out.push_back(o.request);
        return out;
    }

    std::shared_ptr<RecordingRuntime> service = std::make_shared<RecordingRuntime>();
    qint64 expiry = 0;
    bool truncatedPage = false;
};

std::vector<QString> ids(const std::vector<VelkaHistoryPage::Approval>& prompts)
{
    std::vector<QString> out;
    for (const auto& p : prompts)
        out.push_back(p.promptId);
    return out;
}

const QString sentText = "Approval response sent.";
const QString notConfirmedText = "Approval response is not confirmed. Check the status before trying again.";

// The session's record already confirms both prompts after SetUp. They still need the history
// page, which the refresh brings.
TEST_F(VelkaApprovalsTest, NothingIsOfferedBeforeTheFirstPageIsApplied)
{
    EXPECT_TRUE(store->approvals().velkaApprovals().empty());
    refresh();
    EXPECT_EQ(ids(store->approvals().velkaApprovals()), (std::vector<QString>{"plain", "tabbed"}));
}

// The page stays in the store from the first refresh, so the empty lists come from the session's
// state: first a stale row, then a fresh row whose generation is empty.
TEST_F(VelkaApprovalsTest, AStaleTargetOrAnEmptyGenerationOffersNothing)
{
    refresh();
    report("p1", true);
    EXPECT_TRUE(store->approvals().velkaApprovals().empty());
    report("");
    EXPECT_TRUE(store->approvals().velkaApprovals().empty());
}

// The cases run in order on one store. "plain" is answered twice, and that works because the first
// answer has completed and both sources still report the prompt.
TEST_F(VelkaApprovalsTest, TheDecisionDecidesWhatIsSent)
{
    refresh();
    const struct {
        const char* prompt;
        const char* decision;
        bool sent;
    } cases[] = {
        {"plain", "deny", false},           // not a decision this conversation sends
        {"tabbed", "accept", false},        // hidden characters: nothing that allows
        {"tabbed", "acceptForSession", false},
        {"tabbed", "cancel", false},        // not offered by this prompt
        {"plain", "acceptForSession", true},
        {"tabbed", "decline", true},
        {"plain", "accept", true},
    };
    // Answers that have gone out so far. A refused decision must leave the total as it was, and a
    // sent one must add exactly one.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        const int spoken = store->announcementsSpoken();
        // The prompt is looked up again for each case, so the answer uses what the store offers
        // after the previous one.
        respond(offered(c.prompt), c.decision);
        const auto all = answers();
        ASSERT_EQ(all.size(), sent + (c.sent ? 1 : 0)) << c.prompt << " " << c.decision;
        if (!c.sent) {
            EXPECT_EQ(store->announcementsSpoken(), spoken);
            continue;
        }
        ++sent;
        EXPECT_EQ(all.back().payload,
                  jsonOf(QStringLiteral(R"({"threadId":"vt","turnId":"turn-9","promptId":"%1","decision":"%2",
                                            "answers":null})")
                             .arg(QString::fromUtf8(c.prompt), QString::fromUtf8(c.decision))
                             .toUtf8()
                             .constData()));
        EXPECT_EQ(all.back().expectedTurnId, "turn-9");
        // The announcement carries a running number, so saying the same text again still gives a
        // different value. With none spoken before, the first has number 1.
        EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{spoken + 1, sentText}));
    }
}

TEST_F(VelkaApprovalsTest, AnOpenAnswerHidesEveryPromptAndIsFollowedByARefresh)
{
    refresh();
    const auto plain = offered("plain");
    // The answer stays accepted; the history read after it completes with the same prompts.
    service->state->onPost = [state = service->state.get()](const RuntimeOperation& o) {
        // The state is chosen per operation: the answer stays open while the history read that
        // follows it can complete. One fixed state would either settle the answer or leave the
        // read unfinished.
        state->postState = o.action == "approval.respond" ? RuntimeOperationState::accepted
                                                          : RuntimeOperationState::completed;
    };
    // Counted after the first refresh, so the two posts expected later are the answer and the read
    // that it forces.
    const qint64 readsBefore = service->state->totalPosts();
    respond(plain, "decline");
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(store->startNotice(), notConfirmedText);
    // One answer, then the forced history read.
    EXPECT_EQ(service->state->totalPosts(), readsBefore + 2);
    EXPECT_EQ(runtime->saved().operations.back().request.action, "history.read");

    // The prompts are still in the window, so it is the open answer that hides them, not a page
    // without prompts.
    EXPECT_EQ(store->velkaWindow().approvals.size(), 2u);
    EXPECT_TRUE(store->approvals().velkaApprovals().empty());
    // Uses the copy taken earlier, because offered() would fail while the prompts are hidden. The
    // store has to refuse it by itself, without a second operation.
    respond(plain, "decline");
    EXPECT_EQ(answers().size(), 1u);
    EXPECT_EQ(store->announcementsSpoken(), 1);  // refused here, silently

    // Once the computer settles the answer, the prompts are offered again.
    service->state->readState = RuntimeOperationState::completed;
    // Reconciling by the answer's own id lets the store learn that it has completed, as set in
    // readState just before.
    const auto checked = started(runtime->reconcile(answers().back().id, studio));
    clock.settle();
    EXPECT_EQ(ids(store->approvals().velkaApprovals()), (std::vector<QString>{"plain", "tabbed"}));
}

// The choice is dropped while the answer is being posted. The answer is still recorded, but the
// one extra post shows that no history read followed, and nothing is announced to whatever is
// bound next.
TEST_F(VelkaApprovalsTest, ARebindDuringTheAnswerAnnouncesNothingAndReadsNothing)
{
    refresh();
    const auto plain = offered("plain");
    service->state->onPost = [this](const RuntimeOperation& o) {
        if (o.action == "approval.respond")
            store->setMainChoice(std::nullopt);
    };
    const qint64 before = service->state->totalPosts();
    respond(plain, "accept");
    EXPECT_EQ(answers().size(), 1u);
    EXPECT_EQ(service->state->totalPosts(), before + 1);
    EXPECT_FALSE(store->decisionAnnouncement());
}

TEST_F(VelkaApprovalsTest, TheTruncationFlagFollowsTheWindowOfTheVelkaSession)
{
    truncatedPage = true;
    // SetUp built its page with the flag off, so the page is built again before the refresh.
    service->state->postResult = page();
    refresh();
    EXPECT_TRUE(store->approvals().velkaHistoryTruncated());
    report("p1", true);
    EXPECT_TRUE(store->approvals().velkaHistoryTruncated());  // staleness plays no part
    // With no main choice there is no Velka session whose window could be truncated, so the flag
    // reads false.
    store->setMainChoice(std::nullopt);
    EXPECT_FALSE(store->approvals().velkaHistoryTruncated());
}

} // namespace velka_approvals_test
} // namespace pelorin::test
