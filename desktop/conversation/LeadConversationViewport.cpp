/*
 * Keeps the reader's place in a scrolling transcript: it tracks whether the view follows the
 * latest message and turns a remembered reading position into scroll commands. Measurements first
 * update the following state and then advance a pending restore, which asks for one movement and
 * looks at the next report to see what came of it. A layout generation ties measurements to the
 * rows they were taken from, so a late report on replaced rows is ignored. The view brackets each
 * command with the begin and end delivery calls, and observers are told when a snapshot of the
 * visible state differs from the one taken before.
 */
#include "desktop/conversation/LeadConversationViewport.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pelorin {

namespace {

constexpr double restoreTolerance = ConversationGeometry::tolerance;
constexpr int restoreCorrectionLimit = 3;
constexpr int restoreApproachShiftLimit = 3;
constexpr int restoreStallLimit = 3;
constexpr int restoreHoldLimit = 4;

bool samePosition(double a, double b)
{
    // The limit is inclusive: a difference of exactly the tolerance still counts as the same
    // position.
    return std::abs(a - b) <= restoreTolerance;
}

} // namespace

// ---- Notices ---------------------------------------------------------------------------------

LeadConversationViewport::Notice LeadConversationViewport::notice() const
{
    return {layoutGeneration_, viewportMetrics_, lastViewportOutcome_, scrollRequest_,
            state_.follows,  showsActivity_,  lastUserInputAt_};
}

void LeadConversationViewport::publishIfChanged(const Notice& before)
{
    // Nested calls each compare with their own snapshot. When setShowsActivity calls restore, both
    // may publish, so observers must cope with more than one notification for one action.
    if (notice() != before)
        site_.viewportChanged();
}

// ---- Layout generations ----------------------------------------------------------------------

void LeadConversationViewport::noteContentChange(bool replaced)
{
    ConversationContentSignature signature(site_.viewportTranscript().messages, site_.viewportTranscript().source);
    // A replaced transcript gets a new generation even when its signature equals the old one,
    // because the view lays it out afresh.
    if (!replaced && signature == laidOutSignature_)
        return;
    laidOutSignature_ = std::move(signature);
    ++layoutGeneration_;
    // Frames of the old generation would give false positions. Until a report with the new number
    // arrives there is no reading anchor to take.
    rowFrames_.clear();
}

void LeadConversationViewport::rebind()
{
    // The activity choice and the viewport height are not reset here, so they carry over to the
    // next conversation.
    state_ = ConversationViewportState();
    scrollRequest_.reset();
    contentMetrics_.reset();
    viewportMetrics_.reset();
    lastViewportOutcome_.reset();
    performedScrollCommand_.reset();
    seenOrdinal_.reset();
    rowFrames_.clear();
    // The scroll request is already gone at this point, so no command is counted as retired.
    clearRestore(true);
    lastUserInputAt_ = QDateTime();
    noteContentChange(true);
}

std::optional<qint64> LeadConversationViewport::newestOrdinal() const
{
    const auto& messages = site_.viewportTranscript().messages;
    if (messages.empty())
        return std::nullopt;
    return messages.back().ordinal;
}

bool LeadConversationViewport::hasMessage(const QString& id) const
{
    const auto& messages = site_.viewportTranscript().messages;
    return std::any_of(messages.begin(), messages.end(), [&](const LeadHistoryMessage& m) { return m.id == id; });
}

std::vector<QString> LeadConversationViewport::timelineRowIDs() const
{
    std::vector<QString> ids;
    for (const ConversationTimelineRow& row : site_.viewportRows())
        ids.push_back(row.id());
    return ids;
}

