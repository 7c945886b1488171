// The desk's exchange with the companion agent on the real socket: a stand-in agent listens where
// this session's agent would and answers as a script says, and the desk runs as an ordinary user in
// an audit session of its own.

#include "desktop/setup/CompanionAgentLauncher.h"
#include "desktop/setup/CompanionAutostart.h"
#include "tests/desktop/setup/CompanionSocketWorld.h"

#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test::CompanionSocketWorld;
using Limits = CompanionClientExchange::Limits;

class CompanionClientExchangeTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!CompanionSocketWorld::privileged())
            GTEST_SKIP() << "needs root to run the desk and the agent as an ordinary user in audit sessions";
    }

    // One call against a stand-in started in this session with `script`.
    std::string call(const std::string& script, Limits limits = {}, CompanionMethod method = CompanionMethod::inspect,
                     const std::string& document = {})
    {
        return world.run([&] {
            world.script(script);
            world.startAgent(world.agent());
            const CompanionClientExchange::Cancel cancel;
            return CompanionSocketWorld::describe(
                CompanionClientExchange::performExchange(world.parts(limits), method, document, cancel));
        });
    }

    // A launcher of the stand-in as the desk's; unless `told` is false, the stand-in is given a
    // pipe to tell how far its start came.
    std::shared_ptr<CompanionAgentLauncher> launcher(std::chrono::milliseconds window, bool told = true)
    {
        CompanionAgentLauncher::StartListener starts;
        if (told)
            starts = [](const CompanionAgentLauncher::Start&) {};
        return std::make_shared<CompanionAgentLauncher>(world.agent(), CompanionAgentLauncher::deskEnvironment(), window,
                                                        std::move(starts));
    }

    // Parts that start the stand-in on demand while `registered` says so, with a start window far
    // shorter than the stand-in takes to listen; the call's own bound is not.
    CompanionClientExchange::Parts startingParts(bool registered = true, bool told = true, Limits limits = {})
    {
        limits.startup = std::chrono::milliseconds(100);
        auto parts = world.parts(limits);
        parts.registered = [registered] { return registered; };
        parts.launcher = launcher(parts.limits.startup, told);
        return parts;
    }

    CompanionSocketWorld world;
};

// The last start's record; "no start" without one.
std::string startOf(const CompanionClientExchange::Parts& parts)
{
    const auto start = parts.launcher ? parts.launcher->lastStart() : std::nullopt;
    return start ? start->describe() : "no start";
}

// A body's outcome, and below it, for a failure's message, how far the start it made came.
struct Told {
    std::string outcome;
    std::string start;
};

std::string told(const std::string& outcome, const CompanionClientExchange::Parts& parts)
{
    return outcome + "\n" + startOf(parts);
}

Told told(const std::string& output)
{
    const std::size_t feed = output.find('\n');
    if (feed == std::string::npos)
        return {output, "(no record of a start came back)"};
    return {output.substr(0, feed), output.substr(feed + 1)};
}

// The stages a start reached in the order reached, then whether it runs or how it ended.
std::string stagesOf(const CompanionAgentLauncher::Start& start)
{
    std::vector<std::pair<std::int64_t, std::string>> reached{{start.spawned, "spawned"}};
    for (std::size_t i = 0; i < start.stages.size(); ++i)
        if (start.stages[i])
            reached.emplace_back(*start.stages[i], companionStartStageWord(static_cast<CompanionStartStage>(i)));
    if (start.answered)
        reached.emplace_back(*start.answered, "answered");
    std::stable_sort(reached.begin(), reached.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [at, word] : reached)
        text += word + " ";
    if (!start.ended)
        return text + "running";
    return text + "ended:" + std::to_string(WIFEXITED(start.status) ? WEXITSTATUS(start.status) : -1);
}

