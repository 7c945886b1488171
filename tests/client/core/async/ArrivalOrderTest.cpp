#include "client/core/async/ArrivalOrder.h"

#include "client/core/async/InFlight.h"
#include "client/core/async/OnWorker.h"
#include "client/core/async/OncePerTurn.h"

#include "AsyncTestSupport.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using test::HeldWorkers;
using test::spinUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ArrivalLog = std::shared_ptr<std::vector<std::string>>;

// One piece of work through the line: it logs "<name>" when its result comes back, or
// "<name> dropped" when it comes back with nothing.
QCoro::Task<> throughLine(ArrivalLine* line, std::string name, bool onWorker, CancellationToken cancel, ArrivalLog log)
{
    std::function<std::string()> work = [name] { return name; };
    auto ordered = inArrivalOrder(line, std::move(work), onWorker, cancel);
    const std::optional<std::string> result = co_await std::move(ordered);
    log->push_back(result ? *result : name + " dropped");
}

struct LinePiece {
    std::string name;
    bool onWorker;
};

// Work on a worker thread, held there by the test, and work done at once: whatever order it
// finishes in, results leave in the order the work arrived.
TEST(ArrivalOrderTest, ResultsLeaveInTheOrderTheirWorkArrived)
{
    const std::vector<LinePiece> arrivals[] = {
        {{"a", true}, {"b", false}, {"c", true}, {"d", false}},
        {{"a", false}, {"b", true}, {"c", false}},
        {{"a", true}, {"b", true}},
    };
    for (const auto& pieces : arrivals) {
        ArrivalLine line;
        const auto log = std::make_shared<std::vector<std::string>>();
        HeldWorkers held;
        std::vector<std::string> names;
        for (const LinePiece& piece : pieces) {
            throughLine(&line, piece.name, piece.onWorker, {}, log);
            names.push_back(piece.name);
        }
        // Only what arrived before the first held piece may have left.
        spinUntil([] { return false; }, std::chrono::milliseconds(50));
        std::vector<std::string> before;
        for (const LinePiece& piece : pieces) {
            if (piece.onWorker)
                break;
            before.push_back(piece.name);
        }
        EXPECT_EQ(*log, before);
        held.release();
        ASSERT_TRUE(spinUntil([&] { return log->size() == pieces.size(); }));
        EXPECT_EQ(*log, names);
        EXPECT_EQ(line.waiting(), 0u);
    }
}