void LeadConversationViewport::synchronizeRows()
{
    const Notice before = notice();
    // The anchor has to be read before the generation moves on and the frames are cleared, since
    // readingAnchor needs both to be current. A view that follows the latest message needs no
    // anchor.
    std::optional<ConversationReadingAnchor> anchor;
    if (showsActivity_ && !state_.follows)
        anchor = readingAnchor();
    std::vector<QString> ids = timelineRowIDs();
    if (ids == activityIDs_)
        return;
    activityIDs_ = std::move(ids);
    // The row list is recorded even while activity is hidden, but it starts no new generation
    // then.
    if (!showsActivity_)
        return;
    ++layoutGeneration_;
    rowFrames_.clear();
    if (state_.follows) {
        requestLatest();
    } else if (anchor) {
        // An anchor found neither among the rows nor among the messages has no place to return to,
        // and no restore is started for it.
        const bool known =
            std::find(activityIDs_.begin(), activityIDs_.end(), anchor->id) != activityIDs_.end() || hasMessage(anchor->id);
        if (known)
            restore(anchor);
    }
    publishIfChanged(before);
}

// ---- Measurements ----------------------------------------------------------------------------

void LeadConversationViewport::observeLayout(const ConversationMeasuredLayout& layout, double viewportHeight,
                                          const std::optional<QUuid>& epoch)
{
    if (!belongs(epoch) || !layout.content || layout.content->generation != layoutGeneration_)
        return;
    const ConversationContentGeometry& content = *layout.content;
    // A position that is not a number cannot be compared or sorted: the report is unusable.
    if (!std::isfinite(content.top) || std::isinf(content.height) || std::isinf(viewportHeight))
        return;
    const Notice before = notice();
    viewportHeight_ = viewportHeight;
    // The content's top is measured from the viewport, so its negative is the scroll offset: a top
    // of -250 means the reader has scrolled 250 down.
    contentMetrics_ = ContentMetrics{content.height, -content.top, content.generation};
    std::vector<ConversationRowFrame> frames;
    if (layout.rows && layout.rows->generation == content.generation)
        std::copy_if(layout.rows->frames.begin(), layout.rows->frames.end(), std::back_inserter(frames),
                     [](const ConversationRowFrame& f) { return std::isfinite(f.top) && std::isfinite(f.height); });
    // Row tops come in relative to the content and are kept relative to the viewport. With the
    // content at -250, a row at 300 ends up at 50. The restore steps and readingAnchor rely on
    // this, with 0 as the upper edge of the view.
    for (ConversationRowFrame& frame : frames)
        frame.top += content.top;
    // Rows reported at the same top keep the view's order; the view reports them in order already.
    const auto above = [](const ConversationRowFrame& a, const ConversationRowFrame& b) { return a.top < b.top; };
    if (!std::is_sorted(frames.begin(), frames.end(), above))
        std::stable_sort(frames.begin(), frames.end(), above);
    rowFrames_ = std::move(frames);

    // Runs before the restore step because it may find that the reader scrolled and end the
    // restore. In the other order one more command could go out against the reader's movement.
    evaluateViewport();
    // The origin is the offset at which the last restore command was issued. With an origin of
    // 100, a report still at 100 is passed over, as it would look like a correction that failed. A
    // report clearly away from 100 clears the origin and lets the next step run.
    if (!restoreCommandOrigin_ || !pendingRestore_) {
        evaluateRestore();
    } else if (std::abs(contentMetrics_->offset - *restoreCommandOrigin_) > restoreTolerance) {
        restoreCommandOrigin_.reset();
        evaluateRestore();
    }
    // Otherwise the last restore command has not moved the transcript yet: nothing to learn.
    publishIfChanged(before);
}

void LeadConversationViewport::observeViewportHeight(double height, const std::optional<QUuid>& epoch)
{
    if (!belongs(epoch) || !std::isfinite(height) || samePosition(height, viewportHeight_))
        return;
    const Notice before = notice();
    viewportHeight_ = height;
    evaluateViewport();
    // A new height can bring the wanted row into view or push it out, so the restore is looked at
    // again here without waiting for an issued command to move the content.
    evaluateRestore();
    publishIfChanged(before);
}

std::optional<ConversationViewportMetrics> LeadConversationViewport::measuredMetrics() const
{
    // Written as a negated comparison so that a height that is not a number is refused along with
    // zero and negative heights.
    if (!contentMetrics_ || contentMetrics_->generation != layoutGeneration_ || !(contentMetrics_->height > 0) ||
        !(viewportHeight_ > 0))
        return std::nullopt;
    return ConversationViewportMetrics{contentMetrics_->height, viewportHeight_, contentMetrics_->offset};
}

