/*
 * Takes, re-checks and releases an exclusive flock on an empty file in a directory the caller has
 * open. make() and reopenUnrecorded() both go through open(), which notes the identities of
 * directory and file, locks, flushes and compares everything once more before it builds the
 * object. From then on readyForSpawn() compares the live descriptors with those identities under
 * the mutex, and close() takes the same mutex to give the descriptors up. validateInherited()
 * makes a similar comparison from bare descriptor numbers and a snapshot.
 */
#include "companion/agent/LocalGatewayLifetimeLock.h"

#include "base/UniqueFd.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace pelorin {

namespace {

using LockFailure = LocalGatewayLifetimeLock::Failure;

constexpr LocalGatewayLifetimeLock::Done lockOk{};

// Root is refused, and so is a process whose effective user differs from its real one: the owner
// checks compare with getuid(), while the kernel judges access by the effective user.
bool lockOrdinaryUser()
{
    const uid_t user = ::getuid();
    return user != 0 && ::geteuid() == user;
}

// The rules every lifetime.lock meets, on a status already read.
LocalGatewayLifetimeLock::Result<LocalGatewayLifetimeLock::Identity> checkedLockFile(const struct stat& status)
{
    // The mask 07777 takes in the setuid, setgid and sticky bits, so 04600 fails as well as 0640.
    // A link count of 1 means that no second name leads to the file; 0 would mean its name is
    // gone.
    if (!S_ISREG(status.st_mode) || (status.st_mode & 07777) != 0600 || status.st_uid != ::getuid()
        || status.st_nlink != 1 || status.st_size != 0)
        return Unexpected{LockFailure::unsafeState};
    return LocalGatewayLifetimeLock::Identity::of(status);
}

// A descriptor at 3 or higher with close-on-exec; closes `fd` either way.
UniqueFd raisedLockDescriptor(UniqueFd fd)
{
    // With 0, 1 or 2 shut, an open can return one of those numbers, which belong to a child's
    // standard streams. The low original closes when the parameter goes away.
    if (fd.get() > 2)
        return fd;
    return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

} // namespace

std::string_view failureName(LocalGatewayLifetimeLock::Failure failure)
{
    switch (failure) {
    case LockFailure::busy: return "busy";
    case LockFailure::missing: return "missing";
    case LockFailure::unconfirmed: return "unconfirmed";
    case LockFailure::unsafeState: return "unsafeState";
    case LockFailure::changed: return "changed";
    case LockFailure::unavailable: return "unavailable";
    }
    return "unknown";
}

LocalGatewayLifetimeLock::Result<LocalGatewayLifetimeLock::Identity> LocalGatewayLifetimeLock::directoryInfo(int fd)
{
    struct stat status {};
    // A directory removed while still open has link count 0, though everything else about it can
    // look right.
    if (!lockOrdinaryUser() || fd < 0 || ::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)
        || (status.st_mode & 07777) != 0700 || status.st_uid != ::getuid() || status.st_nlink == 0)
        return Unexpected{LockFailure::unsafeState};
    return Identity::of(status);
}

LocalGatewayLifetimeLock::Result<LocalGatewayLifetimeLock::Identity> LocalGatewayLifetimeLock::fileInfo(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Unexpected{LockFailure::unavailable};
    return checkedLockFile(status);
}

