// The question workspace over the real inbox, advice and runtime stores, which read the gateway
// double over real TLS on 127.0.0.1. The stores and the workspace tell time by a virtual wall
// clock set to now that moves only when a test moves it, so a question's live proof never lapses
// while a test waits on the network.

#include "desktop/questions/QuestionWorkspace.h"

#include "client/core/async/VirtualClock.h"
#include "client/models/UuidText.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/questions/QuestionStoresOverTls.h"
#include "tests/gateway-double/AttentionDocuments.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace pelorin::workspace_gateway_test {

using test::GatewayDouble;

using test::attention::answerableDetail;
using test::attention::doubleHostId;

// A question of a managed session, proven live at `verifiedAt`.
QJsonObject questionRow(const QString& id, double verifiedAt)
{
    return test::attention::waitingQuestion({.id = id, .updatedAt = verifiedAt, .verifiedAt = verifiedAt});
}

// Two choices per question; the tests below refer to them as `choice-0` and `choice-1`.
QJsonObject choiceQuestion(const QString& id)
{
    return test::attention::choiceQuestion(id, "Which one for " + id + "?", {{"a", "A"}, {"b", "B"}});
}

// Identifiers count from `question-0`. A count of 0 gives an empty array, which the step test uses
// for a question without parts.
QJsonArray choiceQuestions(int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(choiceQuestion(QStringLiteral("question-%1").arg(i)));
    return out;
}

// Most tests here follow one path: `serve` fills the double and refreshes the inbox, `select`
// opens a row, and the workspace is then asked for its state. `run` waits for a task to end, while
// `test::started` leaves it going so that the state in between can be checked.
class QuestionWorkspaceGatewayTest : public test::QuestionStoresOverTls {
protected:
    // Both clocks come from the same virtual clock, so one `advance` moves wall time and
    // continuous time together.
    WallClock& storeWall() override { return time.wall(); }
    ContinuousClock& storeContinuous() override { return time.continuous(); }

    // An `ASSERT_` in a helper returns from the helper only. A task that fails or does not end
    // marks the test as failed, but the test body goes on with its next line.
    template <class T>
    static void run(QCoro::Task<T> task)
    {
        const auto outcome = test::started(std::move(task));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
        ASSERT_FALSE(outcome->error) << outcome->errorText();
    }

    // For a task begun earlier with `test::started`. As in `run`, a failure here does not end the
    // calling test.
    static void waitFor(const std::shared_ptr<test::Outcome<void>>& outcome)
    {
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
        ASSERT_FALSE(outcome->error) << outcome->errorText();
    }

    // Dividing microseconds by 1000.0 keeps the fraction: 1500 microseconds give 1.5, not 1. The
    // expiry test compares times one millisecond apart, so the value must not be rounded to
    // something coarser.
    double nowMs() const
    {
        using namespace std::chrono;
        return double(duration_cast<microseconds>(time.wall().now().time_since_epoch()).count()) / 1000.0;
    }