// The agent tells its stages in its own time: until the record reads `expected`, for at most half
// a minute; what it read then.
std::string stagesOnceTold(CompanionAgentLauncher& launcher, const std::string& expected)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto start = launcher.lastStart();
        const std::string stages = start ? stagesOf(*start) : "no start";
        if (stages == expected || std::chrono::steady_clock::now() >= until)
            return stages;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(CompanionClientExchangeTest, OneReplyOfAtMostAPlainDocumentIsTheOutcome)
{
    struct Case {
        std::string script;
        std::string outcome;
    };
    const std::vector<Case> cases{
        {"reply 65536", "reply:65536"},
        {"reply 65537", "failure:responseUnconfirmed"},
        {"reply 0", "reply:0"},
        // The agent closes a desk it refuses; the request may have been read.
        {"close", "failure:responseUnconfirmed"},
        {"stranger 10", "failure:responseUnconfirmed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(call(c.script), c.outcome);
    }
}

TEST_F(CompanionClientExchangeTest, TheRequestTravelsInOneDatagramOfItsMethod)
{
    const std::string output = world.run([&] {
        world.script("echo");
        world.startAgent(world.agent());
        const CompanionClientExchange::Cancel cancel;
        const auto reply = CompanionClientExchange::performExchange(world.parts(), CompanionMethod::retireGatewayLaunch,
                                                                    "{\"stop\":1}", cancel);
        std::string log;
        for (const std::string& line : world.lines("log"))
            log += line + ";";
        return (reply ? *reply : std::string("failure")) + "|" + log;
    });
    EXPECT_EQ(output, "{\"stop\":1}|connect;5 10;");
}

TEST_F(CompanionClientExchangeTest, AReplyAfterTheLimitIsDropped)
{
    Limits limits;
    limits.reply = std::chrono::milliseconds(300);
    const std::string output = world.run([&] {
        world.script("late 1500 10");
        world.startAgent(world.agent());
        const CompanionClientExchange::Cancel cancel;
        const auto begun = std::chrono::steady_clock::now();
        const auto reply =
            CompanionClientExchange::performExchange(world.parts(limits), CompanionMethod::inspect, "", cancel);
        const auto took = std::chrono::steady_clock::now() - begun;
        return CompanionSocketWorld::describe(reply) + (took < std::chrono::milliseconds(1200) ? " in time" : " late");
    });
    EXPECT_EQ(output, "failure:responseUnconfirmed in time");
}

TEST_F(CompanionClientExchangeTest, ACancellationBeforeTheSendMakesNoConnection)
{
    const std::string output = world.run([&] {
        world.script("reply 10");
        world.startAgent(world.agent());
        CompanionClientExchange::Cancel cancel;
        cancel.cancel();
        const auto reply =
            CompanionClientExchange::performExchange(world.parts(), CompanionMethod::inspect, "", cancel);
        return CompanionSocketWorld::describe(reply) + " connections:" + std::to_string(world.lines("log").size());
    });
    EXPECT_EQ(output, "failure:responseUnconfirmed connections:0");
}

TEST_F(CompanionClientExchangeTest, ACancellationWhileWaitingEndsTheCallAtOnce)
{
    const std::string output = world.run([&] {
        world.script("late 5000 10");
        world.startAgent(world.agent());
        CompanionClientExchange::Cancel cancel;
        std::thread canceller([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancel.cancel();
        });
        const auto begun = std::chrono::steady_clock::now();
        const auto reply =
            CompanionClientExchange::performExchange(world.parts(), CompanionMethod::inspect, "", cancel);
        const auto took = std::chrono::steady_clock::now() - begun;
        canceller.join();
        return CompanionSocketWorld::describe(reply) + (took < std::chrono::seconds(3) ? " at once" : " late");
    });
    EXPECT_EQ(output, "failure:responseUnconfirmed at once");
}

TEST_F(CompanionClientExchangeTest, OnlyTheInstalledAgentOfThisSessionIsBelieved)
{
    struct Case {
        const char* name;
        bool elsewhere;
        bool otherSession;
    };
    for (const Case c : {Case{"another audit session", false, true}, Case{"a copy elsewhere", true, false}}) {
        SCOPED_TRACE(c.name);
        const std::string output = world.run([&] {
            world.script("reply 10");
            world.startAgent(c.elsewhere ? world.elsewhere() : world.agent(), c.otherSession);
            const CompanionClientExchange::Cancel cancel;
            const auto reply =
                CompanionClientExchange::performExchange(world.parts(), CompanionMethod::inspect, "", cancel);
            // Refused before anything is sent. The agent logs the connection it accepted in its own
            // time, which may come after the refusal.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (world.lines("log").empty() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::string log;
            for (const std::string& line : world.lines("log"))
                log += line + ";";
            return CompanionSocketWorld::describe(reply) + "|" + log;
        });
        EXPECT_EQ(output, "failure:untrustedPeer|connect;");
    }
}

TEST_F(CompanionClientExchangeTest, WithoutAnAgentToReachNothingIsSent)
{
    const std::string output = world.run([&] {
        const CompanionClientExchange::Cancel cancel;
        std::string out = CompanionSocketWorld::describe(
            CompanionClientExchange::performExchange(world.parts(), CompanionMethod::inspect, "", cancel));
        // No release manifest: no agent can be trusted, and none is reached.
        auto parts = world.parts();
        parts.agentRequirement = [] {
            return CompanionTrust::requirement(CompanionPeer::companionAgent, fs::path("/nonexistent/release.json"));
        };
        out += " " +
            CompanionSocketWorld::describe(
                   CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel));
        return out;
    });
    EXPECT_EQ(output, "failure:unavailable failure:untrustedPeer");
}