LocalGatewayLifetimeLock::Result<LocalGatewayLifetimeLock::Identity>
LocalGatewayLifetimeLock::namedFileInfo(int directory)
{
    struct stat status {};
    // The name itself is looked at, not a link's target, so a symbolic link fails the regular-file
    // test.
    if (::fstatat(directory, std::string(fileName).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Unexpected{errno == ENOENT ? LockFailure::missing : LockFailure::unavailable};
    return checkedLockFile(status);
}

LocalGatewayLifetimeLock::LocalGatewayLifetimeLock(int descriptor, int directory, Identity directoryIdentity,
                                                   Identity fileIdentity)
    : descriptor_(descriptor), directory_(directory), directoryIdentity_(directoryIdentity),
      fileIdentity_(fileIdentity)
{
}

LocalGatewayLifetimeLock::~LocalGatewayLifetimeLock()
{
    close();
}

LocalGatewayLifetimeLock::Result<std::shared_ptr<LocalGatewayLifetimeLock>>
LocalGatewayLifetimeLock::make(int operationDirectory, const std::optional<Snapshot>& expected)
{
    return open(operationDirectory, expected, expected.has_value());
}

LocalGatewayLifetimeLock::Result<std::shared_ptr<LocalGatewayLifetimeLock>>
LocalGatewayLifetimeLock::reopenUnrecorded(int operationDirectory)
{
    return open(operationDirectory, std::nullopt, true);
}

LocalGatewayLifetimeLock::Result<std::shared_ptr<LocalGatewayLifetimeLock>>
LocalGatewayLifetimeLock::open(int operationDirectory, const std::optional<Snapshot>& expected, bool existing)
{
    const auto directoryIdentity = directoryInfo(operationDirectory);
    if (!directoryIdentity)
        return Unexpected{directoryIdentity.error()};
    if (expected && expected->directory != *directoryIdentity)
        return Unexpected{LockFailure::changed};

    // Our own duplicate: the caller's descriptor stays the caller's.
    UniqueFd directory(::fcntl(operationDirectory, F_DUPFD_CLOEXEC, 3));
    if (directory.get() <= 2)
        return Unexpected{LockFailure::unavailable};
    if (const auto again = directoryInfo(directory.get()); !again || *again != *directoryIdentity)
        return Unexpected{LockFailure::changed};

    const std::string name(fileName);
    UniqueFd file;
    if (!existing) {
        // O_EXCL makes the creation itself the test: a name already there, even a dangling link,
        // gives EEXIST and so unconfirmed. Nothing below removes the file again, so a later
        // failure leaves it for reopenUnrecorded().
        file.reset(::openat(directory.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            return Unexpected{errno == EEXIST ? LockFailure::unconfirmed : LockFailure::unavailable};
    } else {
        // O_NONBLOCK keeps the open from waiting on a special file found under the name;
        // fileInfo() then turns it down.
        file.reset(::openat(directory.get(), name.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (!file)
            return Unexpected{errno == ENOENT ? LockFailure::missing : LockFailure::unsafeState};
    }
    file = raisedLockDescriptor(std::move(file));
    if (!file)
        return Unexpected{LockFailure::unavailable};

    const auto fileIdentity = fileInfo(file.get());
    if (!fileIdentity)
        return Unexpected{fileIdentity.error()};
    if (expected && expected->file != *fileIdentity)
        return Unexpected{LockFailure::changed};
    // The open file must also be the one the name leads to now, or the lock would sit on a file
    // that nobody else can find.
    if (const auto named = namedFileInfo(directory.get()); !named || *named != *fileIdentity)
        return Unexpected{named ? LockFailure::changed : named.error()};

    // LOCK_NB turns a held lock into EWOULDBLOCK at once. The lock belongs to the open file, so
    // duplicates share it, while a separate open of the same file conflicts even within this
    // process.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return Unexpected{errno == EWOULDBLOCK ? LockFailure::busy : LockFailure::unavailable};
    // Flushing the directory as well makes the new name last through a crash, not just the file.
    if (::fsync(file.get()) != 0 || ::fsync(directory.get()) != 0)
        return Unexpected{LockFailure::unavailable};

    // Nothing may have moved while the lock was taken.
    const auto directoryAgain = directoryInfo(directory.get());
    const auto fileAgain = fileInfo(file.get());
    const auto namedAgain = namedFileInfo(directory.get());
    if (!directoryAgain || *directoryAgain != *directoryIdentity || !fileAgain || *fileAgain != *fileIdentity
        || !namedAgain || *namedAgain != *fileIdentity)
        return Unexpected{LockFailure::changed};

    return std::shared_ptr<LocalGatewayLifetimeLock>(
        new LocalGatewayLifetimeLock(file.release(), directory.release(), *directoryIdentity, *fileIdentity));
}

LocalGatewayLifetimeLock::Result<LocalGatewayLifetimeLock::Done>
LocalGatewayLifetimeLock::validateInherited(int lock, int directory, const Snapshot& snapshot)
{
    if (lock < 3 || ::fcntl(lock, F_GETFD) < 0)
        return Unexpected{LockFailure::changed};
    const auto directoryIdentity = directoryInfo(directory);
    if (!directoryIdentity)
        return Unexpected{directoryIdentity.error()};
    if (*directoryIdentity != snapshot.directory)
        return Unexpected{LockFailure::changed};
    const auto fileIdentity = fileInfo(lock);
    if (!fileIdentity)
        return Unexpected{fileIdentity.error()};
    if (*fileIdentity != snapshot.file)
        return Unexpected{LockFailure::changed};
    const auto named = namedFileInfo(directory);
    if (!named)
        return Unexpected{named.error()};
    if (*named != *fileIdentity)
        return Unexpected{LockFailure::changed};
    return lockOk;
}

LocalGatewayLifetimeLock::Result<LocalGatewayLifetimeLock::Done> LocalGatewayLifetimeLock::readyForSpawn() const
{
    if (!descriptor_ || !directory_)
        return Unexpected{LockFailure::unavailable};
    const auto directoryIdentity = directoryInfo(*directory_);
    if (!directoryIdentity)
        return Unexpected{directoryIdentity.error()};
    if (*directoryIdentity != directoryIdentity_)
        return Unexpected{LockFailure::changed};
    const auto fileIdentity = fileInfo(*descriptor_);
    if (!fileIdentity)
        return Unexpected{fileIdentity.error()};
    if (*fileIdentity != fileIdentity_)
        return Unexpected{LockFailure::changed};
    const auto named = namedFileInfo(*directory_);
    if (!named)
        return Unexpected{named.error()};
    if (*named != *fileIdentity)
        return Unexpected{LockFailure::changed};
    // Close-on-exec must still be set, so that a child started elsewhere in the process does not
    // inherit the lock by accident and keep it held.
    const int flags = ::fcntl(*descriptor_, F_GETFD);
    if (*descriptor_ < 3 || flags < 0 || (flags & FD_CLOEXEC) == 0)
        return Unexpected{LockFailure::unsafeState};
    return lockOk;
}

void LocalGatewayLifetimeLock::close()
{
    // The mutex is held while a spawn body runs, so a close waits for it to end, and the body
    // itself must not call close(). The flock ends only once the last duplicate of the open file
    // is closed, in a child too.
    const std::lock_guard guard(mutex_);
    if (descriptor_) {
        ::close(*descriptor_);
        descriptor_.reset();
    }
    if (directory_) {
        ::close(*directory_);
        directory_.reset();
    }
}

} // namespace pelorin
