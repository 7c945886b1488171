/*
 * Writes a bus configuration and service files into a temporary folder, starts dbus-daemon on them
 * and keeps the address it prints. The constructor does all of this and blocks until the address
 * arrives or the start fails. Callers check started() before using address(), and the bus lives as
 * long as the object.
 */
#pragma once

#include "tests/support/ProgramStart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace pelorin::test {

// A session bus of the test's own (a dbus-daemon on a socket in a temporary folder), never the
// owner's. `activatable` names services that the bus lists as activatable; starting one fails.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const QStringList& activatable = {})
    {
        if (!root_.isValid()) {
            problem_ = QStringLiteral("no temporary folder");
            return;
        }
        QDir(root_.path()).mkdir(QStringLiteral("services"));
        for (const QString& name : activatable) {
            QFile service(root_.filePath(QStringLiteral("services/") + name + QStringLiteral(".service")));
            if (!service.open(QIODevice::WriteOnly))
                return;
            service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/false\n").arg(name).toUtf8());
        }
        const QString config = root_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // With unix:dir the daemon picks the socket's name itself, so the address is known only
        // from its output. One arg call fills both places, so a "%2" within the first path stays
        // as it is.
        file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <servicedir>%2</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                       .arg(root_.path(), root_.filePath(QStringLiteral("services")))
                       .toUtf8());
        // Flushes the buffered text to disk before the daemon reads it.
        file.close();
        // The daemon hears SIGTERM even where the test blocks the quit signals, and goes with the
        // test however the test ends.
        daemon_.setChildProcessModifier([] {
            // Runs in the child between fork and exec. A blocked signal mask survives exec, so
            // without this reset the destructor's terminate() could go unheard until its ten
            // seconds ran out.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        ProgramStart start(daemon_, QStringLiteral("dbus-daemon"));
        if (!start.started()) {
            problem_ = QStringLiteral("dbus-daemon is needed for this test");
            return;
        }
        // The address is the daemon's first line.
        address_ = QString::fromUtf8(start.firstLine().value_or(QByteArray())).trimmed();
        // Without a first line the address is empty, which started() reports as false.
        if (address_.isEmpty())
            problem_ = start.failure(QStringLiteral("dbus-daemon printed no address"));
    }

    ~PrivateSessionBus()
    {
        // On a daemon that never ran, these calls return at once.
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000)) {
            daemon_.kill();
            daemon_.waitForFinished(10000);
        }
    }

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool started() const { return !address_.isEmpty(); }
    const QString& problem() const { return problem_; }
    const QString& address() const { return address_; }

private:
    // Declared before daemon_ and so destroyed after it: the folder outlasts the process using it.
    QTemporaryDir root_;
    QProcess daemon_;
    QString address_;
    QString problem_;
};

} // namespace pelorin::test