// A full listen queue is an agent at work, not an absent one, and the socket's path is worked out
// again on every try: the agent the call started may have made its folder in the stand-in place.
TEST_F(CompanionClientExchangeTest, ABusyAgentIsWaitedForAndItsSocketIsLookedForAgainOnEveryTry)
{
    struct Case {
        const char* name;
        std::function<std::string()> body;
    };
    const std::vector<Case> cases{
        {"its queue full until it takes the next",
         [&] {
             world.script("reply 7");
             world.startAgent(world.agent());
             // The stand-in serves one connection at a time: the first waits for a request that
             // never comes, and the rest fill its queue.
             const std::string path = world.sessionSocket().string();
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::memcpy(address.sun_path, path.data(), path.size());
             std::vector<UniqueFd> fillers;
             for (int i = 0; i < 64; ++i) {
                 UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
                 if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                     break;
                 fillers.push_back(std::move(fd));
             }
             std::thread freeing([&] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                 fillers.clear();
             });
             const CompanionClientExchange::Cancel cancel;
             const std::string reply = CompanionSocketWorld::describe(
                 CompanionClientExchange::performExchange(world.parts(), CompanionMethod::inspect, "", cancel));
             freeing.join();
             return reply;
         }},
        {"its socket in the stand-in place once started",
         [&] {
             world.script("reply 7");
             Limits limits;
             limits.reply = std::chrono::seconds(5);
             auto parts = startingParts(true, true, limits);
             // The first look finds the usual place's name taken; the agent makes its folder elsewhere.
             auto looks = std::make_shared<int>(0);
             parts.socketPath = [looks, taken = world.home() / "taken" / "companion.sock",
                                 found = world.sessionSocket()]() -> std::optional<fs::path> {
                 return (*looks)++ == 0 ? taken : found;
             };
             const CompanionClientExchange::Cancel cancel;
             return CompanionSocketWorld::describe(
                 CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world.run(c.body), "reply:7");
    }
}

TEST_F(CompanionClientExchangeTest, TwoRacingCallsStartTheRegisteredAgentOnce)
{
    const std::string output = world.run([&] {
        world.script("reply 7");
        auto parts = world.parts();
        parts.registered = [] { return true; };
        parts.launcher = launcher(parts.limits.startup);
        std::string first;
        std::string second;
        std::thread one([&] {
            const CompanionClientExchange::Cancel cancel;
            first = CompanionSocketWorld::describe(
                CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel));
        });
        std::thread two([&] {
            const CompanionClientExchange::Cancel cancel;
            second = CompanionSocketWorld::describe(
                CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel));
        });
        one.join();
        two.join();
        return told(first + " " + second + " starts:" + std::to_string(world.lines("starts").size()), parts);
    });
    const Told called = told(output);
    EXPECT_EQ(called.outcome, "reply:7 reply:7 starts:1") << called.start;
}

TEST_F(CompanionClientExchangeTest, TheFirstCallOfANewOwnerStartsTheAgentThatMakesItsSocketFolder)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;  // the socket folder, before the call
        std::string outcome;
    };
    const std::vector<Case> cases{
        {"made by an agent before", [](const fs::path&) {}, "reply:7 starts:1 folder:700"},
        {"never made: no agent ran yet", [](const fs::path& f) { fs::remove_all(f); }, "reply:7 starts:1 folder:700"},
        {"the name held by a folder others may enter",
         [](const fs::path& f) { fs::permissions(f, fs::perms(0755)); }, "failure:unavailable starts:0 folder:755"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = world.run([&] {
            const fs::path folder = world.sessionSocket().parent_path();
            world.script("reply 7");
            c.prepare(folder);
            auto parts = world.parts();
            parts.registered = [] { return true; };
            parts.launcher = launcher(parts.limits.startup);
            const CompanionClientExchange::Cancel cancel;
            const std::string reply = CompanionSocketWorld::describe(
                CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel));
            char mode[8] = "none";
            if (fs::exists(folder))
                std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(fs::status(folder).permissions()));
            // The next case finds the folder as an agent made it.
            fs::remove_all(folder);
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms(0700));
            return told(reply + " starts:" + std::to_string(world.lines("starts").size()) + " folder:" + mode, parts);
        });
        const Told called = told(output);
        EXPECT_EQ(called.outcome, c.outcome) << called.start;
    }
}

