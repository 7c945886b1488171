#pragma once

#include <QString>

namespace pelorin {

// Why the storage migration refused or stopped. Thrown as the value itself.
enum class DesktopStorageMigrationError {
    unsafeStorage,       // a root, folder or file breaks an ownership, type, link or permission rule
    corruptData,         // too large, undecodable, or against a content rule
    storageUnavailable,  // a read, write, flush, rename or folder creation failed, or a file changed
    conflict,            // the destination already holds different content or settings
    busy,                // another process holds the migration lock
    operationMismatch,   // the saved backup belongs to another operation
    legacyChanged,       // the earlier storage changed after it was captured
    destinationMissing,  // something the migration published is gone from the destination
};

QString debugName(DesktopStorageMigrationError error);

} // namespace pelorin
