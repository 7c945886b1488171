#include "companion/agent/LocalGatewayJournalLock.h"

#include "base/FdIo.h"

#include <cerrno>
#include <string>
#include <sys/file.h>

namespace pelorin {

namespace {

using SharedLock = LocalGatewayJournalLock;
using LockFailure = LocalGatewayJournalFailure;

const std::string sharedLockName(SharedLock::fileName);

// The file must be one the journal made and never wrote to.
SharedLock::Result<LocalGatewayJournalIdentity> emptyJournalLockFile(int fd, std::size_t limit)
{
    const auto status = SharedLock::Files::regular(fd, limit);
    if (!status)
        return Unexpected{status.error()};
    if (status->st_size != 0)
        return Unexpected{LockFailure::held};
    return LocalGatewayJournalIdentity::of(*status);
}

} // namespace

SharedLock::LocalGatewayJournalLock(UniqueFd fd, LocalGatewayJournalIdentity identity, std::size_t limit)
    : fd_(std::move(fd)), identity_(identity), limit_(limit)
{
}

SharedLock& SharedLock::operator=(SharedLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::move(other.fd_);
        identity_ = other.identity_;
        limit_ = other.limit_;
    }
    return *this;
}

SharedLock::~LocalGatewayJournalLock() { release(); }

void SharedLock::release()
{
    if (fd_)
        retry_eintr([&] { return ::flock(fd_.get(), LOCK_UN); });
    fd_.reset();
}

SharedLock::Result<SharedLock> SharedLock::take(UniqueFd fd, const LocalGatewayJournalChain& chain, std::size_t limit)
{
    const auto identity = emptyJournalLockFile(fd.get(), limit);
    if (!identity)
        return Unexpected{identity.error()};
    // Never waited for: whoever meets a held lock decides whether to come back.
    if (retry_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0)
        return Unexpected{errno == EWOULDBLOCK ? LockFailure::busy : LockFailure::unavailable};
    // From here the destructor releases the lock on every path.
    SharedLock lock(std::move(fd), *identity, limit);
    if (auto same = Files::verifyPath(chain.root(), sharedLockName, *identity); !same)
        return Unexpected{same.error()};
    return lock;
}

SharedLock::Result<SharedLock::Done> SharedLock::recheck(const LocalGatewayJournalChain& chain) const
{
    const auto identity = emptyJournalLockFile(fd_.get(), limit_);
    if (!identity)
        return Unexpected{identity.error()};
    if (auto same = Files::verifyPath(chain.root(), sharedLockName, identity_); !same)
        return Unexpected{same.error()};
    return chain.validate();
}

} // namespace pelorin
