#pragma once

// A view without a display, the reports it gave, and a real tmux on a private socket in a mkdtemp
// folder for it to run a client of.

#include "desktop/terminal/emulator/TerminalEmulatorView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace pelorin::test::emulator {

// What a process delegate heard.
struct RecordedProcess final : TerminalProcessDelegate {
    std::vector<std::pair<int, int>> sizes;
    std::vector<QString> titles;
    std::vector<std::optional<QString>> directories;
    int terminations = 0;
    std::optional<int> exitCode;

    void processSizeChanged(TerminalEmulatorView&, int columns, int rows) override { sizes.emplace_back(columns, rows); }
    void processTitleChanged(TerminalEmulatorView&, const QString& title) override { titles.push_back(title); }
    void processDirectoryChanged(TerminalEmulatorView&, const std::optional<QString>& directory) override
    {
        directories.push_back(directory);
    }
    void processTerminated(TerminalEmulatorView&, std::optional<int> code) override
    {
        ++terminations;
        exitCode = code;
    }
};

// Real programs answer on their own time: the main loop turns until `done` holds or 10 s pass.
inline bool turnUntil(const std::function<bool()>& done, int milliseconds = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

inline void typeKey(TerminalEmulatorView& view, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &release);
}

inline void typeText(TerminalEmulatorView& view, const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\r'))
            typeKey(view, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        else
            typeKey(view, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
}

// tmux on its own socket, with no configuration read; the server is killed at the end.
class PrivateTmux {
public:
    PrivateTmux()
    {
        QByteArray path = QByteArray("/tmp/pln-emulator-test-XXXXXX");
        if (::mkdtemp(path.data()))
            folder = QString::fromLocal8Bit(path);
        socket = folder + QStringLiteral("/tmux.sock");
    }

    ~PrivateTmux()
    {
        run({QStringLiteral("kill-server")});
        QDir(folder).removeRecursively();
    }

    PrivateTmux(const PrivateTmux&) = delete;
    PrivateTmux& operator=(const PrivateTmux&) = delete;

    // The client the view runs: a new session of a plain shell, without a status line.
    QStringList clientArguments() const
    {
        return {QStringLiteral("-S"), socket, QStringLiteral("-f"), QStringLiteral("/dev/null"),
                QStringLiteral("new-session"), QStringLiteral("-s"), QStringLiteral("main"),
                QStringLiteral("/bin/sh"), QStringLiteral(";"), QStringLiteral("set"), QStringLiteral("status"),
                QStringLiteral("off")};
    }

    QStringList environment() const
    {
        return {QStringLiteral("HOME=") + folder, QStringLiteral("LANG=C.UTF-8"), QStringLiteral("PATH=/usr/bin:/bin"),
                QStringLiteral("PS1=$ "), QStringLiteral("SHELL=/bin/sh"), QStringLiteral("TERM=xterm-256color"),
                QStringLiteral("TMUX_TMPDIR=") + folder};
    }

    int run(const QStringList& arguments, QString* output = nullptr) const
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/tmux"),
                      QStringList{QStringLiteral("-S"), socket, QStringLiteral("-f"), QStringLiteral("/dev/null")}
                          + arguments);
        if (!process.waitForFinished(10000))
            return -1;
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QString format(const QString& format) const
    {
        QString output;
        run({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), QStringLiteral("main"),
             format},
            &output);
        return output.trimmed();
    }

    QStringList capture() const
    {
        QString output;
        run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), QStringLiteral("main")},
            &output);
        QStringList lines = output.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        for (QString& line : lines) {
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
        }
        return lines;
    }

    QString folder;
    QString socket;
};

} // namespace pelorin::test::emulator
