/*
 * Runs refreshes of computers' runtime services and checks what is merged into rows, saved as
 * replay progress and told to listeners. A pass goes from status to event pages, a save of the
 * replay buffer, session pages and the merge, and a failure on the way leaves older rows stale.
 * The first fixture scripts one service for each address and moves a virtual clock, the second
 * runs the refresh without the store over a recording site, and the last uses the real client
 * against a gateway double. Scripts are changed between passes, so the tests depend on the state
 * that earlier passes left.
 */
#include "client/store/RuntimeRefresh.h"

#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"

#include "client/core/async/VirtualClock.h"
#include "client/models/JsonTextSink.h"
#include "client/models/UuidText.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::started;

// The runtime's own id, which is apart from the computer's id. Replay buffers are keyed by both
// together with the address, so a computer that starts to report rt-2 gets a second buffer beside
// the one for rt-1.
const QString hostId = QStringLiteral("rt-1");

// The host is part of the identity: s1 under rt-1 and s1 under other-host are different sessions,
// and a lookup for one must not find the events of the other.
RuntimeIdentity sessionOf(const QString& nativeId, const QString& host = hostId,
                          const QString& provider = QStringLiteral("acp"))
{
    return {host, provider, nativeId, QStringLiteral("1")};
}

RuntimeSession session(const QString& nativeId, const QString& host = hostId,
                       const QString& provider = QStringLiteral("acp"))
{
    return RuntimeSession{sessionOf(nativeId, host, provider), std::nullopt, std::nullopt, JSONValue(), 1, 2, true};
}

// Tests build both the scripted failure and the expected text from this one helper, so the
// comparison of descriptions does not depend on how the client words an HTTP error.
RavlinAPIError httpError(qint64 status)
{
    return RavlinAPIError::http(status, QStringLiteral("{\"error\":\"x\"}"));
}

// One computer's runtime service, scripted: a numbered event log read two numbers a page, session
// pages, and failures by request. Every read can be held on the virtual clock for `delay`.
class ScriptedRuntime final : public RuntimeServing {
public:
    // The clock is kept by reference and used by every held read, so it has to outlive the script.
    explicit ScriptedRuntime(MonotonicClock& clock) : clock_(clock) {}

    // Holds either an answer or an error, so a test can replace it with a failure or edit one
    // field through the arrow. An edit through the arrow needs it to hold an answer at that
    // moment. The host id in it is also stamped on the events made below.
    Expected<RuntimeStatus, RavlinAPIError> status = RuntimeStatus{true, 1, hostId, {true, true}};
    // With a page size of 2, the default log of 3 takes two reads: after 0 come events 1 and 2,
    // after 2 comes event 3.
    qint64 highWatermark = 3;
    qint64 eventsPerPage = 2;
    QString eventSession = QStringLiteral("s1");
    qsizetype payloadBytes = 0;  // of text in each event's payload
    // Keyed by the cursor of the request, not by page number. An entry for 4 leaves the read after
    // 2 working, which is how a test fails a pass after part of its progress has been applied.
    std::map<qint64, RavlinAPIError> eventFailures;          // by the cursor asked after
    std::map<qint64, RuntimeEventPage> eventPages;           // answered as given, by cursor
    // The position in this list is the cursor: a request without one gets page 0, and the cursor
    // "1" gets page 1. A page that promises more should therefore name the position of the next
    // one.
    std::vector<RuntimeSessionsPage> sessionPages{{{session("s1"), session("s2")}, false, std::nullopt}};
    std::optional<RavlinAPIError> sessionFailure;
    std::chrono::milliseconds delay{0};

    int statusReads = 0;
    std::vector<qint64> eventReads;
    std::vector<std::optional<QString>> sessionReads;
    std::vector<QString> receiptReads;

    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken cancel) const override
    {
        // The interface's methods are const, yet the script has to record each request. The cast
        // is well defined because the fixture creates the object as non-const.
        auto* self = const_cast<ScriptedRuntime*>(this);
        ++self->statusReads;
        // The read is counted before the wait and the answer is taken after it. A test can thus
        // see a request that is still in flight, and a change to the script during the delay shows
        // in the answer.
        co_await self->hold(cancel);
        // A copy: QCoro's co_return moves from a non-const lvalue of the task's own type.
        const Expected<RuntimeStatus, RavlinAPIError> answer = self->status;
        co_return answer;
    }

    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(std::optional<QString> after,
                                                                              CancellationToken cancel) const override
    {
        auto* self = const_cast<ScriptedRuntime*>(this);
        self->sessionReads.push_back(after);
        co_await self->hold(cancel);
        if (self->sessionFailure)
            co_return Unexpected{*self->sessionFailure};
        // A cursor that is not a number converts to 0 and would read the first page again. One
        // past the end gets a 400 below.
        const size_t index = after ? after->toULongLong() : 0;
        if (index >= self->sessionPages.size())
            co_return Unexpected{httpError(400)};
        const RuntimeSessionsPage answer = self->sessionPages[index];
        co_return answer;
    }

    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64 after,
                                                                          CancellationToken cancel) const override
    {
        auto* self = const_cast<ScriptedRuntime*>(this);
        self->eventReads.push_back(after);
        co_await self->hold(cancel);
        // Failures are looked up before ready-made pages, so a cursor that has both fails. Only a
        // cursor with neither gets a page computed from the log.
        if (const auto failure = self->eventFailures.find(after); failure != self->eventFailures.end())
            co_return Unexpected{failure->second};
        if (const auto page = self->eventPages.find(after); page != self->eventPages.end()) {
            const RuntimeEventPage answer = page->second;
            co_return answer;
        }
        co_return self->eventsAfter(after);
    }

    // Computes a page from the watermark and the page size alone, without remembering earlier
    // reads. With watermark 10 and two a page, a request after 8 gives events 9 and 10, next
    // cursor 10 and no more to come.
    RuntimeEventPage eventsAfter(qint64 after) const
    {
        QString runtimeHost = hostId;
        // Reading the host id is allowed only while the status holds an answer. With an error
        // scripted there, the events fall back to the default runtime id.
        if (status)
            runtimeHost = status->hostId;
        RuntimeEventPage page;
        // When the asked cursor is already at or past the watermark, this is not above it, so the
        // loop adds nothing and the page comes back empty.
        const qint64 last = std::min(after + eventsPerPage, highWatermark);
        for (qint64 seq = after + 1; seq <= last; ++seq) {
            RuntimeEvent event;
            event.hostId = runtimeHost;
            event.seq = seq;
            event.session = sessionOf(eventSession, runtimeHost);
            event.kind = QStringLiteral("managed.turn.completed");
            event.at = double(seq);
            // Payload text is added only on request, so the ordinary tests stay small and the size
            // test can make events of a known length.
            if (payloadBytes > 0)
                event.payload = JSONValue::objectOf({{QStringLiteral("text"), QString(payloadBytes, u'x')}});
            page.events.push_back(event);
        }
        // The cursor never goes backwards: a request after 5 on a log that ends at 3 gets 5 back,
        // not 3.
        page.nextCursor = std::max(after, last);
        page.highWatermark = highWatermark;
        page.hasMore = last < highWatermark;
        page.oldestSeq = 1;
        return page;
    }

    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString id,
                                                                         CancellationToken cancel) const override
    {
        auto* self = const_cast<ScriptedRuntime*>(this);
        // The id is recorded and the answer is then always a failure, so an operation that was
        // open before the pass gets no receipt from it and stays open.
        self->receiptReads.push_back(id);
        co_await self->hold(cancel);
        co_return Unexpected{httpError(503)};
    }

    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation,
                                                                        CancellationToken) const override
    {
        ADD_FAILURE() << "a refresh never posts";
        co_return Unexpected{httpError(500)};
    }