    // The double serves these rows, each with its detail, and the inbox reads them.
    void serve(const std::vector<std::pair<QJsonObject, QJsonArray>>& items)
    {
        // The feed and the details are posted before the refresh, and the refresh is awaited, so
        // `rowID` can find the rows as soon as this returns.
        QJsonArray rows;
        QJsonObject details;
        for (const auto& [row, questions] : items) {
            rows.append(row);
            // Details are keyed by item id, so two rows with the same id would share the later
            // detail. The time passed is 600'000 ms, ten minutes, past the virtual now.
            details.insert(row.value("id").toString(), answerableDetail(row, questions, nowMs() + 600'000));
        }
        gateway->control("POST", "/attention/feed", QJsonObject{{"items", rows}});
        gateway->control("POST", "/attention/details", QJsonObject{{"details", details}});
        run(inbox->refresh({local}));
    }

    // One confirmed question "q1" with `questions` choice questions.
    void serveOne(int questions = 1) { serve({{questionRow("q1", nowMs()), choiceQuestions(questions)}}); }

    // The inbox's identifier of the row of an item.
    QString rowID(const QString& itemID) const
    {
        // Tests know items by short ids such as `q1`, whereas the workspace selects by the inbox's
        // row id. A missing row records a failure and yields a null string; `ASSERT_` cannot be
        // used here because the function returns a value.
        for (const HostedAttention& row : inbox->rows())
            if (row.item.id == itemID)
                return row.id();
        ADD_FAILURE() << "no row of " << itemID.toStdString();
        return {};
    }

    // The next request for the path is answered with this reply instead.
    static void scriptOnce(const QString& path, QJsonObject reply) { script(path, std::move(reply), 1); }

    // The path is matched as a substring, so the ending matters: `/v1/attention/q1?` counts the
    // reads of the detail and leaves out `/v1/attention/q1/answer` and
    // `/v1/attention/q1/recommendation`.
    static int requestsTo(const QString& method, const QString& pathPart)
    {
        int n = 0;
        for (const QJsonValue& request : gateway->requests()) {
            const QJsonObject r = request.toObject();
            n += r.value("method").toString() == method && r.value("url").toString().contains(pathPart);
        }
        return n;
    }

    // Scripts are taken in the order requests arrive: the next read starts once the double has
    // taken the one before.
    static void awaitRequests(const QString& pathPart, int count)
    {
        // At least `count`, not exactly, so the wait still ends if further requests arrive between
        // two looks.
        ASSERT_TRUE(test::spinUntil([&] { return requestsTo("GET", pathPart) >= count; }));
    }

    // Maps an operation id to the number of its posts. Answers that a script refused do not appear
    // in it, which is why the refused cases below expect 0.
    static std::map<QString, int> answerPosts() { return postsAt("/runtime/operations"); }

    // The draft that answers every question of the open detail with its first choice.
    AttentionDraft firstChoices() const
    {
        // Without an open detail the draft stays empty. `front()` needs at least one choice per
        // question, which `choiceQuestion` provides.
        AttentionDraft draft;
        if (workspace->detail())
            for (const AttentionQuestion& question : workspace->detail()->questions)
                draft.select(question.choices.front().id, question);
        return draft;
    }

    // The question q1 is open, read, with an answer drafted.
    void openAndDraft()
    {
        // `q1` has to be served first, and the read has to be finished before the draft is made,
        // because `firstChoices` takes the questions from the open detail.
        run(workspace->select(rowID("q1")));
        ASSERT_TRUE(workspace->detail());
        workspace->setDraft(firstChoices());
    }

    // Kept in the fixture so that `rebuild()` gives the new stores the same time. As a member of
    // the derived class it is destroyed before the workspace held by the base, so the stores have
    // to be torn down before the fixture's destructor runs.
    VirtualClock time{std::chrono::system_clock::now()};
};

// ---- the ticket of each read ----------------------------------------------------------------

TEST_F(QuestionWorkspaceGatewayTest, AHandoffDuringAReadDropsTheReadsResultAndTakesLoading)
{
    serve({{questionRow("q1", nowMs()), choiceQuestions(1)}, {questionRow("q2", nowMs()), choiceQuestions(1)}});
    const QJsonObject detail = answerableDetail(questionRow("q1", nowMs()), choiceQuestions(1), nowMs() + 600'000);
    // The delay keeps the read of `q1` out while the test hands over to `q2`.
    scriptOnce("/v1/attention/q1", QJsonObject{{"json", detail}, {"delayMs", 300}});

    // Started, not run: the handoff has to come while the read is out. `loading` is checked right
    // away, so `select` has to set it before it first waits.
    const auto reading = test::started(workspace->select(rowID("q1")));
    EXPECT_TRUE(workspace->loading());

    workspace->selectHandoff(rowID("q2"), std::nullopt);
    // The handoff clears `loading` at once although the request is still out, and starts no read
    // of its own.
    EXPECT_FALSE(workspace->loading());
    EXPECT_EQ(workspace->selectedID(), rowID("q2"));

    // By now the reply for `q1` has come in. It must not fill the detail under the selection of
    // `q2`, nor touch `loading` or the message.
    waitFor(reading);
    // Shows that the read did go out, so the empty detail comes from a dropped reply and not from
    // a read that was not made.
    EXPECT_EQ(requestsTo("GET", "/v1/attention/q1?"), 1);
    EXPECT_FALSE(workspace->detail());
    EXPECT_FALSE(workspace->loading());
    EXPECT_FALSE(workspace->message());
    EXPECT_EQ(workspace->selectedID(), rowID("q2"));
}

// Two reads of one row, the second started while the first is out: only the second counts,
// whichever answers first, and a first one that fails says nothing.
struct TwoReads {
    const char* name;
    QJsonObject firstReply;   // scripted; none: the route's own detail
    QJsonObject secondReply;  // likewise
    std::optional<int> questions;  // of the detail left open; none: no detail
    bool unverified;          // the failure sentence is shown
};

TEST_F(QuestionWorkspaceGatewayTest, OfTwoReadsOnlyTheNewerOneCountsInWhateverOrderTheyAnswer)
{
    // The number of questions tells the replies apart: 3 marks the older read and 2 the newer, so
    // the detail left open shows which one counted.
    const auto reply = [this](int questions, int delayMs) {
        return QJsonObject{{"json", answerableDetail(questionRow("q1", nowMs()), choiceQuestions(questions), nowMs() + 600'000)},
                           {"delayMs", delayMs}};
    };
    // Arrives after the newer read has succeeded, so it must neither clear the detail nor leave a
    // sentence.
    const QJsonObject lateFailure{{"status", 500}, {"json", QJsonObject{{"error", "boom"}}}, {"delayMs", 300}};
    const QJsonObject failure{{"status", 500}, {"json", QJsonObject{{"error", "boom"}}}};
    // In the last case the newer read fails at once and shows the sentence. The older reply with
    // its 3 questions comes 300 ms later and is dropped, so the detail stays empty.
    const TwoReads cases[] = {
        {"the older answers last", reply(3, 300), reply(2, 0), 2, false},
        {"the newer answers last", reply(3, 0), reply(2, 300), 2, false},
        {"the older fails last", lateFailure, reply(2, 0), 2, false},
        {"the newer fails, the older answers last", reply(3, 300), failure, std::nullopt, true},
    };
    for (const TwoReads& c : cases) {
        SCOPED_TRACE(c.name);
        // A new workspace for each case, so that neither a detail nor a message carries over. The
        // request count below is exact and needs a double that starts afresh too.
        rebuild();
        gateway->reset();
        serveOne();
        // Two replies for one path, each used once: the first request takes `firstReply`, the next
        // takes `secondReply`.
        scriptOnce("/v1/attention/q1", c.firstReply);
        scriptOnce("/v1/attention/q1", c.secondReply);

        const auto first = test::started(workspace->select(rowID("q1")));
        awaitRequests("/v1/attention/q1?", 1);
        const auto second = test::started(workspace->reload());
        waitFor(first);
        waitFor(second);
        EXPECT_EQ(requestsTo("GET", "/v1/attention/q1?"), 2);

        EXPECT_FALSE(workspace->loading());
        // Fatal on a mismatch, because the detail is dereferenced next.
        ASSERT_EQ(workspace->detail().has_value(), c.questions.has_value());
        if (c.questions) {
            EXPECT_EQ(int(workspace->detail()->questions.size()), *c.questions);
        }
        if (c.unverified)
            EXPECT_EQ(workspace->message(), QString::fromUtf8(QuestionWorkspace::unverifiedMessage));
        else
            EXPECT_FALSE(workspace->message());
    }
}

TEST_F(QuestionWorkspaceGatewayTest, ANewerReadKeepsLoadingWhileAnOlderOneAnswers)
{
    serveOne();
    const QJsonObject detail = answerableDetail(questionRow("q1", nowMs()), choiceQuestions(1), nowMs() + 600'000);
    scriptOnce("/v1/attention/q1", QJsonObject{{"json", detail}});
    // The delay is on the newer read, so the older one normally answers while the newer is still
    // out.
    scriptOnce("/v1/attention/q1", QJsonObject{{"json", detail}, {"delayMs", 300}});

    const auto first = test::started(workspace->select(rowID("q1")));
    awaitRequests("/v1/attention/q1?", 1);
    const auto second = test::started(workspace->reload());
    waitFor(first);
    // On a slow run the second read may also have ended by now. The state in between is then gone,
    // so it is checked only when it can still be seen.
    if (!second->done) {
        // The older read is in and dropped; the newer one still owns `loading`.
        EXPECT_TRUE(workspace->loading());
        EXPECT_FALSE(workspace->detail());
    }
    waitFor(second);
    EXPECT_FALSE(workspace->loading());
    EXPECT_TRUE(workspace->detail());
}

TEST_F(QuestionWorkspaceGatewayTest, AFailedReadKeepsTheDraftAndStepAndReadingAgainAfterItReads)
{
    // Two questions, so that step 1 is a valid step and its survival can be told from a reset to
    // 0.
    serveOne(2);
    run(workspace->select(rowID("q1")));
    workspace->setDraft(firstChoices());
    workspace->setStep(1);
    const AttentionDraft drafted = workspace->draft();

    // The script holds for one request. Reads after it get the route's own detail again.
    scriptOnce("/v1/attention/q1", QJsonObject{{"status", 404}, {"json", QJsonObject{{"error", "not_found"}}}});
    run(workspace->reload());
    // A failed read takes away the detail, which is no longer confirmed, but keeps what the user
    // has entered and where they were.
    EXPECT_FALSE(workspace->detail());
    EXPECT_EQ(workspace->message(), QString::fromUtf8(QuestionWorkspace::unverifiedMessage));
    EXPECT_EQ(workspace->draft(), drafted);
    EXPECT_EQ(workspace->step(), 1);
    EXPECT_FALSE(workspace->loading());

    // The open question chosen again: its detail is missing, so it is read.
    run(workspace->select(rowID("q1")));
    EXPECT_TRUE(workspace->detail());
    EXPECT_FALSE(workspace->message());
    // Three reads so far: the first `select`, the failed `reload` and the `select` that found the
    // detail missing.
    EXPECT_EQ(requestsTo("GET", "/v1/attention/q1?"), 3);

    // And again with the detail shown: nothing happens.
    run(workspace->select(rowID("q1")));
    EXPECT_EQ(requestsTo("GET", "/v1/attention/q1?"), 3);

    // A question the inbox does not hold: chosen, emptied, and the last sentence stays.
    scriptOnce("/v1/attention/q1", QJsonObject{{"status", 404}, {"json", QJsonObject{{"error", "not_found"}}}});
    run(workspace->reload());
    // Moves off 0 so that the reset by the next `select` can be seen.
    workspace->setStep(1);
    run(workspace->select(QStringLiteral("gone")));
    EXPECT_EQ(workspace->selectedID(), QStringLiteral("gone"));
    EXPECT_FALSE(workspace->detail());
    EXPECT_EQ(workspace->draft(), AttentionDraft{});
    EXPECT_EQ(workspace->step(), 0);
    EXPECT_FALSE(workspace->loading());
    EXPECT_EQ(workspace->message(), QString::fromUtf8(QuestionWorkspace::unverifiedMessage));
    // One more than before, from the failed `reload`. Choosing `gone` asked for nothing under
    // `q1`, and as no read began, nothing replaced the old sentence.
    EXPECT_EQ(requestsTo("GET", "/v1/attention/q1?"), 4);
}

TEST_F(QuestionWorkspaceGatewayTest, AReadClampsTheStepToTheQuestionsItBrings)
{
    struct Case {
        int questions;
        int stepBefore;
        int stepAfter;
    };
    // With 3 questions the last step is 2, so 5 becomes 2 while 1 stays. With no questions the
    // step becomes 0, not -1, and there is no current question.
    for (const Case c : {Case{3, 5, 2}, Case{3, 1, 1}, Case{0, 5, 0}, Case{1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.questions << " questions, step " << c.stepBefore);
        rebuild();
        gateway->reset();
        serveOne(c.questions);
        run(workspace->select(rowID("q1")));
        ASSERT_TRUE(workspace->detail());
        // Set after `select`, because a read clamps the step itself. It is then the `reload` that
        // has to bring the value into range.
        workspace->setStep(c.stepBefore);
        run(workspace->reload());
        EXPECT_EQ(workspace->step(), c.stepAfter);
        EXPECT_EQ(workspace->question().has_value(), c.questions > 0);
    }
}

TEST_F(QuestionWorkspaceGatewayTest, ANewRevisionOfTheOpenQuestionLeavesTheOldDetailButNothingCurrent)
{
    serveOne();
    openAndDraft();
    EXPECT_TRUE(workspace->current());
    EXPECT_TRUE(workspace->canSend());

    // The same item under another revision. Only the inbox is refreshed by `serve`; the workspace
    // reads no detail, so it still holds `r1` while the inbox holds `r2`.
    QJsonObject newer = questionRow("q1", nowMs());
    newer.insert("revision", "r2");
    serve({{newer, choiceQuestions(1)}});
    EXPECT_FALSE(workspace->row());
    EXPECT_FALSE(workspace->current());
    EXPECT_FALSE(workspace->canSend());
    EXPECT_FALSE(workspace->recommendation());
    // The old detail stays on hand, but the checks above show that it can no longer be answered or
    // advised on.
    ASSERT_TRUE(workspace->detail());
    EXPECT_EQ(workspace->detail()->item.revision, "r1");
}

// ---- sending ----------------------------------------------------------------------------------

// A saved answer of q1 on this computer, with a receipt in `state` or none.
SavedRuntimeOperation savedAnswer(const Host& host, std::optional<RuntimeOperationState> state)
{
    // Target and payload both name `q1` at `r1`, the revision of the rows served here, and the
    // host is the one the inbox reads. The saved answer is thus found for the open question.
    SavedRuntimeOperation saved;
    saved.hostID = host.id;
    saved.baseURL = host.baseURL;
    saved.request.id = upperUuidText(QUuid::createUuid());
    saved.request.target = RuntimeIdentity{doubleHostId, QStringLiteral("attention"), QStringLiteral("q1"),
                                           QStringLiteral("r1")};
    saved.request.action = QStringLiteral("attention.answer");
    saved.request.expiresAt = 1775000060000;
    saved.request.payload = JSONValue::objectOf({{QStringLiteral("itemId"), "q1"}, {QStringLiteral("revision"), "r1"}});
    // No state leaves the operation without a receipt: it was saved, but nothing is known of its
    // fate. This differs from a rejected one and blocks sending.
    if (state) {
        RuntimeReceipt receipt;
        receipt.id = saved.request.id;
        receipt.target = saved.request.target;
        receipt.action = saved.request.action;
        receipt.state = *state;
        receipt.createdAt = 1775000000000;
        receipt.updatedAt = 1775000000000;
        saved.receipt = receipt;
    }
    return saved;
}

TEST_F(QuestionWorkspaceGatewayTest, OnlyARejectedOrNoSavedAnswerLetsAnAnswerBeSent)
{
    using S = RuntimeOperationState;
    struct Case {
        const char* name;
        std::optional<SavedRuntimeOperation> saved;
        bool canSend;
    };
    // Only a rejection frees the question for another answer. With no receipt or an `uncertain`
    // one the earlier answer may have arrived, so a second could answer twice.
    const Case cases[] = {
        {"nothing saved", std::nullopt, true},
        {"saved, no receipt", savedAnswer(local, std::nullopt), false},
        {"accepted", savedAnswer(local, S::accepted), false},
        {"applied", savedAnswer(local, S::applied), false},
        {"completed", savedAnswer(local, S::completed), false},
        {"rejected", savedAnswer(local, S::rejected), true},
        {"uncertain", savedAnswer(local, S::uncertain), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeSavedState state;
        if (c.saved)
            state.operations.append(*c.saved);
        // Has to be set before `rebuild()`, which makes the stores that load it.
        runtimeFile->loaded = state;
        rebuild();
        gateway->reset();
        serveOne();
        openAndDraft();
        // Makes sure that the row and the detail match, so that a false `canSend` can only be put
        // down to the saved answer.
        ASSERT_TRUE(workspace->current());
        EXPECT_EQ(workspace->canSend(), c.canSend);
    }
}

TEST_F(QuestionWorkspaceGatewayTest, ARuntimeStoreThatCannotSaveBlocksSending)
{
    // The load itself fails. The question is current and fully drafted all the same, so the
    // refusal below comes from the store: an answer that is not saved could not be read back by
    // `reconcile()` later.
    runtimeFile->loaded = Unexpected{test::diskFull};
    rebuild();
    ASSERT_TRUE(runtime->persistenceError());
    serveOne();
    openAndDraft();
    ASSERT_TRUE(workspace->current());
    EXPECT_FALSE(workspace->canSend());
}

TEST_F(QuestionWorkspaceGatewayTest, NothingIsSentWithoutACompleteDraftOrWhileLoading)
{
    // Two questions, so that a draft can be half complete.
    serveOne(2);
    run(workspace->select(rowID("q1")));
    ASSERT_TRUE(workspace->current());
    EXPECT_FALSE(workspace->canSend());  // nothing drafted

    // Answers the first of the two questions only, which is not enough to send.
    AttentionDraft half;
    half.select("choice-0", workspace->detail()->questions[0]);
    workspace->setDraft(half);
    EXPECT_FALSE(workspace->canSend());

    workspace->setDraft(firstChoices());
    workspace->saveDraft();  // as the detail view does after every edit
    EXPECT_TRUE(workspace->canSend());

    const QJsonObject detail = answerableDetail(questionRow("q1", nowMs()), choiceQuestions(2), nowMs() + 600'000);
    scriptOnce("/v1/attention/q1", QJsonObject{{"json", detail}, {"delayMs", 200}});
    const auto reading = test::started(workspace->reload());
    EXPECT_FALSE(workspace->canSend());
    // Ends without waiting for the delayed read, since `submit` turns back at once.
    run(workspace->submit());  // refused while loading: nothing goes out
    waitFor(reading);
    EXPECT_TRUE(answerPosts().empty());
    // The read is in and the draft has outlived it, so the same answers can be sent without being
    // entered again.
    EXPECT_TRUE(workspace->canSend());
}

TEST_F(QuestionWorkspaceGatewayTest, ASendEndsWithTheSentenceOfItsOutcome)
{
    struct Case {
        const char* name;
        const char* firstState;         // the state the double first gives an answer
        std::optional<QJsonObject> refusal;  // the answer route's reply instead
        const char* message;
        int posts;
    };
    // Only `applied` and `completed` count as delivered; `rejected` gets the same sentence as
    // `accepted`. A 400 is a definite refusal, while a 503 leaves open whether the answer arrived,
    // so it is reported as unconfirmed.
    const Case cases[] = {
        {"accepted", "accepted", std::nullopt, QuestionWorkspace::unconfirmedMessage, 1},
        {"applied", "applied", std::nullopt, QuestionWorkspace::deliveredMessage, 1},
        {"completed", "completed", std::nullopt, QuestionWorkspace::deliveredMessage, 1},
        {"rejected", "rejected", std::nullopt, QuestionWorkspace::unconfirmedMessage, 1},
        {"refused as invalid", "accepted",
         QJsonObject{{"status", 400}, {"json", QJsonObject{{"error", "invalid_answers"}}}},
         QuestionWorkspace::unsafeMessage, 0},
        {"no reply", "accepted", QJsonObject{{"status", 503}, {"json", QJsonObject{{"error", "busy"}}}},
         QuestionWorkspace::unconfirmedMessage, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins without a saved operation. One left from the case before would block
        // the send.
        runtimeFile->loaded = RuntimeSavedState{};
        rebuild();
        gateway->reset();
        gateway->control("POST", "/runtime/answer-state", QJsonObject{{"state", c.firstState}});
        serveOne();
        openAndDraft();
        const AttentionDraft drafted = workspace->draft();
        const QString selected = *workspace->selectedID();
        if (c.refusal)
            scriptOnce("/v1/attention/q1/answer", *c.refusal);

        // Started so that the state during the send can be seen. `sending` is checked at once, so
        // `submit` has to set it before it first waits.
        const auto sending = test::started(workspace->submit());
        EXPECT_TRUE(workspace->sending());
        EXPECT_FALSE(workspace->canSend());
        waitFor(sending);

        EXPECT_FALSE(workspace->sending());
        EXPECT_EQ(workspace->message(), QString::fromUtf8(c.message));
        int posts = 0;
        // Adds up all operation ids, so a repeated post under a new id would be noticed as well.
        for (const auto& [id, count] : answerPosts())
            posts += count;
        EXPECT_EQ(posts, c.posts);
        // A send changes neither the choice, nor the detail, nor the draft.
        EXPECT_EQ(workspace->selectedID(), selected);
        EXPECT_TRUE(workspace->detail());
        EXPECT_EQ(workspace->draft(), drafted);
    }
}

TEST_F(QuestionWorkspaceGatewayTest, WhileSendingTheChoiceAndTheReadsStandStill)
{
    serve({{questionRow("q1", nowMs()), choiceQuestions(1)}, {questionRow("q2", nowMs()), choiceQuestions(1)}});
    openAndDraft();
    // The delay holds the send open while the calls below try to move the workspace.
    scriptOnce("/v1/attention/q1/answer",
               QJsonObject{{"status", 400}, {"json", QJsonObject{{"error", "invalid_answers"}}}, {"delayMs", 200}});
    // Counted beforehand because `openAndDraft` has already read `q1` once.
    const int readsBefore = requestsTo("GET", "/v1/attention/q1?");

    const auto sending = test::started(workspace->submit());
    ASSERT_TRUE(workspace->sending());
    const ProjectQuestionsDestination project{local, QStringLiteral("web")};
    // All four calls have to return without effect. The handoff is refused as a whole: neither its
    // selection nor its project is taken over, and nothing is kept for after the send.
    workspace->selectHandoff(rowID("q2"), project);
    run(workspace->select(rowID("q2")));
    run(workspace->reload());
    run(workspace->reconcile());
    EXPECT_EQ(workspace->selectedID(), rowID("q1"));
    EXPECT_FALSE(workspace->projectDestination());
    waitFor(sending);
    // The send itself read the detail once more; nothing else did.
    EXPECT_EQ(requestsTo("GET", "/v1/attention/q1?"), readsBefore + 1);
    EXPECT_EQ(requestsTo("GET", "/v1/attention/q2?"), 0);
}

TEST_F(QuestionWorkspaceGatewayTest, ReconcilingReadsTheReceiptBackAndNeverPostsAgain)
{
    serveOne();
    openAndDraft();
    run(workspace->submit());
    ASSERT_EQ(workspace->message(), QString::fromUtf8(QuestionWorkspace::unconfirmedMessage));
    // Taken after the send and kept, because its id is what the posts and the reads below are
    // matched against.
    const auto saved = inbox->operation(*workspace->row());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(workspace->canSend());

    // Each read moves the double's receipt one step: accepted, applied, completed.
    run(workspace->reconcile());
    ASSERT_TRUE(inbox->operation(*workspace->row())->receipt);
    EXPECT_EQ(inbox->operation(*workspace->row())->receipt->state, RuntimeOperationState::applied);
    run(workspace->reconcile());
    EXPECT_EQ(inbox->operation(*workspace->row())->receipt->state, RuntimeOperationState::completed);

    // Compares the whole map, so a second post of this operation and a post under any other id
    // would both fail the test.
    EXPECT_EQ(answerPosts(), (std::map<QString, int>{{saved->id(), 1}}));
    EXPECT_EQ(requestsTo("GET", "/v1/runtime/operations/" + saved->id()), 2);
    // A completed answer still blocks another one, just as the accepted one did.
    EXPECT_FALSE(workspace->canSend());
    // The workspace says nothing of its own about a delivery check.
    EXPECT_EQ(workspace->message(), QString::fromUtf8(QuestionWorkspace::unconfirmedMessage));
}

TEST_F(QuestionWorkspaceGatewayTest, ReconcilingWithoutASavedAnswerReadsNothing)
{
    serveOne();
    run(workspace->select(rowID("q1")));
    // Without a saved operation there is no id to ask about, so the call ends without a request.
    run(workspace->reconcile());
    EXPECT_EQ(requestsTo("GET", "/v1/runtime/operations/"), 0);
}

// ---- recommendations -----------------------------------------------------------------------

// A journaled request for question-0 of q1 at r1.
SavedDecisionAdvice journaled(const Host& host, const QString& requestId)
{
    // The journal records only that advice was asked for. What came of it is read back from the
    // computer by the request id, so a test registers a receipt under the same id.
    SavedDecisionAdvice saved;
    saved.hostID = host.id;
    saved.baseURL = host.baseURL;
    saved.itemID = QStringLiteral("q1");
    saved.request = {QStringLiteral("r1"), QStringLiteral("question-0"), requestId};
    // The two choices that `choiceQuestion` offers.
    saved.mode = DecisionAdviceMode::existingChoices({QStringLiteral("choice-0"), QStringLiteral("choice-1")});
    return saved;
}

QJsonObject receiptJson(const QString& requestId, const QString& state, const QString& choiceId)
{
    QJsonObject receipt{{"requestId", requestId}, {"itemId", "q1"},           {"revision", "r1"},
                        {"questionId", "question-0"}, {"state", state},     {"createdAt", 1775000000000.0},
                        {"updatedAt", 1775000000000.0}};
    // Only a completed receipt carries a recommendation; for the other states `choiceId` goes
    // unused.
    if (state == "completed")
        receipt.insert("recommendation",
                       QJsonObject{{"choiceId", choiceId}, {"reason", "It is the smaller change."}, {"source", "velka"}});
    return receipt;
}

TEST_F(QuestionWorkspaceGatewayTest, OnlyTheLatestRequestOfTheQuestionWhenReadBackCompletedIsShown)
{
    struct Prepared {
        QString id;
        QString state;  // read back in this state; empty: the computer does not know the request
    };
    struct Case {
        const char* name;
        std::vector<Prepared> journal;  // in journal order
        std::optional<QString> shown;   // the request whose receipt is shown
    };
    // The last entry of the journal decides. For A completed and then B unknown, B is the latest
    // and has no receipt, so nothing is shown and A is not used in its place. With the order
    // turned round A is the latest and is shown.
    const Case cases[] = {
        {"one, completed", {{"A", "completed"}}, QStringLiteral("A")},
        {"one, preparing", {{"A", "preparing"}}, std::nullopt},
        {"one, failed", {{"A", "failed"}}, std::nullopt},
        {"a completed one, then one unknown", {{"A", "completed"}, {"B", ""}}, std::nullopt},
        {"a completed one, then one preparing", {{"A", "completed"}, {"B", "preparing"}}, std::nullopt},
        {"one unknown, then a completed one", {{"B", ""}, {"A", "completed"}}, QStringLiteral("A")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal->saved.clear();
        gateway->reset();
        for (const Prepared& p : c.journal) {
            journal->saved.push_back(journaled(local, p.id));
            // An empty state registers no receipt, so the computer has nothing to return for this
            // id.
            if (!p.state.isEmpty())
                gateway->control("POST", "/attention/prepared",
                                 QJsonObject{{"requestId", p.id}, {"receipt", receiptJson(p.id, p.state, "choice-1")}});
        }
        // The journal is filled before this, because the stores made here read it.
        rebuild();
        serveOne();
        run(workspace->select(rowID("q1")));
        ASSERT_TRUE(workspace->current());

        const auto receipt = workspace->verifiedAdvice();
        ASSERT_EQ(receipt.has_value(), c.shown.has_value());
        if (c.shown) {
            EXPECT_EQ(receipt->requestId, *c.shown);
            ASSERT_TRUE(workspace->recommendation());
            // The double itself recommends the first choice, `choice-0`. Seeing `choice-1` shows
            // that the recommendation came from the receipt read back.
            EXPECT_EQ(workspace->recommendation()->choiceId, "choice-1");
        } else {
            EXPECT_FALSE(workspace->recommendation());
        }
        // Nothing was asked for anew.
        EXPECT_EQ(requestsTo("POST", "/recommendation"), 0);
    }
}

TEST_F(QuestionWorkspaceGatewayTest, TheQuestionsOwnRecommendationStandsOnlyForAChoiceItOffers)
{
    struct Case {
        const char* name;
        const char* ownChoice;
        const char* shown;  // after asking for advice
    };
    // The double recommends the question's first choice.
    const Case cases[] = {
        {"offered", "choice-1", "choice-1"},
        {"not offered", "choice-9", "choice-0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Advice journaled in one case must not be shown in the next.
        journal->saved.clear();
        rebuild();
        gateway->reset();
        QJsonObject question = choiceQuestion("question-0");
        question.insert("recommendation",
                        QJsonObject{{"choiceId", c.ownChoice}, {"reason", "Said by the session."}, {"source", "session"}});
        serve({{questionRow("q1", nowMs()), QJsonArray{question}}});
        run(workspace->select(rowID("q1")));
        run(workspace->requestAdvice());
        ASSERT_TRUE(workspace->recommendation());
        EXPECT_EQ(workspace->recommendation()->choiceId, c.shown);
    }
}

TEST_F(QuestionWorkspaceGatewayTest, AskingTwiceForAdvicePostsOnceAndTheAnswerIsShown)
{
    serveOne();
    run(workspace->select(rowID("q1")));
    EXPECT_FALSE(workspace->verifiedAdvice());
    run(workspace->requestAdvice());
    // `run` has waited for the first request to end, so this one finds finished advice and has
    // nothing to post.
    run(workspace->requestAdvice());
    EXPECT_EQ(requestsTo("POST", "/v1/attention/q1/recommendation"), 1);
    ASSERT_TRUE(workspace->verifiedAdvice());
    EXPECT_EQ(workspace->verifiedAdvice()->state, "completed");
    EXPECT_FALSE(workspace->message());
}

// ---- lapsed approvals ----------------------------------------------------------------------

QJsonObject managedApproval(const QString& id, const QString& status, std::optional<double> expiresAt)
{
    // The row starts with a verification time of 0 and then loses its `provenance`, so it carries
    // no proof of being live. Without an expiry the key is left out instead of being set to null.
    QJsonObject row = questionRow(id, 0);
    row.insert("kind", "approval");
    row.insert("status", status);
    row.remove("provenance");
    if (expiresAt)
        row.insert("expiresAt", *expiresAt);
    return row;
}

TEST_F(QuestionWorkspaceGatewayTest, AManagedApprovalLapsesAtItsExpiryToTheMillisecond)
{
    // Read once for all rows. The virtual clock stands still until `advance`, so `due` expires at
    // exactly the time the workspace sees.
    const double now = nowMs();
    // Expired a millisecond ago but from another source, so it has to stay out of the list: the
    // rule covers managed approvals.
    QJsonObject otherSource = managedApproval("other", "waiting", now - 1);
    otherSource.insert("source", "codex");
    // `due` has reached its expiry exactly and already counts; `later` has one millisecond left.
    // `open` has no expiry and stays waiting, and `expired` counts by its status alone.
    serve({{managedApproval("due", "waiting", now), {}},
           {managedApproval("later", "waiting", now + 1), {}},
           {managedApproval("open", "waiting", std::nullopt), {}},
           {managedApproval("expired", "expired", std::nullopt), {}},
           {otherSource, {}}});

    const auto lapsedIDs = [this] {
        std::vector<QString> ids;
        for (const HostedAttention& row : workspace->lapsed())
            ids.push_back(row.item.id);
        // Sorted because the order of `lapsed()` is not what is checked here.
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(lapsedIDs(), (std::vector<QString>{"due", "expired"}));
    // Moving time waits for the loop to go idle, and moves it anyway after a while.
    time.advance(std::chrono::milliseconds(1));
    // Now `later` has reached its expiry. The inbox was not refreshed in between, so `lapsed()`
    // has to go by the clock at the time of the call.
    EXPECT_EQ(lapsedIDs(), (std::vector<QString>{"due", "expired", "later"}));
}

TEST_F(QuestionWorkspaceGatewayTest, ALapsedApprovalWhoseAnswerIsStillBeingCheckedIsNotLapsed)
{
    // An accepted answer of `q1` is still on its way to an end. The approval of `q1` is therefore
    // listed under `checking()` and left out of `lapsed()`, although its status is `expired`, just
    // like that of `q2`.
    RuntimeSavedState state;
    state.operations.append(savedAnswer(local, RuntimeOperationState::accepted));
    runtimeFile->loaded = state;
    rebuild();
    serve({{managedApproval("q1", "expired", std::nullopt), {}}, {managedApproval("q2", "expired", std::nullopt), {}}});
    ASSERT_EQ(inbox->checking().size(), 1u);
    ASSERT_EQ(workspace->lapsed().size(), 1u);
    EXPECT_EQ(workspace->lapsed()[0].item.id, "q2");

    // Limited to a project like every list.
    workspace->setProjectDestination(ProjectQuestionsDestination{local, QStringLiteral("web")});
    EXPECT_TRUE(workspace->lapsed().empty());
}

} // namespace pelorin::workspace_gateway_test
