/*
 * Drives LocalHandsSupervisor through its states: idle, running, stopping, backing off and
 * refused. Tests report whether the program is wanted, set a scripted clock, call tick() and
 * compare the resulting state with an exact deadline. World supplies the callbacks the supervisor
 * depends on, and ScriptedChild stands for the started program, which a test ends by hand. One
 * test lets the supervisor tick on its own thread, and the last two start real processes while
 * keeping the clock scripted.
 */
#include "HandsTestKit.h"

#include "companion/agent/FixedServiceRunner.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/agent/LocalHandsChild.h"
#include "companion/agent/LocalHandsSupervisor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

namespace pelorin {
namespace hands_supervisor_test {

using Supervisor = LocalHandsSupervisor;
using State = Supervisor::State;
using Launch = Supervisor::Launch;
using Snapshot = Supervisor::Snapshot;
using Observation = Supervisor::Observation;
using Outcome = LocalHandsChildHandle::Outcome;

// Times are counted in nanoseconds, so subtracting 1 from a deadline gives the last instant before
// it.
constexpr std::uint64_t s = Supervisor::second;
// Starting well above zero lets every expected time be written as an offset from t0.
constexpr std::uint64_t t0 = 1000 * s;

// The one gateway identity the tests share. Tests that need a different process copy it and change
// a single field, so a result can be traced to that field.
Snapshot gatewaySnapshot()
{
    return {*Uuid::parse("3f1c9a52-7d4e-4b8a-9c2f-0e6d1b7a5c34"), 4321, 812, 250000, 1000, 1000,
            "/install/pelorin-desk/share/GatewayRuntime/runtime/bin/node"};
}

// A started program the test ends by hand.
class ScriptedChild final : public LocalHandsChildHandle {
public:
    ScriptedChild(pid_t pid, bool endsOnTerminate) : pid_(pid), endsOnTerminate_(endsOnTerminate) {}

    pid_t pid() const override { return pid_; }
    // Locked because the supervisor may ask from its own thread while the test sets the end from
    // another.
    Outcome outcome() const override
    {
        const std::lock_guard guard(lock_);
        return result_;
    }
    // Counts each request, and ends the child only if the test asked for that. The isRunning check
    // keeps an end already set through end() from being overwritten.
    void terminate() override
    {
        const std::lock_guard guard(lock_);
        ++terminates;
        if (endsOnTerminate_ && result_.isRunning())
            result_ = Outcome::exited(0, 0);
    }
    // Only counts. The child stays alive after a kill until end() is called, which lets a test
    // tick on and see that no second kill is sent.
    void forceKill() override
    {
        const std::lock_guard guard(lock_);
        ++kills;
    }
    void end(Outcome outcome)
    {
        const std::lock_guard guard(lock_);
        result_ = outcome;
    }

    int terminates = 0;
    int kills = 0;

private:
    const pid_t pid_;
    const bool endsOnTerminate_;
    mutable std::mutex lock_;
    // Default-constructed, which stands for a program that is still running.
    Outcome result_;
};

// The supervisor's whole world, scripted. `meanwhile` runs inside the blocking callbacks, where a
// report from another thread may arrive.
struct World {
    std::uint64_t now = t0;
    bool serviceLoaded = false;
    int serviceChecks = 0;
    bool prepareFails = false;
    // An empty value stands for a package that has no screen-control program, which is a different
    // answer from a failed check.
    std::optional<Launch> launch = Launch{"/node", {"/node", "/hands/dist/index.js"}, {"HOME=/home/u"}};
    bool spawnFails = false;
    bool endsOnTerminate = false;
    Observation observation = Observation::present(gatewaySnapshot());
    int observations = 0;
    std::function<void()> meanwhile;

    // Guards children, because spawn may run on the supervisor's thread while the test thread
    // counts or fetches them.
    std::mutex lock;
    std::vector<std::shared_ptr<ScriptedChild>> children;

    std::size_t started()
    {
        const std::lock_guard guard(lock);
        return children.size();
    }
    std::shared_ptr<ScriptedChild> last()
    {
        const std::lock_guard guard(lock);
        return children.empty() ? nullptr : children.back();
    }