private:
    // With no delay this never touches the clock, so a read ends without virtual time passing. A
    // pass over undelayed scripts therefore sees one single wall time.
    QCoro::Task<> hold(CancellationToken cancel)
    {
        if (delay > 0ms) {
            const auto span = std::chrono::duration_cast<MonotonicClock::duration>(delay);
            const Slept slept = co_await clock_.sleepFor(span, cancel);
            // The outcome of the sleep is ignored on purpose: however the wait ends, the read goes
            // on to its scripted answer. Whether a late answer still counts is left to the caller,
            // which is what the test of a dropped computer relies on.
            Q_UNUSED(slept);
        }
    }

    MonotonicClock& clock_;
};

// Stands in for the state file. Loading returns the state set up by the test and not what was
// saved last, so a store built anew over the same object starts from that state again.
class MemoryPersistence final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override { return initial; }
    std::optional<FileError> save(const RuntimeSavedState& state) override
    {
        // The store saves from its writer's thread while the test thread may reach into the same
        // fields, so a test that changes them with a save possibly under way takes this lock too.
        const std::lock_guard lock(mutex_);
        // The state file's own limit, when asked for.
        if (largest) {
            // The size check comes before the recording: a state over the limit is refused without
            // being counted, and the last accepted state and its size stay as they were.
            const auto text = writeJsonText(state);
            if (!text || text->size() > *largest)
                return FileError::refused(FileError::Code::fileWriteOutOfSpace, FileError::Action::writing,
                                          "/state/runtime.json", "too large");
            lastBytes = text->size();
        }
        // The state is recorded and counted before the scripted failure is returned. The counter
        // therefore counts attempts, failed ones included, and the last state may be one whose
        // write was reported as failed.
        last = state;
        ++saves;
        return failure;
    }

    // Unset means no limit, and then the size below is not measured either.
    std::optional<qsizetype> largest;
    qsizetype lastBytes = 0;

    RuntimeSavedState initial;
    std::mutex mutex_;
    std::optional<RuntimeSavedState> last;
    int saves = 0;
    std::optional<FileError> failure;
};

class RuntimeRefreshTest : public ::testing::Test {
protected:
    RuntimeRefreshTest()
    {
        // Row times come from the wall clock. Taking it from the virtual clock lets a test compute
        // the exact time it expects.
        store->setWallClock(clock.wall());
    }

    std::shared_ptr<ScriptedRuntime> runtimeOf(const Host& host)
    {
        // Scripts are kept by address and made on first request. The same computer at a new
        // address thus gets a separate script, and an empty map shows that no service was asked
        // for.
        auto& runtime = runtimes[host.baseURL];
        if (!runtime)
            runtime = std::make_shared<ScriptedRuntime>(clock.monotonic());
        return runtime;
    }

    // Runs a refresh to its end on the virtual clock.
    void refreshAll(std::vector<Host> hosts)
    {
        // Passing a list also sets which computers are followed: those left out are dropped, along
        // with their rows and buffers.
        const auto done = started(store->refresh(std::move(hosts)));
        // A minute of virtual time outlasts the delays the tests script, up to 3 s a read. The
        // assertion after it ends only this helper, so the calling test goes on with its own
        // checks.
        clock.advance(1min);
        ASSERT_TRUE(done->done);
    }
    void refreshOne(const Host& host)
    {
        // Reads one computer that is already followed at this address, and leaves the list alone.
        // For one that is not followed the call ends without a request.
        const auto done = started(store->refresh(host));
        clock.advance(1min);
        ASSERT_TRUE(done->done);
    }

    std::vector<QString> rowIds(const QUuid& id) const
    {
        std::vector<QString> out;
        for (const HostedRuntimeSession& row : store->rows()) {
            // Staleness is put into the text, so one comparison covers the order of the rows,
            // their ids and whether they are current.
            if (row.host.id == id)
                out.push_back(row.session->identity.nativeId + (row.stale ? QStringLiteral(" stale") : QString()));
        }
        return out;
    }

    // Returns null when there is no such buffer. The pointer leads into the store's own map, where
    // a refresh may replace or remove entries, so take it again after each pass.
    const RuntimeReplayState* buffer(const Host& host, const QString& runtimeHost = hostId) const
    {
        const auto& replay = store->saved().replay;
        const auto it = replay.constFind(RuntimeReplayState::key(host.id, host.baseURL, runtimeHost));
        return it == replay.cend() ? nullptr : &*it;
    }

    // Saves run on the writer's thread and count as in flight, so the clock waits for them; a save
    // of megabytes under the sanitizers on a busy machine takes seconds. The limit only guards
    // against a hang: nothing here is a silent peer.
    VirtualClock clock{VirtualClock::defaultWallStart(), 60s};
    std::map<QString, std::shared_ptr<ScriptedRuntime>> runtimes;
    std::shared_ptr<MemoryPersistence> persistence = std::make_shared<MemoryPersistence>();
    // Declared after the clock, the scripts and the persistence it uses, so it is destroyed before
    // them. The lambda captures the fixture and asks for the script at the time of the call, so a
    // test can clear the scripts between stores.
    std::unique_ptr<RuntimeStore> store = std::make_unique<RuntimeStore>(
        persistence, [this](const Host& host) -> std::shared_ptr<RuntimeServing> { return runtimeOf(host); },
        clock.monotonic());
    Host computer{QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")), QStringLiteral("Studio"),
                  QStringLiteral("https://studio.example:7443")};
};

TEST_F(RuntimeRefreshTest, APassReadsStatusEventsAndSessionsAndMergesThem)
{
    const auto runtime = runtimeOf(computer);
    runtime->sessionPages = {{{session("s1"), session("acct", hostId, QStringLiteral("codex-account"))}, true,
                              QStringLiteral("1")},
                             {{session("s2")}, false, std::nullopt}};
    runtime->eventFailures.clear();
    // A mark taken before the pass. A status read counts as fresh only when it came after the
    // mark, so the same question asked below with the current count has to be answered with no.
    const qint64 noted = store->statusReadCount();
    // Taken before the refresh, because the helper moves the clock by a minute afterwards. The
    // script has no delay, so the merge happens at this very time.
    const QDateTime mergedAt = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count(),
        QTimeZone::utc());

    refreshAll({computer});

    // Three events at two a page: the first read returns 1 and 2, and the second asks after 2 and
    // gets the last one.
    EXPECT_EQ(runtime->eventReads, (std::vector<qint64>{0, 2}));
    EXPECT_EQ(runtime->sessionReads, (std::vector<std::optional<QString>>{std::nullopt, QStringLiteral("1")}));
    // Accounts are read but never shown as sessions.
    EXPECT_EQ(rowIds(computer.id), (std::vector<QString>{"s1", "s2"}));
    for (const HostedRuntimeSession& row : store->rows()) {
        EXPECT_EQ(row.updated, mergedAt) << "merged as the reads came back, before the clock moved on";
        EXPECT_EQ(row.host, computer);
    }
    EXPECT_EQ(store->statuses().at(computer.id).hostId, hostId);
    EXPECT_TRUE(store->issues().empty());
    EXPECT_TRUE(store->reading().hasStatusRead(computer, noted));
    EXPECT_FALSE(store->reading().hasStatusRead(computer, store->statusReadCount()));
    ASSERT_TRUE(buffer(computer));
    EXPECT_EQ(buffer(computer)->cursor, 3);
    EXPECT_EQ(buffer(computer)->recent.size(), 3u);
    ASSERT_TRUE(persistence->last);
    EXPECT_EQ(persistence->last->replay, store->saved().replay);
    // The script gives all its events to s1, so that session has the three of them and s2 has
    // none.
    EXPECT_EQ(store->replayItems(computer, sessionOf("s1")).size(), 3u);
    EXPECT_TRUE(store->replayItems(computer, sessionOf("s2")).empty());
    EXPECT_TRUE(store->replayItems(computer, sessionOf("s1", QStringLiteral("other-host"))).empty());
    EXPECT_FALSE(store->refreshRunning(RuntimeStore::scopeOf(computer)));
}

