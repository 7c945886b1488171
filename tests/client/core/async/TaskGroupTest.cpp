/*
 * Checks how a TaskGroup hands out the results of tasks running side by side, and how it ends
 * those still running. Each simulated read sleeps on a VirtualClock under the group's token, then
 * returns its name, reports that it was cancelled, or throws. The coroutines under test log what
 * they got and when, so the tests compare both the order of results and the virtual time at which
 * they arrived.
 */
#include "client/core/async/TaskGroup.h"

#include "client/core/async/VirtualClock.h"

#include "AsyncTestSupport.h"

#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::started;
using ::testing::ElementsAre;

// One read of one computer: it answers its name after `takes`, or says it was cancelled.
QCoro::Task<std::string> readComputer(MonotonicClock* clock, std::string name, std::chrono::seconds takes,
                                      CancellationToken cancel)
{
    // A cancelled sleep returns a value and does not throw, so the read still ends normally and
    // its text tells the two endings apart.
    const Slept slept = co_await clock->sleepFor(takes, cancel);
    if (slept == Slept::cancelled)
        co_return name + " cancelled";
    if (name == "broken")
        throw std::runtime_error("broken computer");
    co_return name;
}

// One log entry: what was read and how much virtual time had passed since the reading coroutine
// began. Equality and the stream output let gmock compare entries and print them on a mismatch.
struct Read {
    std::string what;
    std::chrono::nanoseconds at;
    bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read)
{
    return out << read.what << "@" << std::chrono::duration_cast<std::chrono::milliseconds>(read.at).count() << "ms";
}

using Log = std::shared_ptr<std::vector<Read>>;

struct Computer {
    std::string name;
    std::chrono::seconds takes;
};

// The spans are deliberately out of order: by start it is studio, laptop, mini, by finish laptop
// (1 s), mini (2 s), studio (3 s). A test can thus tell which of the two orders it got.
const std::vector<Computer> computers = {{"studio", 3s}, {"laptop", 1s}, {"mini", 2s}};

QCoro::Task<> readInStartOrder(MonotonicClock* clock, Log log)
{
    const auto start = clock->now();
    TaskGroup<std::string> group;
    for (const auto& computer : computers)
        group.start(readComputer(clock, computer.name, computer.takes, group.token()));
    // Waiting for index 0 holds up the loop until studio ends at 3 s. Laptop and mini have
    // finished by then, so all three entries carry 3 s.
    for (std::size_t i = 0; i < group.size(); ++i) {
        auto name = co_await group.result(i);
        log->push_back({name, clock->now() - start});
    }
}

QCoro::Task<> readAsTheyFinish(MonotonicClock* clock, Log log)
{
    const auto start = clock->now();
    TaskGroup<std::string> group;
    for (const auto& computer : computers)
        group.start(readComputer(clock, computer.name, computer.takes, group.token()));
    // Going by finish, next gives the start index along with the value, and an empty result once
    // every task has been handed out, which ends the loop.
    while (auto finished = co_await group.next())
        log->push_back({std::to_string(finished->index) + " " + finished->value, clock->now() - start});
    log->push_back({"end", clock->now() - start});
}

// Takes the first answer, cancels the rest and still reads what they end with.
QCoro::Task<> firstAnswerWins(MonotonicClock* clock, Log log)
{
    const auto start = clock->now();
    TaskGroup<std::string> group;
    for (const auto& computer : computers)
        group.start(readComputer(clock, computer.name, computer.takes, group.token()));
    auto first = co_await group.next();
    log->push_back({first->value, clock->now() - start});
    group.cancel();
    // Cancelled tasks still count as finished ones, so the loop must collect two more results
    // before next comes back empty.
    while (auto rest = co_await group.next())
        log->push_back({rest->value, clock->now() - start});
}

QCoro::Task<std::string> readAndNote(MonotonicClock* clock, std::string name, CancellationToken cancel,
                                     std::shared_ptr<std::vector<std::string>> notes)
{
    // The note is written after the wait, so it proves that the read was resumed and ran to its
    // end, even though nobody takes its result from the group.
    auto result = co_await readComputer(clock, name, 5s, cancel);
    notes->push_back(result);
    co_return result;
}

