#pragma once

#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace pelorin {

// Whether the workspace journal can be used. The message is the journal's own sentence; the
// owner reads it through TerminalWorkspaceStore::journalMessage().
struct TerminalJournalState {
    enum class Kind { corrupt, unavailable, insecure, ready };

    Kind kind = Kind::ready;
    QString message;

    bool operator==(const TerminalJournalState&) const = default;

    static TerminalJournalState ready() { return {}; }
    static TerminalJournalState corrupt(QString message) { return {Kind::corrupt, std::move(message)}; }
    static TerminalJournalState unavailable(QString message) { return {Kind::unavailable, std::move(message)}; }
    static TerminalJournalState insecure(QString message) { return {Kind::insecure, std::move(message)}; }

    bool isReady() const { return kind == Kind::ready; }
};

// Whether tmux can be used; `path` is the executable of every tmux command and client.
struct TerminalTmuxDependency {
    enum class Kind { available, missing, unsupported, checking, fixtureUnavailable };

    Kind kind = Kind::checking;
    QString path;
    QStringList probedPaths;
    QString installed;
    QString minimum;

    bool operator==(const TerminalTmuxDependency&) const = default;

    static TerminalTmuxDependency available(QString path)
    {
        TerminalTmuxDependency dependency = of(Kind::available);
        dependency.path = std::move(path);
        return dependency;
    }
    static TerminalTmuxDependency missing(QStringList probedPaths)
    {
        TerminalTmuxDependency dependency = of(Kind::missing);
        dependency.probedPaths = std::move(probedPaths);
        return dependency;
    }
    static TerminalTmuxDependency unsupported(QString installed, QString minimum)
    {
        TerminalTmuxDependency dependency = of(Kind::unsupported);
        dependency.installed = std::move(installed);
        dependency.minimum = std::move(minimum);
        return dependency;
    }
    static TerminalTmuxDependency checking() { return {}; }
    static TerminalTmuxDependency fixtureUnavailable() { return of(Kind::fixtureUnavailable); }
    static TerminalTmuxDependency of(Kind kind)
    {
        TerminalTmuxDependency dependency;
        dependency.kind = kind;
        return dependency;
    }

    bool isAvailable() const { return kind == Kind::available; }

    // The full setup guidance; none once tmux is available.
    std::optional<QString> unavailableMessage() const;
    // The shorter wording of the setup banner, whose buttons carry the commands.
    std::optional<QString> unavailableBannerMessage() const;
};

// How a pane's tmux client is started; `id` is the client's generation.
struct TerminalLaunchSpec {
    enum class Purpose { create, attach };

    QUuid id;
    QUuid paneID;
    Purpose purpose = Purpose::create;
    QString executable;
    QStringList arguments;
    // The client's complete environment, "NAME=value", sorted.
    QStringList environment;
    // The folder the creating client starts in, so tmux never reads it as a format.
    QString workingDirectory;

    bool operator==(const TerminalLaunchSpec&) const = default;
};

// The new-session sheet's pending question.
struct TerminalNewSessionRequest {
    struct Mode {
        enum class Kind { split, newTab };

        Kind kind = Kind::newTab;
        QUuid tabID;
        TerminalSplitDirection direction = TerminalSplitDirection::horizontal;

        static Mode newTab() { return {}; }
        static Mode split(QUuid tabID, TerminalSplitDirection direction)
        {
            return {Kind::split, std::move(tabID), direction};
        }

        bool operator==(const Mode& other) const
        {
            if (kind != other.kind)
                return false;
            return kind == Kind::newTab || (tabID == other.tabID && direction == other.direction);
        }
    };

    QUuid id;
    Mode mode;

    bool operator==(const TerminalNewSessionRequest&) const = default;
};

} // namespace pelorin