TEST_F(RuntimeRefreshTest, ALongBacklogIsReadFourPagesAPassFromTheSavedCursor)
{
    const auto runtime = runtimeOf(computer);
    runtime->highWatermark = 10;  // five full pages of two
    refreshAll({computer});
    // The pass stops after its fourth page although the log has more: 4 pages of 2 leave the
    // cursor at 8. This is a limit and not a failure, and the next pass goes on after 8 with
    // events 9 and 10.
    EXPECT_EQ(runtime->eventReads, (std::vector<qint64>{0, 2, 4, 6}));
    EXPECT_EQ(buffer(computer)->cursor, 8);

    refreshOne(computer);
    EXPECT_EQ(runtime->eventReads, (std::vector<qint64>{0, 2, 4, 6, 8}));
    EXPECT_EQ(buffer(computer)->cursor, 10);
}

// A failed pass: no status, rows kept but stale, the owner's line set; the saved replay keeps
// whatever had applied before the failure.
TEST_F(RuntimeRefreshTest, AFailedPassMarksTheComputerAndKeepsReplayProgress)
{
    const QString unsupported = RuntimeClientError::unsupported().description();
    const QString incomplete = RuntimeClientError::invalidReplay().description();
    struct Case {
        const char* name;
        std::function<void(ScriptedRuntime&)> script;
        QString issue;      // empty: the gateway client's own description of a 500
        qint64 cursorAfter; // the saved cursor after the failed pass (first pass left it at 2)
    };
    // The first pass leaves the cursor at 2, and the log then grows to 6, so the failing pass
    // would read after 2 and after 4. A failure at the status or at the first read keeps 2, one at
    // the second read keeps 4, and one in the session list comes after all events were applied and
    // keeps 6.
    const Case cases[] = {
        {"status 404", [](ScriptedRuntime& r) { r.status = Unexpected{httpError(404)}; }, unsupported, 2},
        {"status 500", [](ScriptedRuntime& r) { r.status = Unexpected{httpError(500)}; }, {}, 2},
        {"not ready", [](ScriptedRuntime& r) { r.status->ready = false; }, unsupported, 2},
        {"another protocol", [](ScriptedRuntime& r) { r.status->protocolVersion = 2; }, unsupported, 2},
        {"no replay", [](ScriptedRuntime& r) { r.status->capabilities.eventReplay = false; }, unsupported, 2},
        {"first event page fails", [](ScriptedRuntime& r) { r.eventFailures.emplace(2, httpError(500)); }, {}, 2},
        {"second event page fails", [](ScriptedRuntime& r) { r.eventFailures.emplace(4, httpError(500)); }, {}, 4},
        {"second event page is 404", [](ScriptedRuntime& r) { r.eventFailures.emplace(4, httpError(404)); },
         unsupported, 4},
        {"second event page does not continue the stream",
         [](ScriptedRuntime& r) { r.eventPages.emplace(4, RuntimeEventPage{{}, 3, 9, true, {}, false, 1}); },
         incomplete, 4},
        {"sessions fail", [](ScriptedRuntime& r) { r.sessionFailure = httpError(500); }, {}, 6},
        {"a session of another runtime",
         [](ScriptedRuntime& r) { r.sessionPages = {{{session("s3"), session("x", "rt-2")}, false, std::nullopt}}; },
         RuntimeClientError::wrongIdentity().description(), 6},
        {"more sessions without a cursor",
         [](ScriptedRuntime& r) { r.sessionPages = {{{session("s3")}, true, std::nullopt}}; }, incomplete, 6},
        {"more sessions under the same cursor",
         [](ScriptedRuntime& r) {
             // Page 1 names itself as the next page. Followed blindly this would never end, so a
             // cursor that repeats has to fail the pass.
             r.sessionPages = {{{session("s3")}, true, QStringLiteral("1")}, {{session("s4")}, true, QStringLiteral("1")}};
         },
         incomplete, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New scripts and a new store keep the cases apart. The persistence stays, but it loads
        // its empty initial state, so each store starts again from cursor 0.
        runtimes.clear();
        store = std::make_unique<RuntimeStore>(
            persistence, [this](const Host& host) -> std::shared_ptr<RuntimeServing> { return runtimeOf(host); },
            clock.monotonic());
        store->setWallClock(clock.wall());
        const auto runtime = runtimeOf(computer);
        runtime->highWatermark = 2;
        refreshAll({computer});
        ASSERT_EQ(rowIds(computer.id), (std::vector<QString>{"s1", "s2"}));
        ASSERT_EQ(buffer(computer)->cursor, 2);
        // The pass that just ended made the newest counted read, so one less than the count is a
        // mark that this read passes. After the failed pass the same mark must no longer be met.
        const qint64 noted = store->statusReadCount() - 1;
        ASSERT_TRUE(store->reading().hasStatusRead(computer, noted));

        runtime->highWatermark = 6;
        // The script is applied only after the good first pass, so there are rows that can turn
        // stale and a cursor that can be kept.
        c.script(*runtime);
        refreshAll({computer});

        EXPECT_FALSE(store->statuses().count(computer.id));
        EXPECT_FALSE(store->reading().hasStatusRead(computer, noted));
        // Still the rows of the first pass. Two of the cases list s3 beside a fault, and its
        // absence here shows that a session list is taken whole or not at all.
        EXPECT_EQ(rowIds(computer.id), (std::vector<QString>{"s1 stale", "s2 stale"}));
        ASSERT_TRUE(store->issues().count(computer.id));
        EXPECT_EQ(store->issues().at(computer.id),
                  c.issue.isEmpty() ? httpError(500).errorDescription() : c.issue);
        EXPECT_EQ(buffer(computer)->cursor, c.cursorAfter);
    }
}

TEST_F(RuntimeRefreshTest, TheNextGoodPassClearsTheIssueAndDropsVanishedSessions)
{
    const auto runtime = runtimeOf(computer);
    refreshAll({computer});
    runtime->status = Unexpected{httpError(500)};
    refreshOne(computer);
    ASSERT_EQ(rowIds(computer.id), (std::vector<QString>{"s1 stale", "s2 stale"}));

    runtime->status = RuntimeStatus{true, 1, hostId, {true, true}};
    // The list loses s1 together with the recovery. The failed pass kept s1 as stale, and only a
    // complete new list may remove it.
    runtime->sessionPages = {{{session("s2")}, false, std::nullopt}};
    refreshOne(computer);
    EXPECT_EQ(rowIds(computer.id), (std::vector<QString>{"s2"}));
    EXPECT_TRUE(store->issues().empty());
    EXPECT_TRUE(store->statuses().count(computer.id));
}

TEST_F(RuntimeRefreshTest, AReadSaysTheStoreChangedOnlyWhenItChangedMoreThanItsTime)
{
    const Host other{QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")), QStringLiteral("Office"),
                     QStringLiteral("https://office.example:7443")};
    const auto runtime = runtimeOf(computer);
    refreshAll({computer, other});
    struct Case {
        const char* name;
        std::function<void()> change;
        int changes;
        bool revised;  // the computer's records changed in more than their times
        bool read = true;
    };
    // The cases build on each other and their order matters: each compares with what the one
    // before left. New events tell listeners but leave the row revision alone, since they change
    // the replay and not the session records.
    const Case cases[] = {
        {"as before", [] {}, 0, false},
        {"a session more",
         [&] { runtime->sessionPages = {{{session("s1"), session("s2"), session("s3")}, false, std::nullopt}}; }, 1,
         true},
        {"the same sessions again", [] {}, 0, false},
        {"new events, the same sessions", [&] { runtime->highWatermark += 2; }, 1, false},
        {"unreadable", [&] { runtime->status = Unexpected{httpError(500)}; }, 1, true, false},
        {"back as it was", [&] { runtime->status = RuntimeStatus{true, 1, hostId, {true, true}}; }, 1, true},
        {"as before once more", [] {}, 0, false},
    };
    int changes = 0;
    QObject::connect(store.get(), &RuntimeStore::changed, [&] { ++changes; });
    const auto wallNow = [&] {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count(),
            QTimeZone::utc());
    };
    const auto timesOf = [&](const QUuid& id) {
        std::vector<QDateTime> times;
        for (const HostedRuntimeSession& row : store->rows())
            if (row.host.id == id)
                times.push_back(row.updated);
        return times;
    };
    // Taken once, outside the loop: reading one computer must not move the revision of another in
    // any of the cases.
    const quint64 otherRevision = store->rowsRevision(other.id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        changes = 0;
        // Taken before the pass, so a row time at or after it proves that this pass touched the
        // row even when it told nobody.
        const QDateTime readFrom = wallNow();
        const quint64 revision = store->rowsRevision(computer.id);
        refreshOne(computer);
        EXPECT_EQ(changes, c.changes);
        // What is built from one computer's records is built again only when they changed.
        EXPECT_EQ(store->rowsRevision(computer.id) != revision, c.revised);
        EXPECT_EQ(store->rowsRevision(other.id), otherRevision);
        // After a failed read the rows keep the time of their last good one, so the check of times
        // is left out for that case.
        if (c.read) {
            for (const QDateTime& time : timesOf(computer.id))
                EXPECT_GE(time, readFrom) << "the time of the read moves all the same";
        }
    }
    EXPECT_EQ(rowIds(computer.id), (std::vector<QString>{"s1", "s2", "s3"}));
    EXPECT_TRUE(store->issues().empty());

    // Both computers read again as they were: told once, at the end of the read, with the times.
    // Its start, over the same computers, changed nothing.
    changes = 0;
    const QDateTime readFrom = wallNow();
    const quint64 revision = store->rowsRevision(computer.id);
    refreshAll({computer, other});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store->rowsRevision(computer.id), revision) << "only the times moved";
    EXPECT_EQ(store->rowsRevision(other.id), otherRevision);
    for (const HostedRuntimeSession& row : store->rows())
        EXPECT_GE(row.updated, readFrom);
    EXPECT_EQ(rowIds(computer.id), (std::vector<QString>{"s1", "s2", "s3"}));
    EXPECT_EQ(rowIds(other.id), (std::vector<QString>{"s1", "s2"}));
}

