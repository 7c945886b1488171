#pragma once

#include "client/core/async/Clock.h"
#include "client/models/LeadTranscript.h"
#include "desktop/conversation/ConversationTimelineRow.h"
#include "desktop/conversation/ConversationViewportState.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// What the transcript's place reads of the conversation it shows, and what it tells it.
class LeadConversationViewportSite {
public:
    virtual ~LeadConversationViewportSite() = default;
    // The rows the transcript draws, top to bottom, as shown now.
    virtual const std::vector<ConversationTimelineRow>& viewportRows() const = 0;
    virtual const LeadTranscript& viewportTranscript() const = 0;
    virtual bool viewportActivityRow(const QString& rowID) const = 0;
    // Another one at each rebinding: a report drawn under another one is ignored.
    virtual const QUuid& viewportEpoch() const = 0;
    virtual MonotonicClock::time_point viewportNow() const = 0;
    virtual QDateTime viewportWallTime() const = 0;
    virtual void viewportChanged() = 0;
};

// The transcript's place: the layout's generation, what the view measured of it, whether the
// reader follows the latest message, the reading position kept over changes of the rows, and the
// one scroll command the view is asked to perform at a time.
class LeadConversationViewport final {
public:
    explicit LeadConversationViewport(LeadConversationViewportSite& site) : site_(site) {}

    // Forgets everything of the last binding and starts a new layout generation.
    void rebind();

    qint64 layoutGeneration() const { return layoutGeneration_; }
    const ConversationViewportState& state() const { return state_; }
    bool isFollowingLatest() const { return state_.follows; }
    // The newest message the reader had in view.
    const std::optional<qint64>& seenOrdinal() const { return seenOrdinal_; }
    bool showsActivity() const { return showsActivity_; }
    void setShowsActivity(bool show);

    // What the view measured for `layoutGeneration()`, drawn under `epoch` (none: any). Reports of
    // another generation or epoch are ignored.
    void observeLayout(const ConversationMeasuredLayout& layout, double viewportHeight,
                       const std::optional<QUuid>& epoch);
    void observeViewportHeight(double height, const std::optional<QUuid>& epoch);
    // After the transcript took its held-back messages.
    void jumpToLatest();
    const std::optional<ConversationViewportMetrics>& viewportMetrics() const { return viewportMetrics_; }
    const std::optional<ConversationViewportOutcome>& lastViewportOutcome() const { return lastViewportOutcome_; }

    // A new generation when the messages changed (or always, when `replaced`).
    void noteContentChange(bool replaced);
    // After the rows may have changed otherwise: keeps the place while activity rows are shown.
    void synchronizeRows();
    // The activity rows changed under the reader, who stood at `anchor` (of that time) before.
    void activityRowsChanged(const std::optional<ConversationReadingAnchor>& anchor,
                             const std::optional<double>& anchorTime);
    // The activity rows were dropped; the reader stood at `anchor` before.
    void activityRowsDropped(const std::optional<ConversationReadingAnchor>& anchor);
    void forgetRows() { activityIDs_.clear(); }

    // The row at the top of the visible area; taken before the rows change, handed to restore()
    // after.
    std::optional<ConversationReadingAnchor> readingAnchor() const;
    // The reader's place while activity rows are shown and the reader does not follow.
    std::optional<ConversationReadingAnchor> activityAnchor() const;
    // The time of the first row named by the anchor; none when no row has it or it has none.
    // Seconds since 1970, as the timeline orders rows.
    std::optional<double> anchorRowTime(const ConversationReadingAnchor& anchor) const;
    // Brings the anchor's row back to where it stood, over the next measurements.
    void restore(const std::optional<ConversationReadingAnchor>& anchor);
    // Measured for the current generation, tops against the visible area, by top.
    const std::vector<ConversationRowFrame>& rowFrames() const { return rowFrames_; }
    const std::optional<ConversationReadingAnchor>& pendingRestore() const { return pendingRestore_; }
    const std::vector<QString>& activityIDs() const { return activityIDs_; }
    qint64 alignmentsAsked() const { return alignmentsAsked_; }

    // One command at a time; the view asks before it performs one and reports after.
    const std::optional<ConversationScrollRequest>& scrollRequest() const { return scrollRequest_; }
    bool hasUndeliveredScrollCommand() const;
    bool beginScrollCommandDelivery(const ConversationScrollRequest& request);
    void endScrollCommandDelivery(const ConversationScrollRequest& request, bool performed);
    // The reader scrolled by hand in a view drawn under `epoch`.
    void noteUserScrollInput(const std::optional<QUuid>& epoch);
    bool preciseScrolling() const { return preciseScrolling_; }
    void setPreciseScrolling(bool precise) { preciseScrolling_ = precise; }
    const QDateTime& lastUserInputAt() const { return lastUserInputAt_; }  // invalid when none
    const std::optional<QUuid>& performedScrollCommand() const { return performedScrollCommand_; }
    qint64 performedScrollCommands() const { return performedScrollCommands_; }
    qint64 retiredScrollCommands() const { return retiredScrollCommands_; }
    qint64 restoresAbandonedByReader() const { return restoresAbandonedByReader_; }

private:
    friend struct LeadConversationTimelineSeam;  // tests set what the reader saw
    friend struct LeadConversationActivitySeam;  // tests set how the reader views the rows

