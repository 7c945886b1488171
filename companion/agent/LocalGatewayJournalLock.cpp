#include "companion/agent/LocalGatewayJournalLock.h"

#include "base/FdIo.h"

#include <cerrno>
#include <string>
#include <sys/file.h>

namespace pelorin {

namespace {

const std::string sharedLockName(LocalGatewayJournalLock::fileName);

// The file must be one the journal made and never wrote to.
LocalGatewayJournalLock::Result<LocalGatewayJournalIdentity> emptyJournalLockFile(int fd, std::size_t limit)
{
    const auto status = LocalGatewayJournalLock::Files::regular(fd, limit);
    if (!status)
        return Unexpected{status.error()};
    if (status->st_size != 0)
        return Unexpected{LocalGatewayJournalFailure::held};
    return LocalGatewayJournalIdentity::of(*status);
}

} // namespace

LocalGatewayJournalLock::LocalGatewayJournalLock(UniqueFd fd, LocalGatewayJournalIdentity identity, std::size_t limit)
    : fd_(std::move(fd)), identity_(identity), limit_(limit)
{
}

LocalGatewayJournalLock& LocalGatewayJournalLock::operator=(LocalGatewayJournalLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::move(other.fd_);
        identity_ = other.identity_;
        limit_ = other.limit_;
    }
    return *this;
}

LocalGatewayJournalLock::~LocalGatewayJournalLock() { release(); }

void LocalGatewayJournalLock::release()
{
    if (fd_)
        retry_eintr([&] { return ::flock(fd_.get(), LOCK_UN); });
    fd_.reset();
}

LocalGatewayJournalLock::Result<LocalGatewayJournalLock>
LocalGatewayJournalLock::take(UniqueFd fd, const LocalGatewayJournalChain& chain, std::size_t limit)
{
    const auto identity = emptyJournalLockFile(fd.get(), limit);
    if (!identity)
        return Unexpected{identity.error()};
    // Never waited for: whoever meets a held lock decides whether to come back.
    if (retry_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0)
        return Unexpected{errno == EWOULDBLOCK ? LocalGatewayJournalFailure::busy
                                               : LocalGatewayJournalFailure::unavailable};
    // From here the destructor releases the lock on every path.
    LocalGatewayJournalLock lock(std::move(fd), *identity, limit);
    if (auto same = Files::verifyPath(chain.root(), sharedLockName, *identity); !same)
        return Unexpected{same.error()};
    return lock;
}

LocalGatewayJournalLock::Result<LocalGatewayJournalLock::Done>
LocalGatewayJournalLock::recheck(const LocalGatewayJournalChain& chain) const
{
    const auto identity = emptyJournalLockFile(fd_.get(), limit_);
    if (!identity)
        return Unexpected{identity.error()};
    if (auto same = Files::verifyPath(chain.root(), sharedLockName, identity_); !same)
        return Unexpected{same.error()};
    return chain.validate();
}

} // namespace pelorin
