/*
 * Makes the storage decision on the calling thread: it inspects the storage, starts or resumes a
 * migration if one is needed, and returns a selection only once the result is ready.
 */
#include "desktop/startup/DesktopStartupPreparation.h"

#include "desktop/startup/DesktopStartupState.h"
#include "desktop/persistence/DesktopStateFolder.h"

namespace pelorin {

DesktopStorageMigration::Roots DesktopStartupPreparation::roots(const QString& home, const QString& dataHome)
{
    const QString sandbox = home + QStringLiteral("/.var/app/com.lindqvale.vantra.desktop");
    const auto file = [](const QString& path) { return QUrl::fromLocalFile(path); };
    return {file(sandbox + QStringLiteral("/config/VantraDesktop/preferences.json")),
            file(sandbox + QStringLiteral("/data/VantraDesktop")),
            file(dataHome + QStringLiteral("/VantraDesktop")),
            file(dataHome + QStringLiteral("/PelorinDeskMigration/v1"))};
}

DesktopStartupSelection DesktopStartupPreparation::prepare() const
{
    using Kind = DesktopStorageMigration::Selection::Kind;
    if (otherCopyIsRunning())
        throw DesktopStartupIssue::anotherCopy;
    auto outcome = migration.inspect();
    if (outcome.kind == Kind::resume)
        outcome = migration.migrate(outcome.operationID);
    else if (outcome.kind == Kind::migrationRequired)
        outcome = migration.migrate(newOperationID());
    // A migration can take a while, so the check is repeated before anything in the state folder
    // is removed.
    if (otherCopyIsRunning())
        throw DesktopStartupIssue::anotherCopy;
    if (outcome.kind != Kind::ready)
        throw DesktopStartupIssue::storageUnavailable;
    // This copy holds the running-copy lock now, so no save of another copy is under way.
    DesktopStateFolder::removeStaleTemporaries(outcome.directory);
    return {outcome.directory, outcome.migrationID, false};
}

} // namespace pelorin
