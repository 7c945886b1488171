// The managed session's writes: a message, an answer to a waiting request and an interrupt, each
// checked against the state the owner saw and sent once through the runtime store; the sentence
// of an unconfirmed outcome; what a crash around a message leaves.

#include "tests/client/store/ManagedSessionStoreFixture.h"

#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "tests/client/store/FileRuntimePersistence.h"

namespace pelorin::managed_session_writes_test {
namespace {

using test::managedApproval;
using test::managedComputer;
using test::managedDetails;
using test::managedRecord;
using test::managedTarget;
using test::withManagedMetadata;

// Tests compare this wording exactly, so a change of the store's sentence must be made here too.
// It covers three refusals below: an intent captured on an earlier turn, a second message while a
// write is under way, and a store that has not read its session.
const QString changedText =
    QStringLiteral("The session changed while preparing your message. Review it before sending again.");
const QString expiredText = QStringLiteral("This request expired or its turn changed. Refresh the session before answering.");
const QString reviewText = QStringLiteral("Review the full request and answer every question before allowing it.");
const QString unconfirmedText =
    QStringLiteral("Your computer hasn't confirmed the outcome yet. Choose Check status before trying again.");
const QString refusedText = QStringLiteral("Your computer refused this. Wait a moment for this window to update, then try again.");
const QString workerEndedText =
    QStringLiteral("This part of the work finished before your answer arrived, so there was nothing to answer.");
const QString changedSinceLoadedText =
    QStringLiteral("This session changed since it was loaded. Wait a moment for this window to update, then try again.");
const QString operationID = QStringLiteral("5F0C1A2B-3D4E-4F50-8A6B-7C8D9E0F1A2B");

// A test sets what the remote will answer, refreshes, runs one write to its end through a helper
// below, then checks three things: the operation returned, the operations posted to the remote,
// and the store's error. A write that settles badly still returns its operation, so the return
// value alone does not tell success.
class ManagedSessionWritesTest : public test::ManagedSessionStoreFixture {
protected:
    void SetUp() override
    {
        ManagedSessionStoreFixture::SetUp();
        remote_().postState = RuntimeOperationState::completed;
        // A test that assigns its own onPost replaces this recorder, so it has to push into posted
        // itself, as the tests that act during a post do.
        remote_().onPost = [this](const RuntimeOperation& operation) { posted.push_back(operation); };
    }

    // Built by hand rather than with captureSendIntent, so it can also be handed to a store that
    // has not read anything. The default turn matches the session the fixture serves until a test
    // sets another record.
    SessionSendIntent intent(const QString& turn = QStringLiteral("turn-1")) const
    {
        return {managedTarget(), QStringLiteral("turn.send"), turn, std::nullopt};
    }
    // Returns nothing when the message was refused, but also when the store was retired while the
    // post was under way, so an empty result does not prove that nothing reached the remote.
    std::optional<SavedRuntimeOperation> send(QString text, std::vector<QString> attachments = {},
                                              std::optional<QString> id = std::nullopt)
    {
        return run(store->submitSend(std::move(text), std::move(attachments), intent(), std::move(id)));
    }
    std::optional<SavedRuntimeOperation> reply(const ManagedApprovalDetails& d, const char* decision,
                                               std::map<QString, QString> answers = {})
    {
        return run(store->submitReply(d, QString::fromUtf8(decision), std::move(answers)));
    }
    // Needs an operation at that index whose payload is a JSON object: at() throws for a missing
    // index, and the object pointer is dereferenced unchecked. Check the size of posted first.
    const JSONValue::Object& payload(std::size_t index = 0) const { return *posted.at(index).payload.object(); }

