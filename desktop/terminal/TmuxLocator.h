#pragma once

#include "client/core/async/Cancellation.h"
#include "desktop/terminal/TerminalProcessRunner.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <compare>
#include <map>
#include <optional>

namespace pelorin {

// A tmux release as `tmux -V` names it: 3.2, 3.3a.
struct TmuxVersion {
    int major = 0;
    int minor = 0;
    QString suffix;  // empty, or one lower-case letter

    // Equal only when all three agree; ordered by the numbers alone, so 3.3a sorts with 3.3.
    bool operator==(const TmuxVersion&) const = default;
    std::weak_ordering operator<=>(const TmuxVersion& other) const
    {
        if (const auto byMajor = major <=> other.major; byMajor != 0)
            return byMajor;
        return minor <=> other.minor;
    }

    QString display() const;

    // The oldest release whose commands and formats the desk relies on.
    static TmuxVersion minimumSupported() { return {3, 2, {}}; }
    // "3.2", "10.0", "3.1c"; nothing for anything else ("next-3.4", "3.2.1", "3.2A").
    static std::optional<TmuxVersion> parseVersionToken(const QString& token);
};

struct TmuxInstallation {
    QString executablePath;
    TmuxVersion version;

    bool operator==(const TmuxInstallation&) const = default;
};

// What looking for tmux found.
struct TmuxProbe {
    enum class Kind {
        available,    // installation
        missing,      // probedPaths: every candidate, in order
        unsupported,  // installed, minimum: display texts
    };

    Kind kind = Kind::missing;
    TmuxInstallation installation;
    QStringList probedPaths;
    QString installed;
    QString minimum;

    bool operator==(const TmuxProbe&) const = default;

    static TmuxProbe available(TmuxInstallation installation)
    {
        TmuxProbe probe;
        probe.kind = Kind::available;
        probe.installation = std::move(installation);
        return probe;
    }
    static TmuxProbe missing(QStringList probedPaths)
    {
        TmuxProbe probe;
        probe.kind = Kind::missing;
        probe.probedPaths = std::move(probedPaths);
        return probe;
    }
    static TmuxProbe unsupported(QString installed, QString minimum)
    {
        TmuxProbe probe;
        probe.kind = Kind::unsupported;
        probe.installed = std::move(installed);
        probe.minimum = std::move(minimum);
        return probe;
    }
};

// Where tmux is looked for, and which one is used.
namespace TmuxLocator {

// In order: /opt/homebrew/bin, /usr/local/bin, /usr/bin, /bin.
const QStringList& standardCandidatePaths();

// VANTRA_TMUX (trimmed, when not blank) first, then the standard paths; nothing is deduplicated.
QStringList candidatePaths(const std::map<QString, QString>& environment);

// Runs `-V` on each executable candidate in turn and stops at the first of 3.2 or later;
// otherwise reports the last older one found, or every path when none answered. Never fails: a
// candidate that cannot be run, or is cancelled, is only passed over.
QCoro::Task<TmuxProbe> probe(QStringList candidates, TerminalProcessRunning& runner, CancellationToken cancel = {});

} // namespace TmuxLocator

} // namespace pelorin
