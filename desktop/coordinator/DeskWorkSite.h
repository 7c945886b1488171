#pragma once

#include "client/core/async/Clock.h"
#include "client/models/SessionDestination.h"
#include "client/models/UnifiedSession.h"
#include "desktop/coordinator/DeskManagedSessionSite.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskRecentWorkPanelSite.h"
#include "desktop/coordinator/DeskRecentWorkSite.h"
#include "desktop/coordinator/DeskRuntimeFeed.h"
#include "desktop/coordinator/DeskTerminalPresentation.h"
#include "desktop/coordinator/DeskWorkModelSite.h"
#include "desktop/coordinator/DeskWorkPaneBarSite.h"
#include "desktop/coordinator/DeskWorkQuestionsSite.h"
#include "desktop/coordinator/DeskWorkTerminalSite.h"

#include <QString>

#include <optional>

namespace pelorin {

class DashboardStore;
class DeskPortfolioWork;
class HostStore;
class SecretStore;
class TerminalWorkspaceStore;

// The desk as the Work place reads it: the chosen session and project, the portfolio's and the
// terminals' stores, the dashboard a project's recent work is read into, and the sites its pane
// bar, model, detail tabs, managed sessions and recent work are given. The coordinator answers it.
class DeskWorkSite : public virtual DeskWorkModelSite,
                     public virtual DeskWorkPaneBarSite,
                     public virtual DeskWorkQuestionsSite,
                     public virtual DeskWorkTerminalSite,
                     public virtual DeskRecentWorkSite,
                     public virtual DeskRecentWorkPanelSite,
                     public virtual DeskManagedSessionSite {
public:
    // Named by more than one of the sites it holds.
    std::vector<Host> pairedHosts() const override = 0;
    DeskInventoryFeed& inventory() const override = 0;
    HostStore& hosts() const override = 0;
    void showTerminal() override = 0;
    void setPlace(DeskPlace place) override = 0;
    void setWorkPane(DeskWorkPane pane) override = 0;
    void setDeskSheet(std::optional<DeskSheet> sheet) override = 0;
    void go(const DeskLocation& location) override = 0;
    std::optional<UnifiedSession> currentSession() const override = 0;
    const std::shared_ptr<SecretStore>& sharedSecrets() const override = 0;
    const std::shared_ptr<MacGatewayTransportHub>& transports() const override = 0;
    WallClock& wall() const override = 0;
    ContinuousClock& continuous() const override = 0;
    bool placeLoopsRun() const override = 0;

    virtual const std::optional<WallClock::time_point>& lastUpdated() const = 0;
    virtual const std::optional<SessionDestination>& selectedSession() const = 0;
    virtual void setSelectedSession(std::optional<SessionDestination> session) = 0;
    virtual const std::optional<QString>& portfolioProjectRequest() const = 0;
    virtual void setPortfolioProjectRequest(std::optional<QString> project) = 0;
    virtual DeskPortfolioWork* portfolioWork() = 0;
    virtual DeskTerminalPresentation& terminal() const = 0;
    virtual TerminalWorkspaceStore* terminalWorkspace() const = 0;
    virtual DashboardStore& dashboard() = 0;
    virtual DeskRuntimeFeed& runtime() const = 0;

protected:
    ~DeskWorkSite() = default;
};

} // namespace pelorin