TEST_F(RuntimeRefreshTest, ReplayProgressIsWrittenOnlyWhenThereIsSome)
{
    const auto runtime = runtimeOf(computer);
    refreshAll({computer});
    const int saves = persistence->saves;
    ASSERT_GE(saves, 1);

    // Unforced writes are also held back by an interval since the last one. Without this step a
    // missing write could be due to the interval and would prove nothing.
    clock.advance(2s);     // past the interval, so only the lack of change holds the write back
    refreshOne(computer);  // nothing new in the log, and the last write worked
    EXPECT_EQ(persistence->saves, saves);
    EXPECT_TRUE(store->issues().empty());

    runtime->highWatermark = 4;
    clock.advance(2s);
    refreshOne(computer);
    // The log grew by one event, from 3 to 4, and that alone makes the state worth writing.
    EXPECT_GT(persistence->saves, saves);
    EXPECT_EQ(persistence->last->replay, store->saved().replay);
}

TEST_F(RuntimeRefreshTest, AQuietPassRetriesAFailedWriteOfReplayProgressUntilItWorks)
{
    const auto runtime = runtimeOf(computer);
    refreshAll({computer});
    const FileError full = FileError::fromErrno(ENOSPC, FileError::Action::writing, "write", "/state/runtime.json");
    // The failure is set only after a good first pass, so it meets a write of new progress, from
    // cursor 3 to 5.
    persistence->failure = full;
    runtime->highWatermark = 5;
    clock.advance(2s);
    refreshOne(computer);
    ASSERT_EQ(store->issues().at(computer.id), QString::fromStdString(full.description()));

    // Nothing new in the log, the disk still full: the pass tries again and fails again.
    const int failed = persistence->saves;
    clock.advance(2s);
    refreshOne(computer);
    // Failed attempts are counted too, so a higher count shows that the pass tried again although
    // the log brought nothing new. Without the retry the progress would stay in memory and the
    // issue would vanish unfounded.
    EXPECT_GT(persistence->saves, failed);
    ASSERT_TRUE(store->issues().count(computer.id));
    EXPECT_EQ(store->issues().at(computer.id), QString::fromStdString(full.description()));

    // Room again: the next quiet pass writes the progress and succeeds.
    persistence->failure.reset();
    clock.advance(2s);
    refreshOne(computer);
    EXPECT_TRUE(store->issues().empty());
    ASSERT_TRUE(persistence->last);
    EXPECT_EQ(persistence->last->replay, store->saved().replay);
    // The cursor reached 5 in the pass whose write failed. The later passes had only to write it,
    // not to read those events again.
    EXPECT_EQ(buffer(computer)->cursor, 5);

    // Once it is on disk, quiet passes write nothing more.
    const int written = persistence->saves;
    clock.advance(2s);
    refreshOne(computer);
    EXPECT_EQ(persistence->saves, written);
}

TEST_F(RuntimeRefreshTest, AFailedWriteOfReplayProgressFailsThePass)
{
    const auto runtime = runtimeOf(computer);
    refreshAll({computer});
    const FileError full = FileError::fromErrno(ENOSPC, FileError::Action::writing, "write", "/state/runtime.json");
    persistence->failure = full;
    runtime->highWatermark = 5;
    clock.advance(2s);  // past the interval of unforced writes
    refreshOne(computer);

    EXPECT_EQ(store->issues().at(computer.id), QString::fromStdString(full.description()));
    EXPECT_TRUE(store->persistenceError());
    // The reads themselves went well, yet the rows are stale: a pass whose progress could not be
    // written counts as failed as a whole.
    EXPECT_EQ(rowIds(computer.id), (std::vector<QString>{"s1 stale", "s2 stale"}));
    // The progress stays in memory and is written with the next write that works.
    EXPECT_EQ(buffer(computer)->cursor, 5);
}

