#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace pelorin {

// The storage chosen for one start-up run.
struct DesktopStartupSelection {
    std::optional<QString> directory;   // the state folder; none for the fixture
    std::optional<QUuid> migrationID;   // the migration that produced the folder, if one ran
    bool isolated = false;              // the fixture: everything in memory and a private suite

    static DesktopStartupSelection fixture() { return {std::nullopt, std::nullopt, true}; }

    bool operator==(const DesktopStartupSelection&) const = default;
};

} // namespace pelorin