void LeadConversationViewport::requestLatest()
{
    // A fresh id makes this a new command even if the last one also went to the latest message;
    // with the old id it would count as already performed.
    scrollRequest_ = ConversationScrollRequest{QUuid::createUuid(), ConversationScrollTarget::latest()};
}

// ---- Following -------------------------------------------------------------------------------

void LeadConversationViewport::evaluateViewport()
{
    if (!contentMetrics_ || contentMetrics_->generation != layoutGeneration_)
        return;
    const ConversationViewportMetrics metrics{contentMetrics_->height, viewportHeight_, contentMetrics_->offset};
    const ConversationViewportOutcome outcome = state_.observe(metrics, laidOutSignature_, site_.viewportNow());
    // The metrics and outcome of the last usable measurement stay in place.
    if (outcome.cause == ConversationScrollCause::unmeasured)
        return;
    viewportMetrics_ = metrics;
    lastViewportOutcome_ = outcome;
    // Completes a restore that ended with align: the anchor was dropped then, but the command and
    // the restoring flag were kept. The first measurement after the view has performed that
    // command lifts the flag.
    if (!pendingRestore_ && restoreScrollCommand_ && restoreScrollCommand_ == performedScrollCommand_) {
        state_.restoring = false;
        restoreScrollCommand_.reset();
    }
    if (outcome.follows)
        seenOrdinal_ = newestOrdinal();
    // The reader's own scrolling takes precedence over a restore in progress.
    if (outcome.cause == ConversationScrollCause::userScroll)
        clearRestore(true);
    if (outcome.scrollToLatest) {
        // A restore left pending would pull the view back to its anchor on a later measurement.
        clearRestore(true);
        requestLatest();
    }
}

void LeadConversationViewport::jumpToLatest()
{
    // Content that has changed gets its new generation before the scroll is asked for.
    noteContentChange(false);
    state_.follows = true;
    state_.readerInputSinceMeasurement = false;
    state_.settlingUntil = site_.viewportNow() + ConversationGeometry::settlingWindow;
    state_.restoring = false;
    const auto& messages = site_.viewportTranscript().messages;
    seenOrdinal_ = messages.empty() ? std::nullopt : std::optional(messages.back().ordinal);
    clearRestore(true);
    requestLatest();
    // Held-back messages came into view: the transcript changed even when nothing here did.
    site_.viewportChanged();
}

// ---- Activity rows ---------------------------------------------------------------------------

std::optional<double> LeadConversationViewport::anchorRowTime(const ConversationReadingAnchor& anchor) const
{
    for (const ConversationTimelineRow& row : site_.viewportRows())
        if (row.id() == anchor.id)
            return row.time();
    return std::nullopt;
}

// Picks the message to show when the anchored activity row is gone, starting from the newest and
// going back to the first one not later than the row. With messages at 10, 20 and 30, a row time
// of 25 gives the message at 20, and a row time of 5 falls through to the oldest, at 10. Without a
// row time the last message is used.
std::optional<ConversationReadingAnchor> LeadConversationViewport::standInAnchor(
    const std::optional<double>& rowTime) const
{
    const auto& messages = site_.viewportTranscript().messages;
    if (messages.empty())
        return std::nullopt;
    if (!rowTime)
        return ConversationReadingAnchor{messages.back().id, 0};
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        const std::optional<double> at = ConversationTimeline::timeOf(message->at);
        // A message whose time cannot be read ends the search as well, since it cannot be shown to
        // be later than the row.
        if (!at || *at <= *rowTime)
            return ConversationReadingAnchor{message->id, 0};
    }
    return ConversationReadingAnchor{messages.front().id, 0};
}