    std::vector<RuntimeOperation> posted;
};

// ---- a message --------------------------------------------------------------------------------------

TEST_F(ManagedSessionWritesTest, AMessageIsSentExactlyAsTypedUnderTheCallersID)
{
    refresh();
    // The text has blanks at both ends and a line break, so trimming it on the way would show in
    // the payload.
    const auto sent = send(QStringLiteral("  tidy the build \n"), {}, operationID);
    ASSERT_TRUE(sent);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, operationID);
    EXPECT_EQ(posted[0].action, QStringLiteral("turn.send"));
    EXPECT_EQ(posted[0].target, managedTarget());
    EXPECT_EQ(posted[0].expectedTurnId, QStringLiteral("turn-1"));
    // The whole object is compared, not just its text: an attachmentIds member sent for an empty
    // list would fail here.
    EXPECT_EQ(payload(), (JSONValue::Object{{QStringLiteral("text"), JSONValue(QStringLiteral("  tidy the build \n"))}}));
    EXPECT_EQ(sent->id(), operationID);
    EXPECT_FALSE(store->busy());
    // The refresh after the write found the session again.
    EXPECT_TRUE(store->fresh());
    EXPECT_EQ(store->error(), std::nullopt);
}

TEST_F(ManagedSessionWritesTest, AttachmentsGoInTheirOrderAndOnlyWhenThereAreAny)
{
    refresh();
    // Empty text is sent when attachments go with it, whereas the same text without any counts as
    // blank and sends nothing. The ids are given out of alphabetical order so that sorting them
    // would show.
    ASSERT_TRUE(send(QString(), {QStringLiteral("att-2"), QStringLiteral("att-1")}));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(payload().at(QStringLiteral("attachmentIds")),
              JSONValue(JSONValue::Array{JSONValue("att-2"), JSONValue("att-1")}));
    EXPECT_EQ(payload().at(QStringLiteral("text")), JSONValue(QString()));
}

TEST_F(ManagedSessionWritesTest, ABlankMessageSendsNothingAndSaysNothing)
{
    refresh();
    const int before = changes;
    // The text mixes ASCII blanks with U+2003, an em space, so the blank check has to know Unicode
    // white space and not just spaces and line breaks.
    EXPECT_EQ(send(QStringLiteral(" \n\t \u2003")), std::nullopt);
    EXPECT_TRUE(posted.empty());
    // Nothing may be recorded either: a recorded operation would stand as an open action for a
    // message the owner never wrote.
    EXPECT_TRUE(runtime->operations().empty());
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(changes, before);
}

TEST_F(ManagedSessionWritesTest, AMessageStartedBeforeTheTurnMovedOnIsNotSent)
{
    refresh();
    // The intent is fixed on turn-1 here. The refresh after the record moves to turn-2 makes the
    // store current again, so the refusal can only come from comparing the two turns, not from an
    // outdated reading.
    const SessionSendIntent captured = *store->captureSendIntent();
    setRecord(managedRecord(QStringLiteral("turn-2")));
    refresh();
    EXPECT_EQ(run(store->submitSend(QStringLiteral("hello"), {}, captured, std::nullopt)), std::nullopt);
    EXPECT_EQ(store->error(), changedText);
    EXPECT_TRUE(posted.empty());
}

TEST_F(ManagedSessionWritesTest, AMessageWhileAnotherWriteIsUnderWayIsNotSent)
{
    refresh();
    std::shared_ptr<test::Outcome<std::optional<SavedRuntimeOperation>>> second;
    std::optional<QString> errorMeanwhile;
    // The second message is submitted from inside the first one's post, the one moment when the
    // first is certain to be still under way.
    remote_().onPost = [&](const RuntimeOperation& operation) {
        posted.push_back(operation);
        // Without this guard a second message that was wrongly posted would come back into this
        // handler and submit again without end.
        if (!second) {
            EXPECT_TRUE(store->busy());
            second = test::started(store->submitSend(QStringLiteral("again"), {}, intent(), std::nullopt));
            // Read at once, because the first write goes on after this and its own end may replace
            // the error.
            errorMeanwhile = store->error();
        }
    };
    ASSERT_TRUE(send(QStringLiteral("first")));
    ASSERT_TRUE(second && second->done);
    EXPECT_EQ(*second->value, std::nullopt);
    EXPECT_EQ(errorMeanwhile, changedText);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(ManagedSessionWritesTest, NothingMaySendFromTheWritesStartUntilTheSessionWasReadAgain)
{
    refresh();
    // Both flags start true so that a post that never happens fails the checks below instead of
    // passing them.
    bool freshDuringPost = true;
    bool couldSendDuringPost = true;
    remote_().onPost = [&](const RuntimeOperation& operation) {
        posted.push_back(operation);
        freshDuringPost = store->fresh();
        couldSendDuringPost = store->canSend() || store->canInterrupt();
    };
    const int reads = runtime->statusReadCount();
    ASSERT_TRUE(send(QStringLiteral("one")));
    EXPECT_FALSE(freshDuringPost);
    EXPECT_FALSE(couldSendDuringPost);
    // The write is followed by exactly one new reading of the session, and that reading is what
    // makes the store fresh again.
    EXPECT_EQ(runtime->statusReadCount(), reads + 1);
    EXPECT_TRUE(store->fresh());

    // A store that never read its session sends nothing.
    store = makeStore();
    // The intent names the session's current turn, so the missing reading is the only ground left
    // for the refusal.
    EXPECT_EQ(run(store->submitSend(QStringLiteral("two"), {}, intent(), std::nullopt)), std::nullopt);
    EXPECT_EQ(store->error(), changedText);
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(ManagedSessionWritesTest, ARefusalOfTheRuntimeStoreIsShownAfterARefresh)
{
    remote_().postState = RuntimeOperationState::accepted;  // stays open
    refresh();
    ASSERT_TRUE(send(QStringLiteral("one")));
    refresh();
    // The managed store itself would allow another message at this point, as its session was read
    // again. The refusal that follows therefore comes from the runtime store, which still holds
    // the first operation as accepted and not settled.
    ASSERT_TRUE(store->canSend());
    const int reads = runtime->statusReadCount();
    EXPECT_EQ(send(QStringLiteral("two")), std::nullopt);
    EXPECT_EQ(posted.size(), 1u);
    ASSERT_TRUE(store->error());
    // Only the opening sentence is held, so what follows it may be reworded without touching this
    // test. A refusal made on this side carries no reason code, which the next check holds.
    EXPECT_TRUE(store->error()->startsWith(QStringLiteral("Another action for this session is still being confirmed.")));
    EXPECT_EQ(store->errorReason(), std::nullopt);
    EXPECT_GT(runtime->statusReadCount(), reads);
    EXPECT_FALSE(store->busy());
}

TEST_F(ManagedSessionWritesTest, AStoreRetiredDuringItsSubmitReturnsNothingWhileTheRuntimeKeepsTheOperation)
{
    refresh();
    remote_().onPost = [&](const RuntimeOperation& operation) {
        posted.push_back(operation);
        // The owner's window goes away while the post is out. The message can no longer be taken
        // back, so the runtime store has to keep the operation even though the managed store
        // reports nothing more.
        store->retire();
    };
    const int reads = runtime->statusReadCount();
    EXPECT_EQ(send(QStringLiteral("hello"), {}, operationID), std::nullopt);
    ASSERT_EQ(runtime->operations().size(), 1);
    EXPECT_EQ(runtime->operations().front().id(), operationID);
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->error(), std::nullopt);
    // A retired store does not make the reading that otherwise follows a write.
    EXPECT_EQ(runtime->statusReadCount(), reads);
}

TEST_F(ManagedSessionWritesTest, AnUnconfirmedOrRejectedWriteSaysSoAndKeepsItsReason)
{
    struct Case {
        RuntimeOperationState state;
        std::optional<QString> reason;
        QString error;
        std::optional<QString> errorReason;
    };
    const std::vector<Case> cases{
        {RuntimeOperationState::accepted, std::nullopt, unconfirmedText, std::nullopt},
        {RuntimeOperationState::rejected, std::nullopt, refusedText, std::nullopt},
        {RuntimeOperationState::rejected, QStringLiteral("stale_turn"), changedSinceLoadedText, QStringLiteral("stale_turn")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        posted.clear();
        // Every case gets its own runtime, persistence and store. Otherwise the operation the
        // first case leaves accepted would still be open and the next message to the same session
        // would be refused before it was posted.
        runtime = makeRuntime(std::make_shared<test::RecordingPersistence>());
        store = makeStore();
        remote_().postState = c.state;
        remote_().postReason = c.reason;
        refresh();
        const auto sent = send(QStringLiteral("hello"));
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->receipt->state, c.state);
        // The rejected cases differ in what the owner sees: without a reason the general refusal
        // is shown, while stale_turn is turned into its own sentence and the code itself is kept
        // in errorReason.
        EXPECT_EQ(store->error(), c.error);
        EXPECT_EQ(store->errorReason(), c.errorReason);
    }
}

TEST_F(ManagedSessionWritesTest, TheSameSentenceAgainKeepsTheRefusalsCode)
{
    remote_().postState = RuntimeOperationState::rejected;
    remote_().postReason = QStringLiteral("stale_turn");
    refresh();
    ASSERT_TRUE(send(QStringLiteral("hello")));
    ASSERT_EQ(store->errorReason(), QStringLiteral("stale_turn"));

    // The page under nullopt is the one loadHistory(false) asks for. It is made to fail with the
    // very sentence already shown, so the error text does not change and the code stale_turn
    // stays; the later failure with another sentence clears the code.
    managed().pages.insert_or_assign(
        std::nullopt, Expected<ManagedHistoryPage, GatewayFailure>(
                          Unexpected{test::ScriptedManagedRuntime::failure(changedSinceLoadedText)}));
    run(store->loadHistory(false));
    EXPECT_EQ(store->error(), changedSinceLoadedText);
    EXPECT_EQ(store->errorReason(), QStringLiteral("stale_turn"));

    managed().pages.insert_or_assign(
        std::nullopt, Expected<ManagedHistoryPage, GatewayFailure>(
                          Unexpected{test::ScriptedManagedRuntime::failure(QStringLiteral("Unreachable."))}));
    run(store->loadHistory(false));
    EXPECT_EQ(store->error(), QStringLiteral("Unreachable."));
    EXPECT_EQ(store->errorReason(), std::nullopt);
}

// ---- an answer --------------------------------------------------------------------------------------

ManagedApproval withGrant(ManagedApproval a, std::vector<QString> directories)
{
    a.canAllowForSession = true;
    // An empty directory list gives a grant that is present but has nothing to show the owner.
    // That is how the grantless request below offers allowAlways and is refused all the same.
    a.sessionGrant = ManagedSessionGrant{{}, std::move(directories), std::nullopt, std::nullopt};
    return a;
}

JSONValue questionInput(const QString& question)
{
    return JSONValue(JSONValue::Object{
        {QStringLiteral("questions"),
         JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{{QStringLiteral("question"), JSONValue(question)}})})}});
}

