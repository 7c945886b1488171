// The main agent's approvals as the store lists, reviews and answers them, over a real runtime
// store whose computer is a recording runtime service.

#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "client/networking/MainApprovalInputServing.h"
#include "desktop/conversation/LeadConversationText.h"
#include "tests/client/store/RecordingRuntime.h"

namespace pelorin::test {

namespace lead_approvals_test {

// The whole-input reader as a test scripts it: each read is recorded and takes the next answer.
class ScriptedApprovalInput final : public MainApprovalInputServing {
public:
    // Awaits nothing itself, so recording, hook and answer run in one go. With no scripted answer
    // left it returns an "offline" failure, so a test gets a failed read just by queueing nothing.
    QCoro::Task<Expected<MainApprovalInput, GatewayFailure>>
    readApprovalInput(RuntimeIdentity target, QString turnID, QString approvalID, std::optional<QString> agentID,
                      CancellationToken) override
    {
        reads.push_back({target, turnID, approvalID, agentID});
        // Runs after the read is recorded and before its answer is taken, which lets a test change
        // the store while the read is under way.
        if (onRead)
            onRead();
        // The front answer is copied out here, because `pop_front` below destroys the element.
        auto answer = answers.empty() ? Expected<MainApprovalInput, GatewayFailure>(Unexpected{
                                            GatewayFailure{std::nullopt, {}, QStringLiteral("offline")}})
                                      : answers.front();
        if (!answers.empty())
            answers.pop_front();
        co_return answer;
    }

    struct Read {
        RuntimeIdentity target;
        QString turn;
        QString approval;
        std::optional<QString> agent;
    };
    // In call order, including reads that end in a failure.
    std::vector<Read> reads;
    // First in, first out; each read uses up one.
    std::deque<Expected<MainApprovalInput, GatewayFailure>> answers;
    // May be empty. Once set it stays set and runs on every later read.
    std::function<void()> onRead;
};

// One entry for each situation: a whole request, a cut one that belongs to `agent-2`, a question,
// and one about to expire. `%1` is the distant expiry and `%2` the near one.
const char* const pendingEntries = R"([
    {"approvalId":"clean","turnId":"turn-1","toolName":"Bash","agentId":null,"expiresAt":%1,
     "input":{"command":"ls"}},
    {"approvalId":"cut","turnId":"turn-1","toolName":"Bash","agentId":"agent-2","expiresAt":%1,
     "input":{"command":"make"},"inputTruncated":true},
    {"approvalId":"ask","turnId":"turn-1","toolName":"AskUserQuestion","agentId":null,"expiresAt":%1,
     "input":{"questions":[]}},
    {"approvalId":"soon","turnId":"turn-1","toolName":"Bash","agentId":null,"expiresAt":%2,
     "input":{"command":"ls"}}])";