void LeadConversationViewport::setShowsActivity(bool show)
{
    if (show == showsActivity_)
        return;
    const Notice before = notice();
    std::optional<ConversationReadingAnchor> anchor;
    if (!state_.follows)
        anchor = readingAnchor();
    const bool activityAnchor = anchor && site_.viewportActivityRow(anchor->id);
    // Read while the row is still in the timeline.
    const std::optional<double> rowTime = activityAnchor ? anchorRowTime(*anchor) : std::nullopt;

    showsActivity_ = show;
    ++layoutGeneration_;
    rowFrames_.clear();

    if (!show && activityAnchor) {
        // Its row is gone: a message of its time stands in.
        const auto standIn = standInAnchor(rowTime);
        restore(standIn ? standIn : anchor);
    } else if (!anchor) {
        if (state_.follows)
            requestLatest();
    } else {
        restore(anchor);
    }
    // Recorded so that the next synchronizeRows does not take the rows of this switch for a
    // further change and start another generation.
    activityIDs_ = timelineRowIDs();
    publishIfChanged(before);
}

// The anchor and its time must be read by the caller before the rows change, because the anchored
// row may no longer be in the timeline here.
void LeadConversationViewport::activityRowsChanged(const std::optional<ConversationReadingAnchor>& anchor,
                                                   const std::optional<double>& anchorTime)
{
    std::vector<QString> rows = timelineRowIDs();
    if (rows == activityIDs_)
        return;
    activityIDs_ = std::move(rows);
    ++layoutGeneration_;
    rowFrames_.clear();
    if (showsActivity_ && state_.follows) {
        requestLatest();
    } else if (anchor) {
        if (std::find(activityIDs_.begin(), activityIDs_.end(), anchor->id) != activityIDs_.end())
            restore(anchor);
        else if (const auto standIn = standInAnchor(anchorTime))  // the anchored row went
            restore(standIn);
    }
}

void LeadConversationViewport::activityRowsDropped(const std::optional<ConversationReadingAnchor>& anchor)
{
    activityIDs_ = timelineRowIDs();
    ++layoutGeneration_;
    rowFrames_.clear();
    const auto& messages = site_.viewportTranscript().messages;
    // An anchor on a message survives the loss of the activity rows; one on an activity row is
    // replaced by the start of the last message.
    if (anchor && !messages.empty())
        restore(hasMessage(anchor->id) ? *anchor : ConversationReadingAnchor{messages.back().id, 0});
}

// ---- Reading position ------------------------------------------------------------------------

std::optional<ConversationReadingAnchor> LeadConversationViewport::readingAnchor() const
{
    if (!measuredMetrics() || rowFrames_.empty())
        return std::nullopt;
    // Finds the first row that reaches below the upper edge, which relies on the frames being
    // sorted by top. A row at -120 with height 100 ends at -20 and is passed over. A next row at
    // -20 with height 80 ends at 60 and becomes the anchor with an offset of 20, provided the
    // tolerance is under 60.
    auto frame = std::find_if(rowFrames_.begin(), rowFrames_.end(), [](const ConversationRowFrame& f) {
        return f.top + f.height > restoreTolerance;
    });
    // When the rows all end above the edge, the last one is the closest to the reader.
    if (frame == rowFrames_.end())
        frame = std::prev(rowFrames_.end());
    return ConversationReadingAnchor{frame->id, frame->top <= 0 ? -frame->top : 0};
}

std::optional<ConversationReadingAnchor> LeadConversationViewport::activityAnchor() const
{
    if (!showsActivity_ || state_.follows)
        return std::nullopt;
    return readingAnchor();
}

// Sets up a return to the anchor but sends no scroll command itself; the next measurement does
// that through evaluateRestore. An earlier restore is ended first, so calling this without an
// anchor, or with an unknown one, works as a cancel.
void LeadConversationViewport::restore(const std::optional<ConversationReadingAnchor>& anchor)
{
    const Notice before = notice();
    clearRestore(true);
    if (!anchor) {
        publishIfChanged(before);
        return;
    }
    const bool message = hasMessage(anchor->id);
    const bool activity =
        showsActivity_ && std::find(activityIDs_.begin(), activityIDs_.end(), anchor->id) != activityIDs_.end();
    if (!message && !activity) {
        publishIfChanged(before);
        return;
    }
    pendingRestore_ = anchor;
    // The metrics at the start let approach tell later how much the content has grown. They may be
    // absent, in which case approach falls back to align.
    restoreBaseline_ = viewportMetrics_;
    // The view may report frames for part of the timeline, so the position of each row is noted to
    // estimate where an undrawn anchor lies.
    RestoreRowOrder order{layoutGeneration_, {}};
    qsizetype position = 0;
    for (const ConversationTimelineRow& row : site_.viewportRows()) {
        // A repeated identifier keeps its first position.
        QString id = row.id();
        if (!order.index.contains(id))
            order.index.insert(std::move(id), position);
        ++position;
    }
    restoreRowOrder_ = std::move(order);
    rowFrames_.clear();
    // An earlier request, such as one for the latest message, would carry the view away from the
    // anchor.
    scrollRequest_.reset();
    state_.settlingUntil.reset();
    state_.restoring = true;
    publishIfChanged(before);
}

