/*
 * Folds one partial measurement into an accumulated one; content and rows are judged separately,
 * so either may be absent.
 */
#include "desktop/conversation/views/ConversationMeasuredLayoutKey.h"

namespace pelorin {

void ConversationMeasuredLayoutKey::reduce(ConversationMeasuredLayout& value, const ConversationMeasuredLayout& next)
{
    if (next.content && (!value.content || next.content->generation >= value.content->generation))
        value.content = next.content;

    if (!next.rows)
        return;
    // With rows of generation 3 held, 4 replaces them, 3 appends and 2 is dropped.
    if (!value.rows || next.rows->generation > value.rows->generation)
        value.rows = next.rows;
    else if (next.rows->generation == value.rows->generation)
        value.rows->frames.insert(value.rows->frames.end(), next.rows->frames.begin(), next.rows->frames.end());
}

} // namespace pelorin
