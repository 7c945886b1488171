#pragma once

// Where a test puts the homes and install roots whose folder chain the product checks from "/".
// A clone may sit below the system's temporary folder, which others may write to and which the
// journals and the package check rightly refuse above a home or an install, or below a private
// folder that another user cannot pass. So as root a test makes them in a folder of its own under
// /run, whose every level from "/" is root's, writable by no one else and passable by everyone; as
// anyone else nothing changes user, and the test program's own folder, which the caller can always
// reach, serves.

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace pelorin::test {

// A fresh folder, mode 0755 and the caller's; removed with everything in it.
class RunStage {
public:
    explicit RunStage(const std::string& name = "stage")
    {
        std::string pattern = (parent() / ("pelorin-" + name + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a stage under " + parent().string());
        path_ = pattern;
        ::chmod(path_.c_str(), 0755);
    }
    ~RunStage()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RunStage(const RunStage&) = delete;
    RunStage& operator=(const RunStage&) = delete;

    const std::string& path() const { return path_; }

    // The folder stages are made in.
    static std::filesystem::path parent()
    {
        if (::geteuid() != 0) {
            char exe[PATH_MAX] = {};
            const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
            if (n <= 0)
                throw std::runtime_error("cannot find the test program");
            return std::filesystem::path(std::string(exe, static_cast<std::size_t>(n))).parent_path();
        }
        if (!passableByAll("/run"))
            throw std::runtime_error("/run is not root's alone: nowhere to stage what another user runs");
        return "/run";
    }

private:
    // Root owns `folder`, no one else may write to it, and everyone may pass it.
    static bool passableByAll(const char* folder)
    {
        struct stat status {};
        return ::lstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == 0
            && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (status.st_mode & S_IXOTH) != 0;
    }

    std::string path_;
};

} // namespace pelorin::test
