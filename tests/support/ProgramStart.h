#pragma once

// A program a test starts and needs ready (the gateway double, Xvfb, a private bus, a window
// manager) is awaited until it shows it is ready or it ends, however slow the computer is. The
// bound is no guess of how fast the program starts: it only ends a hang, well inside the suite's
// own ten minutes. A failure says what was awaited, how long the program ran and the CPU time it
// had meanwhile, and how busy the computer was (BoundedWait's words, the loop of a desk under test
// among them where one runs), so a slow start reads apart from one that never came.

#include "tests/support/BoundedWait.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace pelorin::test {

class ProgramStart {
public:
    static constexpr std::chrono::minutes bound{5};

    // From the program's start on; `what` names it in a failure. `within` is for the tests of the
    // wait itself.
    ProgramStart(QProcess& process, QString what, std::chrono::milliseconds within = bound,
                 const LoopWatch* loop = nullptr)
        : process_(process), what_(std::move(what)), deadline_(within), wait_(within, loop)
    {
        ran_.start();
    }

    // Until the program runs; false when it could not be started, or the bound passed.
    bool started()
    {
        while (process_.state() == QProcess::Starting && !deadline_.hasExpired())
            timed([&](int asked) { return process_.waitForStarted(asked); });
        noteCpu();
        return process_.state() == QProcess::Running;
    }

    // The program's first line of standard output, its line feed kept; none when it ended first or
    // the bound passed.
    std::optional<QByteArray> firstLine()
    {
        if (!started())
            return std::nullopt;
        while (!process_.canReadLine()) {
            if (process_.state() != QProcess::Running || deadline_.hasExpired())
                return std::nullopt;
            timed([&](int asked) { return process_.waitForReadyRead(asked); });
            noteCpu();
        }
        return process_.readLine();
    }

    // Until the program has ended (a tool run to its end); false when the bound passed first, or it
    // could not be started.
    bool ended()
    {
        if (!started())
            return process_.state() == QProcess::NotRunning && process_.error() != QProcess::FailedToStart;
        while (process_.state() != QProcess::NotRunning && !deadline_.hasExpired()) {
            timed([&](int asked) { return process_.waitForFinished(asked); });
            noteCpu();
        }
        return process_.state() == QProcess::NotRunning;
    }

    // Whether to go on waiting for what shows the program ready: it runs and the bound has not passed.
    bool waiting()
    {
        noteCpu();
        return process_.state() == QProcess::Running && !deadline_.hasExpired();
    }

    // Why the program is not ready: `missing` (what never came), then how the program stands.
    QString failure(const QString& missing) const
    {
        QString how;
        if (process_.state() == QProcess::NotRunning && process_.error() == QProcess::FailedToStart)
            how = QStringLiteral("could not be started: ") + process_.errorString();
        else if (process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::CrashExit)
            how = QStringLiteral("was ended by a signal after %1 s").arg(seconds(ran_.elapsed()));
        else if (process_.state() == QProcess::NotRunning)
            how = QStringLiteral("exited with %1 after %2 s").arg(process_.exitCode()).arg(seconds(ran_.elapsed()));
        else
            how = QStringLiteral("still ran after %1 s").arg(seconds(ran_.elapsed()));
        const QString cpu = cpuSeconds_ < 0 ? QStringLiteral("no CPU time read")
                                            : QStringLiteral("%1 s of CPU").arg(cpuSeconds_, 0, 'f', 1);
        return QStringLiteral("%1: %2 %3, having had %4; %5")
            .arg(missing, what_, how, cpu, QString::fromStdString(wait_.conditions()));
    }

private:
    // A slice of the wait; one that ran past what it asked for tells how late this process woke.
    template <typename Wait>
    void timed(Wait wait)
    {
        const int asked = slice();
        const auto before = BoundedWait::Clock::now();
        if (!wait(asked))
            wait_.noteStep(BoundedWait::Clock::now() - before, std::chrono::milliseconds(asked));
    }
    int slice() const
    {
        // A second at a time, so that the CPU time it had is noted while it runs.
        return int(std::clamp<qint64>(deadline_.remainingTime(), 1, 1000));
    }
    void noteCpu()
    {
        if (process_.state() == QProcess::Running) {
            if (const double cpu = processCpuSeconds(process_.processId()); cpu >= 0)
                cpuSeconds_ = cpu;
        }
    }
    static QString seconds(qint64 milliseconds) { return QString::number(double(milliseconds) / 1000.0, 'f', 1); }

    QProcess& process_;
    QString what_;
    QDeadlineTimer deadline_;
    BoundedWait wait_;
    QElapsedTimer ran_;
    double cpuSeconds_ = -1;
};

} // namespace pelorin::test
