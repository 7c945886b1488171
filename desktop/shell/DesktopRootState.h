#pragma once

#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/shell/DeskShellCoordinator.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace pelorin {

// What a desk window shows around its places: the face (the unpaired landing or the split view),
// the notices in their order, which layer is in front, the toolbar's Refresh button and the
// sheet or side panel.
struct DesktopRootState {
    using time_point = DeskShellCoordinator::time_point;

    enum class Face { landing, split };

    Face face = Face::landing;
    // Above either face.
    std::optional<QString> handoffNotice;
    // Split view only, in this order above the place area.
    bool storageNotice = false;
    bool localServiceNotice = false;
    bool workPaneBar = false;
    DeskPlace place = DeskPlace::today;
    // The terminal is in front of the place content (or, on the landing, of the setup).
    bool terminalInFront = false;
    bool refreshEnabled = true;
    QString refreshHelp;
    // Split view only: the questions sheet, and whether the assistant side panel is open (its
    // column or sheet follows the window's width).
    bool questionsSheet = false;
    bool assistantPanel = false;

    static DesktopRootState make(const DeskShellCoordinator& coordinator, time_point now,
                                 const QLocale& locale = QLocale());

    // "Refresh", or "Refresh · updated " and the short time of the last completed read.
    static QString refreshHelpText(const std::optional<time_point>& lastUpdated, const QLocale& locale);

    static QString storageMessage();
    static QString localServiceMessage();

    bool operator==(const DesktopRootState&) const = default;
};

} // namespace pelorin
