#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "client/networking/MainOwnerRequestSubmitting.h"
#include "desktop/conversation/LeadConversationText.h"
#include "tests/client/store/OwnerOutboxSamples.h"
#include "tests/client/store/RecordingRuntime.h"

namespace pelorin::test {

namespace {

// The computer's chat/requests: one receipt per client request id, given again for a repeated id,
// as the gateway does; or a 404 for the whole family.
class ComputerRequests final : public MainOwnerRequestSubmitting {
public:
    QCoro::Task<Expected<OwnerRequestReceipt, OwnerSubmitFailure<OwnerOutboxError>>>
    submitOwnerRequest(OwnerSubmitRequest request, CancellationToken) override
    {
        ++submits[request.clientRequestId];
        if (missing)
            co_return Unexpected{OwnerSubmitFailure<OwnerOutboxError>{RavlinAPIError::http(404, {}), false}};
        if (failing)
            co_return Unexpected{OwnerSubmitFailure<OwnerOutboxError>{RavlinAPIError::http(*failing, {}), false}};
        auto kept = receipts.find(request.clientRequestId);
        if (kept == receipts.end())
            kept = receipts.emplace(request.clientRequestId, receiptFor(request)).first;
        // A copy: co_return would move the kept receipt into the task's result.
        co_return OwnerRequestReceipt(kept->second);
    }
    QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> ownerRequestReceipt(QString, CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{404, {}, "missing"}};
    }
    // The passes over held requests and the queue run after each send: a decision leaves the
    // receipt as it was, and the queue is empty.
    QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> reconcileOwnerDecision(QString id,
                                                                                      CancellationToken) override
    {
        ++decisions[id];
        if (decisionWait.count() > 0 && clock)
            co_await clock->continuous().sleepFor(decisionWait, {});
        for (const auto& kept : receipts)
            if (kept.second.id == id)
                co_return OwnerRequestReceipt(kept.second);
        co_return Unexpected{GatewayFailure{404, {}, "missing"}};
    }
    // Every request it took waits in the queue, as the gateway lists it; or, once a test sets
    // `queue`, that queue by its sequence, a page at a time from `after`.
    QCoro::Task<Expected<OwnerRequestQueuePage, GatewayFailure>> ownerRequestPage(qint64 after, qint64 limit,
                                                                                  CancellationToken) override
    {
        ++pages;
        afters.push_back(after);
        if (queue) {
            if (pageWait.count() > 0 && clock)
                co_await clock->continuous().sleepFor(pageWait, {});
            OwnerRequestQueuePage page;
            for (const OwnerRequestQueueItem& item : *queue) {
                if (item.message.seq <= after)
                    continue;
                if (qint64(page.requests.size()) == limit) {
                    page.hasMore = true;
                    break;
                }
                page.requests.push_back(item);
                page.nextCursor = item.message.seq;
            }
            co_return page;
        }
        OwnerRequestQueuePage page;
        for (const auto& [id, receipt] : receipts)
            page.requests.push_back(OwnerRequestQueueItem{receipt.id, receipt.origin, receipt.tracking,
                                                          receipt.projectId, receipt.reason,
                                                          {receipt.message.seq, receipt.message.text, {}}});
        co_return page;
    }

