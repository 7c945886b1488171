#include "companion/agent/LocalGatewayLaunchJournalLock.h"

#include "base/FdIo.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;
using Lock = LocalGatewayLaunchJournalLock;

const std::string lockName(Lock::fileName);

// The file must be one the journal made and never wrote to.
Journal::Result<Journal::Identity> emptyLockFile(int fd)
{
    const auto status = Journal::regular(fd);
    if (!status)
        return Unexpected{status.error()};
    if (status->st_size != 0)
        return Unexpected{Failure::held};
    return Journal::Identity::of(*status);
}

} // namespace

Lock::LocalGatewayLaunchJournalLock(UniqueFd fd, Journal::Identity identity)
    : fd_(std::move(fd)), identity_(identity)
{
}

Lock& Lock::operator=(Lock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::move(other.fd_);
        identity_ = other.identity_;
    }
    return *this;
}

Lock::~LocalGatewayLaunchJournalLock() { release(); }

void Lock::release()
{
    if (fd_)
        retry_eintr([&] { return ::flock(fd_.get(), LOCK_UN); });
    fd_.reset();
}

Journal::Result<Lock> Lock::take(UniqueFd fd, const Journal::Chain& chain)
{
    const auto identity = emptyLockFile(fd.get());
    if (!identity)
        return Unexpected{identity.error()};
    // Never waited for: whoever meets a held lock decides whether to come back.
    if (retry_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0)
        return Unexpected{errno == EWOULDBLOCK ? Failure::busy : Failure::unavailable};
    // From here the destructor releases the lock on every path.
    Lock lock(std::move(fd), *identity);
    if (auto same = Journal::verifyPath(chain.root(), lockName, *identity); !same)
        return Unexpected{same.error()};
    return lock;
}

Journal::Result<Lock> Lock::exclusive(const Journal& journal, const Journal::Chain& chain, bool create)
{
    constexpr int flags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const int root = chain.root();
    UniqueFd fd(::openat(root, lockName.c_str(), flags));
    if (!fd) {
        if (errno != ENOENT || !create)
            return Unexpected{Failure::unsafeStorage};
        // Only a root that holds nothing yet may get its lock file now; anything else was left by
        // someone other than the journal.
        const auto listed = Journal::entries(root, Journal::rootEntryLimit);
        if (!listed)
            return Unexpected{listed.error()};
        if (!listed->empty())
            return Unexpected{Failure::held};
        fd.reset(::openat(root, lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST)
            fd.reset(::openat(root, lockName.c_str(), flags));
        if (!fd)
            return Unexpected{Failure::unsafeStorage};
    }
    auto lock = take(std::move(fd), chain);
    if (!lock)
        return lock;
    if (journal.synchronize(lock->fd_.get()) != 0 || journal.synchronize(root) != 0)
        return Unexpected{Failure::unavailable};
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return lock;
}

Journal::Result<Lock> Lock::inspection(const Journal::Chain& chain)
{
    UniqueFd fd(::openat(chain.root(), lockName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return Unexpected{Failure::held};
    auto lock = take(std::move(fd), chain);
    if (!lock)
        return lock;
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return lock;
}

Journal::Result<Journal::Done> Lock::recheck(const Journal::Chain& chain) const
{
    const auto identity = emptyLockFile(fd_.get());
    if (!identity)
        return Unexpected{identity.error()};
    if (auto same = Journal::verifyPath(chain.root(), lockName, identity_); !same)
        return Unexpected{same.error()};
    return chain.validate();
}

} // namespace pelorin