// An input whose compact JSON passes 16,000 bytes.
JSONValue oversizedInput()
{
    // The 16,001 letters take one byte each, and {"command":""} around them adds 14, so the
    // compact JSON comes to 16,015 bytes.
    return JSONValue(JSONValue::Object{{QStringLiteral("command"), JSONValue(QString(16001, QLatin1Char('x')))}});
}

struct ReplyCase {
    const char* name;
    ManagedApprovalDetails details;
    const char* decision;
    std::map<QString, QString> answers;
    std::optional<QString> error;              // none: sent
    std::optional<JSONValue::Object> payload;  // what was sent
};

class ManagedReplyTest : public ManagedSessionWritesTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ManagedReplyTest, AnAnswerIsSentOnlyForARequestStillWaitingAndShownWhole)
{
    const ReplyCase& r = GetParam();
    waitOn({r.details});
    refresh();
    ASSERT_EQ(store->approvals().size(), 1u);
    const auto sent = reply(r.details, r.decision, r.answers);
    // A case either names an error and expects nothing back, or names none and expects an
    // operation. One that is to be sent must also give a payload, since it is dereferenced at the
    // end.
    EXPECT_EQ(sent.has_value(), !r.error);
    EXPECT_EQ(store->error(), r.error);
    if (r.error) {
        EXPECT_TRUE(posted.empty());
        return;
    }
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].action, QStringLiteral("approval.respond"));
    EXPECT_EQ(posted[0].expectedTurnId, r.details.turnId);
    // The answer expires with the request.
    EXPECT_EQ(posted[0].expiresAt, r.details.approval.expiresAt);
    EXPECT_EQ(payload(), *r.payload);
}

