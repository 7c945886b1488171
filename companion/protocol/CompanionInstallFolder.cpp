/*
 * Walks from "/" to the install folder one openat at a time and keeps the last descriptor, so
 * later lookups by name start at the folder that was checked, whatever its path has come to mean
 * since. open() is the way to obtain the object; openFile() and status() then apply the file rule,
 * and read() builds on openFile(). The first failure ends the work and comes back as a problem
 * with the place reached, which clause() and sentence() put into words.
 */
#include "companion/protocol/CompanionInstallFolder.h"

#include "base/FdIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {
namespace {

using Kind = CompanionInstallProblem::Kind;

// O_NOFOLLOW covers just the last piece of a path, which is enough because open() passes one piece
// at a time.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Needs the errno of the failed call itself, so callers evaluate it before they build the problem,
// whose path copies could change errno.
Kind kindOf(int error)
{
    if (error == ENOENT)
        return Kind::missing;
    // A link where a folder or a file should be, or something that is neither.
    if (error == ELOOP || error == ENOTDIR || error == ENXIO || error == EISDIR)
        return Kind::unsafe;
    return Kind::unreadable;
}

} // namespace

std::string CompanionInstallProblem::clause() const
{
    const std::string place = path.string();
    switch (kind) {
    case Kind::missing: return place + " is missing";
    case Kind::unreadable: return place + " could not be read";
    case Kind::unsafe:
        if (folder)
            return "the folder " + place + " could be changed by someone other than you and root: every folder "
                   "from / down to the programs must be a real folder, not a link, that belongs to root or to you "
                   "and that no group or other user may write to";
        return "the file " + place + " could be changed by someone other than you and root: it must be a "
               "regular file with one link, not a link itself, that belongs to root or to you and that no "
               "group or other user may write to";
    }
    return place;
}

std::string CompanionInstallProblem::sentence() const
{
    // The clause for an unsafe place starts with "the" and gains a capital here; one that starts
    // with a path keeps its "/" as the first character.
    std::string text = clause() + ".";
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

// The mask picks owner read and pass (0500) and group and other write (022); the first must be
// set, the second clear. Mode 0755 gives 0500 and passes, 0775 gives 0520 and fails.
bool CompanionInstallFolder::folderAcceptable(const struct stat& status, uid_t user)
{
    return S_ISDIR(status.st_mode) && (status.st_uid == 0 || status.st_uid == user)
           && (status.st_mode & 0522) == 0500;
}

// Here the mask also covers the set-id and sticky bits: 0644 gives 0400 and passes, 04755 gives
// 04400 and fails. A second hard link is refused because the file could then also be reached
// through another folder. The size test lets read() cast st_size to an unsigned type.
bool CompanionInstallFolder::fileAcceptable(const struct stat& status, uid_t user)
{
    return S_ISREG(status.st_mode) && (status.st_uid == 0 || status.st_uid == user)
           && (status.st_mode & 07422) == 0400 && status.st_nlink == 1 && status.st_size >= 0;
}

CompanionInstallFolder::Result<CompanionInstallFolder> CompanionInstallFolder::open(const std::filesystem::path& folder)
{
    const uid_t user = ::getuid();
    if (!folder.is_absolute())
        return Unexpected{CompanionInstallProblem{Kind::unsafe, folder, true}};
    UniqueFd current(retry_eintr([] { return ::open("/", folderFlags); }));
    if (!current)
        return Unexpected{CompanionInstallProblem{Kind::unreadable, "/", true}};
    std::filesystem::path reached = "/";
    for (const auto& part : folder.relative_path()) {
        const std::string name = part.string();
        // A trailing "/" gives an empty last piece.
        if (name.empty())
            continue;
        reached /= part;
        // openat would accept these names, and ".." would step back out of the folder just
        // checked.
        if (name == "." || name == "..")
            return Unexpected{CompanionInstallProblem{Kind::unsafe, reached, true}};
        UniqueFd next(retry_eintr([&] { return ::openat(current.get(), name.c_str(), folderFlags); }));
        if (!next)
            return Unexpected{CompanionInstallProblem{kindOf(errno), reached, true}};
        // The status comes from the open descriptor, so the folder judged is the very one the next
        // step starts from, even if its name is swapped meanwhile.
        struct stat status {};
        if (::fstat(next.get(), &status) != 0)
            return Unexpected{CompanionInstallProblem{Kind::unreadable, reached, true}};
        if (!folderAcceptable(status, user))
            return Unexpected{CompanionInstallProblem{Kind::unsafe, reached, true}};
        // Moving next in gives up the parent, so one checked folder is held at a time.
        current = std::move(next);
    }
    return CompanionInstallFolder(std::move(current), reached, user);
}

CompanionInstallProblem CompanionInstallFolder::fileProblem(std::string_view name, Kind kind) const
{
    return CompanionInstallProblem{kind, path_ / std::string(name), false};
}

CompanionInstallFolder::Result<UniqueFd> CompanionInstallFolder::openFile(std::string_view name) const
{
    const std::string text(name);
    // A "/" would let openat pass through subfolders that were never checked, and an absolute name
    // would ignore fd_ altogether.
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos)
        return Unexpected{fileProblem(name, Kind::unsafe)};
    // Not blocking on a fifo someone put in its place; the rule below refuses it.
    UniqueFd fd(retry_eintr(
        [&] { return ::openat(fd_.get(), text.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd)
        return Unexpected{fileProblem(name, kindOf(errno))};
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return Unexpected{fileProblem(name, Kind::unreadable)};
    if (!fileAcceptable(status, user_))
        return Unexpected{fileProblem(name, Kind::unsafe)};
    return fd;
}

// The result describes the name at this moment; a later openFile() may meet another file and
// checks again for itself. "." and ".." need no test of their own, since they are folders and fail
// the file rule.
CompanionInstallFolder::Result<struct stat> CompanionInstallFolder::status(std::string_view name) const
{
    const std::string text(name);
    struct stat status {};
    if (text.empty() || text.find('/') != std::string::npos)
        return Unexpected{fileProblem(name, Kind::unsafe)};
    if (::fstatat(fd_.get(), text.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Unexpected{fileProblem(name, kindOf(errno))};
    if (!fileAcceptable(status, user_))
        return Unexpected{fileProblem(name, Kind::unsafe)};
    return status;
}

CompanionInstallFolder::Result<std::string> CompanionInstallFolder::read(std::string_view name, std::size_t limit) const
{
    auto fd = openFile(name);
    if (!fd)
        return Unexpected{fd.error()};
    struct stat status {};
    // The limit is compared before the buffer is allocated, so an oversize file costs no memory;
    // it is reported as unreadable.
    if (::fstat(fd->get(), &status) != 0 || static_cast<std::size_t>(status.st_size) > limit)
        return Unexpected{fileProblem(name, Kind::unreadable)};
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    // An empty file is a valid result and skips the read. Otherwise anything short of a complete
    // read is refused, so no partial text gets out.
    if (!text.empty() && read_full(fd->get(), text.data(), text.size()) != ReadFull::complete)
        return Unexpected{fileProblem(name, Kind::unreadable)};
    return text;
}

} // namespace pelorin
