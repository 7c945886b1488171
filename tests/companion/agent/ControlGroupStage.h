#pragma once

// A control group of the test's own in the unified cgroup hierarchy, handed to a user as the
// system hands one to a service it delegates to: marked delegated, and the folder, its process
// list and its thread list become that user's. Only root may make one, and only where the hierarchy is mounted; the
// stage says why not otherwise. When it goes, everything still in it or below it is killed and
// every group is removed, so that no test leaves a process or a group on the computer.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::test {

class ControlGroupStage {
public:
    // `user`: whom the group is handed to; none keeps it root's.
    explicit ControlGroupStage(std::optional<uid_t> user = std::nullopt, std::optional<gid_t> group = std::nullopt)
    {
        if (::geteuid() != 0) {
            why_ = "needs root to make a control group";
            return;
        }
        const auto mount = unifiedMount();
        if (!mount) {
            why_ = "no unified cgroup hierarchy is mounted";
            return;
        }
        std::random_device random;
        const std::string name = "pelorin-test-" + std::to_string(::getpid()) + "-" + std::to_string(random());
        const std::string path = *mount + "/" + name;
        if (::mkdir(path.c_str(), 0755) != 0) {
            why_ = "cannot make a control group in " + *mount;
            return;
        }
        path_ = path;
        procs_ = path + "/cgroup.procs";
        // As a service manager marks a group it delegates.
        if (::setxattr(path.c_str(), "user.delegate", "1", 1, 0) != 0) {
            why_ = "cannot mark the control group delegated";
            return;
        }
        if (user)
            for (const char* item : {"", "/cgroup.procs", "/cgroup.threads", "/cgroup.subtree_control"})
                if (::chown((path + item).c_str(), *user, group.value_or(static_cast<gid_t>(-1))) != 0) {
                    why_ = "cannot hand the control group to the test's user";
                    return;
                }
    }

    ~ControlGroupStage()
    {
        if (path_.empty())
            return;
        // What still runs in it is ended; then the groups go, the deepest first.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::ofstream(path_ + "/cgroup.kill") << "1";
            if (!populated(path_) || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        removeAll(path_);
    }

    ControlGroupStage(const ControlGroupStage&) = delete;
    ControlGroupStage& operator=(const ControlGroupStage&) = delete;

    bool ready() const { return !path_.empty() && why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

    // Moves `pid` into the group, as root.
    bool enter(pid_t pid) const
    {
        std::ofstream procs(path_ + "/cgroup.procs");
        procs << pid;
        procs.flush();
        return procs.good();
    }

    // The calling process joins the group: for a child before it drops its user and execs.
    // Only calls that are safe after a fork of a threaded process.
    bool enterSelf() const
    {
        const int procs = ::open(procs_.c_str(), O_WRONLY | O_CLOEXEC);
        if (procs < 0)
            return false;
        const bool written = ::write(procs, "0", 1) == 1;
        ::close(procs);
        return written;
    }

    static bool populated(const std::string& group)
    {
        std::ifstream events(group + "/cgroup.events");
        for (std::string line; std::getline(events, line);)
            if (line.starts_with("populated "))
                return line != "populated 0";
        return false;
    }

    // Where the unified hierarchy is mounted, from this process's mount table.
    static std::optional<std::string> unifiedMount()
    {
        std::ifstream mounts("/proc/self/mounts");
        for (std::string line; std::getline(mounts, line);) {
            std::istringstream fields(line);
            std::string device, point, type;
            if (fields >> device >> point >> type && type == "cgroup2")
                return point;
        }
        return std::nullopt;
    }

private:
    static void removeAll(const std::string& group)
    {
        std::error_code error;
        std::vector<std::string> below;
        for (const auto& item : std::filesystem::directory_iterator(group, error))
            if (item.is_directory(error))
                below.push_back(item.path().string());
        for (const auto& path : below)
            removeAll(path);
        ::rmdir(group.c_str());
    }

    std::string path_;
    std::string why_;
    std::string procs_;
};

} // namespace pelorin::test
