/*
 * Checks how a machine frame decides what to show from four inputs: the stored snapshot, whether a
 * read is running, the store's message and fixture mode. A table pairs combinations of them with
 * the complete expected state, and one loop builds and compares each. A snapshot takes priority:
 * once there is one, the loading flag and the empty sentence stay off, fixture mode has no effect,
 * and a message adds a notice beside the reading.
 */
#include "desktop/machines/DashboardMachineFrameState.h"

#include "tests/desktop/machines/MachineReadings.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

TEST(DashboardMachineFrameState, WhatIsShownFollowsTheStoreAlone)
{
    const QString failed = u"This computer could not be checked. Last observations are stale."_s;
    const DashboardStore::Snapshot fresh = test::machineSnapshot();
    DashboardStore::Snapshot kept = fresh;
    // The disconnect time is the one difference between kept and fresh. With a message and no read
    // running it turns the notice's last flag on, while the same message over the fresh snapshot
    // leaves it off.
    kept.disconnectedAt = QDateTime::fromMSecsSinceEpoch(1'797'584'400'000, Qt::UTC);
    using Notice = DashboardMachineFrameState::Notice;
    const QString choose = u"Choose a connected computer to see current readings."_s;
    const QString fixture = u"Offline fixture: no computer readings are made."_s;

    struct Case {
        const char* name;
        std::optional<DashboardStore::Snapshot> snapshot;
        bool loading;
        std::optional<QString> message;
        bool fixture;
        // In order: the loading flag, the notice, whether the reading is shown, and the sentence
        // for a frame with nothing in it.
        DashboardMachineFrameState shown;
    } const cases[] = {
        {"the first read", std::nullopt, true, std::nullopt, false, {true, std::nullopt, false, std::nullopt}},
        {"a read over a failure", std::nullopt, true, failed, false,
         {true, Notice{failed, true, false}, false, std::nullopt}},
        {"a failure", std::nullopt, false, failed, false, {false, Notice{failed, true, true}, false, std::nullopt}},
        {"nothing to read", std::nullopt, false, std::nullopt, false, {false, std::nullopt, false, choose}},
        {"fixture mode", std::nullopt, false, std::nullopt, true, {false, std::nullopt, false, fixture}},
        {"a kept reading", kept, false, failed, false, {false, Notice{failed, false, true}, true, std::nullopt}},
        {"a kept reading read again", kept, true, failed, false,
         {false, Notice{failed, false, false}, true, std::nullopt}},
        {"a fresh reading with a message", fresh, false, failed, false,
         {false, Notice{failed, false, false}, true, std::nullopt}},
        {"a fresh reading read again", fresh, true, failed, true,
         {false, Notice{failed, false, false}, true, std::nullopt}},
        {"a reading", fresh, false, std::nullopt, true, {false, std::nullopt, true, std::nullopt}},
        {"a kept reading without a message", kept, true, std::nullopt, false,
         {false, std::nullopt, true, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DashboardMachineFrameState::make(c.snapshot, c.loading, c.message, c.fixture), c.shown) << c.name;
}

} // namespace
} // namespace pelorin
