#include "GatewayChildSpawn.h"
#include "JournalFixture.h"
#include "JournalLaunchFiles.h"
#include "JournalLaunchPaths.h"
#include "JournalSamples.h"
#include "JournalTree.h"
#include "LaunchOwnerTesting.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLaunchConfiguration.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayLifetimeLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <thread>
#include <vector>

namespace pelorin {

namespace launch_owner_test {

using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;
using Lock = LocalGatewayLifetimeLock;
using Outcome = LocalGatewayChildProcess::Outcome;
using Observation = LocalGatewayProcessObserver::Observation;
using Testing = LocalGatewayLaunchOwnerTesting;
using test::JournalFixture;
using test::SampleLaunch;

namespace fs = std::filesystem;

constexpr std::uint64_t second = 1'000'000'000;

Uuid laterBoot() { return *Uuid::parse("B00B1E55-0000-4000-8000-00000000000B"); }
Uuid retirementID() { return *Uuid::parse("9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D"); }
Uuid stopID() { return *Uuid::parse("5709C0DE-0000-4000-8000-000000000001"); }

std::string errorName(const Owner::Error& error)
{
    return std::visit([](auto failure) { return std::string(failureName(failure)); }, error);
}

template <class T>
std::string resultName(const Owner::Result<T>& result)
{
    return result ? std::string("ok") : errorName(result.error());
}

std::string outcomeText(const std::optional<Outcome>& outcome)
{
    if (!outcome)
        return "none";
    switch (outcome->kind) {
    case Outcome::Kind::running: return "running";
    case Outcome::Kind::exited: return "exited " + std::to_string(outcome->value);
    case Outcome::Kind::signaled: return "signaled " + std::to_string(outcome->value);
    case Outcome::Kind::waitUnavailable: return "waitUnavailable";
    case Outcome::Kind::unexpectedStatus: return "unexpectedStatus";
    }
    return "?";
}

template <class E>
std::string caseText(E value)
{
    return std::string(wireName(value));
}

// "phase/retirement", with " boot change" when the status says so.
// How busy the computer was, for a wait that ran out.
std::string loadNow()
{
    std::ifstream in("/proc/loadavg");
    std::string load;
    in >> load;
    return load.empty() ? "unknown" : load;
}

std::string statusText(const Owner::Status& status)
{
    return caseText(status.phase) + "/" + caseText(status.retirement)
        + (status.stoppedByBootChange ? " boot change" : "");
}

// One launch on a real fixture home, laid out by the user the owner runs as, with the fakes of the
// companion service around an owner. Lives inside fixture.run().
struct Bench {
    struct Options {
        std::string_view steps = "APG";  // writeLaunch's letters after intent and custody
        std::string_view pending = {};
        bool spawn = true;  // a real child holding the lifetime lock as descriptor 4
        bool keep = true;  // the owner holds the child and the descriptor copies
        bool ignoreTerminate = false;
        std::function<void()> afterReap = {};
        std::function<void(SampleLaunch&)> edit = {};
    };

    using Package = LocalGatewayPackageSelection::Selection;

    const JournalFixture& fixture;
    SampleLaunch launch;
    std::string root;
    std::string operation;
    UniqueFd operationFD;
    std::shared_ptr<Lock> lock;
    std::shared_ptr<LocalGatewayChildProcess> child;
    std::unique_ptr<Owner> owner;

    Uuid boot;  // the boot the agent observes now
    std::uint64_t now = 0;
    std::function<void()> onSleep;
    std::function<Observation(std::int32_t pid)> observeChild;  // replaces the default
    std::function<std::optional<std::string>(std::int32_t pid)> childProgram;  // one read; replaces the default
    std::vector<std::string> handsTold;  // "wanted by <pid>", "wanted", "not wanted"
    std::optional<std::string> installedRevision;  // the owner token's digest now, else the intent's
    std::function<void()> onHandsReleased;
    int socketsClosed = 0;
    int handsReleased = 0;
    std::vector<std::string> socketsRetired;

    Bench(const JournalFixture& f, Options options) : fixture(f)
    {
        const std::string home = fixture.home();
        test::makeFolder(home + "/.tessary");
        test::makeFolder(home + "/.tessary/vantra");
        test::makeFolder(home + "/.tessary/vantra/local-tls");
        root = home + "/.tessary/vantra";
        for (const char* level : {"companion", "launch", "v1"}) {
            root += std::string("/") + level;
            test::makeFolder(root);
        }
        const auto configuration = LocalGatewayLaunchConfiguration::current(fixture.state());
        if (!configuration)
            throw std::runtime_error("configuration: " + std::string(failureName(configuration.error())));

        launch = test::sampleLaunch(fixture.user());
        if (options.edit)
            options.edit(launch);
        if (launch.intent.configSelectionDigest)
            launch.intent.configSelectionDigest = configuration->digest;
        boot = launch.intent.bootID;

        const UniqueFd rootFD = test::openDirectory(AT_FDCWD, root);
        test::writeFile(rootFD.get(), "admission.lock", "");
        const UniqueFd operations = test::makeDirectory(rootFD.get(), "operations");
        operationFD = test::makeDirectory(operations.get(), launch.intent.operationID.upperText());
        operation = root + "/operations/" + launch.intent.operationID.upperText();
        auto made = Lock::make(operationFD.get(), std::nullopt);
        if (!made)
            throw std::runtime_error("lock: " + std::string(failureName(made.error())));
        lock = *made;
        launch.custody.snapshot = lock->snapshot();

        if (options.spawn) {
            (void)lock->withDescriptorForSpawn([&](int fd) {
                child = test::spawnGatewayChild(
                    {.lock = fd, .ignoreTerminate = options.ignoreTerminate, .afterReap = options.afterReap});
                return 0;
            });
            launch.childPrepared.child.pid = launch.childExit.pid = child->pid();
        }
        test::recompute(launch);
        test::writeFile(rootFD.get(), "active.json", test::canonical(launch.active));
        test::writeLaunch(operationFD.get(), launch, "IC" + std::string(options.steps), options.pending);

        owner = std::make_unique<Owner>(fixture.state(), dependencies());
        if (options.spawn && options.keep)
            owner->keepChild(launch.intent, child,
                             {launch.intent.operationID, [this] { ++socketsClosed; }, lock});
    }

