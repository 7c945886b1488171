#pragma once

#include "desktop/conversation/ConversationViewport.h"

namespace pelorin {

// How the content's geometry and each drawn row's frame merge into one measured layout, in the
// order they are taken: content then rows, top to bottom.
struct ConversationMeasuredLayoutKey {
    // Neither content nor rows.
    static ConversationMeasuredLayout defaultValue() { return {}; }

    // The newer generation wins; within one generation the later content wins and row frames
    // accumulate in arrival order. Rows of an older generation are dropped.
    static void reduce(ConversationMeasuredLayout& value, const ConversationMeasuredLayout& next);
};

} // namespace pelorin