    // The callbacks keep a pointer to this World, so it must outlive the supervisor built from
    // them and must not be moved. Fields changed later take effect at the next call.
    Supervisor::Dependencies dependencies()
    {
        Supervisor::Dependencies d;
        // Gives one of three answers: a failed check, which backs off; an empty launch, which
        // parks the demand; or a launch to start.
        d.prepare = [this]() -> Supervisor::Dependencies::PrepareResult {
            if (prepareFails)
                return Unexpected{LocalGatewayPackageSelection::Failure::changed};
            return launch;
        };
        d.spawn = [this](const Launch&) -> Supervisor::Dependencies::SpawnResult {
            if (spawnFails)
                return Unexpected{LocalHandsChildFailure::system(EAGAIN)};
            const std::lock_guard guard(lock);
            // Pids follow the number of earlier starts: the first child is 100, the second 101. A
            // failed spawn adds no child and uses up no pid, so a pid in an expected state also
            // tells which start it was.
            children.push_back(std::make_shared<ScriptedChild>(static_cast<pid_t>(100 + children.size()),
                                                               endsOnTerminate));
            return std::shared_ptr<LocalHandsChildHandle>(children.back());
        };
        d.now = [this] { return now; };
        // The hook runs before the answer is returned, so a report made in it reaches the
        // supervisor while the check is still open.
        d.handsServiceLoaded = [this] {
            ++serviceChecks;
            if (meanwhile)
                meanwhile();
            return serviceLoaded;
        };
        // Same order as above: a report made in the hook comes before the answer, which is then
        // already out of date.
        d.gatewayObservation = [this](const Snapshot&) {
            ++observations;
            if (meanwhile)
                meanwhile();
            return observation;
        };
        return d;
    }
};

// The supervisor is built from world's callbacks, so world has to be declared first; members are
// destroyed in reverse order, which keeps the callbacks valid to the end. Tests that loop over
// cases build their own pair so that no state carries over from one case to the next.
class HandsSupervisor : public ::testing::Test {
protected:
    World world;
    Supervisor supervisor{world.dependencies()};