    ~Bench()
    {
        if (child && child->result().isRunning()) {
            child->signalIfRunning(SIGKILL);
            child->waitForTermination();
        }
        owner.reset();
    }

    Package selection() const
    {
        Package package;
        package.node = "/opt/pelorin-desk/share/GatewayRuntime/runtime/bin/node";
        package.entry = "/opt/pelorin-desk/share/GatewayRuntime/gateway/dist/index.js";
        package.cwd = "/opt/pelorin-desk/share/GatewayRuntime/gateway";
        package.helper = "/opt/pelorin-desk/bin/PelorinCompanionAgent";
        package.packageRelease = launch.intent.packageRelease;
        package.packageDigest = launch.intent.packageDigest;
        package.launchSelectionDigest = launch.intent.launchSelectionDigest;
        package.sourceDigest = std::string(64, '7');
        return package;
    }
    LocalGatewayProcessIdentity::Snapshot self() const
    {
        const auto user = static_cast<std::uint32_t>(::getuid());
        return {boot, static_cast<std::int32_t>(::getpid()), 1797000100, 0, user, user, selection().helper};
    }

    Owner::Dependencies dependencies()
    {
        Owner::Dependencies d;
        d.package = [this](const LocalGatewayPackageSelection::Step&) -> LocalGatewayPackageSelection::Result<Package> {
            return selection();
        };
        d.observer.observe = [this](std::int32_t pid, const auto&) {
            if (pid == ::getpid())
                return Observation::present(self());
            if (observeChild)
                return observeChild(pid);
            // The prepared child for as long as it runs; nobody once its watcher has seen it end.
            if (child && pid == child->pid() && child->result().isRunning())
                return Observation::present(launch.childPrepared.child);
            return Observation::absent();
        };
        d.observer.observeSelfAudit = [] {
            return std::optional<LocalGatewayProcessObserver::SelfAudit>(
                {static_cast<std::int32_t>(::getpid()), static_cast<std::uint32_t>(::getuid()), 7});
        };
        d.observer.program = [this](std::int32_t pid) -> std::optional<std::string> {
            if (childProgram)
                return childProgram(pid);
            if (child && pid == child->pid() && child->result().isRunning())
                return launch.childPrepared.child.executablePath;
            return std::nullopt;
        };
        d.checkpoint = [](const Journal::Checkpoint&) -> Journal::Result<Journal::Done> { return Journal::Done{}; };
        d.synchronize = [](int fd) { return ::fsync(fd); };
        d.handsDemand = [this](bool wanted, const auto& process) {
            handsTold.push_back(wanted ? (process ? "wanted by " + std::to_string(process->pid) : "wanted")
                                       : "not wanted");
            if (!wanted && !process)
                ++handsReleased;
            if (onHandsReleased)
                onHandsReleased();
        };
        d.clock.uptime = [this] { return now; };
        d.clock.sleep = [this](std::uint64_t span) {
            now += span;
            if (onSleep)
                onSleep();
        };
        d.inspectState = [this](const LocalGatewayState&) -> Owner::Result<LocalGatewaySnapshot> {
            return LocalGatewaySnapshot{launch.intent.hostID, installedRevision.value_or(launch.intent.configRevision)};
        };
        d.retireSocket = [this](const LocalGatewayState&, const LocalGatewaySocketBinding::Snapshot& socket,
                                const Journal::Synchronize&) -> Owner::Result<Owner::Done> {
            socketsRetired.push_back(socket.path);
            return Owner::Done{};
        };
        // No rotation to settle, and no socket a cut start left.
        d.initialization.settleIfCommitted = [](const Journal::OriginalInspection&, const Owner::StillAuthorized&) {
            return Owner::Result<Owner::Done>(Owner::Done{});
        };
        d.socketBinding.vacateUnrecorded = [](const LocalGatewayState&) {
            return Owner::Result<Owner::Done>(Owner::Done{});
        };
        return d;
    }

    Owner::StopRequest stopRequest() const
    {
        return {stopID(), launch.intent.operationID, launch.active.intentDigest};
    }
    Owner::RetirementRequest retirementRequest() const
    {
        return {retirementID(), launch.intent.operationID, launch.active.intentDigest};
    }

