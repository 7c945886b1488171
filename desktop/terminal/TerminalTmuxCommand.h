#pragma once

#include "base/Expected.h"
#include "desktop/terminal/TerminalOwnershipError.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

struct TerminalProcessResult;

// One session as the private server lists it.
struct TerminalLiveSession {
    QString name;
    QString sessionID;  // "$" and a number
    qint64 sessionCreatedEpoch = 0;

    bool operator==(const TerminalLiveSession&) const = default;
};

enum class TerminalHistorySearchResult { match, noMatches, closed, unavailable };

struct TerminalHistorySearchError {
    enum class Kind { invalidQuery };
    Kind kind = Kind::invalidQuery;

    QString message() const;
    bool operator==(const TerminalHistorySearchError&) const = default;
};

using TerminalHistorySearchFailure = std::variant<TerminalOwnershipError, TerminalHistorySearchError>;

// The program that copy mode hands copied text to, chosen from the desk's environment. A closed
// set, so nothing from outside is ever spliced into the server's configuration.
enum class TerminalCopyCommand { wlCopy, xclip };

// The argument vectors of the desk's private tmux server and the readers of its answers. A vector
// is what follows the tmux executable; it is run as it is, never joined into a shell line.
namespace TerminalTmuxCommand {

inline constexpr auto ownerVariable = "PELORIN_OWNER";

TerminalCopyCommand copyCommandFor(const QProcessEnvironment& environment);

// "-u", "-S", the socket, "-f", "/dev/null".
QStringList base(const QString& socketPath);

QStringList listSessions(const QString& socketPath);
QStringList showGlobalEnvironment(const QString& socketPath);
// No base: only the two vectors below carry it.
QStringList ownedServerConfiguration(const QString& token, TerminalCopyCommand copyCommand);
// Run only with PELORIN_OWNER=<token> in the starting client's environment.
QStringList bootstrapOwnedServer(const QString& socketPath, const QString& token, TerminalCopyCommand copyCommand);
QStringList configureOwnedServer(const QString& socketPath, const QString& token, TerminalCopyCommand copyCommand);
QStringList paneMode(const QString& socketPath, const QString& name);
QStringList cancelCopyMode(const QString& socketPath, const QString& name);
// No query leaves copy mode (the cancel vector).
Expected<QStringList, TerminalHistorySearchFailure> historySearch(const QString& socketPath, const QString& name,
                                                                  const std::optional<QString>& query, bool forward);
// Carries no start folder: tmux expands formats and ";" in "-c", so the pane's client starts in
// the folder and the session takes it from there.
QStringList createSessionArguments(const QString& socketPath, const QString& name);
QStringList attachSessionArguments(const QString& socketPath, const QString& name);
QStringList killSession(const QString& socketPath, const QString& name);

Expected<std::vector<TerminalLiveSession>, TerminalOwnershipError> parseListSessions(const QString& output);
std::optional<QString> parseGlobalOwnerToken(const QString& output);
bool isSafeOwnerToken(const QString& token);
bool isNoServerResult(const TerminalProcessResult& result);
TerminalHistorySearchResult parseHistorySearchResult(const QString& output);

} // namespace TerminalTmuxCommand

} // namespace pelorin