    std::map<QString, int> submits;
    std::map<QString, OwnerRequestReceipt> receipts;
    std::map<QString, int> decisions;  // by receipt id
    int pages = 0;
    std::vector<qint64> afters;  // where each page read began
    std::optional<std::vector<OwnerRequestQueueItem>> queue;
    std::chrono::milliseconds pageWait{0};
    bool missing = false;
    std::optional<int> failing;  // another status for the whole family
    VirtualClock* clock = nullptr;
    std::chrono::milliseconds decisionWait{0};
};

const char* ondrelMain = R"({"state":"running","account":"oa","conversationId":"oc","actions":["turn.send"]})";

// A main conversation whose owner turns go through the outbox on a file system that keeps only what
// was flushed, and a runtime service that outlives the desk.
class OwnerTurnTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        runtimeAPI = [this](const Host&) { return service; };
        LeadConversationFixture::SetUp();
        open();
    }

    void TearDown() override
    {
        store.reset();
        outbox.reset();
        LeadConversationFixture::TearDown();
    }

    // The desk starts (again) over what was kept: the runtime's last save and the outbox's files;
    // the owner picks the main assistant, and the store synchronizes unless the owner is quicker.
    void open(std::optional<RuntimeSavedState> kept = std::nullopt, bool synchronize = true)
    {
        store.reset();
        outbox.reset();
        if (kept)
            rebuild(*kept);
        outbox = std::make_unique<OwnerOutbox>(std::make_shared<OwnerOutboxFiles>("/state/owner-outbox", disk.get()));
        make(outbox.get(), [this](const Host&) -> std::shared_ptr<MainOwnerRequestSubmitting> { return requests; });
        auto session = runtimeSession("ondrel-lead", "s1", ondrelMain);
        session.turnId = "t-1";
        service->state->status.hostId = session.identity.hostId;
        service->state->sessions = {session};
        const auto read = started(runtime->refresh(studio));
        clock.settle();
        ASSERT_TRUE(read->done);
        store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
        if (synchronize)
            store->synchronize();
    }

    void press()
    {
        const auto sent = started(store->sender().send());
        clock.settle();
        ASSERT_TRUE(sent->done);
    }

    QString scope() const
    {
        return LeadConversationText::ownerRequestScope(LeadConversationText::draftScope(studio, "s1"));
    }

    // Lets the runtime's deferred write of the draft reach its saved state.
    void settledFlush()
    {
        const auto flushed = started(runtime->flushPersistence());
        clock.settle();
        ASSERT_TRUE(flushed->done);
    }

    std::vector<OwnerOutboxEntry> entries() const { return outbox->entries(scope()); }

    // A second computer, Tower, whose main assistant takes owner turns too, beside Studio's; the
    // conversation bound to `selected`. Tower's owner requests.
    std::shared_ptr<ComputerRequests> withTower(const Host& selected)
    {
        auto towerRequests = std::make_shared<ComputerRequests>();
        make(outbox.get(), [this, towerRequests](const Host& host) -> std::shared_ptr<MainOwnerRequestSubmitting> {
            if (host.id == tower.id)
                return towerRequests;
            return requests;
        });
        store->setMonotonicClock(clock.monotonic());
        store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
        auto first = runtimeSession("ondrel-lead", "s1", ondrelMain);
        first.turnId = "t-1";
        auto second = runtimeSession("ondrel-lead", "s2", ondrelMain);
        second.identity.hostId = "gw-tower";
        setRows({hosted(studio, first), hosted(tower, second)});
        store->setHostSelection(selected.id);
        store->synchronize();
        return towerRequests;
    }

    std::unique_ptr<InMemoryFileSystem> disk = std::make_unique<InMemoryFileSystem>();
    std::unique_ptr<OwnerOutbox> outbox;
    std::shared_ptr<ComputerRequests> requests = std::make_shared<ComputerRequests>();
    std::shared_ptr<RecordingRuntime> service = std::make_shared<RecordingRuntime>();
};

TEST_F(OwnerTurnTest, ARequestIsSavedPostedAndHandedToTheAssistantAsAClassificationTurn)
{
    service->state->postState = RuntimeOperationState::completed;
    store->setDraft("Ship the release notes.");
    ASSERT_TRUE(store->sender().canSend()) << store->sender().sendUnavailableReason().value_or("-").toStdString();
    press();
    ASSERT_EQ(requests->submits.size(), 1u);
    const OwnerRequestReceipt receipt = requests->receipts.begin()->second;
    ASSERT_EQ(service->state->posts.size(), 1u);
    EXPECT_EQ(service->state->posts.begin()->first.toStdString(), receipt.id.toLower().toStdString());
    EXPECT_EQ(service->state->posts.begin()->second, 1);
    const RuntimeOperation& turn = runtime->saved().operations.back().request;
    EXPECT_EQ(turn.action, "turn.send");
    EXPECT_EQ(turn.expectedTurnId, "t-1");
    ASSERT_TRUE(turn.payload.member("text") && turn.payload.member("text")->string());
    EXPECT_TRUE(turn.payload.member("text")->string()->startsWith("Owner classification v4\nReceipt: " + receipt.id));
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].forwarded, true);
    EXPECT_EQ(store->draft(), "");
    EXPECT_EQ(store->sender().status(), "Saved on this computer and sent to the assistant. It hasn't been picked up yet.");
}

