#pragma once

// Where the private tmux server's socket lives and what it may be called, the checks its folder
// passes before use, the names of the sessions the desk makes on it, and the environment of a
// pane's tmux client. All stateless.

#include "base/Expected.h"
#include "desktop/terminal/TerminalOwnershipError.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace pelorin {

namespace TerminalSocketLayout {

// A Unix socket path holds at most this many UTF-8 bytes.
inline constexpr qsizetype longestSocketPath = 103;

// "/tmp/pln-<uid>": a fixed path, because a per-login runtime folder is removed at logout while
// the sessions in it keep running.
QString directoryURL(std::uint32_t userID);
// The folder to use: directoryURL(), made now when missing, or where another user took that name
// first its stand-in "<home>/.cache/pln" (base/PrivateFolderPlace.h), which is used from then on.
// A folder that is neither goes to the custody checks, which say what is wrong with it.
QString directoryFor(std::uint32_t userID, const QString& home);
// The same over another usual folder (tests).
QString directoryFor(const QString& usual, std::uint32_t userID, const QString& home);

// The four socket file names a workspace may use, in the order they are tried:
// "c-" + the first 8, 12, 16 and 32 lower-case hex digits of the id + ".sock".
QStringList collisionCandidates(const QUuid& workspaceID);

// The socket's path in the folder, or socketDirectoryInsecure when it is too long for a socket.
Expected<QString, TerminalOwnershipError> socketPath(const QString& directory, const QString& fileName);

} // namespace TerminalSocketLayout

// Who owns a folder or file and what its permission bits are, as far as they could be read.
struct TerminalItemAttributes {
    std::optional<std::uint32_t> owner;
    std::optional<unsigned> permissions;  // the 07777 bits
};

// The ownership-and-mode rule shared by the socket folder and the workspace journal's storage:
// none when the item passes, else the sentence saying why not, about "The <subject> …".
std::optional<QString> ownershipAndModeProblem(const TerminalItemAttributes& attributes, unsigned maximumMode,
                                               const QString& subject, std::uint32_t currentUserID);

namespace TerminalSocketCustody {

using CurrentUserID = std::function<std::uint32_t()>;

// The process's real user id.
std::uint32_t processUserID();

// Creates the folder (0700, without parents) when nothing is there, then refuses it unless it is a
// real folder, reached through no symbolic link, owned by the current user and closed to others.
Expected<std::monostate, TerminalOwnershipError> prepareDirectory(const QString& directory,
                                                                  const CurrentUserID& currentUserID = processUserID);

} // namespace TerminalSocketCustody

// One tmux session name on the private server: "pel-" and a body of 1 to 29 characters from
// a-z, 0-9 and "-", the first not "-".
class TerminalSessionName {
public:
    static constexpr int longestBody = 29;
    static constexpr int longestSlug = 24;

    // "pel-<slug of the title>-<disambiguator>", or "pel-term-<disambiguator>" when that is too
    // long. The disambiguator must be at most 24 allowed characters; then the name is valid.
    static TerminalSessionName make(QStringView title, QStringView disambiguator);
    static bool isValid(QStringView name);

    const QString& text() const { return text_; }

    bool operator==(const TerminalSessionName&) const = default;

private:
    explicit TerminalSessionName(QString text) : text_(std::move(text)) {}

    QString text_;
};

namespace TerminalChildEnvironment {

// The environment of a pane's tmux client as sorted "NAME=value" entries: the given one with
// TERM=xterm-256color and without TMUX and TMUX_PANE, so the client never thinks it runs nested.
QStringList variables(const QProcessEnvironment& environment);

} // namespace TerminalChildEnvironment

} // namespace pelorin
