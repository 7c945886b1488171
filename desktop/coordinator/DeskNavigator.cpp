/*
 * Holds the window's navigation state and calls the site back synchronously after changes, so the
 * site can read the new state from inside the callback. Single setters compare first and stay
 * silent when nothing differs. Moves that touch several fields either announce each step, as go()
 * does, or set everything and announce once, as showWork() does. The site is also asked whether
 * computers and routing exist, which can redirect a requested pane.
 */
#include "desktop/coordinator/DeskNavigator.h"

namespace pelorin {

namespace {

// Sets `held` and tells the site, only when the value changes.
template <class T>
void setAndTell(DeskNavigatorSite& site, T& held, T value)
{
    if (held == value)
        return;
    // Stored before the call, because the site may read the navigator while being told.
    held = std::move(value);
    site.navigationChanged();
}

} // namespace

DeskNavigator::DeskNavigator(DeskNavigatorSite& site)
    : site_(site)
{
}

void DeskNavigator::setNewSessionRequested(bool requested)
{
    setAndTell(site_, newSessionRequested_, requested);
}

void DeskNavigator::setPlace(DeskPlace place)
{
    setAndTell(site_, place_, place);
}

void DeskNavigator::setWorkPane(DeskWorkPane pane)
{
    setAndTell(site_, workPane_, pane);
}

void DeskNavigator::setDeskSheet(std::optional<DeskSheet> sheet)
{
    setAndTell(site_, deskSheet_, sheet);
}

void DeskNavigator::setSettingsPane(DeskSettingsPane pane)
{
    // Substituted before comparing: asking for routing when it is not offered and automation is
    // already held tells nothing.
    setAndTell(site_, settingsPane_, offered(pane));
}

void DeskNavigator::setPortfolioProjectRequest(std::optional<QString> project)
{
    setAndTell(site_, portfolioProjectRequest_, std::move(project));
}

void DeskNavigator::setSelectedSession(std::optional<SessionDestination> session)
{
    setAndTell(site_, selectedSession_, std::move(session));
}

void DeskNavigator::go(const DeskLocation& location)
{
    if (location.workPane)
        workPane_ = *location.workPane;
    else if (location.place == DeskPlace::work && !site_.navigationHasComputers())
        workPane_ = DeskWorkPane::terminal;
    site_.navigationChanged();

    if (location.settingsPane)
        settingsPane_ = offered(*location.settingsPane);
    site_.navigationChanged();

    // The panes are set before the place, so the new place first appears with its pane ready.
    // Going from Today to Settings › About, the site briefly sees About held while the place is
    // still Today. All four calls are made even when a value stays the same.
    place_ = location.place;
    site_.navigationChanged();

    deskSheet_ = location.sheet;
    site_.navigationChanged();
}

void DeskNavigator::go(const DeskLocation& location, std::optional<SessionDestination> selection)
{
    // Not announced here; the first notification inside go() carries it. An empty selection clears
    // the old one.
    selectedSession_ = std::move(selection);
    go(location);
}

void DeskNavigator::show(const DeskSection& section)
{
    if (!site_.navigationHasComputers() && section.tag != rawValue(DeskPlace::work) &&
        section.tag != rawValue(DeskPlace::settings))
        return;
    if (const auto location = DeskLegacyRoute::location(section.tag, place_))
        go(*location);
}

void DeskNavigator::setSection(const QString& name)
{
    // Unlike show(), this does not ask whether computers exist, so "Today" moves the window either
    // way.
    if (const auto location = DeskLegacyRoute::location(name, place_))
        go(*location);
}

void DeskNavigator::showSession(SessionDestination session)
{
    selectedSession_ = std::move(session);
    showWork(DeskWorkPane::sessions);
}

void DeskNavigator::showProject(QString project)
{
    portfolioProjectRequest_ = std::move(project);
    showWork(DeskWorkPane::portfolio);
}

void DeskNavigator::showTerminal()
{
    showWork(DeskWorkPane::terminal);
}

void DeskNavigator::showWork(DeskWorkPane pane)
{
    workPane_ = pane;
    place_ = DeskPlace::work;
    deskSheet_.reset();
    // Told even if pane, place and sheet were already so, because showSession() and showProject()
    // rely on this call to announce what they have just stored.
    site_.navigationChanged();
}

void DeskNavigator::routingSupportChanged()
{
    // Comes first because the shown pane depends on routing support even when the held one stays
    // put. If routing was held and is gone, automation replaces it for good: support returning
    // later does not bring routing back.
    site_.navigationChanged();
    if (settingsPane_ == DeskSettingsPane::routing && !site_.navigationShowsRouting()) {
        settingsPane_ = DeskSettingsPane::automation;
        site_.navigationChanged();
    }
}

DeskSettingsPane DeskNavigator::shownSettingsPane() const
{
    // Covers the time between support vanishing and routingSupportChanged() running, when routing
    // may still be held.
    return offered(settingsPane_);
}

DeskSettingsPane DeskNavigator::offered(DeskSettingsPane pane) const
{
    return pane == DeskSettingsPane::routing && !site_.navigationShowsRouting() ? DeskSettingsPane::automation
                                                                                 : pane;
}

bool DeskNavigator::terminalInFront() const
{
    // Without computers Work counts as the terminal whatever pane is held, even the initial
    // portfolio.
    return place_ == DeskPlace::work && (workPane_ == DeskWorkPane::terminal || !site_.navigationHasComputers());
}

void DeskNavigator::closeAssistantPanel()
{
    if (deskSheet_ != DeskSheet::assistant)
        return;
    deskSheet_.reset();
    site_.navigationChanged();
}

void DeskNavigator::setAssistantPanelBinding(bool open)
{
    if (!open) {
        closeAssistantPanel();
        return;
    }
    // Opening an open panel stops here, since go() would notify four times for nothing.
    if (assistantPanelOpen())
        return;
    go(DeskLocation{place_, std::nullopt, std::nullopt, DeskSheet::assistant});
}

std::optional<DeskSheet> DeskNavigator::questionSheetBinding() const
{
    if (deskSheet_ == DeskSheet::questions)
        return DeskSheet::questions;
    return std::nullopt;
}

void DeskNavigator::setQuestionSheetBinding(std::optional<DeskSheet> sheet)
{
    // With the assistant up, an empty value is ignored; a named sheet still replaces whichever is
    // open.
    if (!sheet && deskSheet_ != DeskSheet::questions)
        return;
    setAndTell(site_, deskSheet_, sheet);
}

} // namespace pelorin
