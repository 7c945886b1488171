#pragma once

// Where a test puts what it runs as another user, and the homes whose folder chain the product
// checks. A clone may sit below a private folder (a 0700 home or `mktemp -d` folder), which the
// other user cannot pass, or below the system's temporary folder, which others may write to and
// which the journals and the package check rightly refuse above a home or an install. So as root a
// test stages in a folder of its own under /run, whose every level from "/" is root's, writable by
// no one else and passable by everyone; as anyone else nothing changes user, and the test program's
// own folder, which the caller can always reach, serves.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace pelorin::test {

namespace stage_detail {

inline std::filesystem::path programFolder()
{
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find the test program");
    return std::filesystem::path(std::string(exe, static_cast<std::size_t>(n))).parent_path();
}

// Every level from "/" to `folder` is owned by root, not writable by group or others, and
// searchable by everyone.
inline bool passableByAll(const std::filesystem::path& folder)
{
    std::filesystem::path level;
    for (const auto& piece : folder) {
        level /= piece;
        struct stat status {};
        if (::lstat(level.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != 0
            || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (status.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

} // namespace stage_detail

// A fresh folder, mode 0755 and the caller's, in which the test stages programs, packages and
// homes; removed with everything in it.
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
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // The folder stages are made in.
    static std::filesystem::path parent()
    {
        if (::geteuid() != 0)
            return stage_detail::programFolder();
        const std::filesystem::path run = "/run";
        if (!stage_detail::passableByAll(run))
            throw std::runtime_error("/run is not root's alone: nowhere to stage what another user runs");
        return run;
    }

private:
    std::string path_;
};

// A program or folder of the build or the source tree as another user can reach it: as root, a
// copy (or a hard link) in this test program's stage, made once and removed when the program
// ends; as anyone else, the path itself.
inline std::string staged(const std::string& path)
{
    if (::geteuid() != 0)
        return path;
    static std::mutex lock;
    static RunStage stage("programs");
    static std::map<std::string, std::string> copies;
    const std::lock_guard hold(lock);
    if (const auto found = copies.find(path); found != copies.end())
        return found->second;
    namespace fs = std::filesystem;
    const fs::path from = fs::weakly_canonical(path);
    const fs::path folder = fs::path(stage.path()) / std::to_string(copies.size());
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    const fs::path to = folder / from.filename();
    if (fs::is_directory(from)) {
        fs::copy(from, to, fs::copy_options::recursive);
    } else if (::link(from.c_str(), to.c_str()) != 0) {
        // Another file system: the program is copied, keeping its mode.
        fs::copy_file(from, to);
    }
    // Readable by every user, and a program runnable by every user.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink())
            continue;
        const auto mode = fs::status(entry.path()).permissions();
        fs::permissions(entry.path(),
                        entry.is_directory() || (mode & fs::perms::owner_exec) != fs::perms::none
                            ? fs::perms(0755)
                            : fs::perms(0644));
    }
    return copies.emplace(path, to.string()).first->second;
}

} // namespace pelorin::test
