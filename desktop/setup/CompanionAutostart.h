#pragma once

#include "companion/protocol/CompanionTrust.h"
#include "desktop/setup/LocalBackgroundService.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

namespace pelorin {

// The companion agent among the programs the desktop session starts at login: an entry in the
// user's autostart folder made from the install root's template, whose command is exactly the
// installed agent.
class CompanionAutostartEntry {
public:
    static constexpr auto fileName = "com.lindqvale.vantra.desktop.companion.desktop";

    // `configHome`: $XDG_CONFIG_HOME; `installRoot`: the desk's install root.
    CompanionAutostartEntry(QString configHome, std::filesystem::path installRoot);

    // $XDG_CONFIG_HOME when absolute, else ~/.config.
    static QString currentConfigHome();

    QString folder() const;
    QString path() const;
    QStringList command() const;

    // Absent or hidden: not registered; exactly our command: enabled, or requiresApproval while the
    // session's settings turn it off; another command: notFound. Nothing when the entry cannot be
    // read.
    std::optional<LocalBackgroundService::SystemStatus> status() const;
    // The template's keys with our command; false when the template cannot be read or the entry
    // cannot be written.
    bool write() const;
    bool remove() const;

private:
    QString configHome_;
    std::filesystem::path installRoot_;
};

// Ends the agent that serves this session together with the process group it leads, which holds
// its gateway and its screen-control program, as the session manager would end a program it
// started. The signal goes through a descriptor of the very process at the socket's other end, and
// only once that process passed the peer checks; an agent that leads no group is ended alone.
struct CompanionAgentTermination {
    // True when no agent listens, or the checked agent was sent SIGTERM.
    static bool terminate(const std::filesystem::path& socket, const CompanionRequirement& requirement);
};

// The live system calls of the registration for the desk's install root.
struct LocalBackgroundServiceSystem {
    std::filesystem::path installRoot;
    QString configHome;
    std::function<std::optional<std::filesystem::path>()> socketPath;
    // Shows the autostart folder; false when nothing could.
    std::function<bool(const QString& folder)> showFolder;

    // The running desk's install root, the user's configuration folder and this session's socket.
    static LocalBackgroundServiceSystem current();

    LocalBackgroundService::Operations operations() const;
};

} // namespace pelorin
