/*
 * Builds a lead conversation store for each test over live runtime, inbox and inventory stores,
 * with the gateway's history scripted, persistence recorded and time taken from one virtual clock.
 * Tests put sessions into the runtime store through setRows(), or through a recording computer
 * that is read once, and queue history pages that refresh() then makes the store read. The
 * conversation store is built from references to the other stores, so it is always released before
 * them and made after them. Work that is started finishes only while the clock settles, which is
 * why the helpers settle before they check a result.
 */
#pragma once

#include "desktop/conversation/LeadConversationStore.h"

#include "client/core/async/VirtualClock.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/OwnerOutbox.h"
#include "client/store/OwnerOutboxFiles.h"
#include "client/store/RuntimeStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/conversation/ConversationFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>

namespace pelorin::test {

// The gateway's lead history as a test scripts it: each read takes the next answer, after a wait
// on the virtual clock when one is set, and is recorded.
class ScriptedHistory final : public LeadHistoryServing {
public:
    explicit ScriptedHistory(ContinuousClock& clock) : clock_(clock) {}

    // The answer is taken before the wait, so overlapping reads get their answers in the order
    // they were called, whatever the delay. With nothing queued a read fails as offline, so a test
    // that expects a page must queue it first. The cancellation token is not looked at: a
    // cancelled read still uses up its answer.
    QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> leadHistory(qint64 limit,
                                                                           std::optional<QString> before,
                                                                           CancellationToken) override
    {
        reads.push_back({limit, before});
        // A copy, since the front entry is popped before the answer is returned.
        auto answer = answers.empty() ? Expected<LeadHistoryResponse, GatewayFailure>(
                                            Unexpected{GatewayFailure{std::nullopt, {}, QStringLiteral("offline")}})
                                      : answers.front();
        if (!answers.empty())
            answers.pop_front();
        // With a zero delay the clock is not involved and the read completes without waiting.
        if (delay.count() > 0)
            co_await clock_.sleepFor(delay, {});
        co_return answer;
    }

    struct Read {
        qint64 limit;
        std::optional<QString> before;
    };
    std::vector<Read> reads;
    std::deque<Expected<LeadHistoryResponse, GatewayFailure>> answers;
    std::chrono::milliseconds delay{0};

private:
    // Borrowed: the clock must outlive this object and each read still waiting on it.
    ContinuousClock& clock_;
};

// The id follows from the ordinal (3 gives "m3"), so two messages made with the same ordinal also
// share an id, whatever their text or role.
inline LeadHistoryMessage historyMessage(qint64 ordinal, const char* text = "hello",
                                         LeadMessageRole role = LeadMessageRole::assistant)
{
    LeadHistoryMessage m;
    m.id = QStringLiteral("m%1").arg(ordinal);
    m.ordinal = ordinal;
    m.role = role;
    m.text = QString::fromUtf8(text);
    return m;
}

// A page of `count` messages ending at `newest`, with a cursor to the ones before when any are left.
inline LeadHistoryResponse historyPage(const char* account, const char* thread, qint64 newest, qint64 count)
{
    LeadHistoryResponse page;
    page.source = QStringLiteral("lead");
    page.account = QString::fromUtf8(account);
    page.threadId = QString::fromUtf8(thread);
    // Ordinals start at 1, so a count larger than what exists is cut short. Newest 10 with count 4
    // gives 7 to 10 and the cursor "before-7"; newest 3 with count 3 gives 1 to 3 and no cursor;
    // newest 0 gives an empty page without a cursor.
    const qint64 oldest = std::max<qint64>(1, newest - count + 1);
    for (qint64 i = oldest; i <= newest; ++i)
        page.messages.push_back(historyMessage(i));
    if (oldest > 1)
        page.olderCursor = QStringLiteral("before-%1").arg(oldest);
    return page;
}

inline const Host studio = computer("Studio", 1);
inline const Host tower = computer("Tower", 2);

// Account a2 is offered but has no entry under choices; a1 has one, for m1 at high effort.
inline const char* velkaLauncher = R"({"actions":["velka.start"],"accounts":[{"id":"a1"},{"id":"a2"}],
    "choices":[{"account":"a1","model":"m1","effort":"high","verified":false}]})";

// Carries both the account and the thread id, which a conversation key needs.
inline const char* leadMetadata = R"({"account":"acct","threadId":"t1","state":"running","sendEnabled":true,
                                      "actions":["lead.send"],"title":"Lead"})";