    struct ContentMetrics {
        double height = 0;
        double offset = 0;
        qint64 generation = 0;
    };
    struct RestoreRowOrder {
        qint64 generation = 0;
        QHash<QString, qsizetype> index;  // a row's position in the timeline when the restore began
    };
    struct ApproachBest {
        qsizetype rows = 0;
        double points = 0;
    };
    struct RowLocation {
        double top = 0;
        qsizetype rows = 0;  // rows between the anchor and the drawn row it was estimated from
    };
    // What the view observes of this part, to tell it only of real changes.
    struct Notice {
        qint64 generation = 0;
        std::optional<ConversationViewportMetrics> metrics;
        std::optional<ConversationViewportOutcome> outcome;
        std::optional<ConversationScrollRequest> request;
        bool follows = true;
        bool showsActivity = false;
        QDateTime lastUserInputAt;
        bool operator==(const Notice&) const = default;
    };
    Notice notice() const;
    void publishIfChanged(const Notice& before);
    bool belongs(const std::optional<QUuid>& epoch) const { return !epoch || *epoch == site_.viewportEpoch(); }
    std::vector<QString> timelineRowIDs() const;
    std::optional<qint64> newestOrdinal() const;
    bool hasMessage(const QString& id) const;
    std::optional<ConversationViewportMetrics> measuredMetrics() const;
    void requestLatest();
    void evaluateViewport();
    void evaluateRestore();
    void correct(const ConversationReadingAnchor& anchor, const ConversationRowFrame& row,
                 const ConversationViewportMetrics& metrics);
    void approach(const ConversationReadingAnchor& anchor, const ConversationViewportMetrics& metrics);
    std::optional<RowLocation> locateAmongDrawnRows(const ConversationReadingAnchor& anchor) const;
    void holdRestore(const ConversationViewportMetrics& metrics);
    void align(const ConversationReadingAnchor& anchor);
    void issue(ConversationScrollTarget target);
    void clearRestore(bool retireCommand);
    void noteScrollCommandPerformed(const ConversationScrollRequest& request);
    // The message that stands in for an activity row of that time once activity rows are gone.
    std::optional<ConversationReadingAnchor> standInAnchor(const std::optional<double>& rowTime) const;

    LeadConversationViewportSite& site_;
    ConversationViewportState state_;
    qint64 layoutGeneration_ = 0;
    ConversationContentSignature laidOutSignature_ = ConversationContentSignature::empty();
    std::optional<qint64> seenOrdinal_;
    bool showsActivity_ = false;
    std::optional<ConversationScrollRequest> scrollRequest_;
    std::optional<ContentMetrics> contentMetrics_;
    double viewportHeight_ = 0;
    std::vector<ConversationRowFrame> rowFrames_;
    std::optional<ConversationViewportMetrics> viewportMetrics_;
    std::optional<ConversationViewportOutcome> lastViewportOutcome_;
    std::optional<ConversationReadingAnchor> pendingRestore_;
    std::optional<ConversationViewportMetrics> restoreBaseline_;
    std::optional<RestoreRowOrder> restoreRowOrder_;
    std::optional<double> restoreCommandOrigin_;
    int restoreAttempts_ = 0;
    std::optional<double> restoredFrom_;
    int approachAttempts_ = 0;
    std::optional<double> approachedFrom_;
    std::optional<ApproachBest> approachBest_;
    int approachStalls_ = 0;
    std::optional<ConversationViewportMetrics> heldMetrics_;
    int holdsWithoutProgress_ = 0;
    std::optional<qint64> alignedGeneration_;
    qint64 alignmentsAsked_ = 0;
    std::optional<QUuid> restoreScrollCommand_;
    bool preciseScrolling_ = false;
    std::vector<QString> activityIDs_;
    std::optional<QUuid> deliveringScrollCommand_;
    std::optional<QUuid> performedScrollCommand_;
    qint64 performedScrollCommands_ = 0;
    qint64 retiredScrollCommands_ = 0;
    QDateTime lastUserInputAt_;
    qint64 restoresAbandonedByReader_ = 0;
};

} // namespace pelorin
