/*
 * Opens the journal's lock file in the chain's root and turns the descriptor into a held lock,
 * either for writing or for inspection. Both ways hand the descriptor to
 * LocalGatewayJournalLock::take and validate the chain only once the lock is held. The writing way
 * may also create the file, and it flushes file and root before it returns. The withLock and
 * withInspectionLock templates call these and then run their body while the returned lock lives.
 */
#include "companion/agent/LocalGatewayLaunchJournalLock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;

// openat needs a terminated C string, which a string_view does not promise, so the name is copied
// once into a std::string.
const std::string lockName(LocalGatewayLaunchJournalLock::fileName);

} // namespace

LocalGatewayLaunchJournal::Result<LocalGatewayJournalLock>
LocalGatewayLaunchJournalLock::exclusive(const LocalGatewayLaunchJournal& journal,
                                         const LocalGatewayLaunchJournal::Chain& chain, bool create)
{
    // O_NOFOLLOW refuses a symbolic link under the lock's name, and O_CLOEXEC keeps the descriptor
    // out of programs executed later.
    constexpr int flags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const int root = chain.root();
    UniqueFd fd(::openat(root, lockName.c_str(), flags));
    if (!fd) {
        if (errno != ENOENT || !create)
            return Unexpected{Failure::unsafeStorage};
        // Only a root that holds nothing yet may get its lock file now; anything else was left by
        // someone other than the journal.
        const auto listed = LocalGatewayLaunchJournal::entries(root, LocalGatewayLaunchJournal::rootEntryLimit);
        if (!listed)
            return Unexpected{listed.error()};
        if (!listed->empty())
            return Unexpected{Failure::held};
        fd.reset(::openat(root, lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // O_EXCL lets just one process create the file. One that loses the race gets EEXIST and
        // opens the winner's file, so both contend for the same lock.
        if (!fd && errno == EEXIST)
            fd.reset(::openat(root, lockName.c_str(), flags));
        if (!fd)
            return Unexpected{Failure::unsafeStorage};
    }
    auto lock = LocalGatewayJournalLock::take(std::move(fd), chain, LocalGatewayLaunchJournal::recordLimit);
    if (!lock)
        return lock;
    // Flushing the file alone would not make its directory entry durable, so the root is flushed
    // too. This runs on each exclusive lock, not just after creation, which also covers a creator
    // that stopped before its flush.
    if (journal.synchronize(lock->descriptor()) != 0 || journal.synchronize(root) != 0)
        return Unexpected{Failure::unavailable};
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return lock;
}

LocalGatewayLaunchJournal::Result<LocalGatewayJournalLock>
LocalGatewayLaunchJournalLock::inspection(const LocalGatewayLaunchJournal::Chain& chain)
{
    // Without O_NONBLOCK a read-only open of a FIFO under this name would wait for a writer.
    UniqueFd fd(::openat(chain.root(), lockName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return Unexpected{Failure::held};
    auto lock = LocalGatewayJournalLock::take(std::move(fd), chain, LocalGatewayLaunchJournal::recordLimit);
    if (!lock)
        return lock;
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return lock;
}

} // namespace pelorin
