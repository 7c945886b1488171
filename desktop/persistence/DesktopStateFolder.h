#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// Where the desk keeps its durable documents: $XDG_DATA_HOME/VantraDesktop, or
// ~/.local/share/VantraDesktop when XDG_DATA_HOME is unset or not an absolute path. The folder is
// private (0700) and so is every document in it (0600); DesktopFile enforces both.
class DesktopStateFolder {
public:
    static constexpr auto folderName = "VantraDesktop";

    // The documents of the folder, each kept through DesktopFile.
    static constexpr auto runtimeDocument = "runtime.json";
    static constexpr auto adviceDocument = "advice.json";
    static constexpr auto portfolioPendingDocument = "PortfolioPending.json";

    // None without an absolute home folder.
    static std::optional<QString> location(const QString& xdgDataHome, const QString& home);
    // From XDG_DATA_HOME and the home folder in the user database (HOME when it has none).
    static std::optional<QString> forCurrentUser();

    static QString document(const QString& folder, const char* name);

    // Removes the temporaries that saves of the folder's documents left when their process was
    // killed mid-write: regular files named exactly as a save names them (".runtime.json.<12 hex
    // digits>.tmp"), nothing else. Only while this copy holds the running-copy lock, so no other
    // copy is mid-save. Gives how many went; a folder that cannot be opened removes nothing.
    static int removeStaleTemporaries(const QString& folder);
};

} // namespace pelorin
