#include "base/PrivateFolderPlace.h"

#include "base/FdIo.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {
namespace {

using Failure = PrivateFolderPlace::Failure;

enum class Found { theirs, missing, taken };

// What holds `path` now: a private folder of `uid`, nothing, or something of another user's.
// Anything else of `uid` there is unsafe.
Expected<Found, Failure> look(const std::filesystem::path& path, uid_t uid)
{
    const UniqueFd fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    struct stat status {};
    if (fd) {
        if (::fstat(fd.get(), &status) != 0)
            return Unexpected{Failure::unavailable};
    } else if (errno == ENOENT) {
        return Found::missing;
    } else if (::lstat(path.c_str(), &status) != 0) {
        return Unexpected{Failure::unavailable};
    }
    if (status.st_uid != uid)
        return Found::taken;
    if (!fd || !S_ISDIR(status.st_mode) || (status.st_mode & 077) != 0)
        return Unexpected{Failure::unsafe};
    return Found::theirs;
}

// A folder of the user's (or root's) that no one else may write to, or nothing yet.
bool soundOrMissing(const std::filesystem::path& folder, uid_t uid)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return errno == ENOENT;
    return S_ISDIR(status.st_mode) && (status.st_uid == uid || status.st_uid == 0) && (status.st_mode & 022) == 0;
}

// Makes the folder (and with `parent`, its parent first), then looks again.
Expected<Found, Failure> make(const std::filesystem::path& path, uid_t uid, bool parent)
{
    if (parent && ::mkdir(path.parent_path().c_str(), 0700) != 0 && errno != EEXIST)
        return Unexpected{Failure::unavailable};
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Unexpected{Failure::unavailable};
    return look(path, uid);
}

} // namespace

Expected<std::filesystem::path, Failure> PrivateFolderPlace::choose(uid_t uid, bool create) const
{
    // The stand-in's parent is the user's own: one that others could change would hand them the
    // stand-in too.
    const bool parentSound = !standIn.empty() && soundOrMissing(standIn.parent_path(), uid);
    const auto standing = standIn.empty() ? Expected<Found, Failure>(Found::missing) : look(standIn, uid);
    if (!standing)
        return Unexpected{standing.error()};
    if (*standing != Found::missing) {
        if (*standing == Found::taken || !parentSound)
            return Unexpected{Failure::unsafe};
        return standIn;
    }

    auto found = look(usual, uid);
    if (found && *found == Found::missing && create)
        found = make(usual, uid, false);
    if (!found)
        return Unexpected{found.error()};
    if (*found == Found::theirs)
        return usual;
    if (*found == Found::missing)
        return Unexpected{Failure::missing};

    // Another user holds the usual name.
    if (!create)
        return Unexpected{Failure::missing};
    if (standIn.empty())
        return Unexpected{Failure::unavailable};
    if (!parentSound)
        return Unexpected{Failure::unsafe};
    auto made = make(standIn, uid, true);
    if (!made)
        return Unexpected{made.error()};
    if (*made != Found::theirs)
        return Unexpected{Failure::unsafe};
    return standIn;
}

std::filesystem::path PrivateFolderPlace::toBeMade(uid_t uid) const
{
    const auto found = look(usual, uid);
    return found && *found == Found::taken && !standIn.empty() ? standIn : usual;
}

} // namespace pelorin
