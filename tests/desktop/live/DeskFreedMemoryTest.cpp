#include "desktop/live/DeskFreedMemory.h"

#include "client/core/async/VirtualClock.h"
#include "desktop/live/DeskLiveInventory.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <mutex>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

QUuid computer(int index)
{
    return QUuid(QStringLiteral("{3c0d5e1a-7b2f-4a9e-8c1d-%1}").arg(index, 12, 10, QLatin1Char('0')));
}

std::set<QUuid> computers(std::initializer_list<int> indices)
{
    std::set<QUuid> out;
    for (int index : indices)
        out.insert(computer(index));
    return out;
}

std::vector<std::set<QUuid>> sameReads(const std::set<QUuid>& answered, int count)
{
    return std::vector<std::set<QUuid>>(std::size_t(count), answered);
}

// Releases counted after each of `count` reads, one more at each read listed.
std::vector<int> releasedAt(std::initializer_list<int> reads, int count)
{
    std::vector<int> out;
    int released = 0;
    for (int read = 0; read < count; ++read) {
        released += std::ranges::find(reads, read) != reads.end();
        out.push_back(released);
    }
    return out;
}

struct Reads {
    const char* name;
    std::vector<std::set<QUuid>> answered;
    // Releases started after each read, counted from the first.
    std::vector<int> released;
};

class DeskFreedMemoryTest : public testing::TestWithParam<Reads> {};

// Each read waits for the release it started, so the rows count releases, not a race with them.
TEST_P(DeskFreedMemoryTest, GivesMemoryBackAfterAReadWhoseAnsweringComputersChangedOrAfterManyReads)
{
    std::mutex lock;
    int ran = 0;
    DeskFreedMemory memory([&] {
        const std::lock_guard held(lock);
        ++ran;
    });
    ASSERT_EQ(GetParam().answered.size(), GetParam().released.size());
    for (std::size_t read = 0; read < GetParam().answered.size(); ++read) {
        memory.afterRead(GetParam().answered[read]);
        memory.wait();
        SCOPED_TRACE(read);
        EXPECT_EQ(memory.released(), GetParam().released[read]);
    }
    const std::lock_guard held(lock);
    EXPECT_EQ(ran, memory.released());
}

INSTANTIATE_TEST_SUITE_P(
    Reads, DeskFreedMemoryTest,
    testing::Values(Reads{"theFirstReadIsABurst", {computers({1, 2, 3})}, {1}},
                    // The read after a burst hands back what the burst's reads left once they ended.
                    Reads{"theReadAfterABurstReleasesAndTheNextOnesNothingMore",
                          {computers({1, 2, 3}), computers({1, 2, 3}), computers({1, 2, 3}), computers({1, 2, 3})},
                          {1, 2, 2, 2}},
                    Reads{"anOutageOfEveryComputerAndTheirReturn",
                          {computers({1, 2, 3}), computers({1, 2, 3}), {}, {}, computers({1, 2, 3}),
                           computers({1, 2, 3}), computers({1, 2, 3})},
                          {1, 2, 3, 4, 5, 6, 6}},
                    Reads{"oneComputerLostAndBack",
                          {computers({1, 2}), computers({1}), computers({1}), computers({1}), computers({1, 2}),
                           computers({1, 2})},
                          {1, 2, 3, 3, 4, 5}},
                    Reads{"noComputerEverAnswers", {{}, {}, {}}, {1, 2, 2}},
                    // The same computers all day: a release after every so many reads of them.
                    Reads{"readsOfTheSameComputersReleaseOnceInEveryMany",
                          sameReads(computers({1, 2}), 1 + 2 * DeskFreedMemory::readsBetweenReleases),
                          releasedAt({0, 1, 1 + DeskFreedMemory::readsBetweenReleases},
                                     1 + 2 * DeskFreedMemory::readsBetweenReleases)},
                    Reads{"aChangeStartsTheCountAfresh",
                          [] {
                              auto reads = sameReads(computers({1}), DeskFreedMemory::readsBetweenReleases);
                              reads.push_back(computers({1, 2}));
                              const auto more = sameReads(computers({1, 2}), DeskFreedMemory::readsBetweenReleases);
                              reads.insert(reads.end(), more.begin(), more.end());
                              return reads;
                          }(),
                          releasedAt({0, 1, DeskFreedMemory::readsBetweenReleases, 1 + DeskFreedMemory::readsBetweenReleases},
                                     1 + 2 * DeskFreedMemory::readsBetweenReleases)}),
    [](const testing::TestParamInfo<Reads>& info) { return std::string(info.param.name); });