    // The child-exit record on disk, or "none".
    std::string exitOnDisk() const
    {
        const auto bytes = test::bytesAt(operation + "/child-exit.json");
        if (bytes == "-")
            return "none";
        const auto exit = Journal::decode<Journal::ChildExit>(bytes);
        if (!exit)
            return "unreadable";
        return caseText(exit->kind) + " " + std::to_string(exit->value) + " raw "
            + std::to_string(exit->rawStatus) + (exit->pid == launch.childPrepared.child.pid ? "" : " other pid");
    }
};

const Owner::StillAuthorized trusted = [] { return true; };

TEST(LaunchOwnerStop, AStopIsRefusedBeforeAnySignalUnlessItNamesTheRecordedLaunchExactly)
{
    struct Case {
        const char* name;
        std::function<void(Owner::StopRequest&)> edit;
        const char* expected;
        bool authorized = true;
    };
    const std::vector<Case> cases = {
        {"a zero stop identifier", [](Owner::StopRequest& r) { r.stopID = Uuid{}; }, "changed"},
        {"a zero operation", [](Owner::StopRequest& r) { r.originalOperationID = Uuid{}; }, "changed"},
        {"the operation as stop identifier", [](Owner::StopRequest& r) { r.stopID = r.originalOperationID; },
         "changed"},
        {"a digest one short", [](Owner::StopRequest& r) { r.originalIntentDigest.pop_back(); }, "changed"},
        {"another digest of the right length",
         [](Owner::StopRequest& r) { r.originalIntentDigest = std::string(64, '0'); }, "changed"},
        {"another operation", [](Owner::StopRequest& r) { r.originalOperationID = stopID(); r.stopID = laterBoot(); },
         "changed"},
        {"a client no longer trusted", {}, "untrusted", false},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            Bench bench(fixture, {});
            Owner::StopRequest request = bench.stopRequest();
            if (c.edit)
                c.edit(request);
            const auto stopped = bench.owner->stop(request, [&] { return c.authorized; });
            return resultName(stopped) + ", child " + outcomeText(bench.child->result());
        });
        EXPECT_EQ(outcome.output, c.expected + std::string(", child running")) << c.name;
    }
}

TEST(LaunchOwnerStop, ACooperativeChildIsStoppedWithinOnePollAndItsExitRecorded)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        Bench bench(fixture, {});
        // The virtual sleep lasts until the event it waits for.
        bench.onSleep = [&] { bench.child->waitForTermination(); };
        const auto stopped = bench.owner->stop(bench.stopRequest(), trusted);
        if (!stopped)
            return resultName(stopped);
        const Owner::Status& status = stopped->launch;
        return statusText(status) + ", waited " + outcomeText(status.waited)
            + (bench.now <= Owner::pollInterval ? ", within one poll" : ", late") + ", record " + bench.exitOnDisk() + ", socket closed "
            + std::to_string(bench.socketsClosed) + ", hands released " + std::to_string(bench.handsReleased > 0)
            + ", lock copy " + std::string(failureName(bench.lock->withDescriptorForSpawn([](int) { return 0; }).error()))
            + ", same stop " + (stopped->stopID == stopID() ? "yes" : "no");
    });
    EXPECT_EQ(outcome.output, "stoppedObserved/ready, waited signaled 15, within one poll, record signaled 15 raw 15, "
                              "socket closed 1, hands released 1, lock copy unavailable, same stop yes");
}

TEST(LaunchOwnerStop, AChildIgnoringTheTerminateSignalIsKilledAfterTheGraceUnlessTrustEndedMeanwhile)
{
    for (const bool trustEnds : {false, true}) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            Bench bench(fixture, {.ignoreTerminate = true});
            bench.onSleep = [&] {
                if (bench.now > 10 * second)
                    bench.child->waitForTermination();
            };
            const auto stopped = bench.owner->stop(bench.stopRequest(), [&] {
                return !trustEnds || bench.now < 10 * second;
            });
            return resultName(stopped) + " at " + std::to_string(bench.now / second) + " s, child "
                + outcomeText(bench.child->result()) + ", record " + bench.exitOnDisk();
        });
        EXPECT_EQ(outcome.output, trustEnds ? "untrusted at 10 s, child running, record none"
                                            : "ok at 10 s, child signaled 9, record signaled 9 raw 9")
            << trustEnds;
    }
}

// Holds the child's watcher between its reap and the outcome it writes: the pid is anyone's while
// the handle still says running.
struct ReapHold {
    std::promise<void> reaped;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    std::function<void()> afterReap()
    {
        return [this, released = released] {
            reaped.set_value();
            released.wait();
        };
    }
};

TEST(LaunchOwnerStop, AStopAfterTheChildWasReapedSignalsNobodyAndALaterStopRecordsTheExit)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        ReapHold hold;
        Bench bench(fixture, {.afterReap = hold.afterReap()});
        // Ended and reaped by the watcher, which has not written the outcome yet: the pid is free
        // for anyone, and the process table may show whoever takes it.
        ::kill(bench.child->pid(), SIGKILL);
        hold.reaped.get_future().wait();
        std::string log = "while reaped " + resultName(bench.owner->stop(bench.stopRequest(), trusted));
        log += ", record " + bench.exitOnDisk();
        hold.release.set_value();
        bench.child->waitForTermination();
        const auto again = bench.owner->stop(bench.stopRequest(), trusted);
        log += ", later " + (again ? statusText(again->launch) : resultName(again)) + ", record " + bench.exitOnDisk();
        return log;
    });
    EXPECT_EQ(outcome.output,
              "while reaped notOwned, record none, later stoppedObserved/ready, record signaled 9 raw 9");
}