TEST_F(RuntimeRefreshTest, ARuntimeWithANewHostIdStartsANewBufferFromTheStart)
{
    const auto runtime = runtimeOf(computer);
    refreshAll({computer});
    ASSERT_EQ(buffer(computer)->cursor, 3);

    runtime->status->hostId = QStringLiteral("rt-2");
    // The listed sessions must carry the new runtime id as well, otherwise the pass would fail for
    // a wrong identity.
    runtime->sessionPages = {{{session("s9", "rt-2")}, false, std::nullopt}};
    refreshOne(computer);
    EXPECT_EQ(runtime->eventReads.back(), 2);  // 0, 2 for the first buffer; 0, 2 again for the new one
    // Cursors belong to one runtime's log. Going on with the old cursor 3 under the new id would
    // skip the first three events of the new log.
    EXPECT_EQ(runtime->eventReads, (std::vector<qint64>{0, 2, 0, 2}));
    ASSERT_TRUE(buffer(computer, QStringLiteral("rt-2")));
    EXPECT_EQ(buffer(computer, QStringLiteral("rt-2"))->cursor, 3);
    EXPECT_EQ(buffer(computer)->cursor, 3);  // the old one stays as it was
    EXPECT_EQ(store->replayItems(computer, sessionOf("s1", QStringLiteral("rt-2"))).size(), 3u);
    EXPECT_EQ(rowIds(computer.id), (std::vector<QString>{"s9"}));
}

TEST_F(RuntimeRefreshTest, RequestsDuringAPassCollapseIntoOneMore)
{
    const auto runtime = runtimeOf(computer);
    runtime->delay = 1s;
    const auto first = started(store->refresh(computer));
    // Lets the work that is ready run without moving time, so the pass now waits in its status
    // read.
    clock.settle();
    ASSERT_FALSE(first->done);
    EXPECT_TRUE(store->refreshRunning(RuntimeStore::scopeOf(computer)));

    std::vector<std::shared_ptr<test::Outcome<void>>> later;
    for (int i = 0; i < 3; ++i)
        later.push_back(started(store->refresh(computer)));
    clock.settle();
    for (const auto& call : later)
        EXPECT_TRUE(call->done) << "a call that finds a pass running returns at once";
    EXPECT_TRUE(store->reading().refreshPending(RuntimeStore::scopeOf(computer)));

    clock.advance(1min);
    EXPECT_TRUE(first->done);
    // One read for the running pass and one for the three later calls together. The extra pass is
    // needed because the running one may have read its answers before the later calls were made.
    EXPECT_EQ(runtime->statusReads, 2);
    EXPECT_FALSE(store->refreshRunning(RuntimeStore::scopeOf(computer)));
    EXPECT_FALSE(store->reading().refreshPending(RuntimeStore::scopeOf(computer)));
}

TEST_F(RuntimeRefreshTest, ADroppedComputerGoesAtOnceAndItsPassInFlightChangesNothing)
{
    const Host other{QUuid::createUuid(), QStringLiteral("Other"), QStringLiteral("https://other.example")};
    refreshAll({computer, other});
    // A failed pass before the drop leaves an issue and stale rows, so the test can see that the
    // drop clears these too and not only good state.
    runtimeOf(computer)->status = Unexpected{httpError(500)};
    refreshAll({computer, other});
    ASSERT_TRUE(store->issues().count(computer.id));
    const qint64 generation = store->refreshGeneration(computer.id);

    runtimeOf(computer)->status = RuntimeStatus{true, 1, hostId, {true, true}};
    runtimeOf(computer)->delay = 1s;
    const auto inFlight = started(store->refresh(computer));
    clock.settle();
    // Two passes ended and the third has sent its status request, so the drop below happens in the
    // middle of a pass.
    ASSERT_EQ(runtimeOf(computer)->statusReads, 3);

    int changes = 0;
    QObject::connect(store.get(), &RuntimeStore::changed, [&] { ++changes; });
    const quint64 revision = store->rowsRevision(computer.id);
    const quint64 otherRevision = store->rowsRevision(other.id);
    const auto dropped = started(store->refresh(std::vector<Host>{other}));
    // The clock has not moved since the drop, so this notice cannot come from the pass in flight,
    // which still waits for its status.
    EXPECT_EQ(changes, 1) << "the views hear at once that its sessions went";
    EXPECT_GT(store->rowsRevision(computer.id), revision);
    EXPECT_EQ(store->rowsRevision(other.id), otherRevision);
    // The generation rises with the drop. It is what lets work begun earlier be told apart from
    // work that belongs to the current list.
    EXPECT_EQ(store->refreshGeneration(computer.id), generation + 1);
    EXPECT_TRUE(rowIds(computer.id).empty());
    EXPECT_FALSE(store->statuses().count(computer.id));
    EXPECT_FALSE(store->issues().count(computer.id));
    EXPECT_FALSE(store->reading().endpointIsCurrent(computer));

    clock.advance(1min);
    EXPECT_TRUE(inFlight->done);
    EXPECT_TRUE(dropped->done);
    EXPECT_TRUE(rowIds(computer.id).empty());
    EXPECT_FALSE(store->statuses().count(computer.id));
    EXPECT_FALSE(store->issues().count(computer.id));
    // The single session read is from the first pass. The second failed at its status, and the
    // third got a good status after the drop but did not go on.
    EXPECT_EQ(runtimeOf(computer)->sessionReads.size(), 1u) << "the withdrawn pass read no sessions";
    EXPECT_EQ(rowIds(other.id).size(), 2u);
    // Its buffer goes too: kept, the buffers of computers no longer saved would only grow the
    // saved state. A later return reads the log again from the start.
    EXPECT_FALSE(buffer(computer));
    EXPECT_TRUE(buffer(other));

    // Not followed any more: asking for it alone does nothing.
    refreshOne(computer);
    EXPECT_EQ(runtimeOf(computer)->statusReads, 3);
}

// A pass that waits on a computer's events while the list of computers is read again: the saved
// buffers, shared with the last save, are copied for the change, and the last save lets its copy
// go. The waiting pass then compares with the saved buffer as it is now, never with what it found
// before its waits (under the sanitizers, a read of freed memory).
TEST_F(RuntimeRefreshTest, APassThatWaitsComparesWithTheSavedBufferAsItIsWhenItSaves)
{
    const Host other{QUuid::createUuid(), QStringLiteral("Other"), QStringLiteral("https://other.example")};
    refreshAll({computer, other});
    ASSERT_TRUE(persistence->last);

    // The other one saves new events after 2 s, and the save shares the saved buffers; the slow
    // one finds its saved buffer after 3 s and compares with it after 6 s.
    runtimeOf(other)->delay = 1s;
    runtimeOf(other)->highWatermark = 5;
    runtimeOf(computer)->delay = 3s;
    runtimeOf(computer)->highWatermark = 5;
    const auto first = started(store->refresh(std::vector<Host>{computer, other}));
    // Stops between 3 s and 6 s: the quick computer's save is over and the slow one waits. Its
    // event reads are then 0 and 2 from the first pass and 3 from this one.
    clock.advance(3500ms);
    ASSERT_EQ(runtimeOf(computer)->eventReads.size(), 3u) << "the slow pass is waiting on its events";
    const auto again = started(store->refresh(std::vector<Host>{computer, other}));
    {
        // Dropping the recorded state releases what it shares with the store's buffers. The lock
        // is needed because saves touch this field from another thread.
        const std::lock_guard lock(persistence->mutex_);
        persistence->last.reset();
    }
    clock.advance(1min);
    ASSERT_TRUE(first->done);
    ASSERT_TRUE(again->done);

    EXPECT_TRUE(store->issues().empty());
    ASSERT_TRUE(buffer(computer));
    EXPECT_EQ(buffer(computer)->cursor, 5);
    EXPECT_EQ(buffer(other)->cursor, 5);
    ASSERT_TRUE(persistence->last);
    EXPECT_EQ(persistence->last->replay, store->saved().replay);
}

