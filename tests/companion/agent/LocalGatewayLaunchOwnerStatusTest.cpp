/*
 * Checks what the launch owner concludes from a recorded launch and the custody: which leftovers
 * count as finished, which selection is shown, which phase is reported, and how processes left by
 * the launch are ended. The inspections are built in memory from the journal samples and then
 * altered. Where processes matter, the hooks in the world's dependencies are replaced before the
 * owner is built, so the test decides their answers and sees their arguments. The owner's internal
 * steps are reached through its testing class.
 */
#include "GatewayChildSpawn.h"
#include "JournalFixture.h"
#include "JournalSamples.h"
#include "LaunchOwnerTesting.h"
#include "LaunchOwnerWorld.h"

#include <gtest/gtest.h>

#include <csignal>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pelorin {
namespace launch_owner_status_unit_test {

using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;
using Custody = LocalGatewayLaunchCustody;
using Pending = Journal::PendingRecord;
using Testing = LocalGatewayLaunchOwnerTesting;
using test::LaunchOwnerWorld;

// The intent may carry no config selection digest; the selection then gets an empty string in its
// place. The result is the selection that counts as the launch's own in the tests below.
Owner::Selection selectionOf(const Journal::Intent& intent)
{
    return {intent.hostID,        intent.configRevision,        intent.packageRelease,
            intent.packageDigest, intent.launchSelectionDigest, intent.configSelectionDigest.value_or("")};
}

// A launch spawned in memory: its intent and spawn attempt, nothing left pending.
Journal::OriginalInspection spawnedLaunch()
{
    // Tests call the sampler again for further records, such as the prepared child, and rely on
    // both results describing the same launch. Passing the same user id each time is part of that.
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
        // False removes the spawn attempt from the inspection. That, not the pending set, is what
        // makes a launch count as never spawned.
        bool spawned;
        bool onlyEnded;
        bool onlyRotations;
    };
    // Each row that passes the rotation check passes the ended check too, but not the other way
    // round: the step records pass only the latter. An empty set passes both. A pending custody
    // record passes the ended check in the row without a spawn attempt and fails it in the row
    // with one, so the set cannot be judged without the attempt. A pending retirement fails both.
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
        // Built afresh for each row, since a row may remove the attempt and that must not carry
        // over to the next.
        Journal::OriginalInspection original = spawnedLaunch();
        if (!c.spawned)
            original.records.attempt.reset();
        original.pending = c.pending;
        EXPECT_EQ(Owner::onlyEndedLaunchPending(original), c.onlyEnded) << c.what;
        EXPECT_EQ(Owner::onlyRotationsPending(original), c.onlyRotations) << c.what;
    }
}

// Four calls on one inspection, which gains a rotation and then its confirmation. Only the
// confirmed rotation on the launch's own host changes the answer; in the other three calls the
// selection comes back as it was given.
TEST(LocalGatewayLaunchOwnerStatus, ASelectionBesideAConfirmedRotationShowsTheLaunchsOwnRevision)
{
    Journal::OriginalInspection original = spawnedLaunch();
    const Owner::Selection selection = selectionOf(original.intent);
    EXPECT_EQ(Owner::presentedBeside(original, selection), selection) << "no rotation";

    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    // The second member is the confirmation. While it is empty, the rotation does not account for
    // a differing revision.
    original.rotations.push_back({launch.rotationStarted, std::nullopt});
    Owner::Selection rotated = selection;
    // Differs from the launch's selection in the revision alone, so getting the original selection
    // back later shows that just this field was replaced.
    rotated.revision = launch.rotationConfirmed.revision.value();
    EXPECT_EQ(Owner::presentedBeside(original, rotated), rotated) << "a rotation not confirmed";

    original.rotations.back().confirmed = launch.rotationConfirmed;
    EXPECT_EQ(Owner::presentedBeside(original, rotated), selection) << "a confirmed rotation";
    // Keeps the rotated revision but names another host. The confirmed rotation belongs to this
    // launch's host, so it must not rewrite the revision here.
    Owner::Selection elsewhere = rotated;
    elsewhere.hostID = "another host";
    EXPECT_EQ(Owner::presentedBeside(original, elsewhere), elsewhere) << "another host";
}

