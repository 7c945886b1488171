#pragma once

// A journal's lock: an exclusive, never waited-for flock on the empty "admission.lock" in the
// journal root, so that one operation at a time runs across processes. Each journal opens or
// makes the file by its own rules and hands the descriptor here.

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayJournalFiles.h"

#include "base/UniqueFd.h"

#include <cstddef>
#include <string_view>

namespace pelorin {

class LocalGatewayJournalLock {
public:
    using Files = LocalGatewayJournalFiles;
    template <class T>
    using Result = Files::Result<T>;
    using Done = Files::Done;

    static constexpr std::string_view fileName = "admission.lock";

    // Checks the open lock file (a record file by `limit`'s rules that is empty, else held),
    // takes the lock (busy at once when it is held elsewhere) and checks that the root still
    // names that file.
    static Result<LocalGatewayJournalLock> take(UniqueFd fd, const LocalGatewayJournalChain& chain,
                                                std::size_t limit);

    // After a body: the lock file is still empty and still named, the chain still stands.
    Result<Done> recheck(const LocalGatewayJournalChain& chain) const;

    int descriptor() const { return fd_.get(); }

    LocalGatewayJournalLock(LocalGatewayJournalLock&&) noexcept = default;
    LocalGatewayJournalLock& operator=(LocalGatewayJournalLock&&) noexcept;
    LocalGatewayJournalLock(const LocalGatewayJournalLock&) = delete;
    LocalGatewayJournalLock& operator=(const LocalGatewayJournalLock&) = delete;
    // Releases the lock, then closes the file.
    ~LocalGatewayJournalLock();

private:
    LocalGatewayJournalLock(UniqueFd fd, LocalGatewayJournalIdentity identity, std::size_t limit);
    void release();

    UniqueFd fd_;
    LocalGatewayJournalIdentity identity_;
    std::size_t limit_ = 0;
};

} // namespace pelorin
