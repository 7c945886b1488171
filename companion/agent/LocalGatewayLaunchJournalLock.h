#pragma once

// The journal lock: an exclusive, never waited-for flock on "admission.lock" in the journal root,
// taken by every journal operation in the agent and in the gateway child, so that one operation
// at a time runs across processes. An inspection takes the same lock through a read-only
// descriptor and never makes the file.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalDirectory.h"

#include "base/UniqueFd.h"

#include <string_view>

namespace pelorin {

class LocalGatewayLaunchJournalLock {
public:
    using Journal = LocalGatewayLaunchJournal;

    static constexpr std::string_view fileName = "admission.lock";

    // Opens (with `create`, in an empty root: makes) the lock file, takes the lock, flushes the
    // file and the root, and validates the chain.
    static Journal::Result<LocalGatewayLaunchJournalLock> exclusive(const Journal& journal, const Journal::Chain& chain,
                                                                    bool create);
    // Read-only; any failure to open the file is held.
    static Journal::Result<LocalGatewayLaunchJournalLock> inspection(const Journal::Chain& chain);

    // After the body: the lock file is still empty and still named, the chain still stands.
    Journal::Result<Journal::Done> recheck(const Journal::Chain& chain) const;

    LocalGatewayLaunchJournalLock(LocalGatewayLaunchJournalLock&&) noexcept = default;
    LocalGatewayLaunchJournalLock& operator=(LocalGatewayLaunchJournalLock&&) noexcept;
    LocalGatewayLaunchJournalLock(const LocalGatewayLaunchJournalLock&) = delete;
    LocalGatewayLaunchJournalLock& operator=(const LocalGatewayLaunchJournalLock&) = delete;
    // Releases the lock, then closes the file.
    ~LocalGatewayLaunchJournalLock();

private:
    LocalGatewayLaunchJournalLock(UniqueFd fd, Journal::Identity identity);
    static Journal::Result<LocalGatewayLaunchJournalLock> take(UniqueFd fd, const Journal::Chain& chain);
    void release();

    UniqueFd fd_;
    Journal::Identity identity_;
};

template <class Body>
auto LocalGatewayLaunchJournal::withLock(const Chain& chain, bool create, Body body) const -> decltype(body())
{
    auto lock = LocalGatewayLaunchJournalLock::exclusive(*this, chain, create);
    if (!lock)
        return Unexpected{lock.error()};
    auto result = body();
    if (!result)
        return result;
    // The body's writes are durable already; a change meanwhile is still reported.
    if (auto again = lock->recheck(chain); !again)
        return Unexpected{again.error()};
    return result;
}

template <class Body>
auto LocalGatewayLaunchJournal::withInspectionLock(const Chain& chain, Body body) -> decltype(body())
{
    auto lock = LocalGatewayLaunchJournalLock::inspection(chain);
    if (!lock)
        return Unexpected{lock.error()};
    auto result = body();
    if (!result)
        return result;
    if (auto again = lock->recheck(chain); !again)
        return Unexpected{again.error()};
    return result;
}

} // namespace pelorin