// Another holds the journal for the write of one record: the child writing what it prepared as it
// starts, the next agent reading. The owner's Stop and the agent's leaving wait that write out and
// end the child; only a journal held past the owner's patience is reported busy, and the child is
// then left to the next act.
TEST(LaunchOwnerStop, AStopAndTheAgentsLeavingWaitOutAnotherWritingTheJournal)
{
    enum class Act { stop, leave };
    struct Case {
        const char* name;
        Act act;
        std::string_view steps;
        int writerPolls;  // the owner's sleeps until the writer lets go; 0: never held
        const char* expected;
    };
    constexpr int forever = 1'000'000;
    const Case cases[] = {
        {"a Stop, nobody writing", Act::stop, "APG", 0, "ok, child signaled 15, record signaled 15 raw 15"},
        {"a Stop while another writes", Act::stop, "APG", 3, "ok, child signaled 15, record signaled 15 raw 15"},
        {"a Stop while the journal stays held", Act::stop, "APG", forever, "busy after 3 s, child running, record none"},
        {"leaving, nobody writing", Act::leave, "APG", 0, "ok, child signaled 15, record signaled 15 raw 15"},
        {"leaving while another writes", Act::leave, "APG", 3, "ok, child signaled 15, record signaled 15 raw 15"},
        {"leaving before the gate while the child writes", Act::leave, "AP", 3,
         "ok, child signaled 15, record signaled 15 raw 15"},
        {"leaving while the journal stays held", Act::leave, "APG", forever,
         "busy after 3 s, child running, record none"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            Bench bench(fixture, {.steps = c.steps});
            UniqueFd writer;
            int pollsLeft = c.writerPolls;
            if (c.writerPolls > 0) {
                writer = UniqueFd(::open((bench.root + "/admission.lock").c_str(), O_RDONLY | O_CLOEXEC));
                if (!writer || ::flock(writer.get(), LOCK_EX | LOCK_NB) != 0)
                    return std::string("the writer could not take the journal");
            }
            // The virtual sleep lasts until the writer lets go, then until the child has ended.
            bench.onSleep = [&] {
                if (writer) {
                    if (--pollsLeft == 0)
                        writer.reset();
                    return;
                }
                bench.child->waitForTermination();
            };
            const std::string result = c.act == Act::stop ? resultName(bench.owner->stop(bench.stopRequest(), trusted))
                                                          : resultName(bench.owner->stopForLeaving());
            const std::string when = result == "ok" ? "" : " after " + std::to_string(bench.now / second) + " s";
            return result + when + ", child " + outcomeText(bench.child->result()) + ", record " + bench.exitOnDisk();
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
    }
}

TEST(LaunchOwnerStop, AStopFindsWhatTheOwnerHoldsAndWhatTheJournalAlreadyTells)
{
    struct Case {
        const char* name;
        Bench::Options options;
        std::function<void(Bench&)> prepare;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"the owner restarted and lost its child", {.spawn = false}, {}, "notOwned"},
        {"the exit is on record already", {.steps = "APGE", .spawn = false}, {}, "ok stoppedObserved/ready"},
        {"a record left unfinished", {.steps = "AP", .pending = "G"}, {}, "held"},
        {"no prepared child on record", {.steps = "A"}, {}, "held"},
        {"the process at the pid is someone else, and the child never ends",
         {},
         [](Bench& b) {
             b.observeChild = [&b](std::int32_t) {
                 auto other = b.launch.childPrepared.child;
                 other.startSeconds += 1;
                 return Observation::present(other);
             };
         },
         "held after 2000 ms"},
        {"the process cannot be read, and the child ends meanwhile",
         {},
         [](Bench& b) {
             b.observeChild = [](std::int32_t) { return Observation::unreadable(); };
             b.onSleep = [&b] {
                 b.child->signalIfRunning(SIGKILL);
                 b.child->waitForTermination();
             };
         },
         "ok stoppedObserved/ready"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            Bench bench(fixture, c.options);
            if (c.prepare)
                c.prepare(bench);
            const auto stopped = bench.owner->stop(bench.stopRequest(), trusted);
            std::string text = stopped ? "ok " + statusText(stopped->launch) : resultName(stopped);
            if (!stopped && bench.now > 0)
                text += " after " + std::to_string(bench.now / 1'000'000) + " ms";
            return text;
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
    }
}

TEST(LaunchOwnerRetire, ALaunchIsBusyWhileARealChildHoldsDescriptorFourThenRetiredAndArchived)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        Bench bench(fixture, {});
        const Uuid operation = bench.launch.intent.operationID;
        Testing::closeParentCopies(*bench.owner, operation);
        std::string log = "reopened " + std::string(failureName(Lock::make(bench.operationFD.get(),
                                                                           bench.launch.custody.snapshot).error()));
        log += ", authorize " + resultName(Testing::authorize(*bench.owner, bench.retirementRequest(), trusted));

        bench.onSleep = [&] { bench.child->waitForTermination(); };
        (void)bench.owner->stop(bench.stopRequest(), trusted);
        {
            auto free = Lock::make(bench.operationFD.get(), bench.launch.custody.snapshot);
            log += ", after the stop " + std::string(free ? "free" : failureName(free.error()));
        }
        log += ", untrusted " + resultName(Testing::authorize(*bench.owner, bench.retirementRequest(),
                                                              [] { return false; }));
        const auto recorded = Testing::authorize(*bench.owner, bench.retirementRequest(), trusted);
        if (!recorded)
            return log + ", authorize " + resultName(recorded);
        const bool citesExit = recorded->exitDigest
            && *recorded->exitDigest == Journal::digest(test::bytesAt(bench.operation + "/child-exit.json"));
        log += ", " + caseText(recorded->disposition) + (citesExit ? " citing the exit" : " without exit");

        const auto finished = Testing::finish(*bench.owner, *recorded, bench.launch.intent, trusted);
        if (!finished)
            return log + ", finish " + resultName(finished);
        log += ", completed " + std::to_string(finished->completed) + " " + statusText(finished->launch)
            + (finished->launch.operationID ? " with operation" : "");
        log += ", socket " + std::string(bench.socketsRetired.size() == 1
                                             && bench.socketsRetired[0] == bench.launch.spawnAttempt.socket.path
                                             ? "retired"
                                             : "?");
        log += ", archived " + std::to_string(fs::exists(bench.root + "/archive/" + operation.upperText()))
            + ", active " + std::to_string(fs::exists(bench.root + "/active.json"));

        // A stop sent again after a lost reply only reports; another digest or launch is refused.
        log += ", stop again " + resultName(bench.owner->stop(bench.stopRequest(), trusted));
        auto other = bench.stopRequest();
        other.originalIntentDigest = std::string(64, '0');
        log += ", other digest " + resultName(bench.owner->stop(other, trusted));
        other = bench.stopRequest();
        other.originalOperationID = laterBoot();
        log += ", never seen " + resultName(bench.owner->stop(other, trusted));
        return log;
    });
    EXPECT_EQ(outcome.output, "reopened busy, authorize held, after the stop free, untrusted untrusted, "
                              "childExit citing the exit, completed 1 available/unavailable, socket retired, "
                              "archived 1, active 0, stop again ok, other digest changed, never seen held");
}

