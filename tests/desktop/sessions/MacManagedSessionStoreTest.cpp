/*
 * Runs a window's session store against a fixture's fake computer, persistence and clock, and
 * checks what gets posted, what is saved and what the window then shows. A send writes a marker
 * through the runtime store, posts one operation and is settled by that operation's receipt; the
 * composer text, the marker and the blocked state all follow from how that ends. The tests set the
 * fake's next reply, or change state from inside its callbacks, and then drive the store's
 * coroutine to completion. Such setup has to come before `open()` or the action it is meant to
 * affect. Answers, interrupts, ends and the displayed model and notice are checked the same way.
 */
#include "desktop/sessions/MacManagedSessionStore.h"

#include "tests/desktop/sessions/ManagedWindowStoreFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

namespace pelorin {
namespace {

using test::managedRecord;
using test::payloadText;
using test::windowStudio;
using test::windowTarget;

// Compared with the store's feedback as a whole string, so a change of wording there has to be
// made here too.
const QString notSavedFirst = QStringLiteral(
    "Your message was not sent because this computer could not save it first. Your text is still in the composer.");

class MacManagedSessionStoreTest : public test::ManagedWindowStoreFixture {
protected:
    // The one "turn.send" the computer received.
    std::optional<RuntimeOperation> sentMessage() const
    {
        // The receipt only supplies the id and the action; the request itself is looked up in the
        // runtime's saved operations. A receipt with no saved operation of the same id therefore
        // gives nothing, and a test asserting on the result also shows that the message was
        // recorded locally.
        for (const auto& [id, receipt] : service->state->receipts) {
            if (receipt.action == QStringLiteral("turn.send")) {
                for (const SavedRuntimeOperation& operation : runtime->operations()) {
                    if (operation.id() == id)
                        return operation.request;
                }
            }
        }
        return std::nullopt;
    }
};

// ---- keys and the composer ------------------------------------------------------------------------

TEST_F(MacManagedSessionStoreTest, TheDraftLivesUnderTheComputerAddressAndSessionKey)
{
    auto& store = open();
    // The scope joins three parts with a bar: the computer's id, its base URL and the target's id.
    // The marker key is the same scope behind its own prefix, so the draft and the marker of one
    // session stay paired while another address or session gets its own.
    const QString scope = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B|https://studio.example:7443|") +
                          windowTarget.id();
    EXPECT_EQ(store.draftScope(), scope);
    EXPECT_EQ(store.sendMarkerKey(), QStringLiteral("mac-managed-send-operation|") + scope);

    store.setDraft(QStringLiteral("hello"));
    EXPECT_EQ(runtime->draft(scope), QStringLiteral("hello"));
    EXPECT_EQ(store.draft(), QStringLiteral("hello"));
}

TEST_F(MacManagedSessionStoreTest, ARetiredStoreKeepsTheComposerAsItWas)
{
    auto& store = open();
    store.setDraft(QStringLiteral("kept"));
    store.retire();
    // The setter is silently ignored once the store is retired, so a late edit from a closing
    // window cannot overwrite text that a newer window of the same session may be showing.
    store.setDraft(QStringLiteral("late"));
    EXPECT_EQ(store.draft(), QStringLiteral("kept"));
    EXPECT_TRUE(store.retired());
}

TEST_F(MacManagedSessionStoreTest, CanSendDraftNeedsAnIdleWindowASendableSessionAndText)
{
    // `before` runs ahead of the runtime and the window, because the session list and the saved
    // state are read when those are created. A null `before` leaves the defaults: an idle session
    // and a state that loads.
    struct Case {
        const char* name;
        QString draft;
        std::function<void()> before;
        bool canSend;
    };
    const Case cases[] = {
        {"text", QStringLiteral("go on"), nullptr, true},
        {"text with spaces around", QStringLiteral("  go on \n"), nullptr, true},
        {"blank", QStringLiteral(" \n\t \r\n"), nullptr, false},
        {"empty", QString(), nullptr, false},
        {"a working session", QStringLiteral("go on"),
         [this] { remote().sessions = {managedRecord(QStringLiteral("working"))}; }, false},
        {"a state that cannot be saved", QStringLiteral("go on"),
         [this] { persistence->loaded = Unexpected{test::diskFull}; }, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own persistence, so the load failure set by the last one, or a draft
        // left by an earlier one, cannot reach another case.
        persistence = std::make_shared<test::RecordingPersistence>();
        remote().sessions = {managedRecord()};
        if (c.before)
            c.before();
        runtime = makeRuntime(persistence);
        auto& store = open();
        store.setDraft(c.draft);
        EXPECT_EQ(store.canSendDraft(), c.canSend) << c.name;
        // Blocked and unable to send are different things. A blank draft or a working session
        // refuses the send while the window stays unblocked; of these cases, only the state that
        // failed to load blocks it.
        EXPECT_EQ(store.blocked(), runtime->persistenceError().has_value()) << c.name;
        // The window is closed before the next pass replaces the runtime it was opened on.
        window.reset();
    }
}

// ---- sending --------------------------------------------------------------------------------------

TEST_F(MacManagedSessionStoreTest, AMessageIsSentOnceWithItsSpacesAfterItsMarkerIsOnDisk)
{
    auto& store = open();
    store.setDraft(QStringLiteral("  go on \n"));
    remote().postState = RuntimeOperationState::completed;
    std::optional<QString> markerOnDisk;
    // Runs while the computer is taking the message, so the last saved snapshot is what a restart
    // at that moment would find. If the marker were written after the post, or only held in
    // memory, `markerOnDisk` would stay empty and the comparison below would fail.
    remote().onPost = [&](const RuntimeOperation& posted) {
        const auto last = persistence->last();
        if (last && last->readItems.value(store.sendMarkerKey()) == posted.id)
            markerOnDisk = posted.id;
    };

    run(store.sendDraft());

    const auto sent = sentMessage();
    ASSERT_TRUE(sent);
    EXPECT_EQ(markerOnDisk, sent->id);
    // Parsing the id and writing it back in upper case changes nothing only if it already was
    // upper case. The marker is matched to its operation by this text, so the spelling matters.
    EXPECT_EQ(sent->id, upperUuidText(*uuidFromText(sent->id))) << "a new id in upper case";
    // Surrounding whitespace counts only when deciding whether there is anything to send; the
    // payload carries the composer text exactly as typed.
    EXPECT_EQ(*payloadText(sent->payload, QStringLiteral("text")), QStringLiteral("  go on \n"));
    EXPECT_EQ(postsOf(QStringLiteral("turn.send")), 1);
    // Delivered and unchanged: the composer empties and the marker goes.
    EXPECT_EQ(store.draft(), QString());
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_FALSE(store.acting());
    EXPECT_TRUE(store.feedback());
}

TEST_F(MacManagedSessionStoreTest, TextTypedWhileTheMessageWentStaysInTheComposer)
{
    auto& store = open();
    store.setDraft(QStringLiteral("first"));
    remote().postState = RuntimeOperationState::applied;
    // The edit lands between the post and its result. Delivery empties the composer only if it
    // still holds the text that was sent, so "second thoughts" survives while the marker for
    // "first" is still cleared.
    remote().onPost = [&](const RuntimeOperation&) { store.setDraft(QStringLiteral("second thoughts")); };

    run(store.sendDraft());

    EXPECT_EQ(postsOf(QStringLiteral("turn.send")), 1);
    EXPECT_EQ(store.draft(), QStringLiteral("second thoughts"));
    EXPECT_EQ(marker(), std::nullopt);
}

TEST_F(MacManagedSessionStoreTest, AMarkerThatCannotBeSavedSendsNothing)
{
    auto& store = open();
    store.setDraft(QStringLiteral("go on"));
    // Set after the draft and before the send, so the save that fails is the one the send waits
    // for. Without a marker on disk a restart could not tell whether the message went out, which
    // is why the store gives up before posting.
    persistence->fail(test::diskFull);

    run(store.sendDraft());

    EXPECT_EQ(remote().totalPosts(), 0);
    EXPECT_EQ(store.feedback(), notSavedFirst);
    EXPECT_EQ(store.draft(), QStringLiteral("go on"));
    EXPECT_FALSE(store.acting());
    EXPECT_TRUE(store.blocked()) << "the state cannot be saved";
}

TEST_F(MacManagedSessionStoreTest, ASendTheSessionRefusedLeavesNoMarkerAndKeepsTheText)
{
    auto& store = open();
    store.setDraft(QStringLiteral("go on"));
    // The runtime store reads the session on another turn while the marker is being written: the
    // write waits on the writer's thread meanwhile.
    std::promise<void> release;
    // A shared future stays ready once released, so the first save waits on it and later ones,
    // such as the save that removes the marker again, pass straight through.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> writing = false;
    persistence->onSave = [&, released](const RuntimeSavedState&) {
        writing = true;
        released.wait();
    };
    // The send is only started here, not run to its end: it cannot finish until the held save is
    // released further down.
    auto sending = test::started(store.sendDraft());
    // Waits until the writer is really inside the save. Changing the row earlier could let the
    // send start out on the new turn, and nothing would be refused. The ten seconds only bound a
    // failing run.
    ASSERT_TRUE(test::spinUntil([&] { return writing.load(); }, std::chrono::seconds(10)));
    std::vector<HostedRuntimeSession> rows = runtime->rows();
    ASSERT_EQ(rows.size(), 1u);
    // The state stays idle and only the turn moves, from t1 to t2, so the refusal comes from the
    // turn the message was meant for and not from a busy session.
    rows.front().session = managedRecord(QStringLiteral("idle"), QStringLiteral("t2"));
    RuntimeStoreTestSeam::setRows(*runtime, rows);
    release.set_value();
    clock.settle();
    ASSERT_TRUE(sending->done);

    EXPECT_EQ(postsOf(QStringLiteral("turn.send")), 0);
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_EQ(store.draft(), QStringLiteral("go on"));
    EXPECT_FALSE(store.acting());
    // Worded as a send that gave no operation.
    EXPECT_EQ(store.feedback(), MacManagedSessionStore::describe(std::nullopt, MacManagedSessionStore::Action::send,
                                                                 QStringLiteral("idle")));
}

TEST_F(MacManagedSessionStoreTest, AnOpenSendBlocksTheWindowUntilCheckStatusReadsItsReceipt)
{
    auto& store = open();
    store.setDraft(QStringLiteral("go on"));
    // A failed reply does not prove that the message was not taken, so the operation stays open
    // instead of counting as refused. The text and the marker are both kept, and the window is
    // blocked so that the same message cannot go out twice.
    remote().postFailure = RavlinAPIError::http(502, QString());

    run(store.sendDraft());

    ASSERT_EQ(store.unresolved().size(), 1u);
    const QString id = store.unresolved().front().id();
    EXPECT_EQ(marker(), id);
    EXPECT_EQ(store.draft(), QStringLiteral("go on"));
    EXPECT_TRUE(store.blocked());
    EXPECT_FALSE(store.canSendDraft());
    run(store.sendDraft());
    EXPECT_EQ(remote().totalPosts(), 1) << "blocked: no second send";

    // Still open when checked: nothing is sent again.
    remote().postFailure.reset();
    // The status check reads the receipt of the existing id and does not post. With the read
    // failing, the outcome is still unknown, so the marker has to stay for the next check.
    remote().readFailure = RavlinAPIError::http(503, QString());
    run(store.checkStatus());
    EXPECT_EQ(store.feedback(), QStringLiteral("This computer has not confirmed the outcome yet. Nothing was sent "
                                               "again; check again shortly."));
    EXPECT_EQ(marker(), id);

    remote().readFailure.reset();
    // Now the receipt can be read and says completed. That settles the operation: the marker goes,
    // the unchanged draft is emptied, and the post count for the id is still 1.
    remote().readState = RuntimeOperationState::completed;
    run(store.checkStatus());
    EXPECT_EQ(store.feedback(),
              QStringLiteral("This computer confirmed what happened. The conversation below is up to date."));
    EXPECT_TRUE(store.unresolved().empty());
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_EQ(store.draft(), QString()) << "delivered and unchanged";
    EXPECT_EQ(remote().posts.at(id), 1);
    EXPECT_FALSE(store.checking());
}

TEST_F(MacManagedSessionStoreTest, CheckStatusWithNothingOpenDoesNothing)
{
    auto& store = open();
    // Counts change signals, so the test also catches a check that touches the store's state and
    // puts it back, which the feedback alone would not show.
    int changes = 0;
    QObject::connect(&store, &MacManagedSessionStore::changed, [&] { ++changes; });
    run(store.checkStatus());
    EXPECT_EQ(store.feedback(), std::nullopt);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(remote().reads.empty());
}

TEST_F(MacManagedSessionStoreTest, AMarkerOfAMessageNeverRecordedIsDroppedByTheNextPoll)
{
    auto& store = open();
    store.setDraft(QStringLiteral("go on"));
    // The value comes first and the key second. This id belongs to no saved operation, as when the
    // process stops after writing the marker but before recording the message. With nothing to
    // show that it was delivered, the poll removes the marker and leaves the text alone.
    runtime->setReadItem(QStringLiteral("5A4F7C1E-2B3D-4E5F-8A9B-0C1D2E3F4A5B"), store.sendMarkerKey());
    poll();
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_EQ(store.draft(), QStringLiteral("go on"));
}

TEST_F(MacManagedSessionStoreTest, ALateResultOfARetiredWindowChangesNothingButItsBusyFlag)
{
    auto& store = open();
    store.setDraft(QStringLiteral("go on"));
    remote().postState = RuntimeOperationState::completed;
    // The window stops showing the session while its message is on the way. The result then clears
    // only the busy flag; draft, feedback and marker are left, so the marker is what carries the
    // unfinished settling over to the next window.
    remote().onPost = [&](const RuntimeOperation&) { shown = false; };

    run(store.sendDraft());

    EXPECT_EQ(postsOf(QStringLiteral("turn.send")), 1);
    EXPECT_FALSE(store.acting());
    EXPECT_EQ(store.feedback(), std::nullopt);
    EXPECT_EQ(store.draft(), QStringLiteral("go on")) << "settled by the next window of the session";
    ASSERT_TRUE(marker());

    shown = true;
    store.retire();
    // Opening finds the leftover marker, matches it to the saved, completed operation and finishes
    // the job: the marker is removed and the draft, still equal to the sent text, is emptied.
    auto& next = open();
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_EQ(next.draft(), QString());
}

TEST_F(MacManagedSessionStoreTest, AWindowNoLongerShowingTheSessionSendsNothing)
{
    auto& store = open();
    store.setDraft(QStringLiteral("go on"));
    // Each of the three actions returns without a post and without feedback, since a message would
    // appear in a window that now shows something else.
    shown = false;
    run(store.sendDraft());
    run(store.end());
    run(store.interrupt(QStringLiteral("t1")));
    EXPECT_EQ(remote().totalPosts(), 0);
    EXPECT_EQ(store.feedback(), std::nullopt);
    EXPECT_FALSE(marker());
}

// ---- answers --------------------------------------------------------------------------------------

class MacManagedSessionAnswerTest : public MacManagedSessionStoreTest {
protected:
    // The approval is set up in two places that must agree: encoded in the session's record, which
    // is what the window lists, and under its id in the managed fake, which holds the full
    // details. The turn t1 is the same in the approval, the details and the record.
    void SetUp() override
    {
        MacManagedSessionStoreTest::SetUp();
        approval.aid = QStringLiteral("ap1");
        approval.sessionId = QStringLiteral("runtime:") + windowTarget.id();
        approval.turnId = QStringLiteral("t1");
        approval.tool = QStringLiteral("Bash");
        approval.toolUseId = QStringLiteral("tu1");
        // Expiry is measured from the fixture's clock, not real time, so the approval stays valid
        // for 60 seconds of test time however slowly the test runs.
        approval.expiresAt = nowMs() + 60'000;
        approval.canAllowForSession = true;
        approval.sessionGrant = ManagedSessionGrant{{QStringLiteral("Run make")}, {}, std::nullopt, std::nullopt};
        details = ManagedApprovalDetails{windowTarget, QStringLiteral("t1"), approval,
                                         JSONValue::objectOf({{QStringLiteral("command"), QStringLiteral("make")}})};
        const auto encoded = encode(std::vector<ManagedApproval>{approval});
        ASSERT_TRUE(encoded);
        remote().sessions = {managedRecord(QStringLiteral("waiting-on-user"), QStringLiteral("t1"),
                                           {{QStringLiteral("approvals"), JSONValue::fromQt(*encoded)}})};
        managed->approvals[approval.aid] = details;
    }

    double nowMs() const
    {
        return double(std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch())
                          .count());
    }

    // Returns the first approval answer among the runtime's saved operations, so a test that looks
    // at several answers needs a new runtime for each.
    std::optional<RuntimeOperation> answerPosted() const
    {
        for (const SavedRuntimeOperation& operation : runtime->operations()) {
            if (operation.request.action == QStringLiteral("approval.respond"))
                return operation.request;
        }
        return std::nullopt;
    }

    ManagedApproval approval;
    ManagedApprovalDetails details;
};

TEST_F(MacManagedSessionAnswerTest, OnlyAnAllowCarriesTheQuestionAnswers)
{
    for (const QString& decision : {QStringLiteral("allowAlways"), QStringLiteral("deny")}) {
        // Receipts and posts live in the fake computer and outlast the runtime, so they are
        // cleared along with it; otherwise the second decision would start with the first one's
        // results.
        remote().receipts.clear();
        remote().posts.clear();
        runtime = makeRuntime(std::make_shared<test::RecordingPersistence>());
        auto& store = open();
        ASSERT_EQ(store.session().approvals().size(), 1u) << decision.toStdString();
        run(store.answer(details, decision, {{QStringLiteral("Which?"), QStringLiteral("This")}}));
        const auto posted = answerPosted();
        ASSERT_TRUE(posted) << decision.toStdString();
        EXPECT_EQ(*payloadText(posted->payload, QStringLiteral("decision")), decision);
        // An answer to the question is passed in with both decisions, and the payload must lack
        // the member altogether, not hold an empty one.
        EXPECT_EQ(posted->payload.member(QStringLiteral("answers")), nullptr) << decision.toStdString();
        EXPECT_FALSE(store.acting());
        EXPECT_TRUE(store.feedback());
        window.reset();
    }
}

TEST_F(MacManagedSessionAnswerTest, ASecondAnswerWhileTheFirstIsOpenIsIgnored)
{
    auto& store = open();
    ASSERT_EQ(store.session().approvals().size(), 1u);
    run(store.answer(details, QStringLiteral("allow"), {}));
    ASSERT_EQ(remote().totalPosts(), 1);
    const auto pending = store.pendingAnswer(details);
    ASSERT_TRUE(pending) << "accepted, not yet applied";
    EXPECT_EQ(pending->request.action, QStringLiteral("approval.respond"));

    // Only the approval id differs, while session and turn are the same. A pending answer is thus
    // matched by approval, and a second question in the same turn is not shown as answered.
    ManagedApprovalDetails other = details;
    other.approval.aid = QStringLiteral("ap2");
    EXPECT_FALSE(store.pendingAnswer(other));

    run(store.answer(details, QStringLiteral("deny"), {}));
    EXPECT_EQ(remote().totalPosts(), 1);
}

// ---- interrupt and end ----------------------------------------------------------------------------

TEST_F(MacManagedSessionStoreTest, AnInterruptConfirmedForAnEarlierTurnSendsNothing)
{
    // The session is already on t2 when the confirmation for t1 arrives. Interrupting anyway would
    // stop work the owner was not asked about, so the store compares the confirmed turn with the
    // current one; the same call with t2 goes through.
    remote().sessions = {managedRecord(QStringLiteral("working"), QStringLiteral("t2"))};
    auto& store = open();
    run(store.interrupt(QStringLiteral("t1")));
    EXPECT_EQ(remote().totalPosts(), 0);
    EXPECT_EQ(store.feedback(), QStringLiteral("Zorevu moved on before you confirmed, so nothing was interrupted."));
    EXPECT_FALSE(store.acting());

    run(store.interrupt(QStringLiteral("t2")));
    EXPECT_EQ(postsOf(QStringLiteral("turn.interrupt")), 1);
}

TEST_F(MacManagedSessionStoreTest, EndIsOfferedOnlyForTheVerifiedTopSessionAsTheRuntimeRowHoldsIt)
{
    struct Case {
        const char* name;
        RuntimeSession record;
        std::function<void(RuntimeStore&)> afterRefresh;
        bool offered;
    };
    RuntimeSession child = managedRecord();
    child.parent = RuntimeIdentity{QStringLiteral("h"), QStringLiteral("managed-zorevu"), QStringLiteral("z0"),
                                   QStringLiteral("1")};
    // Replaces the metadata as a whole: the session is still verified and idle, but its action
    // list holds only `turn.send`, so the missing action alone withdraws the offer.
    RuntimeSession noEnd = managedRecord();
    noEnd.metadata = JSONValue::objectOf({{QStringLiteral("nativeSessionVerified"), true},
                                          {QStringLiteral("controllerOwned"), true},
                                          {QStringLiteral("state"), QStringLiteral("idle")},
                                          {QStringLiteral("actions"), JSONValue::Array{QStringLiteral("turn.send")}}});
    // Builds a step that edits the runtime's first row after the window has opened. The window
    // keeps the record it has read, so the two can be made to disagree. Rows are copied, changed
    // and set back as a whole.
    const auto withRow = [](std::function<void(HostedRuntimeSession&)> change) {
        return [change](RuntimeStore& store) {
            std::vector<HostedRuntimeSession> rows = store.rows();
            change(rows.front());
            RuntimeStoreTestSeam::setRows(store, rows);
        };
    };
    // The last two cases leave the session itself fit to be ended. A stale row, or one whose
    // `updatedAt` is higher by just 1, is enough to withdraw the offer, because the end must apply
    // to the session as the window shows it.
    const Case cases[] = {
        {"an idle session", managedRecord(), nullptr, true},
        {"a working session", managedRecord(QStringLiteral("working")), nullptr, true},
        {"no current turn", managedRecord(QStringLiteral("idle"), std::nullopt), nullptr, false},
        {"a child session", child, nullptr, false},
        {"a worker", managedRecord(QStringLiteral("idle"), QStringLiteral("t1"), {{"kind", "worker"}}), nullptr, false},
        {"not offering the end", noEnd, nullptr, false},
        {"a stale row", managedRecord(), withRow([](HostedRuntimeSession& row) { row.stale = true; }), false},
        {"a row that differs from the record", managedRecord(),
         withRow([](HostedRuntimeSession& row) { row.session.edit().updatedAt += 1; }), false},
    };
    for (const Case& c : cases) {
        remote().sessions = {c.record};
        auto& store = open();
        if (c.afterRefresh)
            c.afterRefresh(*runtime);
        EXPECT_EQ(store.offersEnd(), c.offered) << c.name;
        window.reset();
    }
}

TEST_F(MacManagedSessionStoreTest, EndingPostsOneSessionEndWithAnEmptyPayloadOnTheCurrentTurn)
{
    auto& store = open();
    ASSERT_TRUE(store.offersEnd());
    remote().postState = RuntimeOperationState::completed;
    run(store.end());
    EXPECT_EQ(postsOf(QStringLiteral("session.end")), 1);
    const auto operations = runtime->operations();
    ASSERT_EQ(operations.size(), 1);
    const RuntimeOperation& request = operations.front().request;
    EXPECT_EQ(request.action, QStringLiteral("session.end"));
    EXPECT_EQ(request.target, windowTarget);
    EXPECT_EQ(request.expectedTurnId, QStringLiteral("t1"));
    // The payload is an empty object, which is not the same as a null or absent value. The
    // expected turn is sent along, tying the request to the turn that was current when the end was
    // confirmed.
    EXPECT_EQ(request.payload, JSONValue(JSONValue::Object{}));
    EXPECT_FALSE(store.acting());
    EXPECT_TRUE(store.feedback());
}

TEST_F(MacManagedSessionStoreTest, AnEndConfirmedAfterTheSessionChangedSaysSoAndSendsNothing)
{
    // A session without a current turn cannot be ended, as there is no turn to tie the request to.
    // Unlike a retired window, this one is still in use, so the refusal is explained.
    remote().sessions = {managedRecord(QStringLiteral("idle"), std::nullopt)};
    auto& store = open();
    run(store.end());
    EXPECT_EQ(remote().totalPosts(), 0);
    EXPECT_EQ(store.feedback(), QStringLiteral("The session changed before you confirmed, so it was not ended."));
}

TEST_F(MacManagedSessionStoreTest, RetiringDropsTheConfirmationsAndRefusesEveryAction)
{
    auto& store = open();
    store.setInterruptTurn(QStringLiteral("t1"));
    store.setEndRequested(true);
    // With text in the composer and an idle session, the send below would otherwise go out, so
    // retirement is what stops it.
    store.setDraft(QStringLiteral("go on"));
    store.retire();
    EXPECT_EQ(store.interruptTurn(), std::nullopt);
    EXPECT_FALSE(store.endRequested());
    EXPECT_FALSE(store.idle());
    EXPECT_FALSE(store.offersEnd());
    run(store.sendDraft());
    run(store.end());
    run(store.interrupt(QStringLiteral("t1")));
    EXPECT_EQ(remote().totalPosts(), 0);
    EXPECT_EQ(store.feedback(), std::nullopt);
}

// ---- what the window shows ------------------------------------------------------------------------

TEST_F(MacManagedSessionStoreTest, TheRequestedModelComesFromTheOneStartThatCreatedTheSession)
{
    const RuntimeIdentity launcher{QStringLiteral("h"), QStringLiteral("managed-zorevu-launcher"),
                                   QStringLiteral("launcher"), QStringLiteral("1")};
    // The start is addressed to the launcher, so the request does not name the new session. The
    // identity in the receipt's result does, and that is what links a start to the window's
    // session.
    const auto start = [&](const QString& id, JSONValue payload, const RuntimeIdentity& created) {
        SavedRuntimeOperation operation;
        operation.hostID = windowStudio.id;
        operation.baseURL = windowStudio.baseURL;
        operation.request = RuntimeOperation{id, launcher, QStringLiteral("session.start"), std::nullopt,
                                             1775000000000, std::move(payload)};
        const auto identity = encode(created);
        operation.receipt = RuntimeReceipt{id,
                                           launcher,
                                           QStringLiteral("session.start"),
                                           RuntimeOperationState::completed,
                                           std::nullopt,
                                           JSONValue::objectOf({{QStringLiteral("identity"), JSONValue::fromQt(*identity)}}),
                                           1775000000000,
                                           1775000000000};
        return operation;
    };
    RuntimeIdentity elsewhere = windowTarget;
    elsewhere.nativeId = QStringLiteral("z9");
    const JSONValue sonnet = JSONValue::objectOf({{QStringLiteral("model"), QStringLiteral("fast-1")}});
    const JSONValue noModel = JSONValue::objectOf({{QStringLiteral("prompt"), QStringLiteral("hi")}});

    struct Case {
        const char* name;
        std::vector<SavedRuntimeOperation> saved;
        std::optional<QString> model;
    };
    // An object payload without a model gives "Account default", while a payload that is no object
    // gives nothing, since it says nothing about the choice. Two starts claiming the same session
    // also give nothing, even though one of them names a model: neither can be preferred.
    const Case cases[] = {
        {"a named model", {start("0000000a-0000-4000-8000-000000000001", sonnet, windowTarget)}, "fast-1"},
        {"no model named", {start("0000000a-0000-4000-8000-000000000001", noModel, windowTarget)}, "Account default"},
        {"another session's start", {start("0000000a-0000-4000-8000-000000000001", sonnet, elsewhere)}, std::nullopt},
        {"two starts of the session",
         {start("0000000a-0000-4000-8000-000000000001", sonnet, windowTarget),
          start("0000000a-0000-4000-8000-000000000002", noModel, windowTarget)},
         std::nullopt},
        {"a payload that is no object",
         {start("0000000a-0000-4000-8000-000000000001", JSONValue(QStringLiteral("fast-1")), windowTarget)},
         std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        RuntimeSavedState state;
        for (const SavedRuntimeOperation& operation : c.saved)
            state.operations.append(operation);
        persistence = std::make_shared<test::RecordingPersistence>();
        // The saved state has to be in place before the runtime is made, because the runtime loads
        // its operations from it.
        persistence->loaded = state;
        runtime = makeRuntime(persistence);
        auto& store = open();
        EXPECT_EQ(store.requestedModel(), c.model) << c.name;
        window.reset();
    }
}

TEST_F(MacManagedSessionStoreTest, TheNoticeWordsACodeAndKeepsASentence)
{
    auto& store = open();
    EXPECT_EQ(store.notice(), std::nullopt);

    // A session the computer no longer reports: the core store says so in a sentence.
    remote().sessions.clear();
    poll();
    ASSERT_TRUE(store.session().error());
    // The error is already a sentence for the reader, so the notice passes it on unchanged instead
    // of looking it up as a code.
    EXPECT_EQ(store.notice(), store.session().error());
}

TEST_F(MacManagedSessionStoreTest, TheNoticeOfARefusalIsTheWindowsOwnWordingOfItsCode)
{
    auto& store = open();
    store.setDraft(QStringLiteral("go on"));
    // A rejection is a final outcome, unlike a failed reply: the marker is removed and the window
    // can send again, but the text is kept because it was not delivered. The notice is worded from
    // the reason code together with the session's state, here idle.
    remote().postState = RuntimeOperationState::rejected;
    remote().postReason = QStringLiteral("stale_turn");
    run(store.sendDraft());
    ASSERT_EQ(store.session().errorReason(), QStringLiteral("stale_turn"));
    EXPECT_EQ(store.notice(), MacManagedSessionStore::explanation(QStringLiteral("stale_turn"), QStringLiteral("idle")));
    EXPECT_EQ(store.draft(), QStringLiteral("go on")) << "refused: the text stays";
    EXPECT_EQ(marker(), std::nullopt);
}

} // namespace
} // namespace pelorin