JSONValue::Object answerPayload(const QString& aid, const char* decision)
{
    return {{QStringLiteral("approvalId"), JSONValue(aid)}, {QStringLiteral("decision"), JSONValue(decision)}};
}

JSONValue::Object questionAnswerPayload()
{
    auto p = answerPayload(QStringLiteral("q-1"), "allow");
    // Answers are keyed by the full text of the question, not by an index or an id.
    p.emplace(QStringLiteral("answers"),
              JSONValue(JSONValue::Object{{QStringLiteral("Which branch?"), JSONValue("main")}}));
    return p;
}

const ManagedApprovalDetails bash = managedDetails(
    managedApproval(QStringLiteral("b-1")),
    JSONValue(JSONValue::Object{{QStringLiteral("command"), JSONValue("make")}}));
const ManagedApprovalDetails granted = managedDetails(
    withGrant(managedApproval(QStringLiteral("g-1")), {QStringLiteral("/srv/app")}));
const ManagedApprovalDetails grantless = managedDetails(
    withGrant(managedApproval(QStringLiteral("g-2")), {}));
// The question carries a usable session grant as well, so that refusing allowAlways for it rests
// on its being a question and not on a missing grant.
const ManagedApprovalDetails question = managedDetails(
    withGrant(managedApproval(QStringLiteral("q-1"), QStringLiteral("AskUserQuestion")),
              {QStringLiteral("/srv/app")}),
    questionInput(QStringLiteral("Which branch?")));