// The phase of a launch whose child the custody holds and saw end comes from the custody alone:
// the exit it could not write yet holds the launch, as does a process the launch left. Reading it
// changes nothing the custody holds and never gives up the turn.
TEST(LocalGatewayLaunchOwnerStatus, ReadsTheHeldChildAndItsExitFromTheCustody)
{
    struct Case {
        const char* what;
        // Whether the custody is told that the exit has not been written yet.
        bool unconfirmed;
        // What the replaced process hook answers when asked if anything of the launch is still
        // there.
        bool remains;
        bool otherSelection;
        const char* expected;
    };
    // The first row has no flag set and is the only one to reach stoppedObserved. Each later row
    // sets one flag, and that alone is enough for originalHeld. The exit value is reported in all
    // four.
    const Case cases[] = {
        {"ended, its exit written", false, false, false, "stoppedObserved exited 0"},
        {"ended, its exit not written yet", true, false, false, "originalHeld exited 0"},
        {"ended, a process of the launch left", false, true, false, "originalHeld exited 0"},
        {"ended, another selection now", false, false, true, "originalHeld exited 0"},
    };
    // One ended child serves all rows. Waiting for it first means it is already reaped when the
    // custody takes it, which is why the hook below must receive no pid.
    const auto child = test::spawnGatewayChild({.exitCode = 0});
    ASSERT_TRUE(child->waitForTermination().has_value());
    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    for (const auto& c : cases) {
        LaunchOwnerWorld world(LocalGatewayState{"/nonexistent"});
        Journal::OriginalInspection original = spawnedLaunch();
        // The hook's leader is compared with the child in this record, so the inspection needs it
        // before the status is asked for.
        original.records.prepared = launch.childPrepared;
        const Uuid& operation = original.intent.operationID;
        Custody custody;
        custody.holdChild(operation, child);
        if (c.unconfirmed)
            custody.rememberUnwrittenExit(operation);
        // Taken after the custody is set up and compared after the call, so a change made by
        // reading the status would show.
        const std::string held = test::custodyText(custody, operation);
        auto dependencies = world.dependencies();
        dependencies.processes.remain = [&](const Owner::ProcessSnapshot& leader, const Uuid&,
                                            std::optional<std::int32_t> watched) {
            EXPECT_EQ(leader, launch.childPrepared.child) << c.what;
            // Reaped: its number may name any process now, a member of the launch among them.
            EXPECT_EQ(watched, std::nullopt) << c.what;
            return c.remains;
        };
        Owner owner(world.state, dependencies);
        Owner::Selection current = selectionOf(original.intent);
        // Any digest other than the launch's will do; the rest of the selection stays equal, so
        // this field alone makes it another one.
        if (c.otherSelection)
            current.packageDigest = std::string(64, 'f');
        // The world's clock stands in for waiting: if it has not moved by the end, the call never
        // slept and so kept its turn.
        const std::uint64_t before = world.now;
        const auto [status, admitted] = Testing::launchStatus(owner, custody, original, current, world.package);
        // An absent result and an end that was not a normal exit both become "not ended", so
        // neither can match a row.
        const std::string waited = status.waited && status.waited->isExit()
                                       ? "exited " + std::to_string(status.waited->value)
                                       : "not ended";
        EXPECT_EQ(std::string(wireName(status.phase)) + " " + waited, c.expected) << c.what;
        EXPECT_FALSE(admitted.has_value()) << c.what;
        EXPECT_EQ(test::custodyText(custody, operation), held) << c.what;
        EXPECT_EQ(world.now, before) << c.what << ": the turn was given up";
    }
}

