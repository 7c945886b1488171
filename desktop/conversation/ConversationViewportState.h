#pragma once

#include "desktop/conversation/ConversationViewport.h"

#include <chrono>
#include <optional>

namespace pelorin {

struct ConversationViewportState {
    using TimePoint = std::chrono::steady_clock::time_point;

    std::optional<ConversationViewportMetrics> metrics;  // the last accepted measurement
    ConversationContentSignature signature = ConversationContentSignature::empty();
    bool follows = true;
    std::optional<TimePoint> settlingUntil;  // after a move to the newest message
    bool restoring = false;  // the store is bringing back the reader's place
    bool readerInputSinceMeasurement = false;

    // Takes one measurement and says what moved it, whether the transcript follows the newest
    // message now and whether it must be moved there. A measurement without a positive content
    // or viewport height changes nothing.
    ConversationViewportOutcome observe(const ConversationViewportMetrics& measured,
                                        const ConversationContentSignature& laidOut, TimePoint now);

    bool operator==(const ConversationViewportState&) const = default;
};

} // namespace pelorin
