#include "desktop/conversation/LeadConversationStore.h"

#include "desktop/conversation/LeadConversationText.h"

#include <QPointer>

#include <algorithm>
#include <unordered_set>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString activityLead = u"ravlin-lead"_s;

const QString foreignActivity = u"Activity belonged to a different conversation and was not shown."_s;
const QString expiredActivityCursor = u"Activity cursor expired. Reading the current tail again."_s;
const QString staleActivity = u"Activity could not be refreshed. Shown records may be stale."_s;

struct QStringHash {
    std::size_t operator()(const QString& text) const noexcept { return qHash(text); }
};

} // namespace

QCoro::Task<> LeadConversationStore::followActivity(CancellationToken token)
{
    const QUuid ticket = epoch_;
    {
        const LeadTargetResolution resolved = resolution();
        const LeadTarget* target = resolved.resolved();
        if (!target || target->session.identity.provider != activityLead || !activityReader_)
            co_return;
    }
    const QPointer self(this);
    MonotonicClock& clock = monotonic();
    while (self && epoch_ == ticket && !token.isCancelled()) {
        const bool message = co_await refreshActivity(token);
        if (!self)
            co_return;
        if (message && epoch_ == ticket) {
            co_await refreshLatest(false, token);
            if (!self)
                co_return;
        }
        // A cancelled sleep ends early; the loop's check then ends the following.
        co_await clock.sleepFor(activityPause, token);
    }
}

QCoro::Task<bool> LeadConversationStore::refreshActivity(CancellationToken token)
{
    bind();
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != activityLead || !activityReader_ || activityReadTicket_)
        co_return false;
    const std::optional<LeadConversationKey> k = LeadConversationText::key(*target);
    if (!k)
        co_return false;
    const QUuid ticket = epoch_;
    activityReadTicket_ = ticket;
    const QPointer self(this);
    const bool message = co_await readActivityPages(target->host, *k, ticket, token);
    if (!self)
        co_return false;
    // A rebind meanwhile may have let a read of the new conversation start: leave its ticket.
    if (activityReadTicket_ == ticket)
        activityReadTicket_.reset();
    co_return message;
}

QCoro::Task<bool> LeadConversationStore::readActivityPages(Host host, LeadConversationKey bound, QUuid ticket,
                                                          CancellationToken token)
{
    // A copy, so the view assigning another reader meanwhile leaves this read's alone.
    const ActivityReader reader = activityReader_;
    const QPointer self(this);
    std::optional<QString> cursor = activityCursor_;
    bool message = false;
    int extraPages = 0;
    for (;;) {
        Expected<LeadActivityPage, LeadActivityReadError> page = co_await reader(host, cursor);
        if (!self || epoch_ != ticket || token.isCancelled())
            co_return false;
        if (!page) {
            if (page.error() == LeadActivityReadError::invalidCursor) {
                giveUpActivityCursor();
                co_return false;
            }
            noteActivityFailure(staleActivity);
            co_return message;
        }
        if (!LeadConversationText::sameKey(key(), bound))
            co_return false;
        if (!page->belongsTo(bound.threadID, bound.account)) {
            noteActivityFailure(foreignActivity);
            co_return false;
        }
        if (acceptActivityPage(*page))
            message = true;
        // A page that repeats the cursor it was asked with would only be read again.
        const bool moved = !cursor || page->cursor != *cursor;
        if (!page->hasMore || !moved || extraPages >= activityExtraPages)
            co_return message;
        ++extraPages;
        cursor = activityCursor_;
    }
}

bool LeadConversationStore::acceptActivityPage(const LeadActivityPage& page)
{
    const std::optional<ConversationReadingAnchor> anchor = viewport_.activityAnchor();
    const std::optional<double> anchorTime = anchor ? viewport_.anchorRowTime(*anchor) : std::nullopt;

    if (page.cursorReset) {
        leadActivity_.clear();
        activityOmitted_ = false;
        activityGapDetailsTruncated_ = false;
        activityLocalBoundReached_ = false;
    }
    std::unordered_set<QString, QStringHash> seen;
    seen.reserve(leadActivity_.size() + page.events.size());
    for (const LeadActivityEvent& event : leadActivity_)
        seen.insert(event.id);
    bool message = false;
    for (const LeadActivityEvent& event : page.events) {
        if (!event.usable())
            continue;
        if (event.kind == u"message")
            message = true;
        else if (event.isTool() && seen.insert(event.id).second)
            leadActivity_.push_back(event);
    }
    if (qsizetype(leadActivity_.size()) > activityLimit) {
        leadActivity_.erase(leadActivity_.begin(), leadActivity_.end() - activityLimit);
        activityLocalBoundReached_ = true;
    }
    activityCursor_ = page.cursor;
    activityStale_ = false;

    bool stillWriting = false;
    for (const LeadHistoryGap& gap : page.gaps) {
        if (gap.kind == LeadHistoryGap::Kind::incompleteRecord)
            stillWriting = true;
        else
            activityOmitted_ = true;
    }
    activityGapDetailsTruncated_ = activityGapDetailsTruncated_ || page.gapsTruncated;

    QStringList notice;
    if (activityGapDetailsTruncated_)
        notice << u"Some activity omissions could not be listed."_s;
    else if (activityOmitted_)
        notice << u"Some activity records were omitted from this view."_s;
    if (activityLocalBoundReached_)
        notice << u"Earlier activity was dropped from this device's live window."_s;
    if (stillWriting)
        notice << u"The latest activity record is still being written."_s;
    if (page.partial || page.hasMore)
        notice << u"More activity is available; reading continues."_s;
    activityNotice_ = notice.isEmpty() ? std::nullopt : std::optional<QString>(notice.join(u' '));

    viewport_.activityRowsChanged(anchor, anchorTime);
    publish();
    return message;
}

void LeadConversationStore::giveUpActivityCursor()
{
    const std::optional<ConversationReadingAnchor> anchor = viewport_.activityAnchor();
    activityCursor_.reset();
    leadActivity_.clear();
    activityOmitted_ = false;
    activityGapDetailsTruncated_ = false;
    activityLocalBoundReached_ = false;
    viewport_.activityRowsDropped(anchor);
    activityNotice_ = expiredActivityCursor;
    activityStale_ = true;
    publish();
}

void LeadConversationStore::noteActivityFailure(const QString& notice)
{
    activityStale_ = true;
    activityNotice_ = notice;
    publish();
}

void LeadConversationStore::resetActivity()
{
    leadActivity_.clear();
    activityCursor_.reset();
    activityNotice_.reset();
    activityStale_ = false;
    activityOmitted_ = false;
    activityGapDetailsTruncated_ = false;
    activityLocalBoundReached_ = false;
    activityReadTicket_.reset();
    viewport_.forgetRows();
}

} // namespace pelorin
