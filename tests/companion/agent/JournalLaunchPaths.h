#pragma once

// The files of one admitted launch as tests lay them out and read them back: where the journal
// root and the operation folder are, the lifetime lock file the owner would make, and a text of a
// whole tree (names and bytes) to compare two journals by.

#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <string>

namespace pelorin::test {

struct LaunchPaths {
    std::string root;  // <home>/.tessary/vantra/companion/launch/v1
    std::string operations;
    std::string operation;  // operations/<id>
};

LaunchPaths launchPaths(const std::string& home, const LocalGatewayLaunchJournal::Intent& intent);

// Makes the empty "lifetime.lock" (0600) in the operation folder unless it is there, and returns
// the identities of the folder and the file as the lock records them.
LocalGatewayLifetimeLockSnapshot holdLifetimeFile(const std::string& operation);

// "<relative path>=<bytes>" per file, "<relative path>/" per folder, sorted; custody.json in its
// canonical form for its own folder's lock shows as "custody(own lock)", so that two journals
// made in different places compare equal byte for byte everywhere else.
std::string recordTree(const std::string& top, const LocalGatewayLaunchJournal::Intent& intent);

// Writes a file of the user with these bytes and mode 0600, as a crash or another writer leaves it.
void placeFile(const std::string& path, const std::string& bytes);
// The bytes of a file, or "-" when there is none.
std::string bytesAt(const std::string& path);

} // namespace pelorin::test
