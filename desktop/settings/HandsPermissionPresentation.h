#pragma once

#include "client/models/HandsPermission.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pelorin {

// What the screen-control card says about a permission report: the three rows, whether screen
// control is ready, the summary under the rows and the words spoken for it. Pure.
struct HandsPermissionPresentation {
    struct Row {
        QString name;  // also the row's identity
        bool on = false;

        bool operator==(const Row&) const = default;
    };

    // Always three, in this order: Screen Recording, Accessibility, Input Monitoring (which is off
    // too while the activity tracker is reported missing).
    static std::vector<Row> rows(const HandsPermissionReport& report);
    static bool ready(const HandsPermissionReport& report);
    static QString summary(const HandsPermissionReport& report);
    // The names of the rows that are off, then the summary.
    static QString spokenSummary(const HandsPermissionReport& report);
};

} // namespace pelorin
