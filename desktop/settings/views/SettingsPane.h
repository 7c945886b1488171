#pragma once

#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskSettingsSite.h"
#include "desktop/settings/views/SettingsPlaceView.h"

#include <QString>

#include <functional>

class QWidget;

namespace pelorin {

class Announcer;
class ConnectionLocalService;

// One pane of the settings place: its row's words and symbol, when the list offers it, and how its
// view is made the first time it is shown. SettingsPanes lists them; a new pane is one entry there.
struct SettingsPane {
    // What the place lends a pane's view as it is made.
    struct Site {
        DeskSettingsSite& coordinator;
        const SettingsPlaceView::Surroundings& surroundings;
        Announcer& announcer;
        // The background service the computers pane works on, made by the place on first ask.
        std::function<ConnectionLocalService*()> service;
    };

    DeskSettingsPane pane;
    // The pane's name in object names and pictures.
    QString caseName;
    QString title;
    QString symbol;
    QString subtitle;
    // Whether the list offers the pane now; absent: always.
    std::function<bool(const DeskSettingsSite&)> offered;
    std::function<QWidget*(const Site&, QWidget* parent)> make;
};

} // namespace pelorin
