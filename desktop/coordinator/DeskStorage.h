#pragma once

#include <QString>

namespace pelorin {

// Where the desk keeps its state, as the coordinator decided it. Nothing here exists yet when
// it is decided: the coordinator creates no folder and writes no file.
struct DeskStorage {
    bool fixture = false;
    QString folder;
    // In fixture mode the runtime and advice state stay in memory and these go unused.
    QString runtimeFile;
    QString adviceFile;
    // In fixture mode fresh folders under the temporary folder, new on every launch.
    QString ownerOutboxFolder;
    QString terminalFolder;

    bool operator==(const DeskStorage&) const = default;
};

} // namespace pelorin