// The store over a real runtime store (saved state in memory), feed store and inbox, on the
// virtual clock; the runtime's sessions are set by the test.
class LeadConversationFixture : public ::testing::Test {
protected:
    void SetUp() override { rebuild(RuntimeSavedState{}); }

    // Everything anew over this saved runtime state (or the failure to read it).
    void rebuild(Expected<RuntimeSavedState, FileError> saved)
    {
        // Users go before what they use: the conversation store refers to all three others, and
        // the inbox refers to the runtime store.
        store.reset();
        inbox.reset();
        inventory.reset();
        runtime.reset();
        persistence->loaded = std::move(saved);
        // The factory looks at runtimeAPI when it is called, not now, so a test may set it after
        // SetUp(). While it is empty each host gets a null runtime.
        runtime = std::make_shared<RuntimeStore>(
            persistence, [this](const Host& host) { return runtimeAPI ? runtimeAPI(host) : nullptr; },
            clock.monotonic());
        runtime->setWallClock(clock.wall());
        inbox = std::make_unique<DecisionInboxStore>(
            *runtime, [](const Host&) -> std::shared_ptr<AttentionServing> { return nullptr; }, clock.wall(),
            clock.continuous());
        inventory = std::make_unique<MultiHostStore>(
            [](const Host&) -> std::shared_ptr<AgentsServing> { return nullptr; }, nullptr,
            [](const Host&) -> std::shared_ptr<InventoryServing> { return nullptr; }, clock.wall());
        make();
    }

    // Replaces just the conversation store; the runtime, inbox and inventory keep their state,
    // including the rows already set. An outbox passed here is borrowed and has to outlive the
    // store.
    void make(OwnerOutbox* outbox = nullptr, LeadConversationStore::MakeOwnerRequestAPI owner = {})
    {
        store.reset();
        store = std::make_unique<LeadConversationStore>(
            *runtime, *inbox, *inventory, [this] { return wallNow(); },
            [this](const Host&) -> std::shared_ptr<LeadHistoryServing> { return history; }, outbox,
            std::move(owner));
    }

    // Virtual wall time in UTC, cut to whole milliseconds.
    QDateTime wallNow() const
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
    }

    void TearDown() override
    {
        // The runtime store is released last, because its flush has to run to its end on the clock
        // first.
        store.reset();
        inbox.reset();
        inventory.reset();
        const auto flushed = started(runtime->flushPersistence());
        clock.settle();
        runtime.reset();
    }

    void setRows(std::vector<HostedRuntimeSession> rows)
    {
        // The rows are in place before the signal goes out, so whoever listens reads the new ones.
        RuntimeStoreTestSeam::setRows(*runtime, std::move(rows));
        emit runtime->changed();
    }

    // Studio reports this one session through `computer`, which records what is posted to it, and
    // is read once, so the runtime store knows whom it posts to.
    void readStudioReporting(std::shared_ptr<RecordingRuntime> computer, const RuntimeSession& session)
    {
        // Each host now gets this same computer, not Studio alone.
        runtimeAPI = [computer](const Host&) -> std::shared_ptr<RuntimeServing> { return computer; };
        // Taken from the session, so that the status and the session name the same host.
        computer->state->status.hostId = session.identity.hostId;
        computer->state->sessions = {session};
        const auto read = started(runtime->refresh(studio));
        clock.settle();
        // A failed ASSERT here ends this helper, not the test that called it.
        ASSERT_TRUE(read->done);
        ASSERT_EQ(runtime->rows().size(), 1u);
    }

    // Reads the newest page to its end.
    void refresh(bool force = false)
    {
        // The read is kept in a handle so that one still waiting after the clock settles fails the
        // check.
        const auto done = started(store->refreshLatest(force));
        clock.settle();
        ASSERT_TRUE(done->done);
    }

    // Declared first, and so destroyed last: the scripted history below is initialised from this
    // clock and keeps a reference to it.
    VirtualClock clock;
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::function<std::shared_ptr<RuntimeServing>(const Host&)> runtimeAPI;
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<DecisionInboxStore> inbox;
    std::unique_ptr<MultiHostStore> inventory;
    std::shared_ptr<ScriptedHistory> history = std::make_shared<ScriptedHistory>(clock.continuous());
    std::unique_ptr<LeadConversationStore> store;
};

} // namespace pelorin::test
