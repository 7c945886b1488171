#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>

namespace pelorin {

// Every failure of the terminal's tmux work: the runner, the locator, the socket folder and the
// owned-session checks report through this one type, so a caller passes it on unchanged and
// the store turns it into one sentence. `cancelled` is the awaiting task's cancellation: it is
// never shown and every layer hands it back as it came.
struct TerminalOwnershipError {
    enum class Kind {
        tmuxMissing,              // probedPaths
        tmuxUnsupported,          // installed, minimum
        socketDirectoryInsecure,  // text
        journalUnavailable,       // text
        journalCorrupt,           // text
        journalInsecure,          // text
        processFailed,            // exitStatus, detail
        dependencyUnavailable,    // text
        foreignServer,
        sessionIdentityMismatch,
        sessionMissing,
        creationAlreadyInFlight,
        invalidSessionName,
        invalidWorkingDirectory,
        receiptRequired,
        cancelled,
    };

    Kind kind = Kind::processFailed;
    QStringList probedPaths;
    QString installed;
    QString minimum;
    QString text;
    std::int32_t exitStatus = 0;
    QString detail;

    bool operator==(const TerminalOwnershipError&) const = default;

    static TerminalOwnershipError of(Kind kind)
    {
        TerminalOwnershipError error;
        error.kind = kind;
        return error;
    }
    static TerminalOwnershipError withText(Kind kind, QString text)
    {
        TerminalOwnershipError error = of(kind);
        error.text = std::move(text);
        return error;
    }
    static TerminalOwnershipError processFailed(std::int32_t exitStatus, QString detail)
    {
        TerminalOwnershipError error = of(Kind::processFailed);
        error.exitStatus = exitStatus;
        error.detail = std::move(detail);
        return error;
    }
    static TerminalOwnershipError tmuxMissing(QStringList probedPaths)
    {
        TerminalOwnershipError error = of(Kind::tmuxMissing);
        error.probedPaths = std::move(probedPaths);
        return error;
    }
    static TerminalOwnershipError tmuxUnsupported(QString installed, QString minimum)
    {
        TerminalOwnershipError error = of(Kind::tmuxUnsupported);
        error.installed = std::move(installed);
        error.minimum = std::move(minimum);
        return error;
    }
    static TerminalOwnershipError cancelled() { return of(Kind::cancelled); }

    bool isCancelled() const { return kind == Kind::cancelled; }
};

} // namespace pelorin