TEST(LaunchOwnerRetire, ALaunchCutOffByARestartIsRetiredAsABootChange)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        // The agent of the earlier boot is gone with its child; only the files are left.
        Bench bench(fixture, {.spawn = false});
        std::string log;
        const auto before = Testing::status(*bench.owner);
        log += "same boot " + (before ? statusText(*before) : resultName(before));
        bench.boot = laterBoot();
        const auto after = Testing::status(*bench.owner);
        log += ", new boot " + (after ? statusText(*after) : resultName(after));
        const auto stopped = bench.owner->stop(bench.stopRequest(), trusted);
        log += ", stop " + (stopped ? statusText(stopped->launch) : resultName(stopped));

        const auto recorded = Testing::authorize(*bench.owner, bench.retirementRequest(), trusted);
        if (!recorded)
            return log + ", authorize " + resultName(recorded);
        log += ", " + caseText(recorded->disposition)
            + (recorded->currentBootID == laterBoot() ? " in the new boot" : " ?")
            + (recorded->exitDigest ? " with exit" : " without exit");
        const auto finished = Testing::finish(*bench.owner, *recorded, bench.launch.intent, trusted);
        log += ", finish " + (finished ? caseText(finished->disposition) : resultName(finished));
        return log;
    });
    EXPECT_EQ(outcome.output, "same boot stoppedObserved/unavailable, new boot stoppedObserved/ready boot change, "
                              "stop stoppedObserved/ready boot change, bootChange in the new boot without exit, "
                              "finish bootChange");
}

