/*
 * Holds the table of settings panes and the functions that build their views. The place asks
 * visible() for its rows, find() for a row's words and its `make` function, and calls `make` with
 * a Site that carries what the views need. The makers pass on the surroundings they are given and
 * fill in defaults for some that are absent. Order in the table is the order of the list.
 */
#include "desktop/settings/views/SettingsPanes.h"

#include "desktop/automation/views/DriverHostControls.h"
#include "desktop/automation/views/DriverStatusView.h"
#include "desktop/connection/views/ConnectionBackgroundService.h"
#include "desktop/machines/views/UsageComputersSection.h"
#include "desktop/routing/views/RoutingView.h"
#include "desktop/settings/views/SettingsAboutPane.h"
#include "desktop/settings/views/SettingsAccountsPane.h"
#include "desktop/settings/views/SettingsComputersPane.h"
#include "desktop/settings/views/SettingsNotificationsPane.h"
#include "desktop/settings/views/SettingsScreenControl.h"
#include "desktop/support/DesktopServices.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;


namespace {

// The parts are copied out of the surroundings, so the place keeps its own for other panes.
QWidget* makeComputers(const SettingsPane::Site& site, QWidget* parent)
{
    const SettingsPlaceView::Surroundings& around = site.surroundings;
    ConnectionView::Parts parts;
    parts.localHostID = around.localHostID;
    parts.loginItem = around.loginItem;
    parts.services = around.services;
    // Without a maker from the surroundings, the connection content gets the settings' own screen
    // control, a new one per call.
    parts.makeScreenControl = around.makeScreenControl
                                  ? around.makeScreenControl
                                  : [] { return std::unique_ptr<ConnectionScreenControl>(new SettingsScreenControl); };
    // Asking for the service here is what makes the place create it, so it does not exist until
    // this pane is first shown, unless a shared one was given.
    return new SettingsComputersPane(site.coordinator, site.service(), std::move(parts),
                                     around.makeBackgroundServiceView, parent);
}

QWidget* makeAccounts(const SettingsPane::Site& site, QWidget* parent)
{
    return new SettingsAccountsPane(site.coordinator,
                                    site.surroundings.computers ? site.surroundings.computers
                                                                : UsageComputersSection::factory(),
                                    parent);
}

QWidget* makeRouting(const SettingsPane::Site& site, QWidget* parent)
{
    return new RoutingView(site.coordinator, parent);
}

// The controls may be made after this function returns, when `site` is gone. The lambda therefore
// captures copies of what it needs: shared ownership of the services, the coordinator's pointer,
// and the address of the announcer, which the place owns and which must outlive the view.
QWidget* makeAutomation(const SettingsPane::Site& site, QWidget* parent)
{
    const std::shared_ptr<DesktopServices> services = site.surroundings.services;
    Announcer* announcer = &site.announcer;
    const DeskSitePointer<DeskAutomationSite> coordinator(site.coordinator);
    auto makeControls = [services, announcer, coordinator](DriverRuntimeStore& store, QWidget* controlsParent) -> QWidget* {
        return new DriverHostControls(store, *services, *announcer, coordinator->wall(), controlsParent);
    };
    return new DriverStatusView(site.coordinator, makeControls, parent);
}

QWidget* makeNotifications(const SettingsPane::Site&, QWidget* parent)
{
    return new SettingsNotificationsPane(parent);
}

QWidget* makeAbout(const SettingsPane::Site& site, QWidget* parent)
{
    return new SettingsAboutPane(*site.surroundings.services, site.announcer, site.surroundings.appearance, parent);
}

// A named function so the table can hold it; it is asked again on each visible() call, so the row
// can come and go while the place is open.
bool routingOffered(const DeskSettingsSite& coordinator)
{
    return coordinator.showsRouting();
}

} // namespace

// An empty fifth-from-start entry, written {}, means the pane has no condition and is listed at
// all times. Each pane may appear once, since find() stops at the first match and the place uses
// the pane as its button id.
const std::vector<SettingsPane>& SettingsPanes::all()
{
    using S = DeskSettingsPane;
    // A function-local static: built once, safely, on first use.
    static const std::vector<SettingsPane> panes{
        {S::connection, u"connection"_s, u"Computers & connection"_s, u"network"_s,
         u"Computers, phone and background service"_s, {}, makeComputers},
        {S::accounts, u"accounts"_s, u"Accounts & usage"_s, u"person.crop.rectangle.stack"_s,
         u"Coding accounts and how much is left"_s, {}, makeAccounts},
        {S::routing, u"routing"_s, u"Routing"_s, u"arrow.triangle.branch"_s, u"Which model gets which work"_s,
         routingOffered, makeRouting},
        {S::automation, u"automation"_s, u"Automation"_s, u"point.3.connected.trianglepath.dotted"_s,
         u"Start tasks and follow their runs"_s, {}, makeAutomation},
        {S::notifications, u"notifications"_s, u"Notifications"_s, u"bell"_s, u"Alerts when a question needs you"_s,
         {}, makeNotifications},
        {S::about, u"about"_s, u"About & support"_s, u"info.circle"_s, u"Version, appearance and help"_s, {},
         makeAbout},
    };
    return panes;
}

// The pointer leads into the static table, so it stays valid while the program runs and must not
// be deleted.
const SettingsPane* SettingsPanes::find(DeskSettingsPane pane)
{
    const auto& panes = all();
    const auto found = std::ranges::find(panes, pane, &SettingsPane::pane);
    return found == panes.end() ? nullptr : &*found;
}

// With showsRouting() false the result is connection, accounts, automation, notifications, about;
// with it true, routing comes third. The place compares this list with its last one to decide
// whether to rebuild its rows.
std::vector<DeskSettingsPane> SettingsPanes::visible(const DeskSettingsSite& coordinator)
{
    std::vector<DeskSettingsPane> out;
    for (const SettingsPane& pane : all()) {
        if (!pane.offered || pane.offered(coordinator))
            out.push_back(pane.pane);
    }
    return out;
}

} // namespace pelorin