const ManagedApprovalDetails oversized = managedDetails(
    managedApproval(QStringLiteral("o-1")), oversizedInput());

// Allowing asks more than denying: a blank answer or a request too long to be shown whole stops an
// allow with the review text, while a deny goes through and leaves out any answers given. The case
// names become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Decisions, ManagedReplyTest,
    ::testing::Values(
        ReplyCase{"allow", bash, "allow", {}, std::nullopt, answerPayload(QStringLiteral("b-1"), "allow")},
        ReplyCase{"deny", bash, "deny", {}, std::nullopt, answerPayload(QStringLiteral("b-1"), "deny")},
        ReplyCase{"allow_always_with_a_grant", granted, "allowAlways", {}, std::nullopt,
              answerPayload(QStringLiteral("g-1"), "allowAlways")},
        ReplyCase{"allow_always_without_grant_lines", grantless, "allowAlways", {}, expiredText, std::nullopt},
        ReplyCase{"allow_always_not_offered", bash, "allowAlways", {}, expiredText, std::nullopt},
        ReplyCase{"allow_always_to_a_question", question, "allowAlways", {}, expiredText, std::nullopt},
        ReplyCase{"an_unknown_decision", bash, "maybe", {}, expiredText, std::nullopt},
        ReplyCase{"allow_a_question_with_its_answers", question, "allow", {{QStringLiteral("Which branch?"), QStringLiteral("main")}},
              std::nullopt, questionAnswerPayload()},
        ReplyCase{"allow_a_question_unanswered", question, "allow", {{QStringLiteral("Which branch?"), QStringLiteral(" \n")}},
              reviewText, std::nullopt},
        ReplyCase{"deny_a_question_carries_no_answers", question, "deny",
              {{QStringLiteral("Which branch?"), QStringLiteral("main")}}, std::nullopt,
              answerPayload(QStringLiteral("q-1"), "deny")},
        ReplyCase{"allow_a_request_shown_truncated", oversized, "allow", {}, reviewText, std::nullopt},
        ReplyCase{"deny_a_request_shown_truncated", oversized, "deny", {}, std::nullopt,
              answerPayload(QStringLiteral("o-1"), "deny")}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ManagedSessionWritesTest, AnAnswerToARequestNoLongerShownOrOfAnotherTurnIsRefused)
{
    waitOn({bash});
    refresh();
    auto otherTurn = bash;
    // Each of the three copies differs from the listed request in one thing: its turn, its id or
    // its expiry. Denying is used throughout because it needs no review of the request, which
    // leaves the mismatch as the only ground for refusal.
    otherTurn.turnId = QStringLiteral("turn-0");
    auto notListed = managedDetails(managedApproval(QStringLiteral("b-9")));
    auto expired = bash;
    expired.approval.expiresAt = test::managedStartMs;
    for (const auto& d : {otherTurn, notListed, expired}) {
        EXPECT_EQ(reply(d, "deny"), std::nullopt);
        EXPECT_EQ(store->error(), expiredText);
    }
    EXPECT_TRUE(posted.empty());

    clock.advance(std::chrono::minutes(1));  // the request's own expiry
    // This is the listed request itself, unaltered, and no refresh was asked for since it was
    // read: the store has to look at the clock when the answer is given.
    EXPECT_EQ(reply(bash, "deny"), std::nullopt);
    EXPECT_EQ(store->error(), expiredText);
    EXPECT_TRUE(posted.empty());
}

