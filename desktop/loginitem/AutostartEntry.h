#pragma once

#include "base/Expected.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelorin {

// The desk among the programs the desktop session starts at login: a desktop entry in the user's
// autostart folder whose command is this program with an argument that marks a login launch.
class AutostartEntry {
public:
    static constexpr auto fileName = "vantra-desktop.desktop";
    static constexpr auto loginArgument = "--login-launch";

    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    // `configHome`: the user's configuration folder ($XDG_CONFIG_HOME); `program`: this program's
    // absolute path.
    AutostartEntry(QString configHome, QString program);

    // $XDG_CONFIG_HOME when absolute, else ~/.config; this process's own program.
    static AutostartEntry forCurrentUser();

    QString folder() const;
    QString path() const;

    // Enabled when the entry is there, not hidden, not turned off for the session, and its command
    // is exactly this program with the login argument; any other entry counts as not found.
    Status status() const;
    // False when the entry could not be written, or this program's path cannot be a command.
    bool write() const;
    bool remove() const;

    // The Exec value for these arguments: each quoted where it must be, "%" doubled, then escaped
    // as a string value. None when an argument holds a control character.
    static std::optional<QString> execValue(const QStringList& arguments);
    // The arguments of an Exec value; none when its quoting is broken.
    static std::optional<QStringList> execArguments(const QString& value);

    // What a desktop entry file says, as the session reads it: the keys of its "[Desktop Entry]"
    // group (the last of a repeated key), read from at most 64 KiB.
    struct Reading {
        bool hasEntryGroup = false;
        QMap<QString, QString> keys;

        bool hidden() const;
        // Turned off in the session's settings.
        bool turnedOff() const;
        // The command of its Exec key; none without one or with broken quoting.
        std::optional<QStringList> command() const;
    };
    enum class ReadFailure { missing, unreadable };
    static Expected<Reading, ReadFailure> read(const QString& path);

private:
    QString configHome_;
    QString program_;
};

} // namespace pelorin