TEST_F(OwnerTurnTest, ARejectedTurnKeepsTheDraftAndTheRequestUnforwarded)
{
    service->state->postState = RuntimeOperationState::rejected;
    service->state->postReason = "lead_not_running";
    store->setDraft("Ship it");
    press();
    EXPECT_EQ(store->sender().status(),
              "Request saved. Main did not accept the turn: " + LeadDelivery::explain(QStringLiteral("lead_not_running")));
    EXPECT_EQ(store->draft(), "Ship it");
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_NE(entries()[0].forwarded, true);
}

// Each refused turn settles its request, so a conversation the main session keeps refusing never
// fills the outbox; a turn whose outcome is unknown still holds its place.
TEST_F(OwnerTurnTest, RefusedTurnsMakeRoomAndUnknownOnesAreKept)
{
    requests->missing = true;
    store->setDraft("Is this one through?");
    press();
    ASSERT_EQ(entries().size(), 1u);
    const QString unknown = entries()[0].request.clientRequestId;
    requests->missing = false;

    service->state->postState = RuntimeOperationState::rejected;
    service->state->postReason = "stale_turn";
    for (int i = 0; i < int(OwnerOutboxDocument::maximumEntries); ++i) {
        store->setDraft(QStringLiteral("Refused %1").arg(i));
        press();
        ASSERT_TRUE(store->sender().status()->startsWith("Request saved. Main did not accept the turn: "))
            << i << ": " << store->sender().status().value_or("-").toStdString();
    }
    EXPECT_EQ(entries().size(), OwnerOutboxDocument::maximumEntries);
    EXPECT_EQ(entries().back().turnRefused, true);
    // The same words after a refusal are a new request, not the settled one again.
    store->setDraft(QStringLiteral("Refused 99"));
    press();
    EXPECT_EQ(entries().back().request.text, "Refused 99");
    EXPECT_NE(entries().back().request.clientRequestId, entries()[entries().size() - 2].request.clientRequestId);

    service->state->postState = RuntimeOperationState::completed;
    store->setDraft("Ship it");
    press();
    EXPECT_EQ(store->sender().status(), "Saved on this computer and sent to the assistant. It hasn't been picked up yet.");
    ASSERT_EQ(entries().size(), OwnerOutboxDocument::maximumEntries);
    EXPECT_EQ(entries().back().request.text, "Ship it");
    EXPECT_EQ(entries().back().forwarded, true);
    EXPECT_EQ(entries().front().request.clientRequestId, unknown);
    EXPECT_EQ(store->draft(), "");
}

// The owner turns to another computer while the pass over held requests waits: the queue pass that
// follows reads the first computer's queue against that computer's own saved requests, and leaves
// the other conversation's pass unspent.
TEST_F(OwnerTurnTest, ARebindDuringThePassesKeepsTheirScopeToTheirComputer)
{
    using namespace std::chrono_literals;
    requests->clock = &clock;
    const std::shared_ptr<ComputerRequests> towerRequests = withTower(studio);

    service->state->postState = RuntimeOperationState::completed;
    store->setDraft("Ship it");
    press();
    ASSERT_EQ(entries().size(), 1u);
    ASSERT_EQ(entries()[0].forwarded, true);
    const QString held = entries()[0].receipt->id;
    ASSERT_EQ(requests->decisions[held], 1);  // the passes after the send

    clock.advance(6s);
    requests->decisionWait = 1s;
    const auto passes = started(store->refreshLatest(false));
    clock.settle();
    ASSERT_FALSE(passes->done);
    store->setHostSelection(tower.id);
    for (int second = 0; second < 5 && !passes->done; ++second) {
        clock.advance(1s);
        clock.settle();
    }
    ASSERT_TRUE(passes->done);
    EXPECT_EQ(requests->decisions[held], 2);  // only the held pass's: the queue pass knew it as sent
    EXPECT_EQ(service->state->posts[held], 1);

    refresh();
    EXPECT_EQ(towerRequests->pages, 1);
}

