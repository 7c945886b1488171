#pragma once

// A user's service manager of the test's own: a private bus (dbus-daemon on a socket in a folder
// of the test's) on which the service manager double owns the manager's name, keeping each unit in
// a real control group below a group of the test's. Only root may make one, where the unified
// hierarchy is mounted; the stage says why not otherwise. The bus lets root and the users it is
// given connect: it reads them from a password database of its own, bound over /etc in the
// daemon's own mount namespace. When the stage goes, the double and the bus end, and so does
// everything still in a unit's group.

#include "ControlGroupStage.h"

#include "tests/base/RunStage.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::test {

class ServiceManagerStage {
public:
    struct User {
        uid_t user;
        gid_t group;
    };

    explicit ServiceManagerStage(const std::vector<User>& users = {}) : groups_()
    {
        if (!groups_.ready()) {
            why_ = groups_.why();
            return;
        }
        const std::string top = stage_.path();
        ::mkdir((top + "/etc").c_str(), 0755);
        {
            std::ofstream passwd(top + "/etc/passwd");
            std::ofstream group(top + "/etc/group");
            passwd << "root:x:0:0:root:/root:/bin/sh\n";
            group << "root:x:0:\n";
            for (const User& user : users) {
                passwd << "u" << user.user << ":x:" << user.user << ":" << user.group << "::/nonexistent:/bin/false\n";
                group << "g" << user.group << ":x:" << user.group << ":\n";
            }
        }
        std::ofstream(top + "/etc/nsswitch.conf") << "passwd: files\ngroup: files\n";
        std::ofstream(top + "/bus.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << top << R"(/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        std::ofstream(faults()) << "";
        const std::string etc = top + "/etc";
        const std::string config = "--config-file=" + top + "/bus.conf";
        const std::string busLog = top + "/bus.log";
        const auto address =
            run({"dbus-daemon", config, "--nofork", "--print-address=1"}, bus_, etc.c_str(), busLog.c_str());
        if (address.empty()) {
            std::ifstream log(busLog);
            why_ = "dbus-daemon printed no address within 30 s in a mount namespace of its own: "
                   + std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
            return;
        }
        address_ = address;
        const std::string program = PELORIN_TEST_SERVICE_MANAGER;
        if (run({program, address_, groups_.path(), faults()}, manager_, nullptr, nullptr) != "ready") {
            why_ = "the service manager double did not own its name within 30 s";
            address_.clear();
        }
    }

    ~ServiceManagerStage()
    {
        for (const pid_t pid : {manager_, bus_})
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                (void)::waitpid(pid, nullptr, 0);
            }
    }

    ServiceManagerStage(const ServiceManagerStage&) = delete;
    ServiceManagerStage& operator=(const ServiceManagerStage&) = delete;

    bool ready() const { return !address_.empty(); }
    const std::string& why() const { return why_; }
    // What DBUS_SESSION_BUS_ADDRESS names for a client of this bus.
    const std::string& address() const { return address_; }
    // The folder of `unit`'s control group, as the double keeps it.
    std::string groupOf(const std::string& unit) const { return groups_.path() + "/" + unit; }
    const ControlGroupStage& groups() const { return groups_; }

    // The manager goes and the bus stays, as when the manager crashed.
    void stopManager()
    {
        if (manager_ > 0) {
            ::kill(manager_, SIGKILL);
            (void)::waitpid(manager_, nullptr, 0);
            manager_ = -1;
        }
    }

    // What the double does at the next start: "" (as a manager does), "refuse" or "fail".
    void fault(const std::string& what) const { std::ofstream(faults()) << what; }

private:
    std::string faults() const { return stage_.path() + "/faults"; }

    // Starts `argv` with its standard output on a pipe, in a mount namespace whose /etc is `etc`
    // and with its standard error in `errors` where those are given, and returns its first line,
    // read within 30 s.
    static std::string run(const std::vector<std::string>& argv, pid_t& pid, const char* etc, const char* errors)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return {};
        const int errorFile = errors ? ::open(errors, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
        std::vector<char*> arguments;
        for (const auto& argument : argv)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            // Only calls that are safe after a fork of a threaded process.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (etc
                && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                    || ::mount(etc, "/etc", nullptr, MS_BIND, nullptr) != 0))
                ::_exit(125);
            if (::dup2(out[1], 1) != 1 || (errorFile >= 0 && ::dup2(errorFile, 2) != 2))
                ::_exit(126);
            ::execvp(arguments[0], arguments.data());
            ::_exit(127);
        }
        ::close(out[1]);
        if (errorFile >= 0)
            ::close(errorFile);
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid > 0 && line.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd reading{out[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&reading, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        const auto end = line.find('\n');
        return end == std::string::npos ? std::string() : line.substr(0, end);
    }

    RunStage stage_{"manager"};
    ControlGroupStage groups_;
    pid_t bus_ = -1;
    pid_t manager_ = -1;
    std::string address_;
    std::string why_;
};

} // namespace pelorin::test