TEST_F(CompanionClientExchangeTest, AStartedAgentIsWaitedForWhileItRunsAndNoLongerOnceItEnded)
{
    struct Case {
        std::string script;
        std::string outcome;
    };
    const std::vector<Case> cases{
        {"slow 1500 7", "reply:7 soon"},
        {"gone", "failure:unavailable soon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string output = world.run([&] {
            world.script(c.script);
            const auto parts = startingParts();
            const CompanionClientExchange::Cancel cancel;
            const auto begun = std::chrono::steady_clock::now();
            const auto reply = CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel);
            const auto took = std::chrono::steady_clock::now() - begun;
            return told(CompanionSocketWorld::describe(reply) + (took < std::chrono::seconds(20) ? " soon" : " late"), parts);
        });
        const Told called = told(output);
        EXPECT_EQ(called.outcome, c.outcome) << called.start;
    }
}

// What a call found is noted for the desk: an agent that answered, or nobody, and then the
// sentence the agent the desk started wrote as it ended without serving.
TEST_F(CompanionClientExchangeTest, WhyNobodyAnsweredIsNotedWithWhatTheStartedAgentSaid)
{
    struct Case {
        std::string script;
        bool registered;
        std::string noted;
    };
    const std::vector<Case> cases{
        {"reply 7", true, "reply:7 reached"},
        {"reply 7", false, "failure:unavailable unreached"},
        {"gone", true, "failure:unavailable unreached"},
        {"refuse cannot serve this session: this process belongs to no login session.", true,
         "failure:unavailable unreached: cannot serve this session: this process belongs to no login session."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string output = world.run([&] {
            world.script(c.script);
            auto parts = startingParts(c.registered);
            parts.reach = std::make_shared<CompanionClientExchange::ReachNote>();
            parts.reach->note({false, "an earlier call's"});
            const CompanionClientExchange::Cancel cancel;
            const auto reply = CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel);
            const CompanionClient::Reach reach = parts.reach->last();
            return told(CompanionSocketWorld::describe(reply) + (reach.reached ? " reached" : " unreached")
                            + (reach.exitReason ? ": " + *reach.exitReason : ""),
                        parts);
        });
        const Told called = told(output);
        EXPECT_EQ(called.outcome, c.noted) << called.start;
    }
}

// The agent tells how far its start came apart from why it ended: the record holds every stage in
// the order reached and never becomes the sentence the card shows. Where nobody reads the stages,
// the agent is told to tell nobody, and the desk keeps only what it saw itself.
TEST_F(CompanionClientExchangeTest, TheStagesOfAStartAreReadBackApartFromWhyItEnded)
{
    const std::string sentence = "cannot serve this session: its socket folder could not be opened.";
    struct Case {
        std::string script;
        bool told;
        std::string outcome;
        std::string stages;
    };
    const std::vector<Case> cases{
        {"reply 7", true, "reply:7", "spawned claimed package-verified listening answered running"},
        {"refuse " + sentence, true, "failure:unavailable: " + sentence, "spawned package-verified ended:1"},
        {"gone", true, "failure:unavailable", "spawned ended:0"},
        {"reply 7", false, "reply:7", "spawned answered running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script + (c.told ? "" : ", nobody reading"));
        const std::string output = world.run([&] {
            world.script(c.script);
            auto parts = startingParts(true, c.told);
            parts.reach = std::make_shared<CompanionClientExchange::ReachNote>();
            const CompanionClientExchange::Cancel cancel;
            const auto reply = CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel);
            const auto reason = parts.reach->last().exitReason;
            const std::string stages = stagesOnceTold(*parts.launcher, c.stages);
            return told(CompanionSocketWorld::describe(reply) + (reason ? ": " + *reason : "") + " | " + stages, parts);
        });
        const Told called = told(output);
        EXPECT_EQ(called.outcome, c.outcome + " | " + c.stages) << called.start;
    }
}

