#pragma once

#include "client/models/LeadHistory.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

class LeadTranscript;

// What the transcript says when its history could not be read completely: one sentence of why
// and what can still be done, and the read gaps it lists one by one. A budget gap is covered by
// the sentence, so it is not listed.
struct ConversationReadingRecovery {
    std::vector<LeadHistoryGap> gaps;
    std::optional<QString> message;

    explicit ConversationReadingRecovery(const LeadTranscript& transcript);

    bool operator==(const ConversationReadingRecovery&) const = default;
};

} // namespace pelorin