// Sets up a store bound to the main session on `studio` with four approvals pending. Tests change
// what the computer reports through `report`, script the service and the reader, and then drive
// the store through `respond` and `review`, which both run the clock until the work is done.
class MainApprovalsTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        // The session has to be reported before it is chosen below, so that the choice finds a row
        // to bind to.
        report();
        store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
        // Reads the `reader` member on each call and ignores the host, so the same scripted reader
        // answers for whichever computer the store asks about.
        store->approvals().setInputReader([this](const Host&) { return reader; });
        store->synchronize();
    }

    double nowMs() const { return double(wallNow().toMSecsSinceEpoch()); }

    // `pending` is inserted as raw JSON, so a test can pass something that is not a list. Both
    // values go into one `arg` call, which fills them in a single pass and leaves any percent sign
    // inside the inserted text alone.
    static QString metadata(const QString& pending, const char* actions = R"(["turn.send","approval.respond"])")
    {
        return QStringLiteral(R"({"account":"acct","conversationId":"conv","state":"running","actions":%1,
                                  "pendingApprovals":%2})")
            .arg(QString::fromUtf8(actions), pending);
    }

    QString pending() const
    {
        // Each `arg` call replaces the lowest-numbered marker left: the first fills all the `%1`
        // places with now plus ten minutes, the second fills `%2` with now plus one second.
        // Expiries are therefore counted from the moment of the report.
        return QString::fromUtf8(pendingEntries)
            .arg(qint64(nowMs()) + 600'000)
            .arg(qint64(nowMs()) + 1'000);
    }

    // The computer reports the main session through a runtime refresh, as the desk reads it.
    void report(std::optional<QString> meta = std::nullopt, const char* turn = "turn-1")
    {
        auto session = runtimeSession("ondrel-lead", "main");
        session.metadata = jsonOf(meta.value_or(metadata(pending())).toUtf8().constData());
        // Set apart from the turn named inside the pending entries, so a test can make the two
        // disagree.
        session.turnId = QString::fromUtf8(turn);
        ASSERT_NO_FATAL_FAILURE(readStudioReporting(service, session));
    }

    // Returns a copy, so a test can keep a record after the store has moved on, or alter it. A
    // missing id fails the test without stopping it, as a fatal assertion cannot be used in a
    // method that returns a value.
    MainApproval listed(const char* id) const
    {
        for (const MainApproval& a : store->approvals().mainApprovals())
            if (a.id == QString::fromUtf8(id))
                return a;
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }

    void respond(const MainApproval& approval, bool allow, bool reviewed)
    {
        // The task is only started here; settling the clock lets it finish, and the assertion
        // catches an answer that is still hanging.
        const auto done = started(store->approvals().respondToMainApproval(approval, allow, reviewed));
        clock.settle();
        ASSERT_TRUE(done->done);
    }

    static QCoro::Task<> readInto(LeadConversationStore& store, MainApproval approval,
                                  std::optional<MainApprovalReviewRead>& out)
    {
        out = co_await store.approvals().reviewInput(std::move(approval));
    }

    // The fallback equals a genuine `unavailable` result, so the check on `done` is what tells an
    // unfinished read from a refused one.
    MainApprovalReviewRead review(const MainApproval& approval)
    {
        std::optional<MainApprovalReviewRead> out;
        const auto done = started(readInto(*store, approval, out));
        clock.settle();
        EXPECT_TRUE(done->done);
        return out.value_or(MainApprovalReviewRead::unavailable());
    }

    int posts() const { return service->state->totalPosts(); }
    // Needs at least one saved operation, since `back()` on an empty list is undefined. Check
    // `posts()` first.
    JSONValue lastPayload() const { return runtime->saved().operations.back().request.payload; }

    std::shared_ptr<RecordingRuntime> service = std::make_shared<RecordingRuntime>();
    std::shared_ptr<ScriptedApprovalInput> reader = std::make_shared<ScriptedApprovalInput>();
};

// The sentences are spelled out here instead of being taken from the store's own text, so a change
// of wording shows up as a failing test.
const QString sentText = "Approval response sent.";
const QString notConfirmedText = "Approval response is not confirmed. Check the status before trying again.";
const QString notInFullText = "This request is not here in full, so Allow is unavailable here. Open Review details "
                              "to read it before allowing, or deny it.";
const QString questionText = "This question needs answers that this computer has not supplied to Conversation. "
                             "Allow is unavailable here.";

TEST_F(MainApprovalsTest, TheBoundSessionListsItsApprovalsWithTheConversationsAccount)
{
    const auto approvals = store->approvals().mainApprovals();
    // Listing does not filter by whether Allow is possible: the cut request and the question are
    // there too, in the order reported.
    ASSERT_EQ(approvals.size(), 4u);
    EXPECT_EQ(approvals[0].id, "clean");
    EXPECT_EQ(approvals[0].account, "acct");
    EXPECT_EQ(approvals[0].hostScope, LeadConversationText::hostScope(studio));
    EXPECT_EQ(approvals[1].agentID, "agent-2");
}

TEST_F(MainApprovalsTest, NothingIsListedUnlessTheSessionCanAnswer)
{
    // The four ways to an empty list: the session lacks the answering action, names no account,
    // reports an object where the list belongs, or is on `turn-2` while its approvals belong to
    // `turn-1`.
    const struct {
        const char* name;
        QString metadata;
        const char* turn;
    } cases[] = {
        {"no approval.respond", metadata(pending(), R"(["turn.send"])"), "turn-1"},
        {"no account", QStringLiteral(R"({"conversationId":"conv","actions":["approval.respond"],
                                          "pendingApprovals":%1})")
                           .arg(pending()),
         "turn-1"},
        {"no list", metadata(QStringLiteral("{}")), "turn-1"},
        {"another turn", metadata(pending()), "turn-2"},
    };
    for (const auto& c : cases) {
        report(c.metadata, c.turn);
        EXPECT_TRUE(store->approvals().mainApprovals().empty()) << c.name;
    }
    // The default report brings all four back, so the lists above were empty because of what was
    // reported and not because the store had lost its session.
    report();
    EXPECT_EQ(store->approvals().mainApprovals().size(), 4u);
    store->setMainChoice(std::nullopt);
    EXPECT_TRUE(store->approvals().mainApprovals().empty());  // the lead has none
}

