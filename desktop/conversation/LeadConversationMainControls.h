#pragma once

#include "client/models/LeadTarget.h"
#include "desktop/conversation/ManagedRefusalWording.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class RuntimeStore;

// What the running main session's controls read of the conversation, and what they tell it.
class LeadConversationMainControlSite {
public:
    virtual ~LeadConversationMainControlSite() = default;
    virtual LeadTargetResolution controlResolution() const = 0;
    // Another one at each rebinding: an outcome is told only in the conversation it was sent in.
    virtual const QUuid& controlEpoch() const = 0;
    // Shows the outcome as the notice line and speaks it.
    virtual void announceControl(const QString& text) = 0;
    virtual void controlsChanged() = 0;
};

// What the owner does to the running main session: change its effort and stop it.
class LeadConversationMainControls final : public QObject {
public:
    using Clock = std::function<QDateTime()>;

    struct RunningMainEffort {
        std::optional<QString> requestedEffort;  // one of the known levels, else none
        std::vector<QString> offeredEfforts;     // never empty
        bool operator==(const RunningMainEffort&) const = default;
    };
    // What a stop would apply to, as the owner confirmed it; the epoch ties it to one binding.
    struct StopConfirmationTarget {
        RuntimeIdentity identity;
        QString hostScope;
        QUuid epoch;
        bool operator==(const StopConfirmationTarget&) const = default;
    };

    // Both must outlive this. Does no input or output.
    LeadConversationMainControls(LeadConversationMainControlSite& site, RuntimeStore& runtime, Clock now);
    ~LeadConversationMainControls() override;

    std::optional<RunningMainEffort> runningEffort() const;
    bool changingEffort() const { return changingEffort_; }
    // Sends one "effort.set" for the bound conversation; the outcome is the notice line.
    QCoro::Task<> setRunningEffort(QString effort);

    std::optional<StopConfirmationTarget> stopConfirmationTarget() const;
    // Stops the conversation only while it is still exactly the confirmed one.
    QCoro::Task<> stopSelectedMain(StopConfirmationTarget confirmed);
    // How a refused stop of a Velka main session is worded; until set, it is only said to be
    // unconfirmed.
    void setRefusalWording(std::shared_ptr<const ManagedRefusalWording> wording)
    {
        refusalWording_ = std::move(wording);
    }

private:
    LeadConversationMainControlSite& site_;
    RuntimeStore& runtime_;
    Clock now_;
    bool changingEffort_ = false;
    std::shared_ptr<const ManagedRefusalWording> refusalWording_;
};

} // namespace pelorin
