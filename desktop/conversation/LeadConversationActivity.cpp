/*
 * Polls the lead's activity feed and keeps its latest tool records, cursor and notice line.
 * follow() repeats refresh(), which allows one read at a time and hands the paging to readPages();
 * acceptPage() then merges each page and tells the viewport and the site. The site's epoch ties a
 * read to the conversation it began for, and a QPointer shows after each suspension whether this
 * object still exists. Message records only trigger a history read and are not kept.
 */
#include "desktop/conversation/LeadConversationActivity.h"

#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/LeadConversationViewport.h"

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

LeadConversationActivity::LeadConversationActivity(LeadConversationActivitySite& site,
                                                   LeadConversationViewport& viewport)
    : site_(site), viewport_(viewport)
{
}

LeadConversationActivity::~LeadConversationActivity() = default;

QCoro::Task<> LeadConversationActivity::follow(CancellationToken token)
{
    const QUuid ticket = site_.activityEpoch();
    {
        // The provider and reader are checked once, before the loop; from there the epoch alone
        // tells whether the conversation is still bound. The block drops the resolution before the
        // first suspension.
        const LeadTargetResolution resolved = site_.activityResolution();
        const LeadTarget* target = resolved.resolved();
        if (!target || target->session.identity.provider != activityLead || !reader_)
            co_return;
    }
    // This object can be destroyed while the coroutine is suspended, so self must be tested before
    // a member is touched again.
    const QPointer self(this);
    MonotonicClock& clock = site_.activityClock();
    while (self && site_.activityEpoch() == ticket && !token.isCancelled()) {
        const bool message = co_await refresh(token);
        if (!self)
            co_return;
        if (message && site_.activityEpoch() == ticket) {
            co_await site_.readLatestAfterActivity(token);
            if (!self)
                co_return;
        }
        // A cancelled sleep ends early; the loop's check then ends the following.
        co_await clock.sleepFor(pause, token);
    }
}

QCoro::Task<bool> LeadConversationActivity::refresh(CancellationToken token)
{
    const LeadTargetResolution resolved = site_.bindForActivity();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != activityLead || !reader_ || readTicket_)
        co_return false;
    const std::optional<LeadConversationKey> k = LeadConversationText::key(*target);
    if (!k)
        co_return false;
    // Read after bindForActivity(), because that call can rebind and so change the epoch. An
    // earlier ticket would make the read's own page look outdated.
    const QUuid ticket = site_.activityEpoch();
    // While this is set, another refresh() returns false without reading.
    readTicket_ = ticket;
    const QPointer self(this);
    const bool message = co_await readPages(target->host, *k, ticket, token);
    if (!self)
        co_return false;
    // A rebind meanwhile may have let a read of the new conversation start: leave its ticket.
    if (readTicket_ == ticket)
        readTicket_.reset();
    co_return message;
}

QCoro::Task<bool> LeadConversationActivity::readPages(Host host, LeadConversationKey bound, QUuid ticket,
                                                       CancellationToken token)
{
    // A copy, so the view assigning another reader meanwhile leaves this read's alone.
    const Reader reader = reader_;
    const QPointer self(this);
    // Without a stored cursor the first page is the current tail.
    std::optional<QString> cursor = cursor_;
    bool message = false;
    int morePages = 0;
    for (;;) {
        Expected<LeadActivityPage, LeadActivityReadError> page = co_await reader(host, cursor);
        // self comes first, since the epoch is reached through a member. A page that arrives after
        // a rebinding or cancellation is dropped without a notice.
        if (!self || site_.activityEpoch() != ticket || token.isCancelled())
            co_return false;
        if (!page) {
            if (page.error() == LeadActivityReadError::invalidCursor) {
                giveUpCursor();
                co_return false;
            }
            noteFailure(staleActivity);
            // A failure on a later page still reports a message found on an earlier one.
            co_return message;
        }
        if (!LeadConversationText::sameKey(site_.activityKey(), bound))
            co_return false;
        // Checked before acceptPage(), so a page of another thread or account changes neither the
        // records nor the cursor.
        if (!page->belongsTo(bound.threadID, bound.account)) {
            noteFailure(foreignActivity);
            co_return false;
        }
        if (acceptPage(*page))
            message = true;
        // A page that repeats the cursor it was asked with would only be read again.
        const bool moved = !cursor || page->cursor != *cursor;
        // morePages is 0 on the first page, so with extraPages at 3 the fourth page is the last,
        // even if it says more follow.
        if (!page->hasMore || !moved || morePages >= extraPages)
            co_return message;
        ++morePages;
        // acceptPage() has just stored the page's cursor, and the next page is read from there.
        cursor = cursor_;
    }
}

