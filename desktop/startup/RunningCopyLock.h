#pragma once

#include "base/FileSystem.h"

#include <QString>

#include <mutex>
#include <optional>

namespace pelorin {

// Tells whether another copy of the desk runs for this user: every copy holds an exclusive lock on
// one file for its whole life, in a private folder of the user's runtime folder, or, where there
// is none, in a folder of our own in the system's temporary folder, named by user id and checked
// for owner and mode before use; where another user took that name first, in its stand-in in the
// user's own .cache (base/PrivateFolderPlace.h). The first check that finds no other copy takes
// the lock and keeps it; later checks by the same copy then answer false. Safe to call from any
// thread.
class RunningCopyLock {
public:
    // `runtimeFolder`: $XDG_RUNTIME_DIR, or empty; `temporaryFolder`: the system's temporary
    // folder; `standIn`: where the folder goes once another user holds its name there.
    RunningCopyLock(QString runtimeFolder, QString temporaryFolder, QString standIn = {});

    static RunningCopyLock& live();

    // True when another copy holds the lock. A folder or lock file that cannot be trusted throws
    // DesktopStorageMigrationError::unsafeStorage; one that cannot be made, storageUnavailable.
    bool otherCopyIsRunning();

    // The folder of the lock file.
    QString folder() const;

private:
    QString runtimeFolder_;
    QString temporaryFolder_;
    QString standIn_;
    std::mutex mutex_;
    std::optional<FileSystem::Handle> held_;
};

} // namespace pelorin
