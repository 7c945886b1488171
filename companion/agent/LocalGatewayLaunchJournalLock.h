#pragma once

// The launch journal's lock: the shared journal lock (LocalGatewayJournalLock) on "admission.lock"
// in its root, taken by every journal operation in the agent and in the gateway child, so that
// one operation at a time runs across processes. An inspection takes the same lock through a
// read-only descriptor and never makes the file.

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <string_view>

namespace pelorin {

struct LocalGatewayLaunchJournalLock {
    using Journal = LocalGatewayLaunchJournal;

    static constexpr std::string_view fileName = LocalGatewayJournalLock::fileName;

    // Opens (with `create`, in an empty root: makes) the lock file, takes the lock, flushes the
    // file and the root, and validates the chain.
    static Journal::Result<LocalGatewayJournalLock> exclusive(const Journal& journal, const Journal::Chain& chain,
                                                              bool create);
    // Read-only; any failure to open the file is held.
    static Journal::Result<LocalGatewayJournalLock> inspection(const Journal::Chain& chain);

    // Runs `body` (returning a Result) under the exclusive journal lock; busy at once when it is
    // held elsewhere. `create` may make "admission.lock" in an empty root.
    template <class Body>
    static auto withLock(const Journal& journal, const Journal::Chain& chain, bool create, Body body)
        -> decltype(body());
    // The same lock opened read-only and never made, for reading only.
    template <class Body>
    static auto withInspectionLock(const Journal::Chain& chain, Body body) -> decltype(body());
};

template <class Body>
auto LocalGatewayLaunchJournalLock::withLock(const Journal& journal, const Journal::Chain& chain, bool create,
                                             Body body) -> decltype(body())
{
    auto lock = exclusive(journal, chain, create);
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
auto LocalGatewayLaunchJournalLock::withInspectionLock(const Journal::Chain& chain, Body body) -> decltype(body())
{
    auto lock = inspection(chain);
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
