#pragma once

// Small helpers for laying out and reading back journal trees in tests: folders and files with
// exact modes, the five levels below a home, a listing to compare trees by, and a failure's name.

#include "JournalFixture.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin::test {

inline void makeFolder(const std::string& path, mode_t mode = 0700)
{
    if (::mkdir(path.c_str(), 0700) != 0 || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot make " + path);
}

inline void makeFile(const std::string& path, mode_t mode = 0600, const std::string& content = {})
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make " + path);
    const bool written = content.empty() || ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    ::close(fd);
    if (!written || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot fill " + path);
}

// A journal of either kind over the fixture's home whose checkpoints are written down in order;
// while `failAt` is set, a checkpoint of that kind fails as unavailable.
template <class Journal>
struct CheckpointLog {
    std::vector<std::string> reached;
    std::optional<typename Journal::Checkpoint::Kind> failAt;

    Journal journal(const JournalFixture& fixture)
    {
        return Journal(
            fixture.state(),
            [this](const typename Journal::Checkpoint& c) -> typename Journal::template Result<typename Journal::Done> {
                reached.push_back(c.text());
                if (failAt == c.kind)
                    return Unexpected{LocalGatewayJournalFailure::unavailable};
                return typename Journal::Done{};
            },
            [](int fd) { return ::fsync(fd); });
    }
    // The checkpoints reached since the last take, in order.
    std::string take()
    {
        std::string out;
        for (const auto& r : reached)
            out += (out.empty() ? "" : " ") + r;
        reached.clear();
        return out;
    }
};

// Makes <home>/.tessary/vantra/companion/launch/v1, each 0700, and returns the journal root.
inline std::string layOutLevels(const std::string& home)
{
    std::string path = home;
    for (const std::string_view level : LocalGatewayLaunchJournal::rootLevels) {
        path += "/" + std::string(level);
        makeFolder(path);
    }
    return path;
}

inline std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// One line per entry below `top`: relative path, type and permission bits, owner and size, and
// with `exact` the inode and modification time too, enough to tell that nothing at all changed.
inline std::vector<std::string> listTree(const std::string& top, bool exact = true)
{
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        const bool folder = S_ISDIR(status.st_mode);
        lines.push_back(std::filesystem::relative(entry.path(), top).string() + " "
                        + (folder ? "d" : S_ISREG(status.st_mode) ? "f" : "o") + octal(status.st_mode)
                        + " uid" + std::to_string(status.st_uid) + " size" + std::to_string(folder ? 0 : status.st_size)
                        + (exact ? " ino" + std::to_string(status.st_ino) + " mtime" + std::to_string(status.st_mtim.tv_sec)
                                       + "." + std::to_string(status.st_mtim.tv_nsec)
                                 : std::string()));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// "ok", or the failure's name.
template <class T>
std::string outcomeName(const LocalGatewayLaunchJournal::Result<T>& result)
{
    return result ? std::string("ok") : std::string(failureName(result.error()));
}

// A walk as "ok", "missing" or the failure's name.
inline std::string walkName(const LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Chain>>& walked)
{
    if (!walked)
        return std::string(failureName(walked.error()));
    return walked->has_value() ? "ok" : "missing";
}

// Gives `user` read and search on a folder through an access ACL, or through a default ACL
// (inherited by what is made inside).
inline void grantByAcl(const std::string& folder, uid_t user, bool asDefault)
{
    const std::string command = std::string("setfacl ") + (asDefault ? "-d " : "") + "-m u:" + std::to_string(user)
        + ":rx '" + folder + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("setfacl failed on " + folder);
}

} // namespace pelorin::test