const char* unconfirmedStatus = "Request saved locally; the computer's receipt is unconfirmed. Send the same words "
                                "again to retry; the computer keeps them as one request.";
const char* updateNeededStatus = "Request saved locally; the computer needs an update before it can take it. Once it "
                                 "is updated, send the same words again; the computer keeps them as one request.";

// The status line under the composer and the saved request's row say the same of one post.
TEST_F(OwnerTurnTest, TheStatusLineSaysWhatTheSavedRequestsRowSays)
{
    struct Case {
        const char* what;
        bool missing;
        std::optional<int> failing;
        const char* row;
        const char* status;
    };
    const Case cases[] = {
        {"the computer has no such route", true, std::nullopt, "Update needed on this computer", updateNeededStatus},
        {"the computer failed", false, 500, "Delivery unconfirmed", unconfirmedStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        requests->missing = c.missing;
        requests->failing = c.failing;
        store->setDraft(c.what);
        press();
        EXPECT_EQ(store->sender().status(), c.status);
        ASSERT_FALSE(entries().empty());
        EXPECT_EQ(entries().back().request.text, c.what);
        EXPECT_EQ(entries().back().title(), c.row);
        EXPECT_EQ(service->state->totalPosts(), 0);
    }
}

// One item of a computer's owner-request queue; captured elsewhere and waiting for the main
// agent, or one the computer already settled.
OwnerRequestQueueItem queued(qint64 seq, bool captured)
{
    OwnerRequestQueueItem item;
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    item.origin = captured ? QStringLiteral("capture") : QStringLiteral("owner");
    item.tracking = captured ? QStringLiteral("pending-classification") : QStringLiteral("non-actionable");
    item.message.seq = seq;
    item.message.text = QStringLiteral("Captured on the phone");
    return item;
}

// The owner turns to another computer while a pass reads far into the first one's queue: the
// other computer's queue is read from its own beginning, so what was captured there is handed to
// its assistant; back on the first one, its queue too is read from its beginning.
TEST_F(OwnerTurnTest, EachComputersQueueIsReadFromItsOwnPlace)
{
    using namespace std::chrono_literals;
    const std::shared_ptr<ComputerRequests> towerRequests = withTower(tower);
    towerRequests->clock = &clock;
    clock.settle();

    // Tower's queue is long and settled; Studio's is empty for now.
    towerRequests->queue.emplace();
    for (qint64 seq = 1001; seq <= 1070; ++seq)
        towerRequests->queue->push_back(queued(seq, false));
    requests->queue.emplace();
    towerRequests->pageWait = 1s;
    clock.advance(6s);
    const auto towerPass = started(store->refreshLatest(false));
    clock.settle();
    ASSERT_FALSE(towerPass->done);

    // The owner turns to Studio while Tower's pass waits on its first page.
    store->setHostSelection(studio.id);
    refresh();
    for (int tick = 0; tick < 5 && !towerPass->done; ++tick) {
        clock.advance(1s);
        clock.settle();
    }
    ASSERT_TRUE(towerPass->done);
    EXPECT_EQ(towerRequests->afters, (std::vector<qint64>{0, 1020, 1040}));

    // Something captured on Studio is found by Studio's next pass, and handed on once.
    const OwnerRequestQueueItem captured = queued(5, true);
    requests->queue->push_back(captured);
    clock.advance(6s);
    refresh();
    ASSERT_FALSE(requests->afters.empty());
    EXPECT_EQ(requests->afters.back(), 0);
    EXPECT_EQ(service->state->posts[captured.id], 1);

    // Tower's next pass, after Studio's, starts from its queue's beginning.
    store->setHostSelection(tower.id);
    towerRequests->pageWait = 0s;
    clock.advance(6s);
    refresh();
    EXPECT_EQ(towerRequests->afters, (std::vector<qint64>{0, 1020, 1040, 0, 1020, 1040}));
}

TEST_F(OwnerTurnTest, A404IsSentAgainUnderTheSameIdOnTheNextPress)
{
    requests->missing = true;
    store->setDraft("Ship it");
    press();
    EXPECT_EQ(store->sender().status(), updateNeededStatus);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].state, OwnerOutboxEntry::State::updateRequired);
    EXPECT_EQ(service->state->totalPosts(), 0);

    requests->missing = false;
    press();
    ASSERT_EQ(requests->submits.size(), 1u);
    EXPECT_EQ(requests->submits.begin()->second, 2);
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_EQ(service->state->totalPosts(), 1);
}