    // Names a gateway, so a tick will look at that process; a report with nullopt brings no such
    // look.
    void want() { supervisor.report(true, gatewaySnapshot()); }
    void unwant() { supervisor.report(false, std::nullopt); }
    // Moves the clock and ticks once on the calling thread. Without activate() nothing else ticks,
    // so the returned state is the result of exactly this step.
    State tickAt(std::uint64_t t)
    {
        world.now = t;
        supervisor.tick();
        return supervisor.status().current;
    }
    State current() const { return supervisor.status().current; }
};

TEST_F(HandsSupervisor, ConsecutiveFailuresBackOffUpToAMinute)
{
    struct Case {
        const char* name;
        std::function<void(World&)> fail;
    };
    const std::vector<Case> cases = {
        {"the package check fails", [](World& w) { w.prepareFails = true; }},
        {"the program cannot be started", [](World& w) { w.spawnFails = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World local;
        c.fail(local);
        Supervisor subject(local.dependencies());
        subject.report(true, std::nullopt);
        std::vector<std::uint64_t> delays;
        std::uint64_t t = t0;
        local.now = t;
        subject.tick();
        // The tick before the loop makes the first failure and each round makes one more at the
        // deadline. Eight rounds therefore read eight delays and leave nine failures.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const State state = subject.status().current;
            ASSERT_EQ(state.kind, State::Kind::backingOff);
            delays.push_back((state.time - t) / s);
            // Not a nanosecond early.
            local.now = state.time - 1;
            // A tick just before the deadline must change nothing: neither a new attempt nor a
            // deadline pushed further out.
            subject.tick();
            EXPECT_EQ(subject.status().current, state);
            t = local.now = state.time;
            subject.tick();
        }
        // The delay doubles from 1 s with each failure; after 32 s the next would be 64 s, which
        // is held at 60 s.
        EXPECT_EQ(delays, (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 32, 60, 60}));
        EXPECT_EQ(subject.status().failures, 9);
        EXPECT_EQ(local.started(), 0u);
    }
}

// A crash after a healthy run starts the count afresh; a quick crash extends the back-off.
TEST_F(HandsSupervisor, ACrashBacksOffByHowLongTheProgramRan)
{
    struct Case {
        const char* name;
        std::uint64_t ranFor;
        Outcome outcome;
        std::uint64_t delay;
    };
    // With two failures behind it, a quick crash is the third and waits 4 s. A run of at least 60
    // s clears the count, so its end is the first failure and waits 1 s; one nanosecond less does
    // not. Exit 0 is handled like a crash here, because the program is still wanted.
    const std::vector<Case> cases = {
        {"crash after 10 s", 10 * s, Outcome::signaled(SIGSEGV, SIGSEGV | 0x80), 4 * s},
        {"exit 1 just short of a minute", 60 * s - 1, Outcome::exited(1, 256), 4 * s},
        {"crash after a minute", 60 * s, Outcome::signaled(SIGSEGV, SIGSEGV), 1 * s},
        {"exit 0 after an hour", 3600 * s, Outcome::exited(0, 0), 1 * s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World local;
        Supervisor subject(local.dependencies());
        subject.report(true, std::nullopt);
        // Two failed starts first: failures is 2.
        local.spawnFails = true;
        // The failure at t0 waits 1 s and the one at t0 + 1 s waits 2 s, so the start that
        // succeeds falls exactly on t0 + 3 s.
        local.now = t0;
        subject.tick();
        local.now = t0 + 1 * s;
        subject.tick();
        local.spawnFails = false;
        local.now = t0 + 3 * s;
        subject.tick();
        ASSERT_EQ(subject.status().current, State::running(100, t0 + 3 * s));

        local.last()->end(c.outcome);
        local.now = t0 + 3 * s + c.ranFor;
        subject.tick();
        // The wait counts from the tick that notices the end.
        EXPECT_EQ(subject.status().current, State::backingOff(local.now + c.delay));
    }
}

TEST_F(HandsSupervisor, AnEndedDemandStopsTheProgramPolitelyThenOnceByForce)
{
    want();
    ASSERT_EQ(tickAt(t0), State::running(100, t0));
    const auto child = world.last();
    EXPECT_EQ(tickAt(t0 + 30 * s), State::running(100, t0));
    EXPECT_EQ(child->terminates, 0);

    unwant();
    // The deadline is 5 s after the tick that began the stop (40 + 5 = 45), not after the report
    // that withdrew the demand.
    EXPECT_EQ(tickAt(t0 + 40 * s), State::stopping(100, t0 + 45 * s));
    EXPECT_EQ(child->terminates, 1);
    EXPECT_EQ(tickAt(t0 + 45 * s - 1), State::stopping(100, t0 + 45 * s));
    EXPECT_EQ(child->kills, 0);
    // The kill is due at the deadline itself. The two later ticks find the child still alive and
    // must neither kill it nor ask it to stop again.
    tickAt(t0 + 45 * s);
    tickAt(t0 + 46 * s);
    tickAt(t0 + 50 * s);
    EXPECT_EQ(child->kills, 1);
    EXPECT_EQ(child->terminates, 1);

    child->end(Outcome::signaled(SIGKILL, SIGKILL));
    // The program died by a signal, but during a stop that was asked for, so this counts as no
    // failure and brings no back-off.
    EXPECT_EQ(tickAt(t0 + 51 * s), State::idle());
    EXPECT_EQ(supervisor.status().failures, 0);
    EXPECT_EQ(world.started(), 1u);
}

TEST_F(HandsSupervisor, ADemandBackDuringTheStopRestartsAtOnceWithoutBackOff)
{
    // One failed start comes first, so that the failure count has something to lose when the
    // restart clears it.
    world.spawnFails = true;
    want();
    tickAt(t0);
    world.spawnFails = false;
    ASSERT_EQ(tickAt(t0 + 1 * s), State::running(100, t0 + 1 * s));
    unwant();
    tickAt(t0 + 2 * s);
    want();
    // Still alive: the stop goes on.
    EXPECT_EQ(tickAt(t0 + 3 * s), State::stopping(100, t0 + 7 * s));
    world.last()->end(Outcome::signaled(SIGTERM, SIGTERM));
    // The tick that sees the old program ended also starts the new one. The two never run side by
    // side, and the death by SIGTERM adds no wait.
    EXPECT_EQ(tickAt(t0 + 4 * s), State::running(101, t0 + 4 * s));
    EXPECT_EQ(supervisor.status().failures, 0);
}

TEST_F(HandsSupervisor, NoDemandDuringABackOffEndsIt)
{
    world.spawnFails = true;
    want();
    tickAt(t0);
    tickAt(t0 + 1 * s);
    ASSERT_EQ(supervisor.status().failures, 2);
    unwant();
    // The second failure at t0 + 1 s would have waited until t0 + 3 s. The tick falls inside that
    // wait, so it is the missing demand and not the deadline that ends it.
    EXPECT_EQ(tickAt(t0 + 2 * s), State::idle());
    EXPECT_EQ(supervisor.status().failures, 0);
    // A new demand starts at once.
    world.spawnFails = false;
    want();
    // The same instant as the tick before, still ahead of the old deadline, so nothing of the
    // dropped back-off may remain.
    EXPECT_EQ(tickAt(t0 + 2 * s), State::running(100, t0 + 2 * s));
}

// Exit codes 75 and 78 park the supervisor until the demand ends and returns; others back off.
TEST_F(HandsSupervisor, ATemporaryOrConfigurationExitIsNotRestartedForTheSameDemand)
{
    struct Case {
        Outcome outcome;
        bool parks;
    };
    // The second number is the raw wait status, which holds an exit code in its high byte. The
    // last case has the value 75 as a signal number, so a check of the value alone would park it
    // by mistake.
    const std::vector<Case> cases = {
        {Outcome::exited(75, 75 << 8), true},
        {Outcome::exited(78, 78 << 8), true},
        {Outcome::exited(76, 76 << 8), false},
        {Outcome::signaled(75, 75), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome.value);
        World local;
        Supervisor subject(local.dependencies());
        subject.report(true, std::nullopt);
        local.now = t0;
        subject.tick();
        local.last()->end(c.outcome);
        local.now = t0 + 1 * s;
        subject.tick();
        if (!c.parks) {
            // The end is noticed at t0 + 1 s and is the first failure, which gives 1 s more.
            EXPECT_EQ(subject.status().current, State::backingOff(t0 + 2 * s));
            continue;
        }
        // The demand still stands, but it is parked, and the exit is not counted as a failure.
        EXPECT_EQ(subject.status(), (Supervisor::Status{State::idle(), true, true, 0}));
        // Renewed reports of the same demand start nothing.
        subject.report(true, std::nullopt);
        local.now = t0 + 100 * s;
        subject.tick();
        EXPECT_EQ(local.started(), 1u);
        // No tick comes between the two reports, so the withdrawal has to lift the parking within
        // report() itself; a supervisor that looked only at the latest demand on each tick would
        // miss it.
        subject.report(false, std::nullopt);
        subject.report(true, std::nullopt);
        subject.tick();
        EXPECT_EQ(local.started(), 2u);
        EXPECT_EQ(subject.status().current, State::running(101, t0 + 100 * s));
    }
}

// While the earlier gateway's screen-control service is loaded, or the package has no
// screen-control program, a demand starts nothing and counts no failure.
TEST_F(HandsSupervisor, NothingStartsWhileTheFixedServiceIsLoaded)
{
    struct Case {
        const char* name;
        std::function<void(World&)> block;
        std::function<void(World&)> unblock;
    };
    const std::vector<Case> cases = {
        {"service loaded", [](World& w) { w.serviceLoaded = true; }, [](World& w) { w.serviceLoaded = false; }},
        {"no screen-control entry", [](World& w) { w.launch.reset(); },
         [](World& w) { w.launch = Launch{"/node", {"/node"}, {}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World local;
        c.block(local);
        Supervisor subject(local.dependencies());
        subject.report(true, std::nullopt);
        local.now = t0;
        subject.tick();
        EXPECT_EQ(subject.status(), (Supervisor::Status{State::idle(), true, true, 0}));
        // The service is asked in both cases, even when it turns out that the package has nothing
        // to start.
        EXPECT_EQ(local.serviceChecks, 1);

        // Removing the cause is not enough. The parked demand is not tried again, and the
        // unchanged count below shows that the service manager is not even asked on later ticks.
        c.unblock(local);
        subject.report(true, std::nullopt);
        subject.tick();
        subject.tick();
        EXPECT_EQ(local.started(), 0u);
        EXPECT_EQ(local.serviceChecks, 1);

        subject.report(false, std::nullopt);
        subject.report(true, std::nullopt);
        subject.tick();
        EXPECT_EQ(local.started(), 1u);
        EXPECT_EQ(subject.status().current, State::running(100, t0));
    }
}

// A demand that ends while the service manager is asked is not parked by that answer.
TEST_F(HandsSupervisor, ADemandEndedDuringTheServiceCheckLeavesNothingParked)
{
    world.serviceLoaded = true;
    // The hook clears itself first so that it runs once. It calls report() from inside tick(), on
    // the same thread, so the supervisor must not hold a plain lock around this callback or the
    // test would hang.
    world.meanwhile = [this] {
        world.meanwhile = nullptr;
        unwant();
        supervisor.report(true, std::nullopt);
    };
    supervisor.report(true, std::nullopt);
    // The answer "loaded" still prevents a start in this tick, but it belongs to the demand that
    // ended, so the new one is left unparked.
    EXPECT_EQ(tickAt(t0), State::idle());
    EXPECT_EQ(world.serviceChecks, 1);
    EXPECT_FALSE(supervisor.status().parked);
    world.serviceLoaded = false;
    // The next tick asks again for the new demand and, with the service gone, starts the program
    // without any wait.
    EXPECT_EQ(tickAt(t0 + 1 * s), State::running(100, t0 + 1 * s));
}

TEST_F(HandsSupervisor, AGatewayThatIsGoneEndsTheDemand)
{
    // The same pid with a start time one microsecond later is another process that was given the
    // pid again.
    Snapshot restarted = gatewaySnapshot();
    restarted.startMicroseconds += 1;
    Snapshot otherUser = gatewaySnapshot();
    otherUser.realUserID = 0;
    Snapshot moved = gatewaySnapshot();
    moved.executablePath = "/elsewhere/node";
    struct Case {
        const char* name;
        Observation observation;
        bool gone;
    };
    // Only clear evidence ends the demand: no process, another start time or another real user. A
    // failed or disturbed reading proves nothing and keeps it, and a changed path alone does not
    // make it another process.
    const std::vector<Case> cases = {
        {"no such process", Observation::absent(), true},
        {"the pid started again", Observation::present(restarted), true},
        {"another real user", Observation::present(otherUser), true},
        {"the same process", Observation::present(gatewaySnapshot()), false},
        {"only its path differs", Observation::present(moved), false},
        {"unreadable", Observation::unreadable(), false},
        {"changed while read", Observation::changed(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World local;
        local.observation = c.observation;
        Supervisor subject(local.dependencies());
        subject.report(true, gatewaySnapshot());
        local.now = t0;
        subject.tick();
        EXPECT_EQ(subject.status().wanted, !c.gone);
        // The look comes before the start within one tick, so a gateway that is gone leads to no
        // start at all.
        EXPECT_EQ(subject.status().current, c.gone ? State::idle() : State::running(100, t0));
        EXPECT_EQ(local.observations, 1);
    }
}

TEST_F(HandsSupervisor, AReportDuringTheGatewayLookKeepsTheDemand)
{
    world.observation = Observation::absent();
    // The renewed report arrives while the look is under way and is newer than its answer, so
    // "absent" must not end the demand.
    world.meanwhile = [this] {
        world.meanwhile = nullptr;
        want();
    };
    want();
    EXPECT_EQ(tickAt(t0), State::running(100, t0));
    EXPECT_TRUE(supervisor.status().wanted);
    // The next look, with no report meanwhile, ends it and stops the program.
    EXPECT_EQ(tickAt(t0 + 1 * s), State::stopping(100, t0 + 6 * s));
    EXPECT_FALSE(supervisor.status().wanted);
}

TEST_F(HandsSupervisor, ADemandWithoutAGatewayHoldsUntilItIsWithdrawn)
{
    world.observation = Observation::absent();
    supervisor.report(true, std::nullopt);
    EXPECT_EQ(tickAt(t0), State::running(100, t0));
    EXPECT_EQ(tickAt(t0 + 100 * s), State::running(100, t0));
    // With no gateway named there is nothing to look at, so the absent answer set above is never
    // asked for and cannot end the demand.
    EXPECT_EQ(world.observations, 0);
    unwant();
    EXPECT_EQ(tickAt(t0 + 101 * s), State::stopping(100, t0 + 106 * s));
}

// An end that cannot be determined refuses every later start in this process.
TEST_F(HandsSupervisor, AnUnknownEndRefusesForGood)
{
    struct Case {
        const char* name;
        Outcome outcome;
        bool stopFirst;
    };
    // In these cases nobody can tell whether the old program is gone. Starting another could leave
    // two running, which is why the state is final.
    const std::vector<Case> cases = {
        {"wait unavailable while running", Outcome::waitUnavailable(), false},
        {"unexpected status while running", Outcome::unexpectedStatus(), false},
        {"wait unavailable while stopping", Outcome::waitUnavailable(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World local;
        Supervisor subject(local.dependencies());
        subject.report(true, std::nullopt);
        local.now = t0;
        subject.tick();
        // The demand returns while the stop is under way, which would normally restart the program
        // as soon as it ended.
        if (c.stopFirst) {
            subject.report(false, std::nullopt);
            subject.tick();
            subject.report(true, std::nullopt);
        }
        local.last()->end(c.outcome);
        subject.tick();
        EXPECT_EQ(subject.status().current, State::refused());
        // Neither a withdrawn and renewed demand nor an hour of waiting leads out of the refused
        // state, although both would lift parking or a back-off.
        subject.report(false, std::nullopt);
        subject.tick();
        subject.report(true, std::nullopt);
        local.now = t0 + 3600 * s;
        subject.tick();
        EXPECT_EQ(subject.status().current, State::refused());
        EXPECT_EQ(local.started(), 1u);
    }
}

TEST_F(HandsSupervisor, TheLaunchIsTheNodeOfThePackageWithItsScreenControlEntry)
{
    LocalGatewayPackageSelection::Selection selection;
    selection.node = "/opt/pelorin-desk/share/GatewayRuntime/runtime/bin/node";
    selection.handsEntry = "/opt/pelorin-desk/share/GatewayRuntime/hands/dist/index.js";
    const auto launch = Supervisor::launch(selection, "/home/ada");
    ASSERT_TRUE(launch);
    // The program's own path is repeated as the first argument, and PATH begins with the folder of
    // the package's node, so that node is found before one installed on the system.
    EXPECT_EQ(*launch,
              (Launch{selection.node,
                      {selection.node, *selection.handsEntry, "--http", "--supervised"},
                      {"HOME=/home/ada", "LANG=en_US.UTF-8",
                       "PATH=/opt/pelorin-desk/share/GatewayRuntime/runtime/bin:/usr/bin:/bin:/usr/sbin:/sbin"}}));
    // Without an entry there is no launch at all, which is the empty answer that parks a demand.
    selection.handsEntry.reset();
    EXPECT_FALSE(Supervisor::launch(selection, "/home/ada"));
}

// The live service check asks exactly for the fixed service and trusts only a clean, timely 0.
TEST_F(HandsSupervisor, TheLiveServiceCheckCountsOnlyAQuietSuccess)
{
    // Answers with a fixed result and records what was asked, so the live check can be tested
    // without a service manager.
    struct Runner final : FixedServiceRunner {
        Result answer = Outcome{};
        std::vector<std::vector<std::string>> asked;
        Result runLaunchctl(const std::vector<std::string>& arguments) override
        {
            asked.push_back(arguments);
            return answer;
        }
    };
    using RunnerOutcome = FixedServiceRunner::Outcome;
    struct Case {
        const char* name;
        FixedServiceRunner::Result answer;
        bool loaded;
    };
    // Status 0 by itself is not enough: the timed-out case has it too and must still count as not
    // loaded. A runner that could not start its program also gives a plain false.
    const std::vector<Case> cases = {
        {"active", RunnerOutcome{0, "", false}, true},
        {"inactive", RunnerOutcome{3, "", false}, false},
        {"no user manager", RunnerOutcome{1, "Failed to connect to bus", false}, false},
        {"timed out", RunnerOutcome{0, "", true}, false},
        {"could not run", Unexpected{std::int32_t{ENOENT}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto runner = std::make_shared<Runner>();
        runner->answer = c.answer;
        const auto live = Supervisor::Dependencies::live(LocalGatewayState{"/home/ada"}, runner);
        EXPECT_EQ(live.handsServiceLoaded(), c.loaded);
        // Comparing the whole list also shows that one check makes exactly one call.
        EXPECT_EQ(runner->asked, (std::vector<std::vector<std::string>>{
                                     {"is-active", "--quiet", "com.tessary.quorrel.service"}}));
    }
}

// On its own thread: a report ticks at once, the timer ticks every second after.
TEST_F(HandsSupervisor, TicksOnItsOwnThreadAfterReportsAndEverySecond)
{
    // The scripted clock stays at t0 here, so no stop deadline can pass; the child has to end on
    // the request itself.
    world.endsOnTerminate = true;
    supervisor.activate();
    supervisor.report(true, std::nullopt);
    // Nothing in this test calls tick(), so reaching this state shows that the supervisor's own
    // thread did the work.
    ASSERT_TRUE(test::handsEventually([&] { return current() == State::running(100, t0); }));
    unwant();
    // The report's tick asks it to stop; a timer tick sees it ended.
    ASSERT_TRUE(test::handsEventually([&] { return current() == State::idle(); }));
    EXPECT_EQ(world.last()->terminates, 1);
}

// With the package double's program: one that exits at once is started again after the back-off.
TEST(HandsSupervisorProcess, AProgramThatExitsAtOnceIsRestartedAfterTheBackOff)
{
    const test::HandsHome home;
    home.setFault("exit 1");
    std::uint64_t now = t0;
    // Starts from the live callbacks and replaces the package check, the clock and the service
    // check. The spawn stays real, so actual processes are started and their ends observed.
    Supervisor::Dependencies live = Supervisor::Dependencies::live(LocalGatewayState{home.path()});
    live.prepare = [&home]() -> Supervisor::Dependencies::PrepareResult {
        return std::optional<Launch>(home.launch());
    };
    live.now = [&now] { return now; };
    live.handsServiceLoaded = [] { return false; };
    Supervisor supervisor(live);

    supervisor.report(true, std::nullopt);
    for (const std::uint64_t delay : {1 * s, 2 * s}) {
        supervisor.tick();
        ASSERT_EQ(supervisor.status().current.kind, State::Kind::running);
        // The process ends in real time, so ticks are repeated until one sees it. The scripted
        // clock stands still meanwhile; the back-off therefore cannot run out and start another
        // program inside this loop.
        ASSERT_TRUE(test::handsEventually([&] {
            supervisor.tick();
            return supervisor.status().current.kind != State::Kind::running;
        }));
        EXPECT_EQ(supervisor.status().current, State::backingOff(now + delay));
        // Moves the clock exactly to the deadline, so that the first tick of the next round starts
        // the program again.
        now += delay;
    }
    // One start for each round; the clock has reached the second deadline, but no tick has
    // followed it yet.
    EXPECT_EQ(home.starts().size(), 2u);
    supervisor.report(false, std::nullopt);
    // The back-off is already due at this tick, but the withdrawn demand goes first and the
    // supervisor turns idle instead of starting a third program.
    supervisor.tick();
    EXPECT_EQ(supervisor.status().current, State::idle());
}

// With the package double's program: the end of demand closes its standard input, which ends it
// before any SIGKILL is due.
TEST(HandsSupervisorProcess, AProgramEndsWhenItsStandardInputCloses)
{
    const test::HandsHome home;
    home.setFault("ignore-term");
    std::uint64_t now = t0;
    Supervisor::Dependencies live = Supervisor::Dependencies::live(LocalGatewayState{home.path()});
    live.prepare = [&home]() -> Supervisor::Dependencies::PrepareResult {
        return std::optional<Launch>(home.launch());
    };
    live.now = [&now] { return now; };
    live.handsServiceLoaded = [] { return false; };
    Supervisor supervisor(live);

    supervisor.report(true, std::nullopt);
    supervisor.tick();
    const State running = supervisor.status().current;
    ASSERT_EQ(running.kind, State::Kind::running);
    // Waits for the program's own start note, so that the stop meets a program that is up and not
    // one still loading.
    ASSERT_TRUE(test::handsEventually([&] { return home.starts().size() == 1; }));

    supervisor.report(false, std::nullopt);
    supervisor.tick();
    // The clock never moves past t0, so this deadline is never reached and no forced kill can
    // explain the end that follows.
    EXPECT_EQ(supervisor.status().current, State::stopping(running.pid, t0 + 5 * s));
    ASSERT_TRUE(test::handsEventually([&] {
        supervisor.tick();
        return supervisor.status().current == State::idle();
    }));
    EXPECT_EQ(supervisor.status().failures, 0);
}

} // namespace hands_supervisor_test
} // namespace pelorin