void LeadConversationViewport::evaluateRestore()
{
    if (!pendingRestore_)
        return;
    const std::optional<ConversationViewportMetrics> metrics = measuredMetrics();
    if (!metrics)
        return;
    // Copied: each step below may end the restore.
    const ConversationReadingAnchor anchor = *pendingRestore_;
    const auto row = std::find_if(rowFrames_.begin(), rowFrames_.end(),
                                  [&](const ConversationRowFrame& f) { return f.id == anchor.id; });
    // A drawn row that starts above the lower edge can be corrected exactly, even if it lies far
    // above the view. A row that is undrawn or further down is approached first.
    if (row != rowFrames_.end() && row->top < viewportHeight_)
        correct(anchor, ConversationRowFrame(*row), *metrics);
    else
        approach(anchor, *metrics);
}

void LeadConversationViewport::correct(const ConversationReadingAnchor& anchor, const ConversationRowFrame& row,
                                    const ConversationViewportMetrics& metrics)
{
    // The row belongs at minus the anchor's offset. With an offset of 20 and the row at 50, the
    // error is 70, and scrolling on by 70 puts the row at -20.
    const double error = anchor.intraOffset + row.top;
    if (std::abs(error) > restoreTolerance) {
        if (!preciseScrolling_) {
            align(anchor);
            // The command and the restoring flag are kept, because this one alignment is the whole
            // restore when the view cannot scroll by exact distances. evaluateViewport finishes
            // it.
            clearRestore(false);
        } else if (restoredFrom_ && samePosition(row.top, *restoredFrom_)) {
            // The last correction did not move the row.
            holdRestore(metrics);
        } else if (restoreAttempts_ < restoreCorrectionLimit) {
            ++restoreAttempts_;
            restoredFrom_ = row.top;
            // After three corrections the restore gives up, so a layout that keeps shifting cannot
            // cause endless scrolling.
            issue(ConversationScrollTarget::shiftBy(error));
        } else {
            clearRestore(true);
        }
        return;
    }
    if (restoreBaseline_ && samePosition(metrics.offset, restoreBaseline_->offset)) {
        // Nothing has moved since the restore began; a later layout may still move the row.
        state_.settlingUntil.reset();
        state_.restoring = true;
        return;
    }
    clearRestore(true);
}