TEST(DeskFreedMemory, ReleasesOffTheCallingThreadAndTheReadNeverWaitsForIt)
{
    std::mutex gate;
    std::unique_lock closed(gate);
    std::thread::id releasedOn;
    DeskFreedMemory memory([&] {
        releasedOn = std::this_thread::get_id();
        // Held until the test opens the gate: the read below returns while this runs.
        const std::lock_guard wait(gate);
    });
    memory.afterRead(computers({1}));
    // A change while the first release runs: that release stands for it.
    memory.afterRead(computers({1, 2}));
    EXPECT_EQ(memory.released(), 1);
    closed.unlock();
    memory.wait();
    EXPECT_NE(releasedOn, std::this_thread::get_id());
    EXPECT_NE(releasedOn, std::thread::id());
    // The set it stood for is known: the same again hands back what the change left, once; a new
    // set releases again.
    memory.afterRead(computers({1, 2}));
    memory.wait();
    EXPECT_EQ(memory.released(), 2);
    memory.afterRead(computers({1, 2}));
    EXPECT_EQ(memory.released(), 2);
    memory.afterRead(computers({2}));
    memory.wait();
    EXPECT_EQ(memory.released(), 3);
}

struct OwnerActing {
    const char* name;
    // When the owner will have rested, against the release's read: as it is first asked, and
    // after they act again just after it was asked.
    std::optional<std::chrono::milliseconds> restedBefore;
    std::optional<std::chrono::milliseconds> restedMeanwhile;
};

class DeskFreedMemoryOwnerTest : public testing::TestWithParam<OwnerActing> {};

