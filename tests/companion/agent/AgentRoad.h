#pragma once

// The stage of a desk's whole road through the real agent: the test build of the agent, installed
// in a test package whose gateway is the package double, serves its session's socket; a stand-in
// desk (the probe, installed as the desk the release manifest lists) sends the requests the test
// writes. Both run as the fixture's unprivileged user in one audit session of their own, in a
// home below root-owned folders, beside a holder that stands for the rest of the login session. A
// session can be ended and another one started over the same home, as a restart of the computer
// would, or logged out of (the desk and the holder end, what the agent started stays to it).

#include "AgentProcess.h"
#include "ControlGroupStage.h"
#include "JournalFixture.h"
#include "RunHome.h"
#include "ServiceManagerStage.h"
#include "SessionHolder.h"
#include "TestPackage.h"

#include "tests/base/ChildProcesses.h"

#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/linux/KernelPeerFacts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

class AgentRoad : public ::testing::Test {
protected:
    // `tag`: a few letters that tell this test's folder in /run apart.
    explicit AgentRoad(std::string tag) : tag_(std::move(tag)) {}

    void SetUp() override
    {
        if (!JournalFixture::privileged())
            GTEST_SKIP() << "needs root to run the agent and its desk as another user in an audit session of their own";
        runHome_ = std::make_unique<RunHome>(tag_);
        vantra_ = runHome_->home() + "/.tessary/vantra";
        package_ = std::make_unique<TestPackage>(fixture_.home());
        package_->usePackageDouble();
        // The probe is the installed desk: its digest is the release manifest's.
        package_->desktop = TestPackage::slurp(PELORIN_DESK_PROBE);
        package_->write();
        fixture_.giveBack();
        if (delegatesControlGroup()) {
            controlGroup_ = std::make_unique<ControlGroupStage>(fixture_.user(), fixture_.group());
            if (!controlGroup_->ready())
                GTEST_SKIP() << controlGroup_->why();
        }
        if (asksServiceManager()) {
            serviceManager_ = std::make_unique<ServiceManagerStage>(
                std::vector<ServiceManagerStage::User>{{fixture_.user(), fixture_.group()}});
            if (!serviceManager_->ready())
                GTEST_SKIP() << serviceManager_->why();
        }
        // The agent, the desk and what the agent starts come back to the test when the session's
        // leader ends, so that the test reaps them all.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        adopting_ = true;
        arrange();
        startSession();
    }

    void TearDown() override
    {
        stopSession();
        serviceManager_.reset();
        controlGroup_.reset();
        if (adopting_)
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        runHome_.reset();
    }