TEST_F(OwnerTurnTest, WithoutAnOwnerRequestClientNothingIsSaved)
{
    make(outbox.get(), [](const Host&) -> std::shared_ptr<MainOwnerRequestSubmitting> { return nullptr; });
    store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
    store->setDraft("Ship it");
    press();
    EXPECT_EQ(store->sender().status(),
              "The computer can't take messages for the assistant right now. Your draft is unchanged.");
    EXPECT_TRUE(entries().empty());

    make(nullptr);
    store->setMainChoice(MainChoice{"ondrel-lead", {}, {}, {}, {}, {}});
    press();
    EXPECT_EQ(store->sender().status(),
              "This computer can't take messages for the assistant right now. Your draft is unchanged.");
    EXPECT_EQ(requests->submits.size(), 0u);
}

// A crash at each durable step, then the desk starts again over what was kept and the owner presses
// send again: the computer sees one client request id, the assistant at most one turn per receipt,
// and every turn it took is on disk.
TEST_F(OwnerTurnTest, CrashTable)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    struct Case {
        const char* name;
        const char* point;
        int occurrence;
        int turnsPosted;  // a turn saved but never posted is only ever read back by its id
        bool pressFirst = false;  // Send is pressed again before the store's first synchronize
    };
    // Outbox writes: 1 the chat composition, 2 the staged entry, 3 unconfirmed, 4 the receipt, 5 forwarded.
    const std::vector<Case> cases{
        {"after staging", "atomic.folder-synced", 2, 1},
        {"after the unconfirmed write", "atomic.folder-synced", 3, 1},
        {"after the receipt write", "atomic.folder-synced", 4, 1},
        {"after the runtime record", "runtime-operation.saved", 1, 0},
        {"after the post", "runtime-operation.posted", 1, 1},
        {"before the forwarded mark is kept", "atomic.renamed", 5, 1},
        {"after the receipt write, pressed first", "atomic.folder-synced", 4, 1, true},
        {"after the post, pressed first", "runtime-operation.posted", 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        outbox.reset();
        disk = std::make_unique<InMemoryFileSystem>();
        requests = std::make_shared<ComputerRequests>();
        service = std::make_shared<RecordingRuntime>();
        service->state->postState = RuntimeOperationState::completed;
        open(RuntimeSavedState{});
        store->setDraft("Ship it");
        settledFlush();
        {
            FaultPoints::Scope points;
            FaultPoints::arm(c.point, c.occurrence);
            press();
            EXPECT_EQ(FaultPoints::crashedAt(), c.point);
            store.reset();
            outbox.reset();
        }
        disk->crash();
        const auto kept = persistence->last().value_or(RuntimeSavedState{});
        open(kept, !c.pressFirst);
        ASSERT_EQ(store->draft(), "Ship it");
        press();

        ASSERT_EQ(requests->submits.size(), 1u);
        for (const auto& [id, count] : service->state->posts) {
            EXPECT_EQ(count, 1) << id.toStdString();
            const auto& saved = runtime->saved().operations;
            EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [&](const auto& op) { return op.id() == id; }))
                << id.toStdString();
        }
        EXPECT_EQ(service->state->totalPosts(), c.turnsPosted);
        ASSERT_EQ(entries().size(), 1u);
        EXPECT_EQ(entries()[0].forwarded == true, c.turnsPosted == 1);
        EXPECT_EQ(store->draft(), c.turnsPosted == 1 ? "" : "Ship it");
    }
}

} // namespace

} // namespace pelorin::test
