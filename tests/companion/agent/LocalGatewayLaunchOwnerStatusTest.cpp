#include "GatewayChildSpawn.h"
#include "JournalFixture.h"
#include "JournalSamples.h"
#include "LaunchOwnerSiteDouble.h"

#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace pelorin {
namespace launch_owner_status_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;
using LaunchStatus = LocalGatewayLaunchOwnerStatus;
using Pending = Journal::PendingRecord;
using test::LaunchOwnerSiteDouble;
using test::LaunchOwnerWorld;

Owner::Selection selectionOf(const Journal::Intent& intent)
{
    return {intent.hostID,        intent.configRevision,        intent.packageRelease,
            intent.packageDigest, intent.launchSelectionDigest, intent.configSelectionDigest.value_or("")};
}

// A launch spawned in memory: its intent and spawn attempt, nothing left pending.
Journal::OriginalInspection spawnedLaunch()
{
    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    Journal::OriginalInspection original;
    original.intent = launch.intent;
    original.intentDigest = test::digestText(launch.intent);
    original.records.attempt = launch.spawnAttempt;
    return original;
}

TEST(LocalGatewayLaunchOwnerStatus, WhatALaunchLeftUnfinishedDecidesWhetherOnlyARetirementIsLeft)
{
    struct Case {
        const char* what;
        std::set<Pending> pending;
        bool spawned;
        bool onlyEnded;
        bool onlyRotations;
    };
    const Case cases[] = {
        {"nothing", {}, true, true, true},
        {"a rotation", {Pending::credentialRotation}, true, true, true},
        {"the step records", {Pending::spawnAttempt, Pending::preparedChild, Pending::executionGate,
                              Pending::childExit}, true, true, false},
        {"an admission never spawned", {Pending::active, Pending::intent, Pending::custody}, false, true, false},
        {"an admission of a spawned launch", {Pending::custody}, true, false, false},
        {"the node's readiness", {Pending::nodeReady}, true, false, false},
        {"a retirement", {Pending::retirement}, false, false, false},
    };
    for (const auto& c : cases) {
        Journal::OriginalInspection original = spawnedLaunch();
        if (!c.spawned)
            original.records.attempt.reset();
        original.pending = c.pending;
        EXPECT_EQ(LaunchStatus::onlyEndedLaunchPending(original), c.onlyEnded) << c.what;
        EXPECT_EQ(LaunchStatus::onlyRotationsPending(original), c.onlyRotations) << c.what;
    }
}

TEST(LocalGatewayLaunchOwnerStatus, ASelectionBesideAConfirmedRotationShowsTheLaunchsOwnRevision)
{
    Journal::OriginalInspection original = spawnedLaunch();
    const Owner::Selection selection = selectionOf(original.intent);
    EXPECT_EQ(LaunchStatus::presentedBeside(original, selection), selection) << "no rotation";

    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    original.rotations.push_back({launch.rotationStarted, std::nullopt});
    Owner::Selection rotated = selection;
    rotated.revision = launch.rotationConfirmed.revision.value();
    EXPECT_EQ(LaunchStatus::presentedBeside(original, rotated), rotated) << "a rotation not confirmed";

    original.rotations.back().confirmed = launch.rotationConfirmed;
    EXPECT_EQ(LaunchStatus::presentedBeside(original, rotated), selection) << "a confirmed rotation";
    Owner::Selection elsewhere = rotated;
    elsewhere.hostID = "another host";
    EXPECT_EQ(LaunchStatus::presentedBeside(original, elsewhere), elsewhere) << "another host";
}

// The phase of a launch whose child this agent holds and saw end comes from the site alone: the
// exit it could not write yet holds the launch, as does a process the launch left.
TEST(LocalGatewayLaunchOwnerStatus, ReadsTheHeldChildAndItsExitThroughTheSite)
{
    struct Case {
        const char* what;
        bool unconfirmed;
        bool remains;
        bool otherSelection;
        const char* expected;
    };
    const Case cases[] = {
        {"ended, its exit written", false, false, false, "stoppedObserved exited 0"},
        {"ended, its exit not written yet", true, false, false, "originalHeld exited 0"},
        {"ended, a process of the launch left", false, true, false, "originalHeld exited 0"},
        {"ended, another selection now", false, false, true, "originalHeld exited 0"},
    };
    const auto child = test::spawnGatewayChild({.exitCode = 0});
    ASSERT_TRUE(child->waitForTermination().has_value());
    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    for (const auto& c : cases) {
        LaunchOwnerWorld world(LocalGatewayState{"/nonexistent"});
        LaunchOwnerSiteDouble site(world);
        Journal::OriginalInspection original = spawnedLaunch();
        original.records.prepared = launch.childPrepared;
        site.childOperation = original.intent.operationID;
        site.child = child;
        if (c.unconfirmed)
            site.unconfirmed.insert(original.intent.operationID);
        site.deps.processes.remain = [&](const Owner::ProcessSnapshot& leader, const Uuid&,
                                     std::optional<std::int32_t> watched) {
            EXPECT_EQ(leader, launch.childPrepared.child) << c.what;
            EXPECT_EQ(watched, child->pid()) << c.what;
            return c.remains;
        };
        Owner::Selection current = selectionOf(original.intent);
        if (c.otherSelection)
            current.packageDigest = std::string(64, 'f');
        const auto [status, admitted] = LaunchStatus(site).status(original, current, world.package);
        const std::string waited = status.waited && status.waited->isExit()
                                       ? "exited " + std::to_string(status.waited->value)
                                       : "not ended";
        EXPECT_EQ(std::string(wireName(status.phase)) + " " + waited, c.expected) << c.what;
        EXPECT_FALSE(admitted.has_value()) << c.what;
        EXPECT_EQ(site.askedText(), "nothing") << c.what;
    }
}

TEST(LocalGatewayLaunchOwnerStatus, EndsWhatTheLaunchLeftWithoutTheOwnersTurn)
{
    LaunchOwnerWorld world(LocalGatewayState{"/nonexistent"});
    LaunchOwnerSiteDouble site(world);
    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    Journal::OriginalInspection original = spawnedLaunch();
    bool endedWithoutTurn = false;
    site.deps.processes.end = [&](const Owner::ProcessSnapshot&, const Uuid&, std::optional<std::int32_t>) {
        endedWithoutTurn = site.turnGiven;
        return true;
    };
    LaunchStatus status(site);
    EXPECT_TRUE(status.endLaunchRest(original)) << "nothing prepared: nothing to end";
    EXPECT_EQ(site.askedText(), "nothing");

    original.records.prepared = launch.childPrepared;
    EXPECT_TRUE(status.endLaunchRest(original));
    EXPECT_TRUE(endedWithoutTurn);
    EXPECT_EQ(site.askedText(), "without the turn");
}

} // namespace launch_owner_status_unit_test
} // namespace pelorin
