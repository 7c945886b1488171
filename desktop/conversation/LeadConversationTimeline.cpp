#include "desktop/conversation/LeadConversationStore.h"

#include "client/store/RuntimeStore.h"
#include "desktop/conversation/MainActivityProjection.h"

namespace pelorin {

std::vector<ConversationTimelineRow> LeadConversationStore::timeline() const
{
    if (!showsActivity_)
        return ConversationTimeline::build(transcript_.messages, false, {}, {});
    return ConversationTimeline::build(transcript_.messages, true, leadActivity_, activityItems());
}

bool LeadConversationStore::hasUnseenMessages() const
{
    return ConversationTimeline::hasUnseen(!transcript_.pendingLatest.empty(), viewport_.follows, newestOrdinal(),
                                           seenOrdinal_);
}

std::optional<qint64> LeadConversationStore::newestOrdinal() const
{
    if (transcript_.messages.empty())
        return std::nullopt;
    return transcript_.messages.back().ordinal;
}

std::vector<RuntimeReplayItem> LeadConversationStore::activityItems() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    return MainActivityProjection::items(runtime_.replayItems(target->host, target->session.identity),
                                         transcript_.messages);
}

} // namespace pelorin
