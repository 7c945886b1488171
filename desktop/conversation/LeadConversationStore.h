#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/models/GatewayFailure.h"
#include "client/models/Host.h"
#include "client/models/LeadActivity.h"
#include "client/models/LeadDelivery.h"
#include "client/models/LeadTarget.h"
#include "client/models/LeadTranscript.h"
#include "client/models/LeadWorkObservation.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/networking/LeadHistoryServing.h"
#include "client/store/OwnerOutboxDocument.h"
#include "desktop/conversation/AssistantReadiness.h"
#include "desktop/conversation/ConversationTimelineRow.h"
#include "desktop/conversation/ConversationViewportState.h"
#include "desktop/conversation/LeadConversationActivity.h"
#include "desktop/conversation/LeadConversationApprovals.h"
#include "desktop/conversation/LeadConversationDraft.h"
#include "desktop/conversation/LeadConversationEvidence.h"
#include "desktop/conversation/LeadConversationHistory.h"
#include "desktop/conversation/LeadConversationMainControls.h"
#include "desktop/conversation/LeadConversationRequests.h"
#include "desktop/conversation/LeadConversationSender.h"
#include "desktop/conversation/LeadConversationViewport.h"
#include "desktop/conversation/MainApproval.h"
#include "desktop/conversation/MainConversationPresentation.h"
#include "desktop/conversation/MainOffer.h"
#include "desktop/conversation/MainOwnerClassification.h"
#include "desktop/conversation/MainStartPlanner.h"
#include "desktop/conversation/ManagedRefusalWording.h"
#include "desktop/conversation/VelkaHistoryWindow.h"
#include "desktop/coordinator/DeskConversationFeed.h"
#include "design/DeskAnnouncement.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace pelorin {

class DecisionInboxStore;
class MainApprovalInputServing;
class DriverRuntimeServing;
class MainOwnerRequestSubmitting;
class MainProviderHistoryServing;
class MultiHostStore;
class OwnerOutbox;
class RuntimeStore;

