/*
 * Holds where the desk is: its place, work pane, settings pane and open sheet. The plain setters
 * drop a value that is already set, so changed() goes out only for a real change, while go applies
 * a whole location step by step. The routing pane is special: it gives way to automation wherever
 * no paired computer offers routing.
 */
#include "desktop/coordinator/DesktopCoordinator.h"

#include <algorithm>

namespace pelorin {

void DesktopCoordinator::setNewSessionRequested(bool requested)
{
    if (newSessionRequested_ == requested)
        return;
    newSessionRequested_ = requested;
    emit changed();
}

void DesktopCoordinator::setPlace(DeskPlace place)
{
    if (place_ == place)
        return;
    place_ = place;
    emit changed();
}

void DesktopCoordinator::setWorkPane(DeskWorkPane pane)
{
    if (workPane_ == pane)
        return;
    workPane_ = pane;
    emit changed();
}

void DesktopCoordinator::setDeskSheet(std::optional<DeskSheet> sheet)
{
    if (deskSheet_ == sheet)
        return;
    deskSheet_ = sheet;
    emit changed();
}

void DesktopCoordinator::setSettingsPane(DeskSettingsPane pane)
{
    // Replaced before the comparison, so asking for an unavailable routing pane while automation
    // is set emits nothing.
    if (pane == DeskSettingsPane::routing && !showsRouting())
        pane = DeskSettingsPane::automation;
    if (settingsPane_ == pane)
        return;
    settingsPane_ = pane;
    emit changed();
}

void DesktopCoordinator::setPortfolioProjectRequest(std::optional<QString> project)
{
    if (portfolioProjectRequest_ == project)
        return;
    portfolioProjectRequest_ = std::move(project);
    emit changed();
}

void DesktopCoordinator::setSelectedSession(std::optional<SessionDestination> session)
{
    if (selectedSession_ == session)
        return;
    selectedSession_ = std::move(session);
    emit changed();
}

// A pane the location leaves out keeps its value, except that the work place without paired
// computers turns to the terminal. The sheet is always replaced, so a location without one closes
// whatever is open. Handlers of changed() run between the steps and can see the new pane with the
// old place.
void DesktopCoordinator::go(const DeskLocation& location)
{
    if (location.workPane)
        workPane_ = *location.workPane;
    else if (location.place == DeskPlace::work && pairedHosts().empty())
        workPane_ = DeskWorkPane::terminal;
    emit changed();

    if (location.settingsPane) {
        settingsPane_ = *location.settingsPane == DeskSettingsPane::routing && !showsRouting()
                            ? DeskSettingsPane::automation
                            : *location.settingsPane;
    }
    emit changed();

    place_ = location.place;
    emit changed();

    deskSheet_ = location.sheet;
    emit changed();
}

void DesktopCoordinator::show(const DeskSection& section)
{
    // Without a paired computer only the work and settings sections open; other tags are ignored.
    if (pairedHosts().empty() && section.tag != rawValue(DeskPlace::work) &&
        section.tag != rawValue(DeskPlace::settings))
        return;
    if (const auto location = DeskLegacyRoute::location(section.tag, place_))
        go(*location);
}

void DesktopCoordinator::setSection(const QString& name)
{
    if (const auto location = DeskLegacyRoute::location(name, place_))
        go(*location);
}

// Routing counts as offered until a probe of this very host says unsupported. A missing probe, or
// one made for an earlier form of the host, does not hide the pane.
bool DesktopCoordinator::routingOffered(const Host& host) const
{
    const auto found = routing_.find(host.id);
    if (found == routing_.end() || !(found->second->host() == host))
        return true;
    return found->second->support() != DeskRoutingProbe::Support::unsupported;
}

bool DesktopCoordinator::showsRouting() const
{
    const auto paired = pairedHosts();
    // One computer is enough: with one unsupported and one not yet probed this is true. With none
    // paired it is false.
    return std::ranges::any_of(paired, [this](const Host& host) { return routingOffered(host); });
}

void DesktopCoordinator::routingSupportChanged()
{
    emit changed();
    if (settingsPane_ == DeskSettingsPane::routing && !showsRouting()) {
        settingsPane_ = DeskSettingsPane::automation;
        emit changed();
    }
}

// Gives the pane to display without changing the stored one, which may still say routing after the
// last computer offering it has gone.
DeskSettingsPane DesktopCoordinator::shownSettingsPane() const
{
    return settingsPane_ == DeskSettingsPane::routing && !showsRouting() ? DeskSettingsPane::automation
                                                                          : settingsPane_;
}

bool DesktopCoordinator::terminalInFront() const
{
    // With nothing paired, the work place counts as the terminal whichever pane is stored.
    return place_ == DeskPlace::work && (workPane_ == DeskWorkPane::terminal || pairedHosts().empty());
}

void DesktopCoordinator::showTerminal()
{
    workPane_ = DeskWorkPane::terminal;
    place_ = DeskPlace::work;
    deskSheet_.reset();
    emit changed();
}

void DesktopCoordinator::closeAssistantPanel()
{
    // Another sheet that is open stays open.
    if (deskSheet_ != DeskSheet::assistant)
        return;
    deskSheet_.reset();
    emit changed();
}

void DesktopCoordinator::setAssistantPanelBinding(bool open)
{
    if (!open) {
        closeAssistantPanel();
        return;
    }
    if (assistantPanelOpen())
        return;
    // Passes the current place and no panes, so that opening the panel does not navigate away.
    go(DeskLocation{place_, std::nullopt, std::nullopt, DeskSheet::assistant});
}

std::optional<DeskSheet> DesktopCoordinator::questionSheetBinding() const
{
    if (deskSheet_ == DeskSheet::questions)
        return DeskSheet::questions;
    return std::nullopt;
}

void DesktopCoordinator::setQuestionSheetBinding(std::optional<DeskSheet> sheet)
{
    // An empty value means the questions sheet was dismissed; it must not close a different sheet
    // that has taken its place.
    if (!sheet && deskSheet_ != DeskSheet::questions)
        return;
    if (deskSheet_ == sheet)
        return;
    deskSheet_ = sheet;
    emit changed();
}

} // namespace pelorin