// Events of about 9 KB on several computers: every buffer keeps its newest events within its
// bound of bytes, so the saved state stays within the state file's limit and owner operations stay
// open, launch after launch. An operation not yet confirmed is never dropped to make room.
TEST_F(RuntimeRefreshTest, LargeEventsOnSeveralComputersKeepTheSavedStateWithinItsLimit)
{
    constexpr qsizetype fileLimit = 16 * 1024 * 1024;
    // From here on the persistence refuses a state larger than this and measures the ones it
    // accepts.
    persistence->largest = fileLimit;
    SavedRuntimeOperation unconfirmed;
    unconfirmed.hostID = computer.id;
    unconfirmed.baseURL = computer.baseURL;
    unconfirmed.request.id = QStringLiteral("7d1c1e52-8b7e-4a57-9d21-3f5c9e1d2a40");
    unconfirmed.request.action = QStringLiteral("turn.send");
    persistence->initial.operations = {unconfirmed};
    // Built again because the fixture's store came before the initial state with the unconfirmed
    // operation was set.
    store = std::make_unique<RuntimeStore>(
        persistence, [this](const Host& host) -> std::shared_ptr<RuntimeServing> { return runtimeOf(host); },
        clock.monotonic());
    store->setWallClock(clock.wall());

    std::vector<Host> computers{computer};
    for (int i = 1; i < 4; ++i)
        computers.push_back(Host{QUuid::createUuid(), QStringLiteral("Computer %1").arg(i),
                                 QStringLiteral("https://computer-%1.example").arg(i)});
    for (const Host& host : computers) {
        const auto runtime = runtimeOf(host);
        runtime->payloadBytes = 9000;
        // At 500 events a page and four pages a pass, a computer advances by 2,000 events, so it
        // takes all three passes to reach 6,000.
        runtime->eventsPerPage = 500;
        runtime->highWatermark = 6000;
    }
    // Three passes: 2,000 events a computer each, 18 MB of events a computer were they all kept.
    for (int pass = 0; pass < 3; ++pass) {
        refreshAll(computers);
        // The text after the assertion is evaluated only when it fails, and then there is an error
        // to read. On success the empty value is not touched.
        ASSERT_FALSE(store->persistenceError()) << store->persistenceError()->toStdString();
    }
    // The interval may still hold a write back after the last pass. The flush brings it out, so
    // the size and the operations checked below are those of the final state.
    const auto flushed = started(store->flushPersistence());
    clock.advance(1min);
    ASSERT_TRUE(flushed->done);
    ASSERT_FALSE(store->operationRefusal());
    ASSERT_TRUE(persistence->last);
    EXPECT_LE(persistence->lastBytes, fileLimit);
    for (const Host& host : computers) {
        const RuntimeReplayState* replay = buffer(host);
        ASSERT_TRUE(replay);
        EXPECT_EQ(replay->cursor, 6000);
        ASSERT_FALSE(replay->recent.empty());
        // Room is made from the old end: the newest event has to be there, while the cursor counts
        // all events read and not just those kept.
        EXPECT_EQ(replay->recent.back().seq, 6000);
        EXPECT_LE(writeJsonText(replay->recent).value().size(), RuntimeReplayState::byteLimit);
    }
    EXPECT_EQ(store->saved().operations.size(), 1);
    EXPECT_EQ(persistence->last->operations.size(), 1);
}

TEST_F(RuntimeRefreshTest, AMovedComputerIsReadAtItsNewAddressOnly)
{
    refreshAll({computer});
    Host moved = computer;
    moved.baseURL = QStringLiteral("https://studio.example:8443");
    // Only the new address lists s7, so the single row found below shows which address was read.
    runtimeOf(moved)->sessionPages = {{{session("s7")}, false, std::nullopt}};

    refreshAll({moved});
    ASSERT_EQ(store->rows().size(), 1u);
    EXPECT_EQ(store->rows()[0].host, moved);
    EXPECT_EQ(store->rows()[0].session->identity.nativeId, QStringLiteral("s7"));
    EXPECT_TRUE(store->reading().hasStatusRead(moved, 0));
    // The id is the same at both addresses, so a status read has to be tied to the address as
    // well. Otherwise the old endpoint would pass as read.
    EXPECT_FALSE(store->reading().hasStatusRead(computer, 0));

    // A caller still holding the old address is turned away.
    const int reads = runtimeOf(computer)->statusReads;
    refreshOne(computer);
    EXPECT_EQ(runtimeOf(computer)->statusReads, reads);
}

TEST_F(RuntimeRefreshTest, TheSampleComputerIsNeverRead)
{
    refreshAll({Host::demo()});
    refreshOne(Host::demo());
    // No script was created, so the store did not even ask for a service for the sample computer,
    // let alone send a request.
    EXPECT_TRUE(runtimes.empty());
    EXPECT_TRUE(store->rows().empty());
}

TEST_F(RuntimeRefreshTest, OpenReceiptsOfTheComputerAreReadAgainAfterAGoodPass)
{
    RuntimeSavedState state;
    const auto recorded = [&](const QString& id, const QString& baseURL, std::optional<RuntimeOperationState> st) {
        SavedRuntimeOperation op;
        op.hostID = computer.id;
        op.baseURL = baseURL;
        op.request = RuntimeOperation{id, sessionOf("s1"), QStringLiteral("turn.send"), std::nullopt, 4e12, JSONValue()};
        if (st)
            op.receipt = RuntimeReceipt{id, sessionOf("s1"), QStringLiteral("turn.send"), *st, std::nullopt,
                                        JSONValue(), 1, 2};
        state.operations.append(op);
    };
    // Four operations on the same computer. Only the one without a receipt and the accepted one
    // are open at the current address: the completed one needs no further read, and the one
    // recorded under another address cannot be asked about here.
    recorded(QStringLiteral("open"), computer.baseURL, std::nullopt);
    recorded(QStringLiteral("done"), computer.baseURL, RuntimeOperationState::completed);
    recorded(QStringLiteral("elsewhere"), QStringLiteral("https://old.example"), std::nullopt);
    recorded(QStringLiteral("accepted"), computer.baseURL, RuntimeOperationState::accepted);
    // Set before the store is built, since a store takes its operations from the loaded state.
    persistence->initial = state;
    store = std::make_unique<RuntimeStore>(
        persistence, [this](const Host& host) -> std::shared_ptr<RuntimeServing> { return runtimeOf(host); },
        clock.monotonic());
    store->setWallClock(clock.wall());

    refreshAll({computer});
    EXPECT_EQ(runtimeOf(computer)->receiptReads, (std::vector<QString>{"open", "accepted"}));

    runtimeOf(computer)->status = Unexpected{httpError(500)};
    refreshOne(computer);
    // The scripted receipt reads fail, so both operations are still open here. A good pass would
    // have asked for them again, and only the failed status keeps the count at 2.
    EXPECT_EQ(runtimeOf(computer)->receiptReads.size(), 2u) << "a failed pass reads no receipts";
}

TEST_F(RuntimeRefreshTest, AStoreThatGoesMidPassEndsItsWorkQuietly)
{
    runtimeOf(computer)->delay = 1s;
    const auto pass = started(store->refresh(std::vector<Host>{computer}));
    clock.settle();
    // The store goes while its pass waits in the status read. The script lives on in the fixture,
    // so the read still answers at 1 s, and the pass has to end without touching the store that is
    // gone.
    store.reset();
    clock.advance(1min);
    EXPECT_TRUE(pass->done);
}

