/*
 * Supplies the rows of the conversation view from the transcript and, when activity is shown, from
 * lead activity and replayed runtime items as well. The rows are kept with the inputs they were
 * built from, so a repeated read costs comparisons, not a build. Whether the reader has unseen
 * messages follows from held-back messages, the following state and the last ordinal seen.
 */
#include "desktop/conversation/LeadConversationStore.h"

#include "client/store/RuntimeStore.h"
#include "desktop/conversation/MainActivityProjection.h"

namespace pelorin {

const std::vector<ConversationTimelineRow>& LeadConversationStore::timeline() const
{
    // Read on every change of the store, most of them leaving the rows as they were (a measurement,
    // the owner's scrolling): built again only from other messages, activity or items.
    const bool showsActivity = viewport_.showsActivity();
    std::vector<RuntimeReplayItem> items = showsActivity ? activityItems() : std::vector<RuntimeReplayItem>{};
    TimelineMemo& memo = timelineMemo_;
    // With activity hidden, new events or items leave the rows valid, so those inputs are left out
    // of the comparison.
    if (memo.built && memo.showsActivity == showsActivity && memo.messages == history_.transcript().messages &&
        (!showsActivity || (memo.leadActivity == activity_.events() && memo.items == items)))
        return memo.rows;
    // Callers hold a reference into the memo, so a rebuild replaces the rows under a reference
    // they kept from an earlier call.
    memo.rows = showsActivity ? ConversationTimeline::build(history_.transcript().messages, true, activity_.events(), items)
                               : ConversationTimeline::build(history_.transcript().messages, false, {}, {});
    memo.built = true;
    memo.showsActivity = showsActivity;
    memo.messages = history_.transcript().messages;
    memo.leadActivity = showsActivity ? activity_.events() : std::vector<LeadActivityEvent>{};
    memo.items = std::move(items);
    ++memo.generation;
    return memo.rows;
}

bool LeadConversationStore::hasUnseenMessages() const
{
    return ConversationTimeline::hasUnseen(!history_.transcript().pendingLatest.empty(), viewport_.isFollowingLatest(),
                                           newestOrdinal(), viewport_.seenOrdinal());
}

std::optional<qint64> LeadConversationStore::newestOrdinal() const
{
    if (history_.transcript().messages.empty())
        return std::nullopt;
    // The last message counts as the newest, which relies on the transcript being kept in ordinal
    // order.
    return history_.transcript().messages.back().ordinal;
}

std::vector<RuntimeReplayItem> LeadConversationStore::activityItems() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    return MainActivityProjection::items(runtime_.replayItems(target->host, target->session.identity),
                                         history_.transcript().messages);
}

} // namespace pelorin