// Replies that arrive in one turn and are decoded at once are decoded on the turns after, in the
// order they arrived, a turn's share at a time, so the loop polls between them: a decode that
// takes the share leaves the rest for the next turn.
TEST(ArrivalOrderTest, WorkDoneAtOnceTakesTheTurnsAfterAShareAtATime)
{
    const struct {
        const char* slow;  // the decode that takes the turn's share; none: each is quick
        std::vector<std::vector<std::string>> turns;
    } cases[] = {
        {"", {{"a", "b", "c"}}},
        {"a", {{"a"}, {"a", "b", "c"}}},
        {"b", {{"a", "b"}, {"a", "b", "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("slow: ") + c.slow);
        auto at = std::chrono::steady_clock::now();
        OncePerTurn::setClock([&at] { return at; });
        ArrivalLine line;
        const auto log = std::make_shared<std::vector<std::string>>();
        for (const char* name : {"a", "b", "c"}) {
            std::function<std::string()> work = [name, &at, slow = std::string(c.slow)] {
                if (name == slow)
                    at += OncePerTurn::turnShare;
                return std::string(name);
            };
            [](ArrivalLine* line, std::function<std::string()> work, ArrivalLog log) -> QCoro::Task<> {
                const std::optional<std::string> result = co_await inArrivalOrder(line, std::move(work), false, {});
                log->push_back(*result);
            }(&line, std::move(work), log);
        }
        EXPECT_THAT(*log, IsEmpty()) << "nothing is decoded before the loop turns";
        for (const std::vector<std::string>& after : c.turns) {
            QCoreApplication::processEvents();
            EXPECT_EQ(*log, after);
        }
        EXPECT_EQ(line.waiting(), 0u);
        OncePerTurn::setClock({});
    }
}

// A piece cancelled while its work runs, or while it waits its turn, ends at once with nothing;
// the line goes on without it, and a cancelled piece never holds up the ones behind it.
TEST(ArrivalOrderTest, ACancelledPieceEndsAtOnceAndTheLineGoesOn)
{
    struct Case {
        const char* name;
        std::vector<LinePiece> pieces;
        std::string cancelled;
        std::vector<std::string> whileHeld;  // logged before the workers are released
        std::vector<std::string> atTheEnd;
    };
    const Case cases[] = {
        {"held work", {{"a", true}, {"b", false}}, "a", {"a dropped", "b"}, {"a dropped", "b"}},
        {"waiting its turn", {{"a", true}, {"b", false}, {"c", false}}, "b", {"b dropped"}, {"b dropped", "a", "c"}},
        {"the last in line", {{"a", true}, {"b", true}}, "b", {"b dropped"}, {"b dropped", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalLine line;
        const auto log = std::make_shared<std::vector<std::string>>();
        const int dueBefore = InFlight::count();
        HeldWorkers held;
        CancellationSource cancel;
        for (const LinePiece& piece : c.pieces)
            throughLine(&line, piece.name, piece.onWorker, piece.name == c.cancelled ? cancel.token() : CancellationToken(),
                    log);
        cancel.cancel();
        ASSERT_TRUE(spinUntil([&] { return log->size() == c.whileHeld.size(); }));
        spinUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(*log, c.whileHeld);
        held.release();
        ASSERT_TRUE(spinUntil([&] { return log->size() == c.atTheEnd.size(); }));
        EXPECT_EQ(*log, c.atTheEnd);
        EXPECT_EQ(line.waiting(), 0u);
        // A dropped piece's work still runs to its end: its answer stays due until then, and
        // no longer, so the next test starts with nothing out.
        ASSERT_TRUE(spinUntil([&] { return InFlight::count() == dueBefore; }))
                << InFlight::count() << " answers still due, " << dueBefore << " before the case";
    }
}

QCoro::Task<> workerThreadOf(std::shared_ptr<std::optional<Qt::HANDLE>> worker, std::shared_ptr<Qt::HANDLE> resumed)
{
    std::function<Qt::HANDLE()> work = [] { return QThread::currentThreadId(); };
    auto running = onWorker(std::move(work), {});
    *worker = co_await std::move(running);
    *resumed = QThread::currentThreadId();
}

// Work runs on a worker thread and its result comes back on the main thread; while it is out, it
// counts as an answer due, so a virtual clock waits for it.
TEST(ArrivalOrderTest, WorkRunsOnAWorkerAndComesBackToTheMainThread)
{
    const auto worker = std::make_shared<std::optional<Qt::HANDLE>>();
    const auto resumed = std::make_shared<Qt::HANDLE>();
    {
        HeldWorkers held;
        const int before = InFlight::count();
        workerThreadOf(worker, resumed);
        EXPECT_EQ(InFlight::count(), before + 1);
        held.release();
        ASSERT_TRUE(spinUntil([&] { return worker->has_value(); }));
        EXPECT_EQ(InFlight::count(), before);
    }
    EXPECT_NE(**worker, QThread::currentThreadId());
    EXPECT_EQ(*resumed, QThread::currentThreadId());

    CancellationSource cancelled;
    cancelled.cancel();
    const auto log = std::make_shared<std::vector<std::string>>();
    ArrivalLine line;
    throughLine(&line, "late", true, cancelled.token(), log);
    EXPECT_THAT(*log, ElementsAre("late dropped"));
    EXPECT_EQ(line.waiting(), 0u);
}

} // namespace
} // namespace pelorin