void LeadConversationViewport::approach(const ConversationReadingAnchor& anchor, const ConversationViewportMetrics& m)
{
    if (!preciseScrolling_ || !restoreBaseline_) {
        align(anchor);
        clearRestore(false);
        return;
    }
    // Estimates from drawn rows start after a first shift has been made. Until then the growth of
    // the content, handled further down, is the sole guide.
    if (approachAttempts_ > 0) {
        if (rowFrames_.empty()) {
            holdRestore(m);
            return;
        }
        if (const std::optional<RowLocation> location = locateAmongDrawnRows(anchor)) {
            const double error = anchor.intraOffset + location->top;
            const double distance = std::abs(error);
            // By the estimate the row should already be in place although it is not drawn there,
            // so the view gets time to draw it.
            if (distance <= restoreTolerance) {
                holdRestore(m);
                return;
            }
            // Progress means fewer rows to go, or the same number at no more than half the best
            // distance. From a best of 8 rows and 600 points, 8 rows at 300 is progress and 8 rows
            // at 400 is a stall. Stalls add up over the whole restore, and the third one ends it.
            if (!approachBest_ || location->rows < approachBest_->rows ||
                (location->rows == approachBest_->rows && distance <= approachBest_->points / 2)) {
                approachBest_ = ApproachBest{location->rows, distance};
            } else if (++approachStalls_ >= restoreStallLimit) {
                clearRestore(true);
                return;
            }
            ++approachAttempts_;
            issue(ConversationScrollTarget::shiftBy(error));
            return;
        }
    }
    // Content that grew above the reader since the restore began.
    const double growth = m.contentHeight - restoreBaseline_->contentHeight;
    // Each content height is acted on once in a row; otherwise a repeated report would add the
    // same growth again.
    if (growth > restoreTolerance && (!approachedFrom_ || !samePosition(m.contentHeight, *approachedFrom_))) {
        // With a start at offset 200 and height 1000, a height of 1300 means 300 were added and
        // the reader belongs at 500. If the offset is still 200 the shift is 300; if the view has
        // already moved to 500 it is 0 and nothing is asked.
        const double shift = restoreBaseline_->offset + growth - m.offset;
        if (std::abs(shift) > restoreTolerance) {
            // The counter is shared with the shifts from row estimates above, so those use up this
            // limit too.
            if (approachAttempts_ >= restoreApproachShiftLimit) {
                clearRestore(true);
                return;
            }
            ++approachAttempts_;
            approachedFrom_ = m.contentHeight;
            issue(ConversationScrollTarget::shiftBy(shift));
            return;
        }
    }
    holdRestore(m);
}

std::optional<LeadConversationViewport::RowLocation> LeadConversationViewport::locateAmongDrawnRows(
    const ConversationReadingAnchor& anchor) const
{
    for (const ConversationRowFrame& frame : rowFrames_)
        if (frame.id == anchor.id)
            return RowLocation{frame.top, 0};
    // Positions noted for another generation do not describe the rows now drawn.
    if (!restoreRowOrder_ || restoreRowOrder_->generation != layoutGeneration_ || restoreRowOrder_->index.isEmpty())
        return std::nullopt;
    const auto& index = restoreRowOrder_->index;
    const auto wanted = index.constFind(anchor.id);
    if (wanted == index.constEnd())
        return std::nullopt;
    const qsizetype a = *wanted;

    struct Kept {
        const ConversationRowFrame* frame;
        qsizetype position;
    };
    std::vector<Kept> kept;
    for (const ConversationRowFrame& frame : rowFrames_)
        if (const auto found = index.constFind(frame.id); found != index.constEnd())
            kept.push_back({&frame, *found});
    if (kept.empty())
        return std::nullopt;

    const Kept* nearest = &kept.front();
    const Kept* lowest = &kept.front();
    const Kept* highest = &kept.front();
    for (const Kept& k : kept) {
        if (std::abs(k.position - a) < std::abs(nearest->position - a))
            nearest = &k;
        if (k.position < lowest->position)
            lowest = &k;
        if (k.position > highest->position)
            highest = &k;
    }
    // The pitch is the average distance between the tops of neighbouring rows. Drawn rows at
    // position 10 with top 0 and position 14 with top 400 give 100. An anchor at position 20 is
    // then expected at 400 + 6 * 100 = 1000, six rows away.
    double pitch = 0;
    if (lowest->position < highest->position)
        pitch = (highest->frame->top - lowest->frame->top) / double(highest->position - lowest->position);
    // One drawn row, or rows that do not advance, give no usable pitch. The height of the nearest
    // row stands in, at least 1, so that the estimate still points in the right direction.
    if (!(pitch > restoreTolerance))
        pitch = std::max(1.0, nearest->frame->height);
    return RowLocation{nearest->frame->top + pitch * double(a - nearest->position), std::abs(a - nearest->position)};
}

void LeadConversationViewport::holdRestore(const ConversationViewportMetrics& metrics)
{
    // Counts reports with identical metrics. A different report starts again at 1, and the fourth
    // equal one in a row ends the restore, so the view is not left restoring for good.
    if (!heldMetrics_ || *heldMetrics_ != metrics) {
        heldMetrics_ = metrics;
        holdsWithoutProgress_ = 1;
    } else if (++holdsWithoutProgress_ >= restoreHoldLimit) {
        clearRestore(true);
        return;
    }
    state_.settlingUntil.reset();
    state_.restoring = true;
}