TEST(LaunchOwnerStatus, ThePhaseFollowsTheRecordsTheChildAndTheProcessTable)
{
    struct Case {
        const char* name;
        Bench::Options options;
        std::function<void(Bench&)> prepare;
        const char* expected;
    };
    const auto nodeRuns = [](Bench& b) {
        b.observeChild = [&b](std::int32_t) {
            auto node = b.launch.childPrepared.child;
            node.executablePath = b.selection().node;
            return Observation::present(node);
        };
    };
    // The child's exec between /proc's two reads of its program; one read after it finds `program`.
    const auto midExec = [](std::optional<std::string> program) {
        return [program](Bench& b) {
            b.observeChild = [](std::int32_t) { return Observation::changed(); };
            b.childProgram = [&b, program](std::int32_t pid) {
                return pid == b.launch.childPrepared.child.pid ? program : std::nullopt;
            };
        };
    };
    const std::string node = "/opt/pelorin-desk/share/GatewayRuntime/runtime/bin/node";
    const auto midExecFromPrepared = [midExec](Bench& b) { midExec(b.launch.childPrepared.child.executablePath)(b); };
    const std::vector<Case> cases = {
        {"spawned, not yet prepared", {.steps = "A"}, {}, "preparing/unavailable waited running"},
        {"prepared, waiting for the gate", {.steps = "AP"}, {}, "preparing/unavailable waited running"},
        {"admitted, the node runtime running", {}, nodeRuns, "executionAdmitted/unavailable waited running"},
        {"the node runtime running without a gate", {.steps = "AP"}, nodeRuns,
         "originalHeld/unavailable waited running"},
        {"admitted, the held child in mid-exec into the node runtime", {}, midExec(node),
         "executionAdmitted/unavailable waited running"},
        {"admitted, the held child in mid-exec, its program not yet replaced", {}, midExecFromPrepared,
         "executionAdmitted/unavailable waited running"},
        {"admitted, the held child in mid-exec into another program", {}, midExec("/usr/bin/python3"),
         "originalHeld/unavailable waited running"},
        {"admitted, the held child's program unreadable or replaced on disk", {}, midExec(std::nullopt),
         "originalHeld/unavailable waited running"},
        {"admitted, the held child settled on another program", {}, [](Bench& b) {
             b.observeChild = [&b](std::int32_t) {
                 auto other = b.launch.childPrepared.child;
                 other.executablePath = "/usr/bin/python3";
                 return Observation::present(other);
             };
         },
         "originalHeld/unavailable waited running"},
        {"admitted, in mid-exec, a child this agent does not hold (a next agent)", {.keep = false}, midExec(node),
         "originalHeld/unavailable waited none"},
        {"prepared, not admitted, the held child's program changing", {.steps = "AP"}, midExec(node),
         "originalHeld/unavailable waited running"},
        {"the prepared process gone without an exit record", {.spawn = false}, {},
         "stoppedObserved/unavailable waited none"},
        {"an intent without a configuration digest", {.edit = [](SampleLaunch& l) {
             l.intent.configSelectionDigest.reset();
         }},
         {}, "originalHeld/unavailable waited running"},
        {"a credential rotation under way", {.pending = ""}, [](Bench& b) {
             test::writeFile(b.operationFD.get(), Journal::CredentialRotation::startedName(1),
                             test::canonical(b.launch.rotationStarted));
         },
         "executionAdmitted/unavailable waited running"},
        {"a step record left unfinished", {.steps = "AP", .pending = "G"}, {},
         "originalHeld/unavailable waited running"},
        {"the exit on record", {.steps = "APGE", .spawn = false}, {}, "stoppedObserved/ready waited none"},
        {"a retirement on record", {.steps = "APGEX", .spawn = false}, {}, "stoppedObserved/pending waited none"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            Bench bench(fixture, c.options);
            if (c.prepare)
                c.prepare(bench);
            const auto status = Testing::status(*bench.owner);
            if (!status)
                return resultName(status);
            return statusText(*status) + " waited " + outcomeText(status->waited);
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
    }
}

// The outcome still says running for a moment after the watcher reaped the child, when its pid is
// anyone's: only the pidfd's word makes the process the agent's own, and without it the reads that
// disagree hold the launch as they hold a stranger's.
TEST(LaunchOwnerStatus, AChildReapedBeforeItsOutcomeIsWrittenIsJudgedByTheProcessTable)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        ReapHold hold;
        Bench bench(fixture, {.afterReap = hold.afterReap()});
        // Let go however this ends, before the bench waits for the child.
        const std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> letGo(
            &hold.release, [](std::promise<void>* p) { p->set_value(); });
        bench.observeChild = [](std::int32_t) { return Observation::changed(); };
        bench.childProgram = [&bench](std::int32_t) { return std::optional<std::string>(bench.selection().node); };
        const auto before = Testing::status(*bench.owner);
        std::string log = "alive " + (before ? statusText(*before) : resultName(before));
        ::kill(bench.child->pid(), SIGKILL);
        if (hold.reaped.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return log + ", the watcher had not reaped the killed child after 30 s (load " + loadNow() + ")";
        const auto after = Testing::status(*bench.owner);
        return log + ", reaped " + (after ? statusText(*after) + " waited " + outcomeText(after->waited)
                                          : resultName(after));
    });
    EXPECT_EQ(outcome.output, "alive executionAdmitted/unavailable, reaped originalHeld/unavailable waited running");
}

// In mid-exec there is no settled process to name to the screen-control helper: it hears of the
// gateway from the first look that reads the node runtime twice alike.
TEST(LaunchOwnerInspect, TheHelperHearsOfAGatewayInMidExecOnceItsProgramReadsSettled)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        Bench bench(fixture, {});
        bench.observeChild = [](std::int32_t) { return Observation::changed(); };
        bench.childProgram = [&bench](std::int32_t) { return std::optional<std::string>(bench.selection().node); };
        const auto during = bench.owner->inspect();
        std::string log = "mid-exec " + (during ? std::string(wireName(during->phase)) : resultName(during));
        log += bench.handsTold.empty() ? ", told nothing" : ", told " + bench.handsTold.front();
        bench.handsTold.clear();
        bench.observeChild = [&bench](std::int32_t) {
            auto node = bench.launch.childPrepared.child;
            node.executablePath = bench.selection().node;
            return Observation::present(node);
        };
        const auto after = bench.owner->inspect();
        log += ", settled " + (after ? std::string(wireName(after->phase)) : resultName(after));
        const std::string child = "wanted by " + std::to_string(bench.child->pid());
        for (const auto& told : bench.handsTold)
            log += ", " + (told == child ? std::string("wanted by the child") : told);
        return log;
    });
    EXPECT_EQ(outcome.output,
              "mid-exec executionAdmitted, told nothing, settled executionAdmitted, wanted by the child");
}

TEST(LaunchOwnerStatus, AfterAConfirmedRotationTheRunningLaunchIsShownUnderItsOwnRevision)
{
    struct Case {
        const char* name;
        bool confirmed;
        bool installedIsRotated;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"a confirmed rotation", true, true, "intent's revision, executionAdmitted"},
        {"a rotation not yet confirmed", false, true, "rotated revision, originalHeld"},
        {"a confirmed rotation, then another token", true, false, "other revision, originalHeld"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            Bench bench(fixture, {});
            const std::string rotated = *bench.launch.rotationConfirmed.revision;
            test::writeFile(bench.operationFD.get(), Journal::CredentialRotation::startedName(1),
                            test::canonical(bench.launch.rotationStarted));
            if (c.confirmed)
                test::writeFile(bench.operationFD.get(), Journal::CredentialRotation::confirmedName(1),
                                test::canonical(bench.launch.rotationConfirmed));
            bench.installedRevision = c.installedIsRotated ? rotated : std::string(64, '9');
            const auto status = Testing::status(*bench.owner);
            if (!status)
                return resultName(status);
            const std::string& shown = status->selection.revision;
            return std::string(shown == bench.launch.intent.configRevision ? "intent's revision"
                               : shown == rotated                          ? "rotated revision"
                                                                           : "other revision")
                + ", " + caseText(status->phase);
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
    }
}

