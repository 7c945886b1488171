#include "tests/desktop/coordinator/CoordinatorHarness.h"

namespace pelorin::test {
namespace {

// An hour of the loop over two computers whose reads take realistic, fixed times.
class SimulatedHour : public CoordinatorHarness {
protected:
    SimulatedHour()
    {
        journal->durations = {{"sessions", 400ms}, {"sessions+agents", 400ms}, {"runtime", 300ms},
                              {"questions", 200ms}, {"conversation", 100ms},  {"health", 150ms}};
    }

    void expectEveryReadCoversBothComputers()
    {
        for (const auto& read : journal->reads) {
            if (read.kind == "conversation")
                continue;
            EXPECT_EQ(read.hosts, (std::vector<QUuid>{alpha.id, beta.id})) << read.kind.toStdString();
            EXPECT_TRUE(read.endedAt.has_value());
            EXPECT_FALSE(read.cancelled);
        }
    }
};

TEST_F(SimulatedHour, VisibleWindowReadsEachRouteAtItsOwnPace)
{
    build().attachWindow(QUuid::createUuid());
    clock.advance(1h);

    // A pass takes 0.4 s (inventory, runtime and questions side by side) plus 0.1 s of
    // conversation, and the next starts 10 s after it ends: passes at k × 10.5 s, k = 0…342.
    // Health, inventory and runtime are stale at every pass; agents (30 s) at every third
    // (31.5 s after their last read); the driver route (60 s) at every sixth.
    const int passes = 343;
    EXPECT_EQ(journal->count("questions"), passes);
    EXPECT_EQ(journal->count("conversation"), passes);
    EXPECT_EQ(journal->count("runtime"), passes);
    EXPECT_EQ(journal->count("sessions") + journal->count("sessions+agents"), passes);
    EXPECT_EQ(journal->count("sessions+agents"), 115);
    EXPECT_EQ(journal->count("health"), 0);  // an inventory read brings health with it
    EXPECT_EQ(coordinator->routeReads().started.at(DeskRefreshRoute::driver),
              clock.wall().now() - 3600s + 57 * 63s);
    expectEveryReadCoversBothComputers();
}

TEST_F(SimulatedHour, HiddenWindowReadsHealthAndQuestionsOnly)
{
    const QUuid window = QUuid::createUuid();
    auto& desk = build();
    desk.attachWindow(window);
    clock.advance(500ms);  // the first pass
    desk.setWindowVisible(window, false);
    journal->clear();
    clock.advance(1h - 500ms);

    // Light passes take 0.2 s and follow 90 s after the previous one ends: at 90.5 + k × 90.2 s,
    // for k = 0…38 within the hour.
    EXPECT_EQ(journal->count("health"), 39);
    EXPECT_EQ(journal->count("questions"), 39);
    EXPECT_EQ(journal->reads.size(), 78u);
    EXPECT_EQ(desk.connectionFreshness(), 120);
    expectEveryReadCoversBothComputers();
}

} // namespace
} // namespace pelorin::test