TEST_F(ManagedSessionWritesTest, ARefusalThatTheRequestIsNoLongerWaitingTakesItsCardAwayAtOnce)
{
    const auto other = managedDetails(managedApproval(QStringLiteral("b-2")));
    for (const char* reason : {"worker_ended", "stale_turn"}) {
        SCOPED_TRACE(reason);
        posted.clear();
        runtime = makeRuntime(std::make_shared<test::RecordingPersistence>());
        store = makeStore();
        waitOn({bash, other});
        refresh();
        remote_().postState = RuntimeOperationState::rejected;
        remote_().postReason = QString::fromUtf8(reason);
        // The refresh after the write still lists both requests.
        const auto sent = reply(bash, "allow");
        ASSERT_TRUE(sent);
        EXPECT_EQ(store->errorReason(), QString::fromUtf8(reason));
        // Only worker_ended takes the answered card away, and it does so although the reading
        // after the write still lists it; the other card stays. With stale_turn the list is left
        // as it was read.
        if (QByteArrayView(reason) == "worker_ended") {
            EXPECT_EQ(store->error(), workerEndedText);
            EXPECT_EQ(store->approvals(), std::vector<ManagedApprovalDetails>{other});
        } else {
            EXPECT_EQ(store->approvals(), (std::vector<ManagedApprovalDetails>{bash, other}));
        }
    }
}

// ---- an interrupt -----------------------------------------------------------------------------------

TEST_F(ManagedSessionWritesTest, AnInterruptStopsOnlyTheTurnTheOwnerConfirmed)
{
    setRecord(withManagedMetadata(managedRecord(), QStringLiteral("state"), JSONValue("working")));
    refresh();
    ASSERT_TRUE(store->canInterrupt());
    // A wrong turn and no turn at all are dropped without an error, unlike a message on an
    // outdated turn, which leaves a sentence for the owner.
    EXPECT_EQ(run(store->submitInterrupt(QStringLiteral("turn-0"))), std::nullopt);
    EXPECT_EQ(run(store->submitInterrupt(std::nullopt)), std::nullopt);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(store->error(), std::nullopt);

    ASSERT_TRUE(run(store->submitInterrupt(QStringLiteral("turn-1"))));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].action, QStringLiteral("turn.interrupt"));
    EXPECT_EQ(posted[0].expectedTurnId, QStringLiteral("turn-1"));
    EXPECT_EQ(posted[0].payload, JSONValue(JSONValue::Object{}));
}

// ---- the sentence of an outcome ---------------------------------------------------------------------

