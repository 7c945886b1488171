#pragma once

#include "client/models/LeadHistory.h"
#include "client/models/RuntimeEvents.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// Which replay items of the main conversation's session the activity feed shows, in order: tool
// rows, labelled gaps, the known event kinds of the main agent and the lead persona, and replay
// gap markers, each once. Output the transcript already shows as an assistant message is hidden.
namespace MainActivityProjection {

std::vector<RuntimeReplayItem> items(const std::vector<RuntimeReplayItem>& items,
                                     const std::vector<LeadHistoryMessage>& messages);

} // namespace MainActivityProjection

// The one-line summary of activity under the conversation.
namespace MainActivityText {

std::optional<QString> line(const std::vector<RuntimeEvent>& events, bool hasGap);

} // namespace MainActivityText
} // namespace pelorin
