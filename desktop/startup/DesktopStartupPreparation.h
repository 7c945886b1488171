#pragma once

#include "desktop/startup/DesktopStartupSelection.h"
#include "desktop/startup/DesktopStorageMigration.h"

#include <QString>
#include <QUuid>

#include <functional>

namespace pelorin {

// The installed storage decision: inspect, resume or run the migration, with the other-copy check
// before and after it.
struct DesktopStartupPreparation {
    DesktopStorageMigration migration;
    std::function<bool()> otherCopyIsRunning;
    std::function<QUuid()> newOperationID = [] { return QUuid::createUuid(); };

    // The folders a migration works on for one user. `dataHome` is the user's data folder (where
    // the state folder lives); the earlier storage is the per-application folder of a sandboxed
    // install under `home`.
    static DesktopStorageMigration::Roots roots(const QString& home, const QString& dataHome);

    // A selection that is never isolated; throws DesktopStartupIssue::anotherCopy or whatever the
    // migration threw.
    DesktopStartupSelection prepare() const;
};

} // namespace pelorin