TEST(ManagedSessionOutcomeTest, AnUnacknowledgedOperationGetsOneSentence)
{
    struct Case {
        const char* name;
        std::optional<RuntimeOperationState> state;  // none: no receipt
        std::optional<QString> reasonOrMessage;
        QString sentence;
    };
    // Without a receipt a readable sentence is shown as it is, but a bare code or a blank falls
    // back to the unconfirmed text. With a receipt its state decides first: accepted and uncertain
    // are both unconfirmed, and a rejection shows its reason if there is a sentence for it.
    const std::vector<Case> cases{
        {"no_receipt_no_message", std::nullopt, std::nullopt, unconfirmedText},
        {"no_receipt_a_sentence", std::nullopt, QStringLiteral("The computer did not answer in time."),
         QStringLiteral("The computer did not answer in time.")},
        {"no_receipt_a_code", std::nullopt, QStringLiteral("dispatch_outcome_unknown"), unconfirmedText},
        {"no_receipt_a_blank_message", std::nullopt, QStringLiteral(" "), unconfirmedText},
        {"accepted", RuntimeOperationState::accepted, std::nullopt, unconfirmedText},
        {"uncertain", RuntimeOperationState::uncertain, std::nullopt, unconfirmedText},
        {"rejected_without_reason", RuntimeOperationState::rejected, std::nullopt, refusedText},
        {"rejected_worker_ended", RuntimeOperationState::rejected, QStringLiteral("worker_ended"), workerEndedText},
        {"rejected_with_a_sentence", RuntimeOperationState::rejected, QStringLiteral("Disk full."),
         QStringLiteral("Disk full.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedRuntimeOperation operation;
        operation.request.id = operationID;
        operation.request.target = managedTarget();
        operation.request.action = QStringLiteral("turn.send");
        if (c.state) {
            // The text of the case goes into the receipt as its reason when there is a state,
            // otherwise into the operation's own message, so one table column covers both places
            // the sentence can come from.
            operation.receipt = RuntimeReceipt{operationID, managedTarget(), QStringLiteral("turn.send"), *c.state,
                                               c.reasonOrMessage, JSONValue(), 0, 0};
        } else {
            operation.message = c.reasonOrMessage;
        }
        EXPECT_EQ(ManagedSessionStore::outcome(operation), c.sentence);
    }
}

// ---- a crash around a message -----------------------------------------------------------------------

struct SendCrash {
    const char* name;
    const char* point;
    // Whether the remote had received the message when the crash came. It turns true between the
    // second and the third point.
    bool posted;
};

class ManagedSendCrashTest : public ManagedSessionWritesTest, public ::testing::WithParamInterface<SendCrash> {};

TEST_P(ManagedSendCrashTest, AfterRestartTheMessageIsPostedAtMostOnce)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const SendCrash& crash = GetParam();
    InMemoryFileSystem fs;
    // Both runtimes of this test write through this one persistence, so the second starts from
    // whatever the crash left in the file system.
    const auto onFile = std::make_shared<test::FileRuntimePersistence>(fs);
    remote_().postState = RuntimeOperationState::accepted;
    runtime = makeRuntime(onFile);
    store = makeStore();
    refresh();
    ASSERT_TRUE(store->canSend());
    {
        // The block ends before the restart, so this guard is gone when the second runtime does
        // its work.
        const FaultPoints::Scope scope;
        FaultPoints::arm(crash.point);
        const auto outcome = test::started(store->submitSend(QStringLiteral("hello"), {}, intent(), operationID));
        clock.settle();
        // Shows that the run really stopped at the armed point; otherwise a misspelt point would
        // let every later check pass without a crash.
        ASSERT_EQ(FaultPoints::crashedAt(), crash.point);
        ASSERT_TRUE(outcome->done);
        // The store and its runtime go first, so nothing of the first run is left to write once
        // the file system has crashed.
        store.reset();
        runtime.reset();
        fs.crash();
    }
    EXPECT_EQ(remote_().totalPosts(), crash.posted ? 1 : 0);

    runtime = makeRuntime(onFile);
    store = makeStore();
    refresh();
    // The operation is found again at all four points, as even the earliest one lies after it was
    // saved and before it was posted.
    ASSERT_EQ(runtime->operations().size(), 1);
    EXPECT_EQ(runtime->operations().front().id(), operationID);
    // The same message again under its recorded id is only read back, never posted a second time.
    if (const auto intentNow = store->captureSendIntent())
        run(store->submitSend(QStringLiteral("hello"), {}, *intentNow, operationID));
    refresh();
    // The subscript gives 0 for an id that was never posted. Together with the total below, this
    // also rules out the message having gone out a second time under another id.
    EXPECT_LE(remote_().posts[operationID], 1);
    EXPECT_EQ(remote_().totalPosts(), remote_().posts[operationID]);
}

INSTANTIATE_TEST_SUITE_P(Points, ManagedSendCrashTest,
                         ::testing::Values(SendCrash{"after_the_forced_write", "runtime-operation.saved", false},
                                           SendCrash{"before_the_post", "runtime-operation.posting", false},
                                           SendCrash{"after_the_post", "runtime-operation.posted", true},
                                           SendCrash{"after_the_receipt", "runtime-operation.settled", true}),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pelorin::managed_session_writes_test
