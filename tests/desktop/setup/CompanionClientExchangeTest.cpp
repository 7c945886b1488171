// The desk's exchange with the companion agent on the real socket: a stand-in agent listens where
// this session's agent would and answers as a script says, and the desk runs as an ordinary user in
// an audit session of its own.

#include "desktop/setup/CompanionAgentLauncher.h"
#include "desktop/setup/CompanionAutostart.h"
#include "tests/desktop/setup/CompanionSocketWorld.h"

#include "base/UniqueFd.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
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
                CompanionClientExchange::perform(world.parts(limits), method, document, cancel));
        });
    }

    // Parts that start the stand-in on demand while `registered` says so, with a start window far
    // shorter than the stand-in takes to listen; the call's own bound is not.
    CompanionClientExchange::Parts startingParts(bool registered = true)
    {
        Limits limits;
        limits.startup = std::chrono::milliseconds(100);
        auto parts = world.parts(limits);
        parts.registered = [registered] { return registered; };
        parts.launcher = std::make_shared<CompanionAgentLauncher>(world.agent(), CompanionAgentLauncher::deskEnvironment(),
                                                                  parts.limits.startup);
        return parts;
    }

    CompanionSocketWorld world;
};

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
        const auto reply =
            CompanionClientExchange::perform(world.parts(), CompanionMethod::retireGatewayLaunch, "{\"stop\":1}", cancel);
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
        const auto reply = CompanionClientExchange::perform(world.parts(limits), CompanionMethod::inspect, "", cancel);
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
        const auto reply = CompanionClientExchange::perform(world.parts(), CompanionMethod::inspect, "", cancel);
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
        const auto reply = CompanionClientExchange::perform(world.parts(), CompanionMethod::inspect, "", cancel);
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
            const auto reply = CompanionClientExchange::perform(world.parts(), CompanionMethod::inspect, "", cancel);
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
            CompanionClientExchange::perform(world.parts(), CompanionMethod::inspect, "", cancel));
        // No release manifest: no agent can be trusted, and none is reached.
        auto parts = world.parts();
        parts.agentRequirement = [] {
            return CompanionTrust::requirement(CompanionPeer::companionAgent, fs::path("/nonexistent/release.json"));
        };
        out += " " + CompanionSocketWorld::describe(CompanionClientExchange::perform(parts, CompanionMethod::inspect, "", cancel));
        return out;
    });
    EXPECT_EQ(output, "failure:unavailable failure:untrustedPeer");
}

TEST_F(CompanionClientExchangeTest, TwoRacingCallsStartTheRegisteredAgentOnce)
{
    const std::string output = world.run([&] {
        world.script("reply 7");
        auto parts = world.parts();
        parts.registered = [] { return true; };
        parts.launcher = std::make_shared<CompanionAgentLauncher>(
            world.agent(), CompanionAgentLauncher::deskEnvironment(), parts.limits.startup);
        std::string first;
        std::string second;
        std::thread one([&] {
            const CompanionClientExchange::Cancel cancel;
            first = CompanionSocketWorld::describe(CompanionClientExchange::perform(parts, CompanionMethod::inspect, "", cancel));
        });
        std::thread two([&] {
            const CompanionClientExchange::Cancel cancel;
            second = CompanionSocketWorld::describe(CompanionClientExchange::perform(parts, CompanionMethod::inspect, "", cancel));
        });
        one.join();
        two.join();
        return first + " " + second + " starts:" + std::to_string(world.lines("starts").size());
    });
    EXPECT_EQ(output, "reply:7 reply:7 starts:1");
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
            parts.launcher = std::make_shared<CompanionAgentLauncher>(
                world.agent(), CompanionAgentLauncher::deskEnvironment(), parts.limits.startup);
            const CompanionClientExchange::Cancel cancel;
            const std::string reply =
                CompanionSocketWorld::describe(CompanionClientExchange::perform(parts, CompanionMethod::inspect, "", cancel));
            char mode[8] = "none";
            if (fs::exists(folder))
                std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(fs::status(folder).permissions()));
            // The next case finds the folder as an agent made it.
            fs::remove_all(folder);
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms(0700));
            return reply + " starts:" + std::to_string(world.lines("starts").size()) + " folder:" + mode;
        });
        EXPECT_EQ(output, c.outcome);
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
            const auto reply = CompanionClientExchange::perform(parts, CompanionMethod::inspect, "", cancel);
            const auto took = std::chrono::steady_clock::now() - begun;
            return CompanionSocketWorld::describe(reply) + (took < std::chrono::seconds(20) ? " soon" : " late");
        });
        EXPECT_EQ(output, c.outcome);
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
            const auto reply = CompanionClientExchange::perform(parts, CompanionMethod::inspect, "", cancel);
            const CompanionClient::Reach reach = parts.reach->last();
            return CompanionSocketWorld::describe(reply) + (reach.reached ? " reached" : " unreached")
                   + (reach.exitReason ? ": " + *reach.exitReason : "");
        });
        EXPECT_EQ(output, c.noted);
    }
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
            return CompanionSocketWorld::describe(CompanionClientExchange::perform(parts, CompanionMethod::inspect, "", cancel))
                   + " starts:" + std::to_string(world.lines("starts").size());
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
