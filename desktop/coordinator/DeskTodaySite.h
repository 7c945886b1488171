#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/models/ActiveWorkBoard.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskConversationFeed.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskTodayReadersSite.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class DashboardStore;
class DeskDecisionInbox;
class LeadConversationStore;
class PreferencesStore;
class QuestionWorkspace;
class SecretStore;

// The desk as Today reads it: the paired computers and their last reading, the dashboard, the
// questions and the conversation it shows, the places its cards and rows lead to, and a read of
// everything. The dashboard readers' site is part of it. The coordinator answers it.
class DeskTodaySite : public virtual DeskTodayReadersSite {
public:
    virtual WallClock& wall() const = 0;
    virtual ContinuousClock& continuous() const = 0;
    virtual std::vector<Host> pairedHosts() const = 0;
    virtual bool connecting() const = 0;
    virtual const std::optional<WallClock::time_point>& lastUpdated() const = 0;
    virtual bool placeLoopsRun() const = 0;
    virtual bool refreshing() const = 0;
    virtual QCoro::Task<> refresh(CancellationToken token = {}) = 0;
    virtual PreferencesStore& connectionDefaults() const = 0;
    virtual const std::shared_ptr<SecretStore>& sharedSecrets() const = 0;

    virtual DashboardStore& dashboard() = 0;
    virtual DeskInventoryFeed& inventory() const = 0;
    virtual DeskConversationFeed& conversation() const = 0;
    virtual LeadConversationStore* leadConversation() const = 0;
    virtual DeskDecisionInbox* decisionInbox() const = 0;
    virtual QuestionWorkspace* questionWorkspace() const = 0;

    virtual DeskPlace place() const = 0;
    virtual void go(const DeskLocation& location) = 0;
    virtual void setPlace(DeskPlace place) = 0;
    virtual void setWorkPane(DeskWorkPane pane) = 0;
    virtual void setDeskSheet(std::optional<DeskSheet> sheet) = 0;
    virtual void setPortfolioProjectRequest(std::optional<QString> project) = 0;
    virtual void openSession(const QString& id) = 0;
    virtual void openWorkRow(const ActiveWorkRow& row) = 0;

protected:
    ~DeskTodaySite() = default;
};

} // namespace pelorin
