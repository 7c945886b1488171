// The passes over saved owner requests and the computer's owner-request queue, against the gateway
// double over TLS, spaced on a virtual monotonic clock.

#include "tests/desktop/conversation/MainOwnerRequestsOverTls.h"

#include "base/FaultPoints.h"
#include "desktop/conversation/LeadConversationDraft.h"
#include "desktop/conversation/LeadConversationRequests.h"
#include "desktop/conversation/LeadConversationSender.h"
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

namespace pelorin::test {

namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Most expectations read what the gateway double counted (pages asked for, decisions, runtime
// posts) rather than the store's own state, so a request sent twice shows up even when the outbox
// looks right.
class OwnerRequestPasses : public MainOwnerRequestsOverTls {
protected:
    // The given id replaces one in `fields`, while a text is filled in just when `fields` has
    // none. Many tests pass an upper-case UUID on purpose: the pass reads past such an item
    // without submitting it, so it fills the queue without ending the pass.
    static void capture(const QString& id, const QJsonObject& fields = {})
    {
        QJsonObject body = fields;
        body.insert("id", id);
        if (!body.contains("text"))
            body.insert("text", "Captured on the phone: " + id);
        gateway->control("POST", "/owner-requests/captured", body);
    }

    // Scripts how the gateway answers when a decision on `id` is next asked for. With `foreign`
    // set, the answer is a receipt of another request, which the store must refuse to save over
    // its own.
    static void decideNext(const QString& id, const QJsonObject& fields)
    {
        QJsonObject body = fields;
        body.insert("id", id);
        gateway->control("POST", "/owner-requests/decision", body);
    }

    // The cursors the queue was read from, in the order asked: {0, 20, 40} is three pages, the
    // first from the queue's beginning. A refresh that was not due adds nothing to the list.
    static QList<int> pagesRead()
    {
        QList<int> pages;
        for (const auto& after : seen().value("pages").toArray())
            pages << after.toInt();
        return pages;
    }

    // Looks the entry up by the client's request id, not by the receipt's id that `decisions()`
    // and `runtimePosts()` take. The result is empty when nothing matches, and the tests
    // dereference it unchecked, so pass the id of a request saved in the same test.
    std::optional<OwnerOutboxEntry> entry(const QString& clientRequestId) const
    {
        for (const OwnerOutboxEntry& e : entries())
            if (e.request.clientRequestId == clientRequestId)
                return e;
        return std::nullopt;
    }
};

TEST_F(OwnerRequestPasses, TwoRefreshesTwoSecondsApartRunOnePassOfEachKind)
{
    // The second argument saves the request as already forwarded. That is what makes a pass ask
    // for its decision; without it and without a recorded turn the request is just read.
    const auto receipt = savedRequest("Tidy the release branch.", true);
    refresh();
    EXPECT_EQ(decisions(receipt.id), 1);
    EXPECT_EQ(pagesRead(), (QList<int>{0}));

    later(2s);
    refresh();
    EXPECT_EQ(decisions(receipt.id), 1);
    EXPECT_EQ(pagesRead(), (QList<int>{0}));

    // 2 s + 4 s make six since the pass that ran. The refresh refused at two seconds must not
    // restart the spacing, or only four seconds would count here and this pass would be missed.
    later(4s);
    refresh();
    EXPECT_EQ(decisions(receipt.id), 2);
    EXPECT_EQ(pagesRead(), (QList<int>{0, 0}));
}

TEST_F(OwnerRequestPasses, AnotherConversationWithinTheSpacingStartsFromTheQueuesBeginning)
{
    // Upper-case ids keep both items from being submitted, since a submitted item would end the
    // pass and change the cursor this test depends on.
    capture(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    capture(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    gateway->control("POST", "/owner-requests/repeat", {{"after", 0}});
    refresh();  // the cursor stays at the last item read
    ASSERT_EQ(pagesRead(), (QList<int>{0}));

    later(2s);
    RuntimeSession other = main;
    // A different native id makes this another conversation. Had it inherited the first one's
    // spacing, no page would be read after two seconds; had it inherited the cursor, the second
    // read would start from 2 and not from 0.
    other.identity.nativeId = "ondrel-2";
    RuntimeStoreTestSeam::setRows(*runtime, {HostedRuntimeSession{local, other, {}, false}});
    refresh();
    EXPECT_EQ(pagesRead(), (QList<int>{0, 0}));
}

TEST_F(OwnerRequestPasses, TheWallClockSetBackDoesNotStopThePasses)
{
    const auto receipt = savedRequest("Check the nightly build.", true);
    refresh();
    ASSERT_EQ(decisions(receipt.id), 1);

    // An hour back on the wall: six seconds on the monotonic clock are still six seconds.
    wallNow = wallNow.addSecs(-3600);
    // If the spacing were taken from the wall clock, about an hour would have to go by before the
    // next pass.
    later(6s);
    refresh();
    EXPECT_EQ(decisions(receipt.id), 2);

    // And a wall clock set forward does not make a pass due early.
    wallNow = wallNow.addSecs(7200);
    // The wall now reads about two hours later than at the last pass, but one monotonic second has
    // gone by, so the count stays at 2.
    later(1s);
    refresh();
    EXPECT_EQ(decisions(receipt.id), 2);
}

TEST_F(OwnerRequestPasses, SevenHeldRequestsAreVisitedFiveAtATimeInTurn)
{
    // Kept in saving order, which is the order the passes are expected to visit them in.
    std::vector<QString> ids;
    for (int i = 0; i < 7; ++i)
        ids.push_back(savedRequest(QStringLiteral("Request %1").arg(i), true).id);
    // One that is no longer held is never visited.
    const auto settledRequest = savedRequest("Already linked");
    // The receipt is dated five seconds ahead of the present, which puts it after one stamped when
    // the request was saved.
    gateway->control("POST", "/chat/receipt", {{"id", settledRequest.id}, {"tracking", "canonical-task-linked"},
                                               {"taskId", "T-1"}, {"taskTitle", "Linked"}, {"projectId", "p1"},
                                               {"updatedAt", QDateTime::currentMSecsSinceEpoch() + 5000}});
    // The scripted receipt reaches the outbox through this check, before the first pass. If the
    // request were still held, it would be an eighth one in the rotation and shift the expected
    // order.
    settled(store->checkOwnerRequest(settledRequest.clientRequestId));
    ASSERT_EQ(entry(settledRequest.clientRequestId)->receipt->tracking, "canonical-task-linked");

    refresh();
    later(6s);
    refresh();
    // Two passes of five make ten visits over seven requests. The first takes 0 to 4; the second
    // goes on with 5 and 6 and wraps round to 0, 1 and 2. Starting over at 0 on each pass would
    // leave the last two unvisited for as long as the first five are held.
    const QStringList expected{ids[0], ids[1], ids[2], ids[3], ids[4], ids[5], ids[6], ids[0], ids[1], ids[2]};
    EXPECT_EQ(decisionOrder(), expected);
}

TEST_F(OwnerRequestPasses, AnAppliedTurnIsMarkedForwardedThenItsDecisionSettled)
{
    const auto receipt = savedRequest("Ship the release notes.");
    // The main turn went out earlier under the receipt's id; the computer now reports it applied.
    RuntimeStore::Submission turn;
    turn.host = local;
    turn.target = main.identity;
    turn.action = "turn.send";
    turn.expectedTurnID = main.turnId;
    turn.payload = JSONValue::objectOf({{"text", JSONValue(QStringLiteral("prompt"))}});
    // The lower-case receipt id doubles as the operation id. It is the link by which the pass
    // recognises that a turn belongs to this saved request.
    turn.operationID = receipt.id.toLower();
    const auto submitted = started(runtime->submit(std::move(turn)));
    // The submission has to be finished before the refresh, or the pass would find a turn that is
    // not applied yet and leave the request alone.
    ASSERT_TRUE(spinUntil([&] { return submitted->done; }));
    // The turn went straight to the runtime and not through the sender, so the outbox knows
    // nothing of it. The flag seen below can therefore come from the refresh alone.
    ASSERT_FALSE(entry(receipt.clientRequestId)->forwarded.value_or(false));
    decideNext(receipt.id, {{"tracking", "canonical-task-linked"}, {"taskId", "T-42"},
                           {"taskTitle", "Release notes"}, {"projectId", "site"}});

    refresh();
    const auto after = entry(receipt.clientRequestId);
    // One refresh does both steps: it marks the request forwarded, and with that the request
    // qualifies for a decision in the same pass.
    EXPECT_EQ(after->forwarded, true);
    EXPECT_EQ(after->receipt->tracking, "canonical-task-linked");
    EXPECT_EQ(store->sender().status(), "Linked to task T-42.");
    // The one post is the turn submitted above. Finding it applied must not lead to a second.
    EXPECT_EQ(runtimePosts(receipt.id.toLower()), 1);

    // Settled, it is left alone from now on.
    later(6s);
    refresh();
    EXPECT_EQ(decisions(receipt.id), 1);
}

TEST_F(OwnerRequestPasses, AnUnappliedTurnIsOnlyReadAgain)
{
    // Saved without the forwarded mark and with no turn on record, so the pass has no ground to
    // ask for a decision, to set the mark or to send a turn in its place.
    const auto receipt = savedRequest("Not yet.");
    refresh();
    EXPECT_EQ(decisions(receipt.id), 0);
    EXPECT_FALSE(entry(receipt.clientRequestId)->forwarded.value_or(false));
    EXPECT_FALSE(store->sender().status());
    EXPECT_EQ(runtimePosts(receipt.id.toLower()), 0);
}

TEST_F(OwnerRequestPasses, ADecisionForAnotherRequestKeepsTheSavedReceipt)
{
    const auto receipt = savedRequest("Rename the project.", true);
    decideNext(receipt.id, {{"foreign", true}});
    refresh();
    // The decision was asked for, so the unchanged receipt below comes from refusing the answer
    // and not from a pass that skipped the request.
    EXPECT_EQ(decisions(receipt.id), 1);
    EXPECT_EQ(store->sender().status(), "Request decision could not be confirmed. Its saved receipt remains available.");
    // The whole receipt is compared, so a partial merge of the foreign answer would fail here as
    // well.
    EXPECT_EQ(entry(receipt.clientRequestId)->receipt, receipt);
}

TEST_F(OwnerRequestPasses, TheOwnersCheckReadsOrSettlesAndNeverPostsAgain)
{
    // Not forwarded, so the owner's check fetches the receipt again and asks for no decision.
    const auto waiting = savedRequest("Read me again.");
    gateway->control("POST", "/chat/receipt", {{"id", waiting.id}, {"tracking", "non-actionable"},
                                               {"reason", "chit_chat"},
                                               {"updatedAt", QDateTime::currentMSecsSinceEpoch() + 5000}});
    settled(store->checkOwnerRequest(waiting.clientRequestId));
    EXPECT_EQ(seen().value("reads").toObject().value(waiting.id).toInt(), 1);
    EXPECT_EQ(decisions(waiting.id), 0);
    EXPECT_EQ(entry(waiting.clientRequestId)->receipt->tracking, "non-actionable");
    // The status line is the entry's title with a full stop, taken after the new receipt was
    // saved. The expected text is built from the entry so that it follows the title's wording.
    EXPECT_EQ(store->sender().status(), entry(waiting.clientRequestId)->title() + ".");

    // Forwarded and stopped by the intake policy: the computer is asked to settle it instead.
    const auto stopped = savedRequest("Held by policy.", true);
    gateway->control("POST", "/chat/receipt", {{"id", stopped.id}, {"tracking", "failed"},
                                               {"reason", "owner_intake_policy_generation_changed"},
                                               {"updatedAt", QDateTime::currentMSecsSinceEpoch() + 5000}});
    settled(store->checkOwnerRequest(stopped.clientRequestId));
    EXPECT_EQ(decisions(stopped.id), 1);
    // No read comes first: the forwarded request goes straight to the decision, whose answer
    // carries the receipt.
    EXPECT_EQ(seen().value("reads").toObject().value(stopped.id).toInt(), 0);

    // A receipt of another request leaves the saved one as it was.
    decideNext(stopped.id, {{"foreign", true}});
    // Taken after the first check, so it holds what that check saved and not the receipt the
    // request began with.
    const auto before = entry(stopped.clientRequestId)->receipt;
    settled(store->checkOwnerRequest(stopped.clientRequestId));
    EXPECT_EQ(store->sender().status(), "Request status could not be confirmed. The saved receipt remains available.");
    EXPECT_EQ(entry(stopped.clientRequestId)->receipt, before);

    // Posts are counted by client request id. One for each request is the original saving, so the
    // three checks above added none.
    const QJsonObject posts = gateway->control("GET", "/chat/requests").value("posts").toObject();
    EXPECT_EQ(posts.value(waiting.clientRequestId).toInt(), 1);
    EXPECT_EQ(posts.value(stopped.clientRequestId).toInt(), 1);
}

TEST_F(OwnerRequestPasses, TheTenNewestSavedRequestsAreListedNewestFirst)
{
    std::vector<QString> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back(savedRequest(QStringLiteral("Request %1").arg(i)).clientRequestId);
    // Twelve are saved and ten listed, from ids[11] down to ids[2]; the two oldest, ids[0] and
    // ids[1], drop out of the list.
    const auto listed = store->ownerRequests();
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed.front().request.clientRequestId, ids[11]);
    EXPECT_EQ(listed.back().request.clientRequestId, ids[2]);
}

// An item is handed over when it still waits, did not come from the owner's composer and has a
// lower-case UUID for an id. Each refused row breaks one of these conditions and keeps the others,
// so a failing row points at its own check.
TEST_F(OwnerRequestPasses, QueueItemsTable)
{
    // The form of the id matters because it also becomes the turn's operation id.
    enum class Id { lowerCase, upperCase, notUuid };
    struct Case {
        const char* name;
        QJsonObject fields;
        Id id;
        bool handedToTheAssistant;
    };
    const std::vector<Case> cases{
        {"captured and waiting", {}, Id::lowerCase, true},
        {"from the owner's own composer", {{"origin", "owner"}}, Id::lowerCase, false},
        {"already classified", {{"tracking", "canonical-task-linked"}}, Id::lowerCase, false},
        {"an upper-case id", {}, Id::upperCase, false},
        {"not a UUID", {}, Id::notUuid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order counts: the gateway is emptied and a new persistence put in place before
        // `open()` builds the store over them. Otherwise operations saved by an earlier row would
        // be loaded again and the isEmpty() check below would fail.
        gateway->reset();
        persistence = std::make_shared<RecordingPersistence>();
        open();
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString id = c.id == Id::lowerCase ? uuid : c.id == Id::upperCase ? uuid.toUpper() : u"capture-7"_s;
        capture(id, c.fields);
        capture(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());  // passed over, read past
        refresh();
        EXPECT_EQ(runtimePosts(id), c.handedToTheAssistant ? 1 : 0);
        // Even a row handed over gets no decision here: the pass that submits a turn does not ask
        // about it as well.
        EXPECT_EQ(decisions(id), 0);
        EXPECT_EQ(pagesRead(), (QList<int>{0}));
        if (c.handedToTheAssistant) {
            const auto& turn = runtime->saved().operations.back().request;
            // The operation carries the captured id unchanged, so a later pass can find the turn
            // and settle it instead of submitting another.
            EXPECT_EQ(turn.id, id);
            EXPECT_EQ(turn.action, "turn.send");
            EXPECT_EQ(turn.target, main.identity);
            EXPECT_EQ(turn.expectedTurnId, "t-1");
            // Asserted before the next line dereferences both levels, the member and its string
            // value.
            ASSERT_TRUE(turn.payload.member("text") && turn.payload.member("text")->string());
            // Just the opening is fixed: the version line, then the receipt id on a line of its
            // own. The wording of the rest may change without touching this test.
            EXPECT_TRUE(turn.payload.member("text")->string()->startsWith("Owner classification v4\nReceipt: " + id));
        } else {
            EXPECT_TRUE(runtime->saved().operations.isEmpty());
        }
    }

    // The desk's own saved request is in the queue too (the double marks it captured): passed over.
    gateway->reset();
    open();
    const auto own = savedRequest("Mine already.");
    refresh();
    EXPECT_EQ(runtimePosts(own.id), 0);
    EXPECT_EQ(decisions(own.id), 0);
}

TEST_F(OwnerRequestPasses, ASubmittedItemEndsThePassAndTheNextFullReadOnlySettlesIt)
{
    const QString first = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString second = QUuid::createUuid().toString(QUuid::WithoutBraces);
    capture(first);
    capture(second);
    // The main agent takes each turn at once, so the first does not hold back the second.
    gateway->control("POST", "/lead/receipts", {{"action", "turn.send"}, {"state", "completed"}, {"times", 0}});

    refresh();  // the computer has no turn for the first: it is handed over, and the pass ends
    EXPECT_EQ(runtimePosts(first), 1);
    EXPECT_EQ(runtimePosts(second), 0);
    EXPECT_EQ(store->sender().status(), "Saved on this computer and sent to the assistant.");
    later(6s);
    refresh();  // continues after it
    EXPECT_EQ(runtimePosts(second), 1);
    later(6s);
    refresh();  // nothing more: the queue is read from its beginning next time
    // The cursors show where each pass took up: the first stopped after item 1, the second went on
    // from 1 and stopped after item 2, and the third asked from 2 and found nothing.
    EXPECT_EQ(pagesRead(), (QList<int>{0, 1, 2}));
    later(6s);
    refresh();
    EXPECT_EQ(pagesRead(), (QList<int>{0, 1, 2, 0}));
    // The fourth pass meets both items again from the beginning. Their turns are on record, so it
    // asks for one decision each and posts nothing; it also gets past the first, because settling
    // an item does not end a pass as submitting one does.
    EXPECT_EQ(runtimePosts(first), 1);
    EXPECT_EQ(runtimePosts(second), 1);
    EXPECT_EQ(decisions(first), 1);
    EXPECT_EQ(decisions(second), 1);
}

TEST_F(OwnerRequestPasses, ACrashAfterTheTurnWasRecordedLeavesItToBeReadNeverSent)
{
    // Without compiled-in points the arming below would have no effect and the turn would simply
    // go out, so the test is skipped instead of failing.
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    capture(id);
    {
        // The scope ends before the store is opened again, so the armed point cannot strike the
        // second run too.
        FaultPoints::Scope points;
        FaultPoints::arm("runtime-operation.saved");
        refresh();
        // The stop falls between saving the operation and posting it, which leaves a record on
        // disk and nothing at the gateway.
        EXPECT_EQ(FaultPoints::crashedAt(), "runtime-operation.saved");
    }
    EXPECT_EQ(runtimePosts(id), 0);

    open();  // the desk starts again over what it saved
    // Asserted first because back() on an empty list is undefined. The record must have survived
    // the restart, or the next pass would take the item for a new one.
    ASSERT_FALSE(runtime->saved().operations.isEmpty());
    EXPECT_EQ(runtime->saved().operations.back().request.id, id);
    refresh();
    // From the record alone the desk cannot tell whether the turn went out. It therefore asks the
    // computer for the decision and does not risk a second turn.
    EXPECT_EQ(runtimePosts(id), 0);
    EXPECT_EQ(decisions(id), 1);
    // Nor is the captured item saved a second time as a new owner request of this desk.
    EXPECT_EQ(gateway->control("GET", "/chat/requests").value("posts").toObject().size(), 0);
}

TEST_F(OwnerRequestPasses, APassSettlesAtMostFiveCapturedItemsWhoseTurnsExist)
{
    gateway->control("POST", "/lead/receipts", {{"action", "turn.send"}, {"state", "completed"}, {"times", 0}});
    QStringList ids;
    for (int i = 0; i < 6; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ids << id;
        capture(id);
        // The turn is already on record, as one handed over by an earlier pass.
        RuntimeStore::Submission turn;
        turn.host = local;
        turn.target = main.identity;
        turn.action = "turn.send";
        turn.expectedTurnID = main.turnId;
        turn.payload = JSONValue::objectOf({{"text", JSONValue(QStringLiteral("prompt"))}});
        // With the operation id equal to the captured id, the pass takes the item as handed over
        // already and settles it. Without these turns the first item would be submitted and the
        // pass would end there.
        turn.operationID = id;
        const auto submitted = started(runtime->submit(std::move(turn)));
        ASSERT_TRUE(spinUntil([&] { return submitted->done; }));
    }
    refresh();
    // All six items are waiting, and the limit of five leaves the last for the next pass.
    EXPECT_EQ(decisionOrder(), ids.mid(0, 5));
    later(6s);
    refresh();
    EXPECT_EQ(decisionOrder(), ids);
    // The second pass goes on from 5, the last item settled, and so reaches the sixth without
    // asking about the first five again.
    EXPECT_EQ(pagesRead(), (QList<int>{0, 5}));
    // The single post is the one made while setting up; settling adds no turn.
    for (const QString& id : ids)
        EXPECT_EQ(runtimePosts(id), 1);
}

TEST_F(OwnerRequestPasses, APassReadsAtMostThreePages)
{
    // Pages hold 20 items, so one pass covers 60 of the 70 and the remaining ten need a second.
    // The upper-case ids keep a submission from ending the pass before its third page.
    for (int i = 0; i < 70; ++i)
        capture(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    refresh();
    EXPECT_EQ(pagesRead(), (QList<int>{0, 20, 40}));
    later(6s);
    refresh();  // the rest, then the queue's end: the next pass starts from its beginning
    later(6s);
    refresh();
    EXPECT_EQ(pagesRead(), (QList<int>{0, 20, 40, 60, 0, 20, 40}));
}

TEST_F(OwnerRequestPasses, ARepeatedCursorEndsThePassAtTheLastItemRead)
{
    capture(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    capture(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // The answer to the page read from 0 names the same place as its next cursor. Following it
    // would read that page over and over, so the pass stops, but it keeps 2, the last item read,
    // for the next one.
    gateway->control("POST", "/owner-requests/repeat", {{"after", 0}});
    refresh();
    EXPECT_EQ(pagesRead(), (QList<int>{0}));
    later(6s);
    refresh();
    EXPECT_EQ(pagesRead(), (QList<int>{0, 2}));
}

TEST_F(OwnerRequestPasses, AFailedPageIsReportedWithoutLosingAnything)
{
    const auto receipt = savedRequest("Keep me.");
    // The queue page answers 503. The failure belongs in the status line, and the saved receipt
    // must come through unchanged.
    script("/v1/chat/requests", QJsonObject{{"status", 503}, {"json", QJsonObject{{"error", "busy"}}}});
    refresh();
    EXPECT_EQ(store->sender().status(),
              "Saved owner requests could not be checked. Their original receipts remain available.");
    EXPECT_EQ(entry(receipt.clientRequestId)->receipt, receipt);
}

TEST_F(OwnerRequestPasses, AMainSessionThatDoesNotTakeTurnsIsNotQueuedFor)
{
    // Set before `open()`, so the store starts with a main session whose actions lack turn.send.
    // The item captured below would otherwise qualify, so the empty page list shows the pass
    // stopping before it reads the queue.
    main.metadata = jsonOf(R"({"state":"running","account":"oa","conversationId":"oc","actions":["lead.send"]})");
    open();
    capture(QUuid::createUuid().toString(QUuid::WithoutBraces));
    refresh();
    EXPECT_TRUE(pagesRead().isEmpty());
}

// ---- The requests alone ----------------------------------------------------------------------

// The computer's owner-request queue, as a test scripts it: every page read is recorded by the
// place it was asked from, and answered empty or with a failure.
class QueuePages final : public MainOwnerRequestSubmitting {
public:
    QCoro::Task<Expected<OwnerRequestReceipt, OwnerSubmitFailure<OwnerOutboxError>>>
    submitOwnerRequest(OwnerSubmitRequest, CancellationToken) override
    {
        // This and the next two calls fail with 404, so a pass that strayed into them would get no
        // receipt to work with.
        co_return Unexpected{OwnerSubmitFailure<OwnerOutboxError>{RavlinAPIError::http(404, {}), false}};
    }
    QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> ownerRequestReceipt(QString, CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{404, {}, "missing"}};
    }
    QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> reconcileOwnerDecision(QString,
                                                                                      CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{404, {}, "missing"}};
    }
    QCoro::Task<Expected<OwnerRequestQueuePage, GatewayFailure>> ownerRequestPage(qint64 after, qint64,
                                                                                  CancellationToken) override
    {
        // Recorded ahead of the failure check, so a failed read counts as a read too.
        reads.push_back(after);
        if (fails)
            co_return Unexpected{GatewayFailure{503, {}, "unavailable"}};
        // An empty page with no items to hand over: one pass makes one read, and the number of
        // reads equals the number of passes.
        co_return OwnerRequestQueuePage{};
    }

    std::vector<qint64> reads;
    bool fails = false;
};

// The conversation the requests belong to, as a test plays it: its monotonic time and epoch are
// the test's; it also stands in for the sender's conversation, which shows the status line.
class FakeRequestSite final : public LeadConversationRequestSite, public LeadConversationSendSite {
public:
    LeadTargetResolution requestResolution() const override { return resolution; }
    // The tests hand the scope to the pass directly, so the site has none to give.
    std::optional<QString> requestScope() const override { return std::nullopt; }
    // Returned by reference to the member, so a test that assigns a new epoch changes what the
    // requests see from then on.
    const QUuid& requestEpoch() const override { return epoch; }
    MonotonicClock::time_point requestNow() const override { return now; }
    void requestsChanged() override {}

    LeadTargetResolution bindForSend() override { return resolution; }
    LeadTargetResolution sendResolution() const override { return resolution; }
    const QUuid& sendEpoch() const override { return epoch; }
    bool mainChosen() const override { return true; }
    bool computerChosen() const override { return true; }
    bool assistantCanRun() const override { return true; }
    QCoro::Task<> readAfterSend() override { co_return; }
    void sendChanged() override {}

    LeadTargetResolution resolution;
    QUuid epoch = QUuid::createUuid();
    // An hour past the clock's zero, so a last-pass time left at its default lies far outside the
    // six-second spacing.
    MonotonicClock::time_point now = MonotonicClock::time_point{} + std::chrono::hours(1);
};

class RequestsAloneTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        target = LeadTarget{studio, runtimeSession("ondrel-lead", "s1", R"({"state":"running","actions":["turn.send"]})"),
                            false, {}};
        site.resolution = LeadTargetResolution{LeadTargetResolution::Resolved{target}};
        drafts = std::make_unique<LeadConversationDraft>(*runtime);
        // The sender gets no way to reach an owner-request API, because these tests need it just
        // for its status line.
        sender = std::make_unique<LeadConversationSender>(site, *runtime, *drafts, nullptr,
                                                          LeadConversationSender::MakeOwnerRequestAPI{},
                                                          [this] { return wallNow(); });
        // The factory ignores the host and hands out the one shared queue, so reads for different
        // scopes land in the same record.
        part = std::make_unique<LeadConversationRequests>(
            site, *runtime, *sender, nullptr,
            [this](const Host&) -> std::shared_ptr<MainOwnerRequestSubmitting> { return queue; });
    }
    void TearDown() override
    {
        // The requests part was built over the sender, so it goes first, and both go before the
        // base fixture is taken down.
        part.reset();
        sender.reset();
        LeadConversationFixture::TearDown();
    }

    void pass(const char* scope)
    {
        const auto done = started(part->enqueueCapturedRequests(target, QString::fromUtf8(scope), site.epoch));
        clock.settle();
        // Inside a helper a failed ASSERT leaves the helper and not the test, so the calling test
        // still runs on to its own checks.
        ASSERT_TRUE(done->done);
    }

    std::shared_ptr<QueuePages> queue = std::make_shared<QueuePages>();
    LeadTarget target;
    FakeRequestSite site;
    std::unique_ptr<LeadConversationDraft> drafts;
    std::unique_ptr<LeadConversationSender> sender;
    std::unique_ptr<LeadConversationRequests> part;
};

TEST_F(RequestsAloneTest, AQueuePassRunsAtMostOncePerSixSecondsForOneConversation)
{
    // The spacing holds for the conversation last passed over. When "b" gets its pass, the time
    // kept for "a" is gone, and "a" may read again after three seconds rather than six.
    struct Step {
        const char* name;
        // Added to the clock before the step, so the steps fall at 0, 2, 2, 3, 8 and 9 seconds.
        // "a" reads at 0, 3 and 9; at 8 it is five seconds past its last pass and is refused.
        std::chrono::seconds later;
        const char* scope;
        bool reads;
    } steps[] = {
        {"the first pass", 0s, "a", true},
        {"the same conversation two seconds on", 2s, "a", false},
        {"another conversation meanwhile", 0s, "b", true},
        {"the first again, after the other", 1s, "a", true},
        {"the first once more within the spacing", 5s, "a", false},
        {"the first six seconds after its last pass", 1s, "a", true},
    };
    std::size_t reads = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        site.now += step.later;
        pass(step.scope);
        if (step.reads)
            ++reads;
        // Compared as a running total, so a refused pass must leave the number exactly as it was.
        EXPECT_EQ(queue->reads.size(), reads);
    }
}

TEST_F(RequestsAloneTest, AFailedQueueReadIsTheStatusLineOnlyInItsOwnConversation)
{
    queue->fails = true;
    pass("a");
    EXPECT_EQ(sender->status(), "Saved owner requests could not be checked. Their original receipts remain available.");

    // Cleared so that a line found at the end can come from the second pass alone, and six seconds
    // added so that this pass is due.
    sender->setStatus(std::nullopt);
    site.now += 6s;
    const QUuid asked = site.epoch;
    site.epoch = QUuid::createUuid();  // rebound before the pass
    // The pass carries the epoch from before the rebinding, as one that was asked for and then
    // overtaken would.
    const auto done = started(part->enqueueCapturedRequests(target, QStringLiteral("a"), asked));
    clock.settle();
    ASSERT_TRUE(done->done);
    // The second read did take place and fail; what the changed epoch holds back is the report,
    // which would otherwise appear in a conversation it does not concern.
    EXPECT_EQ(queue->reads.size(), 2u);
    EXPECT_FALSE(sender->status());
}

} // namespace

} // namespace pelorin::test