// The release walks every arena under its lock and the main loop would wait on it: it waits until
// the owner has rested, however often they act meanwhile, and not at all when they are at rest.
TEST_P(DeskFreedMemoryOwnerTest, ReleasesOnlyOnceTheOwnerHasRested)
{
    using Clock = OwnerRest::Clock;
    OwnerRest owner;
    const Clock::time_point read = Clock::now();
    const auto actedFor = [&](std::chrono::milliseconds rested) { owner.acted(read + rested - OwnerRest::rest); };
    if (GetParam().restedBefore)
        actedFor(*GetParam().restedBefore);
    std::atomic<Clock::rep> releasedAt = 0;
    std::atomic<int> asked = 0;
    DeskFreedMemory memory([&] { releasedAt = Clock::now().time_since_epoch().count(); },
                           [&] {
                               const Clock::time_point at = owner.restedAt();
                               if (asked++ == 0 && GetParam().restedMeanwhile)
                                   actedFor(*GetParam().restedMeanwhile);
                               return at;
                           });
    memory.afterRead(computers({1}));
    memory.wait();
    const Clock::time_point released{Clock::duration(releasedAt.load())};
    EXPECT_GE(released, owner.restedAt());
    EXPECT_EQ(memory.released(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, DeskFreedMemoryOwnerTest,
    testing::Values(OwnerActing{"neverActed", std::nullopt, std::nullopt},
                    OwnerActing{"restedLongAgo", -OwnerRest::rest, std::nullopt},
                    OwnerActing{"actedJustBefore", 300ms, std::nullopt},
                    OwnerActing{"actsAgainWhileItWaits", 200ms, 600ms}),
    [](const testing::TestParamInfo<OwnerActing>& info) { return std::string(info.param.name); });

// Quitting while a release waits for the owner: the desk goes at once, and nothing is walked.
TEST(DeskFreedMemory, TheDeskGoesWithoutWaitingForTheOwnerToRest)
{
    std::atomic<int> ran = 0;
    auto memory = std::make_unique<DeskFreedMemory>([&] { ++ran; },
                                                    [] { return OwnerRest::Clock::now() + 24h; });
    memory->afterRead(computers({1}));
    auto gone = std::async(std::launch::async, [&] { memory.reset(); });
    ASSERT_EQ(gone.wait_for(30s), std::future_status::ready) << "the desk waited for the owner to rest";
    EXPECT_EQ(ran, 0);
}

// A computer that answers at once, as reachable or not as the test says.
class ReachableComputer : public InventoryServing, public AgentsServing {
public:
    explicit ReachableComputer(const bool& reachable) : reachable_(reachable) {}

    QCoro::Task<Expected<InventorySnapshot, GatewayFailure>> sessionInventory(CancellationToken) override
    {
        if (!reachable_)
            co_return Unexpected{unreachable()};
        InventorySnapshot snapshot;
        InventorySession session;
        session.id = QStringLiteral("s-1");
        snapshot.sessions.push_back(session);
        co_return snapshot;
    }
    QCoro::Task<Expected<GatewayHealth, GatewayFailure>> gatewayHealth(CancellationToken) override
    {
        if (!reachable_)
            co_return Unexpected{unreachable()};
        GatewayHealth health;
        health.ok = true;
        co_return health;
    }
    QCoro::Task<Expected<std::vector<AgentRow>, GatewayFailure>> agents(CancellationToken) override
    {
        if (!reachable_)
            co_return Unexpected{unreachable()};
        co_return std::vector<AgentRow>{};
    }

private:
    static GatewayFailure unreachable() { return GatewayFailure{std::nullopt, {}, QStringLiteral("unreachable")}; }
    const bool& reachable_;
};

// The feed store as the desk drives it, through an outage of every computer: the memory is given
// back after the first read, after the read that finds them all gone and after the one that finds
// them back, and after the read that follows each of those; never after a second read that found
// what the last one did.
TEST(DeskFreedMemory, TheLiveInventoryReleasesAfterAnOutageOfEveryComputerAndTheirReturn)
{
    VirtualClock clock;
    bool reachable = true;
    std::vector<Host> hosts;
    for (int index = 0; index < 3; ++index)
        hosts.push_back({computer(index), QStringLiteral("Computer %1").arg(index),
                         QStringLiteral("https://computer-%1.example:8443").arg(index)});
    auto serve = [&reachable](const Host&) { return std::make_shared<ReachableComputer>(reachable); };
    std::atomic<int> ran = 0;
    DeskLiveInventory inventory(
        std::make_unique<MultiHostStore>(MultiHostStore::AgentsFactory(serve), nullptr,
                                         MultiHostStore::InventoryFactory(serve), clock.wall()),
        nullptr, [&ran] { ++ran; });
    const auto read = [&](DeskInventoryFeed::Feeds feeds) {
        const auto done = test::started(inventory.refresh(hosts, feeds, {}));
        ASSERT_TRUE(test::spinUntil([&] { return done->done; })) << "the read never ended";
    };
    struct Step {
        bool reachable;
        DeskInventoryFeed::Feeds feeds;
        int released;
    };
    const DeskInventoryFeed::Feeds sessions{.sessions = true, .agents = true};
    const std::vector<Step> steps{{true, sessions, 1},
                                  {true, sessions, 2},
                                  // A read of the agents alone is no read of the computers.
                                  {false, {.sessions = false, .agents = true}, 2},
                                  {false, sessions, 3},
                                  {false, sessions, 4},
                                  {true, sessions, 5},
                                  {true, sessions, 6},
                                  {true, sessions, 6}};
    for (std::size_t step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(step);
        reachable = steps[step].reachable;
        read(steps[step].feeds);
        EXPECT_TRUE(test::spinUntil([&] { return ran == steps[step].released; }))
            << "released " << ran << " times, not " << steps[step].released;
    }
}

} // namespace
} // namespace pelorin
