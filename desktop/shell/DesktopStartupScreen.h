#pragma once

#include "desktop/startup/DesktopStartupState.h"

#include <QString>

namespace pelorin {

// What the start-up screen shows for a start-up state: the progress block while the workspace is
// opened, or the issue's title and explanation with the ways out.
struct DesktopStartupScreen {
    bool progress = true;
    QString title;
    QString message;
    // Only for the two storage issues that need the owner's hands.
    bool showInFolder = false;

    static DesktopStartupScreen make(const DesktopStartupState& state);

    static QString titleOf(DesktopStartupIssue issue);
    static QString messageOf(DesktopStartupIssue issue);

    static QString footnote();
    static QString progressLabel();

    bool operator==(const DesktopStartupScreen&) const = default;
};

} // namespace pelorin