TEST(LocalGatewayLaunchOwnerStatus, EndsWhatTheLaunchLeftWithoutTheOwnersTurn)
{
    LaunchOwnerWorld world(LocalGatewayState{"/nonexistent"});
    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    Journal::OriginalInspection original = spawnedLaunch();
    // Declared before the hook, which captures it by reference and asks it whether the turn is
    // free. The owner itself can only be built once the hook is in its dependencies.
    std::unique_ptr<Owner> owner;
    std::vector<std::string> ended;
    auto dependencies = world.dependencies();
    dependencies.processes.end = [&](const Owner::ProcessSnapshot& leader, const Uuid& operation,
                                     std::optional<std::int32_t>) {
        // Records both facts in one text: whether the turn was free during the call, and whether
        // leader and operation belong to this launch.
        ended.push_back(std::string(Testing::turnFree(*owner) ? "without" : "within") + " the turn, "
                        + (leader == launch.childPrepared.child && operation == original.intent.operationID
                               ? "the prepared child's launch"
                               : "another"));
        return true;
    };
    owner = std::make_unique<Owner>(world.state, dependencies);
    const Custody custody;
    // Without a prepared child there is no leader to look for. The call still succeeds, and the
    // empty list after it shows that the hook was not reached.
    EXPECT_TRUE(Testing::endLaunchRest(*owner, custody, original)) << "nothing prepared: nothing to end";
    EXPECT_TRUE(ended.empty());

    original.records.prepared = launch.childPrepared;
    EXPECT_TRUE(Testing::endLaunchRest(*owner, custody, original));
    EXPECT_EQ(ended, std::vector<std::string>{"without the turn, the prepared child's launch"});
}

// What the launch left is found and ended beside the child the agent reaps itself, which is kept
// out of the agent's own reaping only while it is unreaped: a reaped child's pid may be any
// process's by then, even a member of the launch the agent adopted.
TEST(LocalGatewayLaunchOwnerStatus, HandsOnTheChildsPidOnlyWhileNobodyHasReapedIt)
{
    LaunchOwnerWorld world(LocalGatewayState{"/nonexistent"});
    const auto launch = test::sampleLaunch(static_cast<std::uint32_t>(::getuid()));
    Journal::OriginalInspection original = spawnedLaunch();
    original.records.prepared = launch.childPrepared;
    std::vector<std::string> handed;
    // Turns the pid passed to a hook into a word, so the expected list does not depend on the
    // number the child happens to get.
    const auto seen = [&](std::optional<std::int32_t> watched, pid_t child) {
        handed.push_back(!watched ? "none" : *watched == child ? "the child's" : "another");
    };
    const auto running = test::spawnGatewayChild({});
    auto dependencies = world.dependencies();
    dependencies.processes.remain = [&](const Owner::ProcessSnapshot&, const Uuid&,
                                        std::optional<std::int32_t> watched) {
        seen(watched, running->pid());
        return false;
    };
    dependencies.processes.end = [&](const Owner::ProcessSnapshot&, const Uuid&,
                                     std::optional<std::int32_t> watched) {
        seen(watched, running->pid());
        return true;
    };
    Owner owner(world.state, dependencies);
    Custody custody;
    custody.holdChild(original.intent.operationID, running);
    (void)Testing::launchStatus(owner, custody, original, selectionOf(original.intent), world.package);
    EXPECT_TRUE(Testing::endLaunchRest(owner, custody, original));
    // Killing alone is not enough: the pid stays reserved until the child is waited for. Only
    // after the wait may the hooks stop receiving it.
    running->signalIfRunning(SIGKILL);
    ASSERT_TRUE(running->waitForTermination().has_value());
    (void)Testing::launchStatus(owner, custody, original, selectionOf(original.intent), world.package);
    EXPECT_TRUE(Testing::endLaunchRest(owner, custody, original));
    // One status and one ending are asked for on each side of the reaping: two entries with the
    // child's pid while it runs, then two without any.
    EXPECT_EQ(handed, (std::vector<std::string>{"the child's", "the child's", "none", "none"}));
}

} // namespace launch_owner_status_unit_test
} // namespace pelorin