// Returns with the first answer; the group's end cancels the rest.
QCoro::Task<std::string> firstAnswerThenLeave(MonotonicClock* clock, std::shared_ptr<std::vector<std::string>> rest)
{
    TaskGroup<std::string> group;
    group.start(readComputer(clock, "laptop", 1s, group.token()));
    group.start(readAndNote(clock, "studio", group.token(), rest));
    group.start(readAndNote(clock, "mini", group.token(), rest));
    // The value is taken before the group, a local, is destroyed. At that point studio and mini
    // still have 4 of their 5 s to go.
    co_return (co_await group.next())->value;
}

class TaskGroupTest : public ::testing::Test {
protected:
    VirtualClock clock;
    Log log = std::make_shared<std::vector<Read>>();
};

TEST_F(TaskGroupTest, ReadsResultsInStartOrder)
{
    // The returned task is dropped, but a QCoro coroutine starts at once and goes on without it.
    // The fixture's clock and the shared log outlive the reads because the advance covers the
    // longest, 3 s.
    readInStartOrder(&clock.monotonic(), log);
    clock.advance(5s);
    EXPECT_THAT(*log, ElementsAre(Read{"studio", 3s}, Read{"laptop", 3s}, Read{"mini", 3s}));
}

TEST_F(TaskGroupTest, ReadsResultsAsTheyFinish)
{
    readAsTheyFinish(&clock.monotonic(), log);
    clock.advance(5s);
    EXPECT_THAT(*log, ElementsAre(Read{"1 laptop", 1s}, Read{"2 mini", 2s}, Read{"0 studio", 3s}, Read{"end", 3s}));
}

TEST_F(TaskGroupTest, CancellingTheRestEndsTheirWaitAtOnce)
{
    firstAnswerWins(&clock.monotonic(), log);
    clock.advance(1s);
    // Lets the cancelled reads resume without moving time, which is why their entries carry 1 s
    // and not 2 s or 3 s.
    clock.settle();

    EXPECT_THAT(*log, ElementsAre(Read{"laptop", 1s}, Read{"studio cancelled", 1s}, Read{"mini cancelled", 1s}));
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(TaskGroupTest, LeavingTheGroupCancelsWhatStillRuns)
{
    auto rest = std::make_shared<std::vector<std::string>>();
    const auto first = started(firstAnswerThenLeave(&clock.monotonic(), rest));
    clock.advance(1s);

    EXPECT_EQ(first->value, "laptop");
    EXPECT_THAT(*rest, ElementsAre("studio cancelled", "mini cancelled"));
    EXPECT_EQ(clock.sleepers(), 0u);
}

QCoro::Task<std::vector<std::string>> readUnder(MonotonicClock* clock, CancellationToken parent)
{
    TaskGroup<std::string> group(parent);
    group.start(readComputer(clock, "studio", 3s, group.token()));
    group.start(readComputer(clock, "laptop", 1s, group.token()));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < group.size(); ++i)
        names.push_back(co_await group.result(i));
    co_return names;
}

TEST_F(TaskGroupTest, CancellingTheParentCancelsTheGroup)
{
    CancellationSource parent;
    const auto read = started(readUnder(&clock.monotonic(), parent.token()));
    clock.advance(2s);
    // At 2 s laptop has already finished, so it keeps its name; studio, due at 3 s, is cancelled
    // through the parent's token.
    parent.cancel();
    clock.settle();
    EXPECT_EQ(read->value, (std::vector<std::string>{"studio cancelled", "laptop"}));
}

QCoro::Task<std::string> misuse(MonotonicClock* clock, int how)
{
    TaskGroup<std::string> group;
    group.start(readComputer(clock, "broken", 1s, group.token()));
    group.start(readComputer(clock, "laptop", 1s, group.token()));
    // Case 0 awaits a read that throws, case 1 takes the same result twice, and the default asks
    // for index 2 when two tasks give only 0 and 1.
    switch (how) {
    case 0:
        co_return co_await group.result(0);
    case 1:
        co_await group.result(1);
        co_return co_await group.result(1);
    default:
        co_return co_await group.result(2);
    }
}

TEST_F(TaskGroupTest, FailuresAndMisuseComeBackAsErrors)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "broken computer"},
        {1, "this task's result was already taken"},
        {2, "no task with this index in the group"},
    };
    for (const auto& [how, error] : cases) {
        const auto outcome = started(misuse(&clock.monotonic(), how));
        clock.advance(1s);
        ASSERT_TRUE(outcome->done) << how;
        EXPECT_EQ(outcome->errorText(), error) << how;
    }
    // A group left because of an error must not leave a sleeping read behind either.
    clock.settle();
    EXPECT_EQ(clock.sleepers(), 0u);
}

} // namespace
} // namespace pelorin
