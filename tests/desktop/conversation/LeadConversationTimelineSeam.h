#pragma once

#include "desktop/conversation/LeadConversationStore.h"

#include <optional>
#include <vector>

namespace pelorin {

// Puts in place what the viewport and the activity feed write, so the timeline can be read alone.
struct LeadConversationTimelineSeam {
    static void setMessages(LeadConversationStore& store, std::vector<LeadHistoryMessage> messages,
                            std::vector<LeadHistoryMessage> held = {})
    {
        store.history_.transcript().messages = std::move(messages);
        store.history_.transcript().pendingLatest = std::move(held);
    }
    static void setActivity(LeadConversationStore& store, bool shows, std::vector<LeadActivityEvent> activity)
    {
        store.viewport_.showsActivity_ = shows;
        store.activity_.events_ = std::move(activity);
    }
    static void setReading(LeadConversationStore& store, bool follows, std::optional<qint64> seen)
    {
        store.viewport_.state_.follows = follows;
        store.viewport_.seenOrdinal_ = seen;
    }
};

} // namespace pelorin