TEST_F(MainApprovalsTest, AStaleRowListsNothing)
{
    // Only the stale flag differs from the row that listed four approvals.
    auto row = runtime->rows().front();
    row.stale = true;
    setRows({row});
    EXPECT_TRUE(store->approvals().mainApprovals().empty());
}

TEST_F(MainApprovalsTest, AGuardedAllowIsRefusedWithItsSentenceAndNothingIsSent)
{
    const MainApproval cut = listed("cut");
    // The refusal is spoken as well as shown, so it takes announcement number 1.
    respond(cut, true, false);
    EXPECT_EQ(posts(), 0);
    EXPECT_EQ(store->startNotice(), notInFullText);
    EXPECT_EQ(store->announcementsSpoken(), 1);
    EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{1, notInFullText}));

    // Once read in the full review, the same Allow is sent.
    service->state->postState = RuntimeOperationState::completed;
    // The same record with reviewed set to true. The receipt is completed, so announcement 2 says
    // the answer was sent.
    respond(cut, true, true);
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(lastPayload(), jsonOf(R"({"approvalId":"cut","agentId":"agent-2","decision":"allow"})"));
    // The answer is tied to the turn the approval was listed for.
    EXPECT_EQ(runtime->saved().operations.back().request.expectedTurnId, "turn-1");
    EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{2, sentText}));
}

TEST_F(MainApprovalsTest, AQuestionIsNeverAllowedHereButMayBeDenied)
{
    const MainApproval ask = listed("ask");
    // The question's input is here in full, so the refusal below comes from the kind of request
    // and not from a cut input.
    EXPECT_FALSE(ask.notShownReason());
    // A question is turned away before the reader is asked, as the empty list of reads shows.
    EXPECT_EQ(review(ask), MainApprovalReviewRead::unavailable());
    EXPECT_TRUE(reader->reads.empty());

    // Even with reviewed set to true the Allow is refused, unlike for a cut request.
    respond(ask, true, true);
    EXPECT_EQ(posts(), 0);
    EXPECT_EQ(store->startNotice(), questionText);

    // Deny needs neither a review nor answers.
    respond(ask, false, false);
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(lastPayload(), jsonOf(R"({"approvalId":"ask","agentId":null,"decision":"deny"})"));
}

TEST_F(MainApprovalsTest, TheReceiptDecidesWhatIsAnnounced)
{
    const struct {
        RuntimeOperationState state;
        QString text;
    } cases[] = {{RuntimeOperationState::accepted, notConfirmedText},
                 {RuntimeOperationState::completed, sentText},
                 {RuntimeOperationState::applied, sentText},
                 {RuntimeOperationState::rejected, notConfirmedText}};
    // Follows the announcement number. The accepted case speaks twice, so the numbers run 1 and 2
    // for accepted, 3 for completed, 4 for applied and 5 for rejected.
    int spoken = 0;
    for (const auto& c : cases) {
        // Each answer settles before the next, so the runtime store lets the next one through.
        service->state->postState = c.state;
        // Kept equal to the posted state, so a later status read agrees with the receipt.
        service->state->readState = c.state;
        respond(listed("clean"), false, false);
        EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{++spoken, c.text}));
        if (c.state == RuntimeOperationState::accepted) {
            // An open outcome refuses the next answer before anything is sent.
            const int before = posts();
            // With no state to read, the accepted answer stays open and the next one must be
            // refused.
            service->state->readState.reset();
            respond(listed("clean"), false, false);
            EXPECT_EQ(posts(), before);
            EXPECT_EQ(store->decisionAnnouncement(), (DeskAnnouncement{++spoken, notConfirmedText}));
            service->state->readState = RuntimeOperationState::completed;
            // Closes the accepted operation as completed. Without it the next case would be
            // refused before its post and would get the wrong sentence.
            const auto checked = started(runtime->reconcile(runtime->saved().operations.back().request.id, studio));
            clock.settle();
        }
    }
}

