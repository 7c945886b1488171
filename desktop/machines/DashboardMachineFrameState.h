#pragma once

#include "client/store/DashboardStore.h"

#include <QString>

#include <optional>

namespace pelorin {

// What the machine sections show above and instead of the sections, from the store's published
// values and the desk's fixture flag alone.
struct DashboardMachineFrameState {
    struct Notice {
        QString text;
        // An error without a reading; a warning over the one kept.
        bool error = false;
        bool tryAgain = false;
        bool operator==(const Notice&) const = default;
    };

    bool placeholder = false;
    std::optional<Notice> notice;
    // The sections over the reading.
    bool sections = false;
    // The info line without a reading, read or failure.
    std::optional<QString> info;

    bool operator==(const DashboardMachineFrameState&) const = default;

    static DashboardMachineFrameState make(const std::optional<DashboardStore::Snapshot>& snapshot, bool loading,
                                           const std::optional<QString>& message, bool fixture);

    static QString loadingTitle();
    static QString tryAgainTitle();
    static QString fixtureLine();
    static QString chooseLine();
};

} // namespace pelorin