// A call the start was too slow for ends as the owner's computer let it, and its record says how
// far the start had come and what it had not reached.
TEST_F(CompanionClientExchangeTest, ACallAStartWasTooSlowForSaysWhereTheStartStood)
{
    Limits limits;
    limits.reply = std::chrono::milliseconds(600);
    const std::string output = world.run([&] {
        world.script("slow 30000 7");
        const auto parts = startingParts(true, true, limits);
        const CompanionClientExchange::Cancel cancel;
        const auto reply = CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel);
        // It claimed the session at once, and only then took its time.
        stagesOnceTold(*parts.launcher, "spawned claimed running");
        return told(CompanionSocketWorld::describe(reply), parts);
    });
    const Told called = told(output);
    EXPECT_EQ(called.outcome, "failure:unavailable") << called.start;
    EXPECT_TRUE(called.start.starts_with("agent ")) << called.start;
    EXPECT_NE(called.start.find(": spawned at "), std::string::npos) << called.start;
    EXPECT_NE(called.start.find(", claimed the session at "), std::string::npos) << called.start;
    EXPECT_TRUE(called.start.ends_with("; not reached: package verified, listening, first answer; running")) << called.start;
}

// An agent the session does not start is not started on demand either; nor is one that someone
// other than root and the owner could change, which may be theirs, however registered. (Where
// they could change its folder, the manifest beside it is not believed either, and nothing is
// asked at all.)
TEST_F(CompanionClientExchangeTest, OnlyARegisteredAgentNobodyElseCouldChangeIsStarted)
{
    const struct {
        const char* name;
        bool registered;
        int mode;
    } cases[] = {
        {"unregistered", false, 0755},
        {"registered, but writable by its group", true, 0775},
    };
    for (const auto& c : cases) {
        std::filesystem::permissions(world.agent(), std::filesystem::perms(c.mode));
        const std::string output = world.run([&] {
            world.script("reply 7");
            auto parts = world.parts();
            if (c.registered)
                parts.registered = [] { return true; };
            parts.launcher = std::make_shared<CompanionAgentLauncher>(
                world.agent(), CompanionAgentLauncher::deskEnvironment(), parts.limits.startup);
            const CompanionClientExchange::Cancel cancel;
            return CompanionSocketWorld::describe(
                       CompanionClientExchange::performExchange(parts, CompanionMethod::inspect, "", cancel)) +
                " starts:" + std::to_string(world.lines("starts").size());
        });
        EXPECT_EQ(output, "failure:unavailable starts:0") << c.name;
    }
}

bool endsSoon(pid_t pid, int patience = 3000)
{
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd)
        return true;
    pollfd entry{pidfd.get(), POLLIN, 0};
    return ::poll(&entry, 1, patience) == 1;
}

TEST_F(CompanionClientExchangeTest, TurningOffEndsTheCheckedAgentWithTheGroupItLeads)
{
    for (const bool leader : {true, false}) {
        SCOPED_TRACE(leader ? "a group leader" : "in the desk's group");
        const std::string output = world.run([&] {
            world.script("group");
            const pid_t agent = world.startAgent(world.agent(), false, leader);
            const pid_t member = static_cast<pid_t>(std::stol(world.lines("member").at(0)));
            const auto requirement = world.parts().agentRequirement();
            const bool sent = CompanionAgentTermination::terminate(world.sessionSocket(), *requirement);
            return std::string(sent ? "sent" : "refused") + (endsSoon(agent) ? " agent ended" : " agent runs")
                   + (endsSoon(member, leader ? 3000 : 300) ? " member ended" : " member runs");
        });
        // An agent that leads no group is ended alone: its group is someone else's (here the desk's).
        EXPECT_EQ(output, leader ? "sent agent ended member ended" : "sent agent ended member runs");
    }
}

TEST_F(CompanionClientExchangeTest, TurningOffSignalsNoOtherProgram)
{
    const std::string output = world.run([&] {
        world.script("reply 1");
        const pid_t stranger = world.startAgent(world.elsewhere());
        const auto requirement = world.parts().agentRequirement();
        const bool sent = CompanionAgentTermination::terminate(world.sessionSocket(), *requirement);
        const bool alive = ::kill(stranger, 0) == 0;
        // Nobody listening is nothing to end.
        world.stopAgents();
        const bool nobody = CompanionAgentTermination::terminate(world.home() / "none.sock", *requirement);
        return std::string(sent ? "sent" : "refused") + (alive ? " alive" : " gone") + (nobody ? " nothing" : " failed");
    });
    EXPECT_EQ(output, "refused alive nothing");
}

} // namespace
} // namespace pelorin