// The refresh alone, over a site that keeps the replay buffers in memory and records what it was
// asked for.
class RecordingRefreshSite final : public RuntimeRefreshSite {
public:
    explicit RecordingRefreshSite(std::function<std::shared_ptr<RuntimeServing>(const Host&)> api)
        : api_(std::move(api))
    {
    }

    std::shared_ptr<RuntimeServing> refreshAPI(const Host& host) const override { return api_(host); }
    QMap<QString, RuntimeReplayState>& replayBuffers() override { return buffers; }
    // Records whether the pass reported new progress and then gives the scripted result. Unlike
    // the store it has no interval and no retry, so the list shows each call the refresh makes.
    QCoro::Task<std::optional<FileError>> saveReplayBuffers(bool changed) override
    {
        saves.push_back(changed);
        // A copy: QCoro's co_return moves from a non-const lvalue of the task's own type.
        const std::optional<FileError> answer = saveFailure;
        co_return answer;
    }
    void replayBuffersDropped() override { ++dropped; }
    // Only notes the address and reads no receipts, so a test can tell whether a pass came as far
    // as asking.
    QCoro::Task<> reconcileOpenOperations(Host host) override
    {
        reconciled.push_back(host.baseURL);
        co_return;
    }
    QDateTime refreshNow() const override { return now; }
    void refreshChanged() override { ++told; }

    QMap<QString, RuntimeReplayState> buffers;
    std::vector<bool> saves;
    std::optional<FileError> saveFailure;
    int dropped = 0;
    std::vector<QString> reconciled;
    // Fixed, and independent of the virtual clock: it moves only when a test moves it, so row
    // times can be compared exactly.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());
    int told = 0;

private:
    std::function<std::shared_ptr<RuntimeServing>(const Host&)> api_;
};

class RuntimeRefreshAloneTest : public RuntimeRefreshTest {
protected:
    // Drives the refresh directly. The store of the base fixture also exists here but takes no
    // part, and the two share only the scripts and the clock.
    void pass(std::vector<Host> hosts)
    {
        const auto done = started(refresh.refresh(std::move(hosts)));
        clock.advance(1min);
        ASSERT_TRUE(done->done) << "the refresh did not end";
    }

    RecordingRefreshSite site{[this](const Host& host) -> std::shared_ptr<RuntimeServing> { return runtimeOf(host); }};
    // Holds on to the site, so it is declared after it and destroyed first.
    RuntimeRefresh refresh{site};
};

TEST_F(RuntimeRefreshAloneTest, APassKeepsItsBufferInTheSitesStateAndAsksForOpenReceiptsAfterIt)
{
    pass({computer});
    ASSERT_EQ(refresh.rows().size(), 2u);
    EXPECT_EQ(refresh.rows().front().updated, site.now);
    const auto buffer = site.buffers.constFind(RuntimeReplayState::key(computer.id, computer.baseURL, hostId));
    ASSERT_NE(buffer, site.buffers.cend()) << "the pass kept no buffer in the site's saved state";
    EXPECT_EQ(buffer->cursor, 3);
    EXPECT_EQ(site.saves, (std::vector<bool>{true}));
    EXPECT_EQ(site.reconciled, (std::vector<QString>{computer.baseURL}));
    EXPECT_TRUE(refresh.hasStatusRead(computer, 0));

    // Read again as it was: the buffer is written again only as unchanged, and the site hears of
    // the moved times once, at the end.
    const int told = site.told;
    site.now = site.now.addSecs(5);
    pass({computer});
    // The quiet pass still calls the site, with false. The site then knows that nothing is new,
    // but can use the call to repeat a write that failed earlier.
    EXPECT_EQ(site.saves, (std::vector<bool>{true, false}));
    EXPECT_EQ(refresh.rows().front().updated, site.now);
    EXPECT_EQ(site.told, told + 1);
    EXPECT_EQ(site.reconciled.size(), 2u);
}

TEST_F(RuntimeRefreshAloneTest, AFailedWriteOfItsBufferFailsThePassAndAsksForNoReceipts)
{
    // The failure is there from the first pass, so there are no older rows to keep as stale. Empty
    // rows show that the sessions are not merged when the write before them failed.
    site.saveFailure = FileError::refused(FileError::Code::fileWriteOutOfSpace, FileError::Action::writing,
                                          "/state/runtime.json", "full");
    pass({computer});
    EXPECT_TRUE(refresh.rows().empty());
    ASSERT_TRUE(refresh.issues().count(computer.id));
    EXPECT_EQ(refresh.issues().at(computer.id), QString::fromStdString(site.saveFailure->description()));
    EXPECT_FALSE(refresh.statuses().count(computer.id));
    EXPECT_TRUE(site.reconciled.empty());
}

TEST_F(RuntimeRefreshAloneTest, AStatusKeptForAnAnswerHoldsOnlyWhileItsAddressIsFollowed)
{
    const QString scope = RuntimeRefresh::scopeOf(computer);
    // Follows the address without running a pass, and the status is then handed in from outside,
    // as from an answer that brought its own.
    refresh.bind(computer);
    refresh.keepStatus(computer.id, RuntimeStatus{true, 1, hostId, {true, true}});
    EXPECT_TRUE(refresh.isBoundTo(computer, scope));
    EXPECT_TRUE(refresh.statuses().count(computer.id));

    Host moved = computer;
    moved.baseURL = QStringLiteral("https://studio.example:8443");
    runtimeOf(moved)->delay = 1s;  // the new address's pass has not ended yet
    const auto following = started(refresh.refresh(std::vector<Host>{moved}));
    // The new address's pass is held in its status read, so what is checked next comes from the
    // change of the list alone and not from a new status that replaced the old one.
    clock.settle();
    EXPECT_FALSE(refresh.endpointIsCurrent(computer));
    // The computer's id did not change, so a check by id alone would still say yes. The scope
    // taken at the old address no longer holds.
    EXPECT_FALSE(refresh.isBoundTo(computer, scope));
    EXPECT_FALSE(refresh.statuses().count(computer.id)) << "the old address's status outlived it";
    EXPECT_TRUE(refresh.isBoundTo(moved, RuntimeRefresh::scopeOf(moved)));
    clock.advance(1min);
    ASSERT_TRUE(following->done);
}

// The store over the gateway client, against the double over TLS: a replay with a gap, paged
// sessions, and a later pass that goes on from the saved cursor.
class RuntimeRefreshOnGatewayTest : public test::GatewayDoubleTest {
protected:
    void SetUp() override
    {
        GatewayDoubleTest::SetUp();
        // A fatal assertion in the base setup ends only that function. Without this check the
        // setup would go on with a gateway that may not have started.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(trustLocal(hub, *secrets, local));
        store->setWallClock(clock.wall());
    }

    void refresh()
    {
        const auto done = started(store->refresh(std::vector<Host>{local}));
        // The traffic runs over real sockets, so the wait is in real time and not on the virtual
        // clock. The 20 s only bound a hang.
        ASSERT_TRUE(test::spinUntil([&] { return done->done; }, 20s));
    }

    std::vector<QString> eventCursors() const
    {
        std::vector<QString> out;
        for (const QJsonValue& request : gateway->requests()) {
            // The gateway records the path and query without an origin. The made-up one in front
            // gives a complete URL to parse, and its host is not used.
            const QUrl url(QStringLiteral("https://x") + request[QStringLiteral("url")].toString());
            if (url.path() == QStringLiteral("/v1/runtime/events"))
                out.push_back(QUrlQuery(url).queryItemValue(QStringLiteral("after_seq")));
        }
        return out;
    }

