#pragma once

#include "base/Expected.h"
#include "client/models/ManagedRuntimeRecords.h"
#include "client/models/RuntimeClientError.h"
#include "client/models/RuntimeIdentity.h"

#include <optional>
#include <vector>

namespace pelorin {

// The transcript of one managed session as read so far: messages in strictly ascending `seq`,
// each at least 1, no id twice; `nextCursor` reads the page before the oldest loaded one.
struct ManagedTranscript {
    std::vector<ManagedMessage> messages;
    std::optional<qint64> nextCursor;

    // This transcript with one more page of `target`: the page read before `sentCursor`, or the
    // newest page when none was sent. A page that breaks the ordering, cursor or identity rules,
    // or that would break them once merged, is refused whole (wrongIdentity, invalidReplay).
    // Linear in the loaded messages: only the page's ids are looked up.
    Expected<ManagedTranscript, RuntimeClientError> merged(const ManagedHistoryPage& page,
                                                           std::optional<qint64> sentCursor,
                                                           const RuntimeIdentity& target) const;

    bool operator==(const ManagedTranscript&) const = default;
};

} // namespace pelorin