bool LeadConversationActivity::acceptPage(const LeadActivityPage& page)
{
    // The reader's place must be taken while the rows still match the old records; after the
    // changes below it could no longer be found from them.
    const std::optional<ConversationReadingAnchor> anchor = viewport_.activityAnchor();
    const std::optional<double> anchorTime = anchor ? viewport_.anchorRowTime(*anchor) : std::nullopt;

    if (page.cursorReset) {
        events_.clear();
        omitted_ = false;
        gapDetailsTruncated_ = false;
        localBoundReached_ = false;
    }
    // Built after a possible cursor reset, so ids from the dropped records do not suppress the
    // same ids in the new page.
    std::unordered_set<QString, QStringHash> seen;
    seen.reserve(events_.size() + page.events.size());
    for (const LeadActivityEvent& event : events_)
        seen.insert(event.id);
    bool message = false;
    for (const LeadActivityEvent& event : page.events) {
        if (!event.usable())
            continue;
        // Message records set the flag and go no further. A tool record enters only if its id is
        // new, which also drops repeats within one page.
        if (event.kind == u"message")
            message = true;
        else if (event.isTool() && seen.insert(event.id).second)
            events_.push_back(event);
    }
    // The oldest go first: 480 kept and 50 new make 530, so the first 30 are erased. The flag then
    // outlasts this page, until the records are cleared.
    if (qsizetype(events_.size()) > limit) {
        events_.erase(events_.begin(), events_.end() - limit);
        localBoundReached_ = true;
    }
    cursor_ = page.cursor;
    stale_ = false;

    // Local to the page, as an unfinished record may be complete by the next read. Other gaps set
    // omitted_, which lasts across pages.
    bool stillWriting = false;
    for (const LeadHistoryGap& gap : page.gaps) {
        if (gap.kind == LeadHistoryGap::Kind::incompleteRecord)
            stillWriting = true;
        else
            omitted_ = true;
    }
    gapDetailsTruncated_ = gapDetailsTruncated_ || page.gapsTruncated;

    QStringList notice;
    if (gapDetailsTruncated_)
        notice << u"Some activity omissions could not be listed."_s;
    else if (omitted_)
        notice << u"Some activity records were omitted from this view."_s;
    if (localBoundReached_)
        notice << u"Earlier activity was dropped from this device's live window."_s;
    if (stillWriting)
        notice << u"The latest activity record is still being written."_s;
    if (page.partial || page.hasMore)
        notice << u"More activity is available; reading continues."_s;
    // Rebuilt for each accepted page, so it also replaces the notice of an earlier failure. With
    // nothing to tell it becomes none, not an empty line.
    notice_ = notice.isEmpty() ? std::nullopt : std::optional<QString>(notice.join(u' '));

    // Called once events_ is final, and before the site announces the change, so the viewport can
    // deal with the reader's place first.
    viewport_.activityRowsChanged(anchor, anchorTime);
    site_.activityChanged();
    return message;
}

void LeadConversationActivity::giveUpCursor()
{
    // Taken before the records go, for the same reason as in acceptPage(). With the cursor
    // cleared, the next refresh() starts at the tail.
    const std::optional<ConversationReadingAnchor> anchor = viewport_.activityAnchor();
    cursor_.reset();
    events_.clear();
    omitted_ = false;
    gapDetailsTruncated_ = false;
    localBoundReached_ = false;
    viewport_.activityRowsDropped(anchor);
    notice_ = expiredActivityCursor;
    stale_ = true;
    site_.activityChanged();
}

void LeadConversationActivity::noteFailure(const QString& notice)
{
    // The records and the cursor stay, so the next refresh() tries again from the same point. The
    // mark lasts until a page is accepted or the feed is reset.
    stale_ = true;
    notice_ = notice;
    site_.activityChanged();
}

void LeadConversationActivity::reset()
{
    events_.clear();
    cursor_.reset();
    notice_.reset();
    stale_ = false;
    omitted_ = false;
    gapDetailsTruncated_ = false;
    localBoundReached_ = false;
    // Lets the newly bound conversation start reading while the old read is still suspended. The
    // reader itself is kept.
    readTicket_.reset();
    viewport_.forgetRows();
}

} // namespace pelorin
