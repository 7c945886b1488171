/*
 * Carries out file operations as direct system calls and turns each outcome into a value or an
 * errno number. Calls that a signal may interrupt and that are fit to repeat go through
 * retry_eintr. Both status calls share one conversion, and the calls that yield no value report 0
 * for success.
 */
#include "base/PosixFileSystem.h"

#include "base/FdIo.h"

#include <cerrno>
#include <cstdio>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

FileStatus statusOf(const struct stat& info)
{
    // A socket, pipe or device matches none of the three tests and keeps the kind a new FileStatus
    // starts with.
    FileStatus status;
    if (S_ISREG(info.st_mode))
        status.kind = FileStatus::Kind::regular;
    else if (S_ISDIR(info.st_mode))
        status.kind = FileStatus::Kind::directory;
    else if (S_ISLNK(info.st_mode))
        status.kind = FileStatus::Kind::symlink;
    // Drops the file type and keeps set-user-ID, set-group-ID and sticky: 0100644 becomes 0644.
    status.permissions = info.st_mode & 07777;
    // A negative size would wrap to a huge unsigned number, so it counts as 0.
    status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    status.owner = info.st_uid;
    status.device = info.st_dev;
    status.inode = info.st_ino;
    status.modified = {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    status.changed = {info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    return status;
}

int result(int rc)
{
    // errno means something only after a failure; a successful call may leave an old value there.
    return rc == 0 ? 0 : errno;
}

} // namespace

PosixFileSystem& PosixFileSystem::instance()
{
    static PosixFileSystem fs;
    return fs;
}

Expected<FileSystem::Handle, int> PosixFileSystem::open(int folder, const std::string& path, int flags, unsigned mode)
{
    // The flag goes in with the open itself, so a fork and exec on another thread cannot inherit
    // the descriptor in between.
    const int fd = retry_eintr([&] { return ::openat(folder, path.c_str(), flags | O_CLOEXEC, mode); });
    if (fd < 0)
        return Unexpected{errno};
    return Handle(*this, fd);
}

Expected<FileStatus, int> PosixFileSystem::status(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Unexpected{errno};
    return statusOf(info);
}

Expected<FileStatus, int> PosixFileSystem::statusAt(int folder, const std::string& path, bool follow)
{
    struct stat info {};
    // Without `follow` a link at the last name is described itself; links earlier in the path are
    // still followed.
    if (::fstatat(folder, path.c_str(), &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return Unexpected{errno};
    return statusOf(info);
}

Expected<std::size_t, int> PosixFileSystem::read(int fd, void* buffer, std::size_t size)
{
    const ssize_t n = retry_eintr([&] { return ::read(fd, buffer, size); });
    if (n < 0)
        return Unexpected{errno};
    // May be less than `size`; 0 for a non-empty buffer is the end of the file.
    return static_cast<std::size_t>(n);
}

Expected<std::size_t, int> PosixFileSystem::write(int fd, const void* buffer, std::size_t size)
{
    const ssize_t n = retry_eintr([&] { return ::write(fd, buffer, size); });
    if (n < 0)
        return Unexpected{errno};
    // A write may take only part of the buffer, so the caller has to go on from this count.
    return static_cast<std::size_t>(n);
}

int PosixFileSystem::sync(int fd)
{
    return result(retry_eintr([&] { return ::fsync(fd); }));
}

int PosixFileSystem::changeMode(int fd, unsigned mode)
{
    return result(::fchmod(fd, mode));
}

int PosixFileSystem::makeFolder(int folder, const std::string& path, unsigned mode)
{
    return result(::mkdirat(folder, path.c_str(), mode));
}

int PosixFileSystem::rename(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                            bool noReplace)
{
    if (!noReplace)
        return result(::renameat(fromFolder, from.c_str(), toFolder, to.c_str()));
    // The kernel checks the name and renames in one step, so nobody can take the name in between.
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two say the flag is not supported; anything else, such as EEXIST, is the real answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0)
        return errno;
    // Both names lead to the file now; dropping the old one cannot lose it.
    ::unlinkat(fromFolder, from.c_str(), 0);
    return 0;
}

int PosixFileSystem::remove(int folder, const std::string& path)
{
    // Without AT_REMOVEDIR this removes files and links, and refuses a folder.
    return result(::unlinkat(folder, path.c_str(), 0));
}

int PosixFileSystem::lock(int fd, int operation)
{
    return result(retry_eintr([&] { return ::flock(fd, operation); }));
}

int PosixFileSystem::close(int fd) noexcept
{
    // Retrying a close that a signal interrupted could close a descriptor reused meanwhile.
    return result(::close(fd));
}

} // namespace pelorin
