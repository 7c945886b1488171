#pragma once

#include "client/models/SessionDestination.h"
#include "desktop/coordinator/DeskNavigation.h"

#include <QString>

#include <optional>

namespace pelorin {

// What the navigator reads of the desk it moves, and what it tells it.
class DeskNavigatorSite {
public:
    virtual ~DeskNavigatorSite() = default;
    // At least one computer other than the sample computer is saved.
    virtual bool navigationHasComputers() const = 0;
    // Some paired computer offers routing, so the routing pane may be shown.
    virtual bool navigationShowsRouting() const = 0;
    virtual void navigationChanged() = 0;
};

// Where the desk window is: its place, the Work and Settings panes, the sheet over it, and what
// the places are asked to open. Every change is told to the site once it holds; setting a value
// to what it already is tells nothing.
class DeskNavigator final {
public:
    // The site must outlive the navigator. Does no input or output.
    explicit DeskNavigator(DeskNavigatorSite& site);

    DeskPlace place() const { return place_; }
    DeskWorkPane workPane() const { return workPane_; }
    DeskSettingsPane settingsPane() const { return settingsPane_; }
    const std::optional<DeskSheet>& deskSheet() const { return deskSheet_; }
    bool newSessionRequested() const { return newSessionRequested_; }
    const std::optional<SessionDestination>& selectedSession() const { return selectedSession_; }
    const std::optional<QString>& portfolioProjectRequest() const { return portfolioProjectRequest_; }

    void setNewSessionRequested(bool requested);
    void setPlace(DeskPlace place);
    void setWorkPane(DeskWorkPane pane);
    void setDeskSheet(std::optional<DeskSheet> sheet);
    // Routing reads as automation while routing is not offered, as it does for go().
    void setSettingsPane(DeskSettingsPane pane);
    void setPortfolioProjectRequest(std::optional<QString> project);
    void setSelectedSession(std::optional<SessionDestination> session);

    // Work pane, settings pane, place, sheet, in that order, each told as it is applied.
    void go(const DeskLocation& location);
    // The same with a session selected first, so the first change already shows it.
    void go(const DeskLocation& location, std::optional<SessionDestination> selection);
    // A "Go" menu entry: without a paired computer only Work and Settings move the window.
    void show(const DeskSection& section);
    // An unknown name changes nothing.
    void setSection(const QString& name);
    // Work › Sessions with this session selected, or Work › Portfolio asked to open this project,
    // or the terminal; any sheet closes, in one change.
    void showSession(SessionDestination session);
    void showProject(QString project);
    void showTerminal();

    // Routing support changed: tell it, and leave the routing pane if it is gone.
    void routingSupportChanged();
    // Routing reads as automation while routing is not offered.
    DeskSettingsPane shownSettingsPane() const;
    bool terminalInFront() const;

    // The assistant panel is open exactly while the assistant is the sheet, so it and the
    // questions sheet exclude each other.
    bool assistantPanelOpen() const { return deskSheet_ == DeskSheet::assistant; }
    // An open questions sheet stays.
    void closeAssistantPanel();
    // True opens the panel beside the place shown now; false closes it.
    void setAssistantPanelBinding(bool open);
    // Only the questions sheet, never the assistant.
    std::optional<DeskSheet> questionSheetBinding() const;
    // No sheet clears only the questions sheet, so dismissing it cannot close the panel.
    void setQuestionSheetBinding(std::optional<DeskSheet> sheet);

private:
    DeskSettingsPane offered(DeskSettingsPane pane) const;
    void showWork(DeskWorkPane pane);

    DeskNavigatorSite& site_;
    DeskPlace place_ = DeskPlace::today;
    DeskWorkPane workPane_ = DeskWorkPane::portfolio;
    DeskSettingsPane settingsPane_ = DeskSettingsPane::connection;
    std::optional<DeskSheet> deskSheet_;
    bool newSessionRequested_ = false;
    std::optional<SessionDestination> selectedSession_;
    std::optional<QString> portfolioProjectRequest_;
};

} // namespace pelorin