// The one conversation of the desk with the lead (or a chosen main) agent of one computer: which
// session it talks to, its paged history, the composer's draft and gate, and the messages sent.
// Its draft, its history, its sending, its owner turns and requests, its approvals, the owner's
// evidence, the activity feed, the running main's effort and stop, and the transcript's place are
// parts of their own (`LeadConversationDraft`, `LeadConversationHistory`, `LeadConversationSender`,
// `LeadConversationOwnerTurn`, `LeadConversationRequests`, `LeadConversationApprovals`,
// `LeadConversationEvidence`, `LeadConversationActivity`, `LeadConversationMainControls`,
// `LeadConversationViewport`). Everything runs on the UI thread.
// Every asynchronous step reads `epoch()` before it waits and drops its result when the
// conversation was rebound meanwhile. `changed()` follows each change of the store's own state and
// each change of the runtime store, the decision inbox, the feed store and the owner outbox.
class LeadConversationStore final : public DeskConversationFeed, private LeadConversationHistorySite,
                                    private LeadConversationSendSite, private LeadConversationApprovalSite,
                                    private LeadConversationViewportSite, private LeadConversationEvidenceSite,
                                    private LeadConversationRequestSite, private LeadConversationActivitySite,
                                    private LeadConversationMainControlSite {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using MakeHistoryAPI = std::function<std::shared_ptr<LeadHistoryServing>(const Host&)>;
    using MakeProviderHistory = LeadConversationHistory::MakeProviderHistory;
    using MakeOwnerRequestAPI = std::function<std::shared_ptr<MainOwnerRequestSubmitting>(const Host&)>;

    static constexpr int workLimit = 12;
    static constexpr qint64 historyPageSize = LeadConversationHistory::pageSize;
    static constexpr qint64 velkaPageSize = LeadConversationHistory::velkaPageSize;

    // The stores must outlive this one; `ownerOutbox` and `makeOwnerRequestAPI` may be none.
    // Does no input or output.
    LeadConversationStore(RuntimeStore& runtime, DecisionInboxStore& inbox, MultiHostStore& inventory, Clock now,
                          MakeHistoryAPI makeAPI, OwnerOutbox* ownerOutbox = nullptr,
                          MakeOwnerRequestAPI makeOwnerRequestAPI = {},
                          std::shared_ptr<const AssistantReadinessEvaluating> readiness = {});
    ~LeadConversationStore() override;

    // Assigned once after construction by whoever builds the store.
    void setProviderHistory(MakeProviderHistory make) { history_.setProviderHistory(std::move(make)); }
    // What measures intervals (the owner-request passes' spacing, the settling window, the
    // activity pauses), so a wall clock set back holds nothing up; the system's own until set.
    void setMonotonicClock(MonotonicClock& clock) { monotonic_ = &clock; }

    // ---- Binding ---------------------------------------------------------------------------
    void synchronize() override;
    std::optional<LeadConversationKey> key() const;
    const QUuid& epoch() const { return epoch_; }
    std::optional<Host> resolvedHost() const override;

    const std::vector<LeadWorkObservation>& work() const { return work_; }
    const QDateTime& workObservedAt() const { return workObservedAt_; }  // invalid when none
    const std::optional<QUuid>& composerFocusRequest() const { return composerFocusRequest_; }
    void claimInitialComposerFocus();
    // Each control bar on screen counts itself in and out, so one leaving (its window closed, the
    // column turned into a sheet) does not hide the approvals another one still shows.
    void noteMainControlsShown() { ++mainControlsOnScreen_; }
    void noteMainControlsHidden() { mainControlsOnScreen_ = std::max(0, mainControlsOnScreen_ - 1); }
    bool mainControlsVisible() const { return mainControlsOnScreen_ > 0; }

    // ---- Choice and resolution -------------------------------------------------------------
    LeadTargetResolution resolution() const;
    const std::optional<QUuid>& hostSelection() const { return hostSelection_; }
    void setHostSelection(std::optional<QUuid> selection);
    const std::optional<MainChoice>& mainChoice() const { return mainChoice_; }
    void setMainChoice(std::optional<MainChoice> choice);
    std::vector<Host> leadHosts() const;
    LeadHostChoice hostChoice() const;
    void chooseProvider(const QUuid& hostID, const QString& sessionProvider);
    void chooseAccount(const QString& accountID);
    void chooseModel(const QString& modelID);
    void chooseEffort(const QString& effortID);
    void chooseDefaultEffort();
    std::vector<QString> advertisedEfforts() const;
    std::optional<QString> connectionIssue() const;
    AssistantReadiness assistantReadiness() const;
    // What every computer's launchers offer to start, as the control bar lists them.
    std::vector<MainOffer> mainOffers() const;
    // The start offer of the chosen computer and main agent.
    std::optional<MainOffer> selectedOffer() const;
    const std::optional<QString>& startNotice() const { return startNotice_; }
    bool startConfirmed() const { return startConfirmed_; }

    // ---- History ---------------------------------------------------------------------------
    QCoro::Task<> refreshLatest(bool force, CancellationToken token = {}) override
    {
        return history_.refreshLatest(force, std::move(token));
    }
    QCoro::Task<> loadOlder(CancellationToken token = {}) { return history_.loadOlder(std::move(token)); }
    const LeadTranscript& transcript() const { return history_.transcript(); }
    bool loadingLatest() const { return history_.loadingLatest(); }
    bool loadingOlder() const { return history_.loadingOlder(); }
    const std::optional<QString>& historyMessage() const { return history_.message(); }
    bool historyUnavailable() const { return history_.unavailable(); }
    bool historyStale() const { return history_.stale(); }
    const QDateTime& lastHistoryAt() const { return history_.lastReadAt(); }  // invalid when none
    const VelkaHistoryWindow& velkaWindow() const { return history_.velkaWindow(); }
    const std::optional<QString>& velkaReadMarker() const { return history_.velkaReadMarker(); }
    // The layout's generation and the follow-latest state.
    qint64 layoutGeneration() const { return viewport_.layoutGeneration(); }
    const ConversationViewportState& viewport() const { return viewport_.state(); }
    std::optional<QString> activityLine() const;

    // ---- Send gate -------------------------------------------------------------------------
    // Where the main conversation's owner requests are kept in the outbox.
    std::optional<QString> ownerRequestScope() const;
    std::optional<QString> ownerRequestScope(const LeadTarget& target) const;
    QString draft() const;
    void setDraft(const QString& text);
    bool canType() const;
    MainConversationPresentation presentation() const;

    // ---- Sending ---------------------------------------------------------------------------
    // The gate, the one send under way and its status line, and the lead's deliveries: the
    // composer and the delivery rows read and send through it.
    LeadConversationSender& sender() { return sender_; }
    const LeadConversationSender& sender() const { return sender_; }

    // ---- Owner requests --------------------------------------------------------------------
    // The ten newest saved owner requests of this conversation, newest first.
    std::vector<OwnerOutboxEntry> ownerRequests() const { return requests_.ownerRequests(); }
    // The owner's check of one saved request, by its client request id: reads its receipt again
    // (or asks the computer to settle a forwarded, held one); never posts the request again.
    QCoro::Task<> checkOwnerRequest(QString id) { return requests_.checkOwnerRequest(std::move(id)); }

    // ---- Owner display evidence ------------------------------------------------------------
    // Before a page of the main conversation is merged: reads back, one at a time and at most 20,
    // the receipts of prompts the page shows that nothing saved here proves yet, and remembers
    // each prompt a receipt proves by its digest. Stores nothing once the conversation changed.
    QCoro::Task<> hydrateOwnerDisplayEvidence(LeadHistoryResponse page, LeadTarget target, QUuid ticket,
                                              CancellationToken token = {})
    {
        return evidence_.hydrate(std::move(page), std::move(target), ticket, std::move(token));
    }
    // The saved owner turn that proves this message was sent for an owner request, if any.
    std::optional<MainOwnerDisplayEvidence> ownerDisplayEvidence(const LeadHistoryMessage& message) const
    {
        return evidence_.ownerDisplayEvidence(message);
    }
    // A classification prompt or reply without proof, to be hidden behind a notice.
    bool isUnverifiedOwnerClassification(const LeadHistoryMessage& message, const std::set<QString>& userTexts) const
    {
        return evidence_.isUnverifiedOwnerClassification(message, userTexts);
    }
    // The message as the transcript shows it; marks it as the owner's verified words or not.
    LeadHistoryMessage ownerDisplayed(const LeadHistoryMessage& message, const std::set<QString>& userTexts)
    {
        return evidence_.ownerDisplayed(message, userTexts);
    }
    // Every message of a main conversation's page so, reading the saved turns and the outbox once;
    // other pages as they came.
    LeadHistoryResponse ownerDisplayedPage(const LeadHistoryResponse& page) { return evidence_.ownerDisplayedPage(page); }
    const std::set<QString>& verifiedOwnerMessageIDs() const { return evidence_.verifiedOwnerMessageIDs(); }

    // ---- Timeline --------------------------------------------------------------------------
    // The rows the transcript draws, top to bottom, built again when what they show changed. Valid
    // until the store next changes them.
    const std::vector<ConversationTimelineRow>& timeline() const;
    // The rows `timeline` last gave were built under this number, another each time they are built.
    quint64 timelineGeneration() const { return timelineMemo_.generation; }
    bool hasUnseenMessages() const;
    std::optional<qint64> newestOrdinal() const;
    bool showsActivity() const { return viewport_.showsActivity(); }
    const std::vector<LeadActivityEvent>& leadActivity() const { return activity_.events(); }
    // The bound main session's replay items the activity rows show.
    std::vector<RuntimeReplayItem> activityItems() const;

    // ---- Viewport and scroll commands ------------------------------------------------------
    // What the transcript view measured for `layoutGeneration()`, drawn under `epoch` (none:
    // any). Reports of another generation or epoch are ignored.
    void observeLayout(const ConversationMeasuredLayout& layout, double viewportHeight,
                       const std::optional<QUuid>& epoch)
    {
        viewport_.observeLayout(layout, viewportHeight, epoch);
    }
    void observeViewportHeight(double height, const std::optional<QUuid>& epoch)
    {
        viewport_.observeViewportHeight(height, epoch);
    }
    bool isFollowingLatest() const { return viewport_.isFollowingLatest(); }
    void jumpToLatest();
    void setShowsActivity(bool show) { viewport_.setShowsActivity(show); }
    const std::optional<ConversationViewportMetrics>& viewportMetrics() const { return viewport_.viewportMetrics(); }
    const std::optional<ConversationViewportOutcome>& lastViewportOutcome() const
    {
        return viewport_.lastViewportOutcome();
    }
    // The row at the top of the visible area; taken before the rows change, handed to restore()
    // after.
    std::optional<ConversationReadingAnchor> readingAnchor() const { return viewport_.readingAnchor(); }
    // Brings the anchor's row back to where it stood, over the next measurements.
    void restore(const std::optional<ConversationReadingAnchor>& anchor) { viewport_.restore(anchor); }
    bool belongs(const std::optional<QUuid>& epoch) const { return !epoch || *epoch == epoch_; }
    // Measured for the current generation, tops against the visible area, by top.
    const std::vector<ConversationRowFrame>& rowFrames() const { return viewport_.rowFrames(); }
    const std::optional<ConversationReadingAnchor>& pendingRestore() const { return viewport_.pendingRestore(); }
    const std::vector<QString>& activityIDs() const { return viewport_.activityIDs(); }
    qint64 alignmentsAsked() const { return viewport_.alignmentsAsked(); }

    // One command at a time; the view asks before it performs one and reports after.
    const std::optional<ConversationScrollRequest>& scrollRequest() const { return viewport_.scrollRequest(); }
    bool hasUndeliveredScrollCommand() const { return viewport_.hasUndeliveredScrollCommand(); }
    bool beginScrollCommandDelivery(const ConversationScrollRequest& request)
    {
        return viewport_.beginScrollCommandDelivery(request);
    }
    void endScrollCommandDelivery(const ConversationScrollRequest& request, bool performed)
    {
        viewport_.endScrollCommandDelivery(request, performed);
    }
    // The reader scrolled by hand in a view drawn under `epoch`.
    void noteUserScrollInput(const std::optional<QUuid>& epoch) { viewport_.noteUserScrollInput(epoch); }
    bool preciseScrolling() const { return viewport_.preciseScrolling(); }
    void setPreciseScrolling(bool precise) { viewport_.setPreciseScrolling(precise); }
    const QDateTime& lastUserInputAt() const { return viewport_.lastUserInputAt(); }  // invalid when none
    const std::optional<QUuid>& performedScrollCommand() const { return viewport_.performedScrollCommand(); }
    qint64 performedScrollCommands() const { return viewport_.performedScrollCommands(); }
    qint64 retiredScrollCommands() const { return viewport_.retiredScrollCommands(); }
    qint64 restoresAbandonedByReader() const { return viewport_.restoresAbandonedByReader(); }

    // ---- Lead activity ---------------------------------------------------------------------
    // Reads one page of a computer's lead activity after a cursor (none: the current tail).
    using ActivityReader = LeadConversationActivity::Reader;
    static constexpr qsizetype activityLimit = LeadConversationActivity::limit;
    static constexpr int activityExtraPages = LeadConversationActivity::extraPages;
    static constexpr std::chrono::seconds activityPause = LeadConversationActivity::pause;

    // Assigned by the conversation view; until then the feed is not followed.
    void setActivityReader(ActivityReader reader) { activity_.setReader(std::move(reader)); }
    bool hasActivityReader() const { return activity_.hasReader(); }
    // Reads the feed every few seconds while the lead's conversation stays bound and the token
    // is not cancelled; a new message in the feed reads the newest history page. The pause runs
    // on the viewport's clock.
    QCoro::Task<> followActivity(CancellationToken token = {}) { return activity_.follow(std::move(token)); }
    // Reads up to four pages; true when one of them told of a new message.
    QCoro::Task<bool> refreshActivity(CancellationToken token = {}) { return activity_.refresh(std::move(token)); }
    const std::optional<QString>& activityNotice() const { return activity_.notice(); }
    bool activityStale() const { return activity_.stale(); }

    // ---- Decisions' outcomes ---------------------------------------------------------------
    // The last spoken outcome of an owner decision; each announcement takes the next count as its
    // token, so the same words said again are a new announcement.
    const std::optional<DeskAnnouncement>& decisionAnnouncement() const { return decisionAnnouncement_; }
    int announcementsSpoken() const { return announcementsSpoken_; }
    using MainApproval = ::pelorin::MainApproval;

    // ---- Main and Velka approvals ----------------------------------------------------------
    // An Ondrel session's tool approvals and a Velka session's prompts, listed and answered; where
    // the whole input of an approval is read is assigned on it.
    LeadConversationApprovals& approvals() { return approvals_; }
    const LeadConversationApprovals& approvals() const { return approvals_; }

    // ---- Start, effort and stop ------------------------------------------------------------
    // Binds to a main conversation a computer already reports; sends nothing.
    void attachSelectedMain();
    // The start action of the main controls: plans, asks for confirmation, or sends one start.
    QCoro::Task<> requestMainStart();
    const std::optional<MainStartRequest>& preparedStart() const { return preparedStart_; }

    using RunningMainEffort = LeadConversationMainControls::RunningMainEffort;
    std::optional<RunningMainEffort> runningEffort() const { return controls_.runningEffort(); }
    bool changingEffort() const { return controls_.changingEffort(); }
    // Sends one "effort.set" for the bound conversation; the outcome is the notice line.
    QCoro::Task<> setRunningEffort(QString effort) { return controls_.setRunningEffort(std::move(effort)); }

    // What a stop would apply to, as the owner confirmed it; the epoch ties it to one binding.
    using StopConfirmationTarget = LeadConversationMainControls::StopConfirmationTarget;
    std::optional<StopConfirmationTarget> stopConfirmationTarget() const { return controls_.stopConfirmationTarget(); }
    // Stops the conversation only while it is still exactly the confirmed one.
    QCoro::Task<> stopSelectedMain(StopConfirmationTarget confirmed)
    {
        return controls_.stopSelectedMain(std::move(confirmed));
    }

    // ---- Decision checks and recovery ------------------------------------------------------
    using MakeRecoverySetting = std::function<std::shared_ptr<DriverRuntimeServing>(const Host&)>;
    // Assigned once after construction by whoever builds the store; without it recovery after
    // restarts is not offered.
    void setRecoverySetting(MakeRecoverySetting make) { recoverySetting_ = std::move(make); }
    // How a refused stop of a Velka main session is worded; until set, it is only said to be
    // unconfirmed.
    void setRefusalWording(std::shared_ptr<const ManagedRefusalWording> wording)
    {
        controls_.setRefusalWording(std::move(wording));
    }
    // Approvals, stops and effort changes of this conversation whose outcome is still open.
    QList<SavedRuntimeOperation> unconfirmedDecisions() const;
    bool checkingDecisions() const { return checkingDecisions_; }
    // Reads each open decision's receipt again by its id, then the conversation, and says whether
    // the computer confirmed what happened. Sends nothing again.
    QCoro::Task<> checkDecisionStatus();
    bool canAllowRecovery() const;
    bool allowingRecovery() const { return allowingRecovery_; }
    // Turns the chosen computer's recovery after restarts on and, once confirmed, checks the held
    // owner requests at once.
    QCoro::Task<> allowRecoveryAfterRestarts();

private:
    void bind();
    void onSelectionChanged();
    void publish();
    MonotonicClock& monotonic() const;
    std::optional<MainChoice> ensuredChoice() const;
    void assignChoice(MainChoice choice);
    std::optional<QString> startDraftScope() const;
    std::optional<QString> conversationScope() const;

    // What the sender reads of the binding.
    LeadTargetResolution bindForSend() override
    {
        bind();
        return resolution();
    }
    LeadTargetResolution sendResolution() const override { return resolution(); }
    const QUuid& sendEpoch() const override { return epoch_; }
    bool mainChosen() const override { return mainChoice_.has_value(); }
    bool computerChosen() const override { return hostSelection_.has_value(); }
    bool assistantCanRun() const override { return assistantReadiness().canRun; }
    QCoro::Task<> readAfterSend() override { return refreshLatest(true); }
    void sendChanged() override { publish(); }

    // What the history reads of the binding, the viewport and the owner's evidence.
    std::optional<std::pair<LeadTarget, LeadConversationKey>> bindForHistory() override;
    LeadTargetResolution historyResolution() const override { return resolution(); }
    std::optional<LeadConversationKey> historyKey() const override { return key(); }
    const QUuid& historyEpoch() const override { return epoch_; }
    bool historyControlsVisible() const override { return mainControlsVisible(); }
    QCoro::Task<> beforeLatestRead(LeadTarget target, QUuid ticket) override;
    QCoro::Task<> proveOwnerMessages(LeadHistoryResponse page, LeadTarget target, QUuid ticket,
                                     CancellationToken token) override
    {
        return hydrateOwnerDisplayEvidence(std::move(page), std::move(target), ticket, std::move(token));
    }
    LeadHistoryResponse displayedPage(const LeadHistoryResponse& page) override { return ownerDisplayedPage(page); }
    bool followsLatest() const override { return viewport_.isFollowingLatest(); }
    void historyMerged(bool applied) override;
    std::optional<ConversationReadingAnchor> historyAnchor() const override { return readingAnchor(); }
    qint64 historyLayoutGeneration() const override { return viewport_.layoutGeneration(); }
    void restoreHistoryAnchor(const std::optional<ConversationReadingAnchor>& anchor) override { restore(anchor); }
    void historyChanged() override { publish(); }

    // What the transcript's place reads of the rows and the binding.
    const std::vector<ConversationTimelineRow>& viewportRows() const override { return timeline(); }
    const LeadTranscript& viewportTranscript() const override { return history_.transcript(); }
    bool viewportActivityRow(const QString& rowID) const override;
    const QUuid& viewportEpoch() const override { return epoch_; }
    MonotonicClock::time_point viewportNow() const override { return monotonic().now(); }
    QDateTime viewportWallTime() const override { return now_(); }
    void viewportChanged() override { publish(); }

    RuntimeStore& runtime_;
    DecisionInboxStore& inbox_;
    MultiHostStore& inventory_;
    Clock now_;
    MakeHistoryAPI makeAPI_;
    OwnerOutbox* ownerOutbox_ = nullptr;
    MakeOwnerRequestAPI makeOwnerRequestAPI_;
    std::shared_ptr<const AssistantReadinessEvaluating> readiness_;
    MonotonicClock* monotonic_ = nullptr;

    std::vector<LeadWorkObservation> work_;
    QDateTime workObservedAt_;
    std::optional<QUuid> composerFocusRequest_;
    bool claimedComposerFocus_ = false;
    std::optional<QUuid> hostSelection_;
    std::optional<MainChoice> mainChoice_;
    std::optional<QString> startNotice_;
    bool startConfirmed_ = false;
    std::optional<MainStartRequest> preparedStart_;  // awaiting confirmation, or the last one sent
    QUuid epoch_;
    std::optional<LeadConversationKey> boundKey_;
    std::optional<RuntimeIdentity> boundIdentity_;
    std::optional<QString> boundProviderGeneration_;
    std::optional<MainChoice> boundChoice_;
    std::optional<QUuid> boundHostSelection_;
    int mainControlsOnScreen_ = 0;

    // What the owner requests read of the binding.
    LeadTargetResolution requestResolution() const override { return resolution(); }
    std::optional<QString> requestScope() const override { return ownerRequestScope(); }
    const QUuid& requestEpoch() const override { return epoch_; }
    MonotonicClock::time_point requestNow() const override { return monotonic().now(); }
    void requestsChanged() override { publish(); }

    // What the owner's evidence reads of the binding.
    LeadTargetResolution evidenceResolution() const override { return resolution(); }
    std::optional<QString> evidenceScope() const override { return ownerRequestScope(); }
    const QUuid& evidenceEpoch() const override { return epoch_; }

    // Timeline.
    friend struct LeadConversationTimelineSeam;  // tests set what the viewport and activity write
    // The last timeline and what it was built from.
    struct TimelineMemo {
        bool built = false;
        bool showsActivity = false;
        std::vector<LeadHistoryMessage> messages;
        std::vector<LeadActivityEvent> leadActivity;
        std::vector<RuntimeReplayItem> items;
        std::vector<ConversationTimelineRow> rows;
        quint64 generation = 0;
    };
    mutable TimelineMemo timelineMemo_;

    friend struct LeadConversationViewportSeam;  // tests set what the timeline and activity parts write

    friend struct LeadConversationActivitySeam;  // tests set what the viewport writes

    // What the activity feed reads of the binding.
    LeadTargetResolution bindForActivity() override
    {
        bind();
        return resolution();
    }
    LeadTargetResolution activityResolution() const override { return resolution(); }
    std::optional<LeadConversationKey> activityKey() const override { return key(); }
    const QUuid& activityEpoch() const override { return epoch_; }
    MonotonicClock& activityClock() const override { return monotonic(); }
    QCoro::Task<> readLatestAfterActivity(CancellationToken token) override { return refreshLatest(false, std::move(token)); }
    void activityChanged() override { publish(); }

    // Decisions' outcomes: shows the text as the notice line and speaks it once more.
    void announce(const QString& text);
    std::optional<DeskAnnouncement> decisionAnnouncement_;
    int announcementsSpoken_ = 0;

    // What the approvals read of the binding.
    LeadTargetResolution approvalResolution() const override { return resolution(); }
    const QUuid& approvalEpoch() const override { return epoch_; }
    const VelkaHistoryWindow& approvalHistory() const override { return history_.velkaWindow(); }
    bool approvalHistoryRead() const override { return history_.lastReadAt().isValid(); }
    void announceDecision(const QString& text) override { announce(text); }
    QCoro::Task<> readAfterDecision() override { return refreshLatest(true); }

    // What the running main's controls read of the binding.
    LeadTargetResolution controlResolution() const override { return resolution(); }
    const QUuid& controlEpoch() const override { return epoch_; }
    void announceControl(const QString& text) override { announce(text); }
    void controlsChanged() override { publish(); }

    // Start.
    QCoro::Task<> startSelectedMain(bool confirmed);
    bool reusableStart(const MainStartRequest& request) const;
    QCoro::Task<> submitStart(MainStartRequest request);
    static QString startResultNotice(const SavedRuntimeOperation& operation);

    // Decision checks and recovery.
    MakeRecoverySetting recoverySetting_;
    bool checkingDecisions_ = false;
    bool allowingRecovery_ = false;

    // The parts: last, so they go first and are made after all they read.
    LeadConversationDraft drafts_{runtime_};
    LeadConversationEvidence evidence_{*this, runtime_, ownerOutbox_, makeOwnerRequestAPI_};
    LeadConversationHistory history_;
    LeadConversationSender sender_;
    LeadConversationRequests requests_{*this, runtime_, sender_, ownerOutbox_, makeOwnerRequestAPI_};
    LeadConversationApprovals approvals_;
    LeadConversationMainControls controls_{*this, runtime_, now_};
    LeadConversationViewport viewport_{*this};
    LeadConversationActivity activity_{*this, viewport_};
};

} // namespace pelorin
