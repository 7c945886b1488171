#pragma once

#include "desktop/terminal/TerminalProcessRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::test {

using RunOutcome = Expected<TerminalProcessResult, TerminalOwnershipError>;

// Scripts written for one test, in a folder of their own.
class ScriptFolder {
public:
    ScriptFolder() { EXPECT_TRUE(folder_.isValid()); }

    QString path(const QString& name) const { return folder_.filePath(name); }

    // A /bin/sh script, executable.
    QString script(const QString& name, const QByteArray& body) const
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("#!/bin/sh\n" + body + "\n");
        out.close();
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return file;
    }

    QByteArray read(const QString& name) const
    {
        QFile in(path(name));
        return in.open(QIODevice::ReadOnly) ? in.readAll().trimmed() : QByteArray();
    }

private:
    QTemporaryDir folder_;
};

// Collects a run's outcome; the run itself resumes on the main loop.
inline QCoro::Task<> collectRun(QCoro::Task<RunOutcome> run, std::optional<RunOutcome>* out)
{
    out->emplace(co_await std::move(run));
}

// Turns the main loop until `done` holds, for at most `limitMs` of real time.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline QString processFailedDetail(const RunOutcome& outcome)
{
    if (outcome.has_value())
        return QStringLiteral("<result>");
    if (outcome.error().kind != TerminalOwnershipError::Kind::processFailed)
        return QStringLiteral("<other error>");
    return outcome.error().detail;
}

} // namespace pelorin::test
