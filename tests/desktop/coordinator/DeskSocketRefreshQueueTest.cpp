/*
 * Checks how socket requests merge into one batch of work and when that batch falls due. Each add
 * folds a request into `work` and moves `last`, while `first` keeps the time of the oldest. Under
 * the standard cadence dueAt gives the earlier of one second after `last` and two seconds after
 * `first`. The tests pass the times in, so no clock runs.
 */
#include "desktop/coordinator/DeskSocketRefreshQueue.h"

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using Queue = DeskSocketRefreshQueue;
using Request = DeskSocketRefreshQueue::Request;

const Queue::time_point start = Queue::time_point(1h);
const QUuid A = QUuid::fromString(QLatin1StringView("11111111-1111-1111-1111-111111111111"));
const QUuid B = QUuid::fromString(QLatin1StringView("22222222-2222-2222-2222-222222222222"));

struct DrainCase {
    const char* name;
    // Listed in ascending order: the first entry starts the longest wait and the last one starts
    // the quiet spell.
    std::vector<std::chrono::milliseconds> requests;  // after T
    std::chrono::milliseconds due;                     // after T
};

class DeskSocketQueueDrain : public testing::TestWithParam<DrainCase> {};

TEST_P(DeskSocketQueueDrain, DueAtQuietSpellCappedByLongestWait)
{
    Queue queue;
    for (const auto at : GetParam().requests)
        queue.add(Request::runtime(A), start + at);
    EXPECT_EQ(queue.dueAt(DeskRefreshCadence::standard()), start + GetParam().due);
}

// For {0ms, 400ms} the quiet spell ends at 1400ms, before the cap at 2000ms. For the stream ending
// at 1500ms it would end at 2500ms, so the cap wins. Requests added after the cap do not move it.
INSTANTIATE_TEST_SUITE_P(
    Standard, DeskSocketQueueDrain,
    testing::Values(DrainCase{"single_event", {1000ms}, 2000ms},
                    DrainCase{"stream_every_half_second", {0ms, 500ms, 1000ms, 1500ms}, 2000ms},
                    DrainCase{"long_stream_still_capped", {0ms, 500ms, 1000ms, 1500ms, 2000ms, 2500ms}, 2000ms},
                    DrainCase{"two_close_events", {0ms, 400ms}, 1400ms},
                    DrainCase{"quiet_before_the_cap", {0ms, 200ms}, 1200ms}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DeskSocketQueue, NewQueueIsEmptyAndHasNoDueTime)
{
    Queue queue;
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(queue.dueAt(DeskRefreshCadence::standard()), std::nullopt);
    queue.add(Request::everything(), start);
    EXPECT_FALSE(queue.isEmpty());
}

TEST(DeskSocketQueue, MergesRuntimeAndQuestionsOfTwoComputers)
{
    Queue queue;
    queue.add(Request::runtime(A), start);
    // A questions request also puts its computer among the runtime hosts, besides setting the
    // questions flag.
    queue.add(Request::questions(B), start + 400ms);
    EXPECT_EQ(queue.work, (Queue::Work{false, {A, B}, true}));
    EXPECT_EQ(queue.first, start);
    EXPECT_EQ(queue.last, start + 400ms);
}

// A repeat leaves the work as it was but extends the quiet spell; as `first` stays, it cannot push
// the batch past the longest wait.
TEST(DeskSocketQueue, RepeatsKeepOneEntryAndOnlyMoveLast)
{
    Queue queue;
    queue.add(Request::runtime(A), start);
    const Queue::Work once = queue.work;
    queue.add(Request::runtime(A), start + 300ms);
    EXPECT_EQ(queue.work, once);
    EXPECT_EQ(queue.work.runtimeHosts.size(), 1u);
    EXPECT_EQ(queue.first, start);
    EXPECT_EQ(queue.last, start + 300ms);
}

// A request for everything neither clears the hosts queued before it nor stops later ones from
// being added.
TEST(DeskSocketQueue, EverythingKeepsTheHostsAlreadyQueued)
{
    Queue queue;
    queue.add(Request::runtime(A), start);
    queue.add(Request::everything(), start + 100ms);
    queue.add(Request::runtime(B), start + 200ms);
    EXPECT_EQ(queue.work, (Queue::Work{true, {A, B}, false}));
}

} // namespace
} // namespace pelorin