void LeadConversationViewport::align(const ConversationReadingAnchor& anchor)
{
    alignedGeneration_ = layoutGeneration_;
    ++alignmentsAsked_;
    issue(ConversationScrollTarget::message(anchor.id));
}

void LeadConversationViewport::issue(ConversationScrollTarget target)
{
    heldMetrics_.reset();
    holdsWithoutProgress_ = 0;
    state_.settlingUntil.reset();
    state_.restoring = true;
    scrollRequest_ = ConversationScrollRequest{QUuid::createUuid(), std::move(target)};
    // Remembering the id lets clearRestore and evaluateViewport tell a restore command from other
    // scroll requests.
    restoreScrollCommand_ = scrollRequest_->id;
    const auto metrics = measuredMetrics();
    // Without a valid measurement there is no origin to compare with, and the next layout report
    // goes straight to the restore step.
    restoreCommandOrigin_ = metrics ? std::optional(metrics->offset) : std::nullopt;
}

// Ends the restore and resets its counters. With retireCommand an undelivered restore command is
// withdrawn and the restoring flag lifted; without it both stay, so that a final alignment can
// still be carried out.
void LeadConversationViewport::clearRestore(bool retireCommand)
{
    if (retireCommand) {
        // The ids are compared so that a request for the latest message issued since is left
        // alone.
        if (restoreScrollCommand_ && scrollRequest_ && scrollRequest_->id == *restoreScrollCommand_ &&
            hasUndeliveredScrollCommand()) {
            ++retiredScrollCommands_;
            scrollRequest_.reset();
        }
        restoreScrollCommand_.reset();
    }
    pendingRestore_.reset();
    restoreCommandOrigin_.reset();
    if (retireCommand)
        state_.restoring = false;
    restoreBaseline_.reset();
    restoredFrom_.reset();
    approachedFrom_.reset();
    restoreRowOrder_.reset();
    approachBest_.reset();
    alignedGeneration_.reset();
    heldMetrics_.reset();
    restoreAttempts_ = 0;
    approachAttempts_ = 0;
    approachStalls_ = 0;
    holdsWithoutProgress_ = 0;
}

// ---- Scroll commands -------------------------------------------------------------------------

bool LeadConversationViewport::hasUndeliveredScrollCommand() const
{
    return scrollRequest_ && scrollRequest_->id != performedScrollCommand_;
}

bool LeadConversationViewport::beginScrollCommandDelivery(const ConversationScrollRequest& request)
{
    // Refuses a request that was replaced or already performed, and any request while another
    // delivery is running. After a true result endScrollCommandDelivery has to follow, or later
    // deliveries stay blocked.
    if (!scrollRequest_ || scrollRequest_->id != request.id || !hasUndeliveredScrollCommand() ||
        deliveringScrollCommand_)
        return false;
    deliveringScrollCommand_ = request.id;
    return true;
}

void LeadConversationViewport::endScrollCommandDelivery(const ConversationScrollRequest& request, bool performed)
{
    if (deliveringScrollCommand_ != request.id)
        return;
    deliveringScrollCommand_.reset();
    // A command that was not performed stays undelivered and can be begun again.
    if (performed)
        noteScrollCommandPerformed(request);
}

void LeadConversationViewport::noteScrollCommandPerformed(const ConversationScrollRequest& request)
{
    // A command replaced or withdrawn meanwhile is not recorded.
    if (!scrollRequest_ || scrollRequest_->id != request.id)
        return;
    performedScrollCommand_ = request.id;
    ++performedScrollCommands_;
}

void LeadConversationViewport::noteUserScrollInput(const std::optional<QUuid>& epoch)
{
    if (!belongs(epoch))
        return;
    const Notice before = notice();
    lastUserInputAt_ = site_.viewportWallTime();
    // Counted before clearRestore, which forgets the pending anchor.
    if (pendingRestore_)
        ++restoresAbandonedByReader_;
    clearRestore(true);
    state_.settlingUntil.reset();
    state_.restoring = false;
    state_.readerInputSinceMeasurement = true;
    publishIfChanged(before);
}

} // namespace pelorin