    VirtualClock clock{VirtualClock::defaultWallStart(), 2000ms};
    MacGatewayTransportHub hub{clock.monotonic()};
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    Host local{QUuid::createUuid(), QStringLiteral("Studio"), gateway->origin(test::GatewayDouble::Listener::gateway)};
    std::shared_ptr<MemoryPersistence> persistence = std::make_shared<MemoryPersistence>();
    // Takes the transport hub, the secrets and the clock, so it is declared last and destroyed
    // before them. Requests start only after the setup has established trust in the local gateway.
    std::unique_ptr<RuntimeStore> store = std::make_unique<RuntimeStore>(
        persistence, RavlinRuntimeClient::factory(hub, secrets), clock.monotonic());
};

TEST_F(RuntimeRefreshOnGatewayTest, ReplaysTheLogAndListsTheSessions)
{
    refresh();
    EXPECT_TRUE(store->issues().empty()) << store->issues().begin()->second.toStdString();
    EXPECT_EQ(store->rows().size(), 5u);
    const auto key = RuntimeReplayState::key(local.id, local.baseURL, QStringLiteral("gw-double"));
    ASSERT_TRUE(store->saved().replay.contains(key));
    const RuntimeReplayState replay = store->saved().replay.value(key);
    // The log holds 1 to 3 and 7 to 9, with 4 to 6 evicted. The cursor counts across the gap up to
    // 9, while only the six events that exist are kept.
    EXPECT_EQ(replay.cursor, 9);
    EXPECT_EQ(replay.recent.size(), 6u);
    ASSERT_EQ(replay.gapMarkers.size(), 1u);
    EXPECT_EQ(replay.gapMarkers[0].gap, (RuntimeEventGap{4, 6, RuntimeEventGapReason::evicted}));
    const auto items = store->replayItems(local, sessionOf("s1", QStringLiteral("gw-double")));
    // Six events and the marker of the gap, which is shown among the items of the session.
    EXPECT_EQ(items.size(), 7u);

    // More of the log: the next pass asks after the saved cursor only.
    gateway->control("POST", "/runtime/log",
                     QJsonObject{{"events", QJsonArray{1, 2, 3, 7, 8, 9, 10, 11}}, {"highWatermark", 11}});
    refresh();
    // The first pass asked after 0 and then after 6, the end of the gap, and the second asked only
    // after the saved cursor 9.
    EXPECT_EQ(eventCursors(), (std::vector<QString>{"0", "6", "9"}));
    EXPECT_EQ(store->saved().replay.value(key).cursor, 11);

    // The events route missing on a computer reads as a computer without the service.
    gateway->script(QJsonObject{{"path", "/v1/runtime/events"}, {"reply", QJsonObject{{"status", 404}}}});
    refresh();
    EXPECT_EQ(store->issues().at(local.id), RuntimeClientError::unsupported().description());
}

// The computer goes away and comes back, and meanwhile its runtime's log starts again, grows, or
// drops what lies behind the desk's cursor; the owner's refresh then takes the log as it is, so
// no notice outlives the computer's return.
TEST_F(RuntimeRefreshOnGatewayTest, ARefreshAfterTheComputerCameBackRecoversTheReplay)
{
    const auto key = RuntimeReplayState::key(local.id, local.baseURL, QStringLiteral("gw-double"));
    const auto cursor = [&] { return store->saved().replay.value(key).cursor; };
    // Both halves are needed: stale rows would still be five in number, and a missing list would
    // have no stale rows.
    const auto fresh = [&] {
        return store->rows().size() == 5u && std::ranges::none_of(store->rows(), &HostedRuntimeSession::stale);
    };
    // What the socket's reconnect asks for, while the owner's refresh runs.
    std::shared_ptr<test::Outcome<void>> socketRead;
    const auto log = [&](QJsonArray events, QJsonArray gaps, int highWatermark, int oldestSeq) {
        gateway->control("POST", "/runtime/log",
                         QJsonObject{{"events", events}, {"gaps", gaps}, {"highWatermark", highWatermark},
                                     {"oldestSeq", oldestSeq}});
    };
    struct Road {
        const char* name;
        std::function<void()> meanwhile;
        qint64 cursor;          // after the owner's refresh
        QStringList items;      // the computer's replay then
    };
    const std::vector<Road> roads{
        {"restarted, nothing recorded since", [&] { ASSERT_TRUE(gateway->restart()); }, 0, {}},
        {"restarted, three events since",
         [&] {
             ASSERT_TRUE(gateway->restart());
             log({1, 2, 3}, {}, 3, 1);
         },
         3, {"gw-double:1", "gw-double:2", "gw-double:3"}},
        {"still away at a first refresh",
         [&] {
             ASSERT_TRUE(gateway->takeDown());
             refresh();
             // A notice while it is away, the cursor kept for its return.
             EXPECT_TRUE(store->issues().count(local.id));
             EXPECT_FALSE(fresh());
             EXPECT_EQ(cursor(), 9);
             ASSERT_TRUE(gateway->bringUp());
         },
         0, {}},
        {"away twice",
         [&] {
             ASSERT_TRUE(gateway->restart());
             log({1, 2}, {}, 2, 1);
             refresh();
             EXPECT_TRUE(store->issues().empty());
             EXPECT_EQ(cursor(), 2);
             ASSERT_TRUE(gateway->restart());
         },
         0, {}},
        {"dropped what lies behind the cursor",
         [&] { log({12, 13}, QJsonArray{QJsonObject{{"fromSeq", 1}, {"toSeq", 11}, {"reason", "evicted"}}}, 13, 12); },
         13, {"gw-double:1", "gw-double:2", "gw-double:3", "gw-double:gap:4:6", "gw-double:7", "gw-double:8",
              "gw-double:9", "gw-double:gap:10:11", "gw-double:12", "gw-double:13"}},
        {"the socket's read beside the owner's",
         [&] {
             ASSERT_TRUE(gateway->restart());
             // Begun here and not waited for, so the owner's refresh in the loop meets it while it
             // may still be running.
             socketRead = started(store->refresh(local));
         },
         0, {}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The double starts each road with its usual log, as the cursor of 9 checked below
        // confirms. The persistence is replaced as well, so no buffer comes over from the road
        // before.
        gateway->reset();
        persistence = std::make_shared<MemoryPersistence>();
        store = std::make_unique<RuntimeStore>(persistence, RavlinRuntimeClient::factory(hub, secrets), clock.monotonic());
        store->setWallClock(clock.wall());
        socketRead.reset();
        refresh();
        ASSERT_EQ(cursor(), 9);

        road.meanwhile();
        // The fatal assertions inside a road end only its lambda, so the loop has to look for
        // their failure itself before it goes on.
        if (HasFatalFailure())
            return;
        refresh();
        // Both reads must have ended before the state is compared, otherwise the socket's read
        // could still change it during the checks.
        if (socketRead)
            ASSERT_TRUE(test::spinUntil([&] { return socketRead->done; }, 20s)) << "the socket's read";
        EXPECT_TRUE(store->issues().empty()) << store->issues().begin()->second.toStdString();
        EXPECT_TRUE(fresh());
        EXPECT_EQ(cursor(), road.cursor);
        QStringList items;
        for (const RuntimeReplayItem& item : store->saved().replay.value(key).items())
            items << item.id();
        EXPECT_EQ(items, road.items);
    }
}

} // namespace
} // namespace pelorin