TEST_F(MainApprovalsTest, AnApprovalThatExpiredSinceItWasShownIsNotAnswered)
{
    // Taken while the approval is still valid, as a person would have it on screen.
    const MainApproval soon = listed("soon");
    // The entry expires 1,000 ms after the report, so one second brings the clock to the expiry
    // itself, which already counts as expired.
    clock.advance(std::chrono::seconds(1));
    respond(soon, true, false);
    respond(soon, false, false);
    EXPECT_EQ(posts(), 0);
    // Allow and Deny are both dropped silently, unlike a guarded Allow, which gives its reason.
    EXPECT_FALSE(store->startNotice());
    EXPECT_EQ(store->announcementsSpoken(), 0);
}

TEST_F(MainApprovalsTest, AnApprovalOfAnotherSessionOrAccountIsNotAnswered)
{
    // Each attempt starts from a fresh copy and changes one field, so account, session generation
    // and computer are each shown to block the answer alone.
    MainApproval other = listed("clean");
    other.account = "someone-else";
    respond(other, false, false);
    other = listed("clean");
    other.target.generation = "g2";
    respond(other, false, false);
    other = listed("clean");
    other.hostScope = LeadConversationText::hostScope(tower);
    respond(other, false, false);
    EXPECT_EQ(posts(), 0);
    EXPECT_EQ(store->announcementsSpoken(), 0);
}

TEST_F(MainApprovalsTest, AnAnswerSavedWhileTheOwnerSwitchedComputersIsSentButNotAnnounced)
{
    service->state->postState = RuntimeOperationState::completed;
    // Switches computers from inside the post: the answer has already gone out and its operation
    // is saved, but the store has left the conversation the announcement would belong to.
    service->state->onPost = [this](const RuntimeOperation&) { store->setHostSelection(tower.id); };
    respond(listed("clean"), false, false);
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(runtime->saved().operations.size(), 1u);
    EXPECT_FALSE(store->startNotice());
    EXPECT_FALSE(store->decisionAnnouncement());
}

TEST_F(MainApprovalsTest, TheWholeRequestIsReadForTheListedApproval)
{
    const MainApproval cut = listed("cut");
    reader->answers.push_back(MainApprovalInput{"cut", jsonOf(R"({"command":"make all"})"), false});
    EXPECT_EQ(review(cut), MainApprovalReviewRead::copy(jsonOf(R"({"command":"make all"})"), false));
    ASSERT_EQ(reader->reads.size(), 1u);
    EXPECT_EQ(reader->reads[0].target, cut.target);
    EXPECT_EQ(reader->reads[0].turn, "turn-1");
    EXPECT_EQ(reader->reads[0].approval, "cut");
    // The agent goes along with the read, so a subagent's approval is looked up under that agent.
    EXPECT_EQ(reader->reads[0].agent, "agent-2");

    // A failed read, or a reply for another approval, shows the inline copy as unavailable.
    reader->answers.push_back(MainApprovalInput{"clean", jsonOf(R"({"command":"ls"})"), false});
    // This read takes the queued reply, whose id is `clean` and not `cut`. The next finds the
    // queue empty and gets the "offline" failure. Both reach the reader, which brings the count
    // from 1 to 3.
    EXPECT_EQ(review(cut), MainApprovalReviewRead::unavailable());
    EXPECT_EQ(review(cut), MainApprovalReviewRead::unavailable());
    EXPECT_EQ(reader->reads.size(), 3u);

    // Neither a stale record of the approval nor a rebind during the read gives a copy.
    MainApproval elsewhere = cut;
    elsewhere.hostScope = LeadConversationText::hostScope(tower);
    // The count stays at 3: a record with another computer's scope is refused before any read.
    EXPECT_EQ(review(elsewhere), MainApprovalReviewRead::unavailable());
    EXPECT_EQ(reader->reads.size(), 3u);
    reader->answers.push_back(MainApprovalInput{"cut", jsonOf(R"({"command":"make all"})"), false});
    // The queued reply is a good one, so only the switch during the read can make the result
    // unavailable. This comes last because the store is no longer on `studio` afterwards.
    reader->onRead = [this] { store->setHostSelection(tower.id); };
    EXPECT_EQ(review(cut), MainApprovalReviewRead::unavailable());
}

TEST_F(MainApprovalsTest, WithoutAReaderTheWholeRequestIsUnavailable)
{
    // The function exists but hands back a null reader, which the store must take as unavailable.
    store->approvals().setInputReader([](const Host&) { return std::shared_ptr<MainApprovalInputServing>(); });
    EXPECT_EQ(review(listed("cut")), MainApprovalReviewRead::unavailable());
    EXPECT_TRUE(reader->reads.empty());
}

} // namespace lead_approvals_test
} // namespace pelorin::test