TEST(LaunchOwnerStatus, TheStateChainMustBePrivateBelowAnOrdinarySharedFolder)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& tessary)> change;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"0700 throughout", {}, "ok"},
        {"the shared folder readable by all", [](const std::string& t) { ::chmod(t.c_str(), 0755); }, "ok"},
        {"the shared folder writable by its group", [](const std::string& t) { ::chmod(t.c_str(), 0775); },
         "unavailable"},
        {"the shared folder sticky", [](const std::string& t) { ::chmod(t.c_str(), 01755); }, "unavailable"},
        {"the state folder readable by its group",
         [](const std::string& t) { ::chmod((t + "/vantra").c_str(), 0750); }, "unavailable"},
        {"the shared folder granting another user through its access list",
         [](const std::string& t) { test::grantByAcl(t, JournalFixture::strangerUser, false); }, "unavailable"},
        {"no local-tls folder", [](const std::string& t) { fs::remove(t + "/vantra/local-tls"); }, "unavailable"},
        {"local-tls a link to a private folder", [](const std::string& t) {
             fs::rename(t + "/vantra/local-tls", t + "/vantra/elsewhere");
             fs::create_directory_symlink(t + "/vantra/elsewhere", t + "/vantra/local-tls");
         }, "unavailable"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            Bench bench(fixture, {.spawn = false});
            if (c.change)
                c.change(fixture.home() + "/.tessary");
            return resultName(bench.owner->requirePrerequisites());
        });
        EXPECT_EQ(outcome.output, c.expected) << c.name;
    }
}

TEST(LaunchOwnerExit, AnExitTheJournalCouldNotTakeHoldsTheLaunchUntilTheNextStopRecordsIt)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        Bench bench(fixture, {});
        // Another process holds the journal lock when the exit observer comes to write.
        const UniqueFd admission(::open((bench.root + "/admission.lock").c_str(), O_RDONLY | O_CLOEXEC));
        std::promise<void> locked;
        bench.onHandsReleased = [&] {
            if (bench.handsReleased == 1 && ::flock(admission.get(), LOCK_EX | LOCK_NB) == 0)
                locked.set_value();
        };
        bench.child->signalIfRunning(SIGKILL);
        locked.get_future().wait();
        // Taking the owner's turn waits for the observer to finish its attempt.
        Testing::closeParentCopies(*bench.owner, Uuid{});
        ::flock(admission.get(), LOCK_UN);
        const auto held = Testing::status(*bench.owner);
        std::string log = "after the exit " + (held ? statusText(*held) + " waited " + outcomeText(held->waited)
                                                    : resultName(held));
        log += ", record " + bench.exitOnDisk() + ", socket closed " + std::to_string(bench.socketsClosed);
        const auto stopped = bench.owner->stop(bench.stopRequest(), trusted);
        log += ", stop " + (stopped ? statusText(stopped->launch) : resultName(stopped));
        log += ", record " + bench.exitOnDisk();
        return log;
    });
    EXPECT_EQ(outcome.output, "after the exit originalHeld/ready waited signaled 9, record none, socket closed 1, "
                              "stop stoppedObserved/ready, record signaled 9 raw 9");
}

// What follows the child's end is one step for its watcher and for the stop and the leaving agent
// that ended it; they differ only where someone answers for it. The operation answers with the
// first step that fails and ends what the child left even when the watcher wrote the exit; the
// watcher remembers an exit it cannot write, and leaves the rest of an exit an operation wrote to
// that operation. What the launch left is ended without the owner's turn.
TEST(LaunchOwnerExit, TheChildsEndIsOneStepThatOnlyAnOperationAnswersFor)
{
    struct Case {
        const char* what;
        bool operation;  // else the child's watcher
        bool exited;
        bool written;  // the exit, before the step
        bool writeFails;
        bool restEnds;
        const char* expected;
    };
    const Case cases[] = {
        {"a stop, the exit to write", true, true, false, false, true,
         "ok | not wanted | close the copies; write the exit; end the rest without the turn | its exit written | "
         "record signaled 9 raw 9"},
        {"a stop, the watcher wrote the exit", true, true, true, false, true,
         "ok | not wanted | close the copies; end the rest without the turn | its exit written | record none"},
        {"a stop whose write fails", true, true, false, true, true,
         "unavailable | not wanted | close the copies; write the exit | nothing | record none"},
        {"a stop whose child left something", true, true, false, false, false,
         "held | not wanted | close the copies; write the exit; end the rest without the turn | its exit written | "
         "record signaled 9 raw 9"},
        {"a stop, the child running", true, false, false, false, true,
         "held | nothing | nothing | nothing | record none"},
        {"the watcher, a stop wrote the exit", false, true, true, false, true,
         "ok | not wanted | close the copies | its exit written | record none"},
        {"the watcher whose write fails", false, true, false, true, true,
         "ok | not wanted | close the copies; write the exit; end the rest without the turn | its exit unwritten | "
         "record none"},
    };
    for (const auto& c : cases) {
        JournalFixture fixture;
        const auto outcome = fixture.run([&] {
            Bench bench(fixture, {.keep = false});
            const Uuid operation = bench.launch.intent.operationID;
            if (c.exited) {
                bench.child->signalIfRunning(SIGKILL);
                bench.child->waitForTermination();
            }
            std::vector<std::string> log;
            std::unique_ptr<Owner> owner;
            auto dependencies = bench.dependencies();
            dependencies.checkpoint = [&](const Journal::Checkpoint& checkpoint) -> Journal::Result<Journal::Done> {
                if (checkpoint.kind != Journal::Checkpoint::Kind::temporaryWritten
                    || checkpoint.name != Journal::ChildExit::fileName)
                    return Journal::Done{};
                log.push_back("write the exit");
                if (c.writeFails)
                    return Unexpected{Journal::Failure::unavailable};
                return Journal::Done{};
            };
            dependencies.processes.end = [&](const Owner::ProcessSnapshot&, const Uuid&, std::optional<std::int32_t>) {
                log.push_back(std::string("end the rest ") + (Testing::turnFree(*owner) ? "without" : "within")
                              + " the turn");
                return c.restEnds;
            };
            LocalGatewayLaunchCustody custody;
            owner = std::make_unique<Owner>(fixture.state(), dependencies);
            custody.holdChild(operation, bench.child);
            custody.holdDescriptors({operation, [&] { log.push_back("close the copies"); }, nullptr});
            if (c.written)
                custody.confirmExit(operation);
            Journal::OriginalInspection original;
            original.intent = bench.launch.intent;
            original.records.attempt = bench.launch.spawnAttempt;
            original.records.prepared = bench.launch.childPrepared;
            const auto result =
                Testing::childEnded(*owner, custody, original.intent, c.operation ? &original : nullptr);
            std::string steps;
            for (const auto& step : log)
                steps += (steps.empty() ? "" : "; ") + step;
            const std::string exitState = custody.exitConfirmed(operation) ? "its exit written"
                : custody.exitUnconfirmed(operation)                     ? "its exit unwritten"
                                                                       : "nothing";
            return resultName(result) + " | " + (bench.handsTold.empty() ? "nothing" : bench.handsTold.front()) + " | "
                + (steps.empty() ? "nothing" : steps) + " | " + exitState + " | record " + bench.exitOnDisk();
        });
        EXPECT_EQ(outcome.output, c.expected) << c.what;
    }
}

