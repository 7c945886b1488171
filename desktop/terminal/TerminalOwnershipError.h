#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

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

    static TerminalOwnershipError of(Kind kind) { return {.kind = kind}; }
    static TerminalOwnershipError withText(Kind kind, QString text) { return {.kind = kind, .text = std::move(text)}; }
    static TerminalOwnershipError processFailed(std::int32_t exitStatus, QString detail)
    {
        return {.kind = Kind::processFailed, .exitStatus = exitStatus, .detail = std::move(detail)};
    }
    static TerminalOwnershipError tmuxMissing(QStringList probedPaths)
    {
        return {.kind = Kind::tmuxMissing, .probedPaths = std::move(probedPaths)};
    }
    static TerminalOwnershipError tmuxUnsupported(QString installed, QString minimum)
    {
        return {.kind = Kind::tmuxUnsupported, .installed = std::move(installed), .minimum = std::move(minimum)};
    }
    static TerminalOwnershipError cancelled() { return of(Kind::cancelled); }

    bool isCancelled() const { return kind == Kind::cancelled; }
};

} // namespace pelorin
