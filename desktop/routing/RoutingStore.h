#pragma once

#include "client/models/Host.h"
#include "client/models/RoutingDecisions.h"
#include "client/models/RoutingOverview.h"
#include "client/models/RoutingPreview.h"
#include "desktop/coordinator/DeskRoutingProbe.h"
#include "desktop/coordinator/DeskStore.h"
#include "desktop/routing/RoutingDraft.h"

#include <QDateTime>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// The editor of one computer's routing policy. Built in memory only: what the computer holds is
// read on the first probe, never by the constructor.
class RoutingStore : public DeskRoutingProbe {
    Q_OBJECT

public:
    using Support = DeskRoutingProbe::Support;
    using Clock = std::function<QDateTime()>;

    RoutingStore(Host host, std::shared_ptr<DeskRoutingServing> api, Clock now = {}, QObject* parent = nullptr);

    const Host& host() const override { return host_; }
    const std::shared_ptr<DeskRoutingServing>& api() const { return api_; }
    QDateTime now() const { return now_(); }

    // Called when support() changes; does nothing until its owner replaces it.
    void setSupportChanged(std::function<void()> callback) override;
    Support support() const override { return support_; }
    // Publishes the value, and calls supportChanged only when it differs from the old one.
    void setSupport(Support support);

    const std::optional<RoutingOverview>& overview() const { return overview_; }
    const RoutingDraft& draft() const { return draft_; }
    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    const std::optional<QString>& readMessage() const { return readMessage_; }
    const std::optional<QString>& message() const { return message_; }
    bool conflict() const { return conflict_; }
    const std::map<QString, QString>& fieldErrors() const { return fieldErrors_; }
    const std::map<RoutingThreshold, QString>& thresholdText() const { return thresholdText_; }
    const std::map<RoutingThreshold, QString>& thresholdTextErrors() const { return thresholdTextErrors_; }
    const std::optional<QString>& savedNote() const { return savedNote_; }
    bool confirmingReset() const { return confirmingReset_; }
    JobClass previewClass() const { return previewClass_; }
    Risk previewRisk() const { return previewRisk_; }
    bool previewUrgent() const { return previewUrgent_; }
    const std::optional<RoutingPreview>& preview() const { return preview_; }
    const std::optional<QString>& previewMessage() const { return previewMessage_; }
    bool previewing() const { return previewing_; }
    const std::optional<std::vector<RoutingDecisionRow>>& decisions() const { return decisions_; }
    const std::optional<QString>& decisionsMessage() const { return decisionsMessage_; }
    // Tells a read that finishes late from the current one.
    const QUuid& readTicket() const { return readTicket_; }
    const std::optional<QDateTime>& probedAt() const { return probedAt_; }

    // An overview is present, and neither a save runs nor a conflict stops editing.
    bool canEdit() const;
    // 0 without an overview, else the draft's changes against it.
    int pendingChanges() const;

    // Reads again only when due: never while available, at most every 600 s while unsupported.
    // A token already cancelled starts nothing.
    QCoro::Task<> probeIfDue(CancellationToken token = {}) override;
    // Reads the overview. Without discarding, a reading that arrives while the owner has unsaved
    // changes is dropped so the edits survive; with discarding it replaces them and ends a conflict.
    QCoro::Task<> load(bool discardingEdits);
    // Reads the last 50 decisions; of overlapping reads only the newest is applied.
    QCoro::Task<> loadDecisions();
    // Sends the changed values only, with the etag and revision of the overview they were made on.
    QCoro::Task<> save();
    // Puts the policy back to the computer's defaults; lane switches stay as they are.
    QCoro::Task<> reset();
    // The draft back to the overview; a conflict stays until a discarding read or a reset.
    void discardEdits();
    QCoro::Task<> runPreview();

    // Set by the actions and the preview section.
    void setConfirmingReset(bool confirming);
    void setPreviewClass(JobClass klass);
    void setPreviewRisk(Risk risk);
    void setPreviewUrgent(bool urgent);

    void setEffort(JobClass klass, Risk risk, EffortCell level);
    EffortCell effort(JobClass klass, Risk risk) const;
    bool effortDiffersFromDefault(JobClass klass, Risk risk) const;
    void setThreshold(RoutingThreshold threshold, double value);
    void setThresholdText(RoutingThreshold threshold, const QString& text);
    std::optional<double> threshold(RoutingThreshold threshold) const;
    QString thresholdFieldText(RoutingThreshold threshold) const;
    bool thresholdIsDefault(RoutingThreshold threshold) const;
    void setLane(const QString& id, bool enabled);
    bool laneEnabled(const RoutingLaneOverview& lane) const;

    // The owner's sentence for a failed call, naming this computer.
    QString describe(const RoutingFailure& failure) const;
    // The owner-facing name of a field the computer refused.
    static QString fieldTitle(const QString& field);

private:
    // Sets a value the screens show, announcing it only when it changed.
    template <class T>
    void publish(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }

    // A save or reset begins: the last outcome cleared, a read still running overtaken.
    void beginWrite();
    // Takes an overview the computer answered with: a fresh draft, no typed texts.
    void accept(RoutingOverview overview);
    // Takes a failed save or reset; the draft and typed texts stay for another try.
    void refuse(const RoutingFailure& failure);

    Host host_;
    std::shared_ptr<DeskRoutingServing> api_;
    Clock now_;
    std::function<void()> supportChanged_;
    Support support_ = Support::unknown;
    std::optional<RoutingOverview> overview_;
    RoutingDraft draft_;
    bool loading_ = false;
    bool saving_ = false;
    std::optional<QString> readMessage_;
    std::optional<QString> message_;
    bool conflict_ = false;
    std::map<QString, QString> fieldErrors_;
    std::map<RoutingThreshold, QString> thresholdText_;
    std::map<RoutingThreshold, QString> thresholdTextErrors_;
    std::optional<QString> savedNote_;
    bool confirmingReset_ = false;
    JobClass previewClass_ = JobClass::implementation;
    Risk previewRisk_ = Risk::medium;
    bool previewUrgent_ = false;
    std::optional<RoutingPreview> preview_;
    std::optional<QString> previewMessage_;
    bool previewing_ = false;
    std::optional<std::vector<RoutingDecisionRow>> decisions_;
    std::optional<QString> decisionsMessage_;
    // Only the newest read of decisions is applied, however the answers overtake each other.
    QUuid decisionsTicket_;
    QUuid readTicket_ = QUuid::createUuid();
    std::optional<QDateTime> probedAt_;
};

} // namespace pelorin