// Up to `bound` for `done`; false, and why in `why`, with how busy the computer was, if not.
bool within(std::chrono::seconds bound, const std::function<bool()>& done, const std::string& what, std::string& why)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            why = what + " not within " + std::to_string(bound.count()) + " s (load " + loadNow() + ")";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The child ends on its own while a stop waits out its grace: its watcher takes the turn the stop
// gave up and writes the exit; the stop then finds it ended, writes nothing twice and ends the
// launch as a whole.
TEST(LaunchOwnerStop, AChildThatEndsWhileTheStopWaitsIsRecordedOnceByWhicheverSawItFirst)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        Bench bench(fixture, {.ignoreTerminate = true});
        std::string why;
        int sleeps = 0;
        bench.onSleep = [&] {
            if (++sleeps != 1)
                return;
            ::kill(bench.child->pid(), SIGKILL);
            (void)within(std::chrono::seconds(60), [&] { return bench.exitOnDisk() != "none"; },
                         "the watcher's record of the exit", why);
        };
        const auto stopped = bench.owner->stop(bench.stopRequest(), trusted);
        if (!why.empty())
            return why;
        if (!stopped)
            return resultName(stopped);
        return statusText(stopped->launch) + ", waited " + outcomeText(stopped->launch.waited) + ", record "
            + bench.exitOnDisk() + ", sleeps " + std::to_string(sleeps) + ", socket closed "
            + std::to_string(bench.socketsClosed) + ", hands released " + std::to_string(bench.handsReleased);
    });
    EXPECT_EQ(outcome.output, "stoppedObserved/ready, waited signaled 9, record signaled 9 raw 9, sleeps 1, "
                              "socket closed 1, hands released 2");
}

// Another program of the owner's holds the launch's lifetime lock after the gateway ended: the
// retirement is refused and archives nothing while it does, and that program is left running; once
// it has ended the same request retires the launch.
TEST(LaunchOwnerRetire, ALifetimeLockAnotherProgramHoldsKeepsTheEndedLaunchFromRetiring)
{
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        Bench bench(fixture, {});
        const Uuid operation = bench.launch.intent.operationID;
        std::shared_ptr<LocalGatewayChildProcess> holder;
        (void)bench.lock->withDescriptorForSpawn([&](int fd) {
            holder = test::spawnGatewayChild({.lock = fd});
            return 0;
        });
        Testing::closeParentCopies(*bench.owner, operation);
        bench.onSleep = [&] { bench.child->waitForTermination(); };
        const auto stopped = bench.owner->stop(bench.stopRequest(), trusted);
        std::string log = "stop " + resultName(stopped) + ", record " + bench.exitOnDisk();
        log += ", retire " + resultName(bench.owner->retire(bench.retirementRequest(), trusted));
        log += ", archived " + std::to_string(fs::exists(bench.root + "/archive/" + operation.upperText()));
        log += ", holder " + outcomeText(holder->result());
        holder->signalIfRunning(SIGKILL);
        holder->waitForTermination();
        const auto retired = bench.owner->retire(bench.retirementRequest(), trusted);
        log += ", then " + (retired ? caseText(retired->disposition) : resultName(retired));
        log += ", archived " + std::to_string(fs::exists(bench.root + "/archive/" + operation.upperText()));
        return log;
    });
    EXPECT_EQ(outcome.output, "stop ok, record signaled 15 raw 15, retire busy, archived 0, holder running, "
                              "then childExit, archived 1");
}

} // namespace launch_owner_test
} // namespace pelorin