    // What a test lays out in the home before the first session; the home is handed to the user after.
    virtual void arrange() {}
    // Whether the session runs in a control group handed to the user, as a service manager that
    // delegates one starts the agent: the agent and the desk start in it, and so does every agent
    // the desk starts.
    virtual bool delegatesControlGroup() const { return false; }
    // Whether the user's service manager answers on the session's bus (the double on a private
    // bus), as where the system delegated no control group: the agent and the desk find it there,
    // and so does every agent the desk starts.
    virtual bool asksServiceManager() const { return false; }
    // The agent's environment beyond PATH.
    virtual std::vector<std::string> agentEnvironment() const
    {
        std::vector<std::string> environment{"PELORIN_TEST_FIXTURE_HOME=" + runHome_->home(),
                                             "PELORIN_TEST_GATE_BUDGET_MS=20000"};
        if (serviceManager_)
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + serviceManager_->address());
        return environment;
    }

    // The leader writes the audit session, starts the agent (service mode) and the desk in it and
    // ends; the desk reads its steps from the test and finds the socket as a desk does.
    void startSession()
    {
        int report[2], in[2], out[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const std::string log = runHome_->top() + "/session.log";
        const int sessionLogFile = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(sessionLogFile, 0);
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(nothing, 0);
        const std::vector<std::string> environment = agentEnvironment();
        holder_ = std::make_unique<SessionHolder>();
        std::fflush(nullptr);
        const pid_t leader = ::fork();
        ASSERT_GE(leader, 0);
        if (leader == 0) {
            const std::string user = std::to_string(fixture_.user());
            const int loginuid = ::open("/proc/self/loginuid", O_WRONLY | O_CLOEXEC);
            if (loginuid < 0 || ::write(loginuid, user.data(), user.size()) != static_cast<ssize_t>(user.size()))
                ::_exit(125);
            ::close(loginuid);
            const auto session = ownAuditSession();
            if (!session)
                ::_exit(125);
            holder_->hold(fixture_.user(), fixture_.group());
            const pid_t agent = spawn(package_->agentPath(), {}, nothing, nothing, sessionLogFile, environment);
            // With the agent's environment, so that an agent it starts is the test's agent too.
            const pid_t desk = spawn(package_->root() + "/bin/VantraDesktop", {"-", "connect", "stdin"}, in[0], out[1],
                                     sessionLogFile, environment);
            const std::string line =
                std::to_string(agent) + " " + std::to_string(desk) + " " + std::to_string(*session) + "\n";
            ::_exit(agent > 0 && desk > 0 && ::write(report[1], line.data(), line.size()) > 0 ? 0 : 126);
        }
        ::close(report[1]);
        ::close(in[0]);
        ::close(out[1]);
        ::close(sessionLogFile);
        ::close(nothing);
        int status = 0;
        ASSERT_EQ(::waitpid(leader, &status, 0), leader);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 125)
            GTEST_SKIP() << "no audit session of its own for the agent";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        char text[64] = {};
        ASSERT_GT(::read(report[0], text, sizeof text - 1), 0);
        ::close(report[0]);
        pid_t desk = -1;
        unsigned long session = 0;
        ASSERT_EQ(std::sscanf(text, "%d %d %lu", &agent_, &desk, &session), 3);
        session_ = static_cast<std::uint32_t>(session);
        desk_.pid = desk;
        desk_.input = UniqueFd(in[1]);
        desk_.output = UniqueFd(out[0]);
        ASSERT_EQ(desk_.line(), "connected") << sessionLog();
    }

    // The owner logs out, and nothing ends what the session started: only the desk and the holder end.
    void logout()
    {
        desk_.kill();
        holder_.reset();
    }

    // The next login after a logout that kept processes: what the old session left runs on, and
    // is ended with the test.
    void nextLogin()
    {
        desk_.kill();
        holder_.reset();
        if (session_) {
            removeSessionSocket();
            pastSessions_.push_back(*session_);
            session_.reset();
        }
        startSession();
    }

    // Ends the session as a restart would: the desk, the agent and everything it started.
    void stopSession()
    {
        desk_.kill();
        holder_.reset();
        if (agent_ > 0) {
            ::kill(agent_, SIGKILL);
            ::waitpid(agent_, nullptr, 0);
            agent_ = -1;
        }
        if (session_ || !pastSessions_.empty()) {
            endSession();
            if (session_)
                removeSessionSocket();
            session_.reset();
            pastSessions_.clear();
        }
    }

    void removeSessionSocket()
    {
        if (const auto folder = CompanionSocketPlace{}.folder(fixture_.user(), false)) {
            std::filesystem::remove(*folder / CompanionSocketPlace::socketName(*session_));
            std::filesystem::remove(*folder / CompanionSocketPlace::lockName(*session_));
        }
    }

    // In the leader: one program as the fixture's user, in the home, with only PATH and `extra`.
    pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, int in, int out, int err,
                const std::vector<std::string>& extra)
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        if (controlGroup_ && !controlGroup_->enterSelf())
            ::_exit(119);
        if (::dup2(in, 0) != 0 || ::dup2(out, 1) != 1 || ::dup2(err, 2) != 2)
            ::_exit(121);
        if (::setgroups(0, nullptr) != 0 || ::setgid(fixture_.group()) != 0
            || ::setresuid(fixture_.user(), fixture_.user(), fixture_.user()) != 0
            || ::chdir(runHome_->home().c_str()) != 0)
            ::_exit(120);
        ::clearenv();
        ::setenv("PATH", "/usr/bin:/bin", 1);
        for (const auto& entry : extra)
            ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }

    // Ends what the session left with the test, the gateway and the screen-control program
    // included: every child of the test still in the session's audit session, or in that of a
    // session logged out of before it.
    void endSession()
    {
        const auto ours = [&](pid_t pid) {
            const auto session = sessionOf(pid);
            return session && (session == session_
                               || std::find(pastSessions_.begin(), pastSessions_.end(), *session) != pastSessions_.end());
        };
        for (int pass = 0; pass < 50; ++pass) {
            std::vector<pid_t> found;
            for (const pid_t pid : childrenOf(::getpid()))
                if (ours(pid))
                    found.push_back(pid);
            if (found.empty())
                return;
            for (const pid_t pid : found)
                ::kill(pid, SIGKILL);
            for (const pid_t pid : found)
                ::waitpid(pid, nullptr, 0);
        }
    }

    static std::optional<std::uint32_t> sessionOf(pid_t pid)
    {
        return kernelAuditSession(AT_FDCWD, ("/proc/" + std::to_string(pid) + "/sessionid").c_str());
    }

    // What the agent, the desk and the gateway wrote, for a failure's message.
    std::string sessionLog() const
    {
        std::string text;
        for (const std::string& path : {runHome_->top() + "/session.log", vantra_ + "/gateway-startup.log",
                                       vantra_ + "/package-double-credentials.log"}) {
            try {
                text += "\n--- " + path + "\n" + TestPackage::slurp(path);
            } catch (const std::exception&) {
                text += "\n--- no " + path;
            }
        }
        return text;
    }

    // One request of the desk and the reply's document.
    std::string call(CompanionMethod method, const std::string& document = {})
    {
        EXPECT_TRUE(desk_.say("call:" + std::to_string(static_cast<std::uint32_t>(method)) + ":" + document));
        return desk_.line();
    }

    std::string file(const std::string& name) const { return TestPackage::slurp(vantra_ + "/" + name); }

    JournalFixture fixture_;  // the user, the group, and the folder the install lies in
    std::unique_ptr<RunHome> runHome_;
    std::string vantra_;
    std::unique_ptr<TestPackage> package_;
    bool adopting_ = false;
    pid_t agent_ = -1;
    std::optional<std::uint32_t> session_;
    std::vector<std::uint32_t> pastSessions_;  // logged out of, what they left still running
    AgentProcess desk_;
    std::unique_ptr<SessionHolder> holder_;  // its pipe's end; the holder itself is the session's
    std::unique_ptr<ControlGroupStage> controlGroup_;  // where delegatesControlGroup()
    std::unique_ptr<ServiceManagerStage> serviceManager_;  // where asksServiceManager()

private:
    std::string tag_;
};

} // namespace pelorin::test
