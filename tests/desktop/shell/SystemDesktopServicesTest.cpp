// The desktop's own terminal, started as the desk starts it: a program named x-terminal-emulator
// on the search path stands in for Debian's choice and reports how it was started.

#include "desktop/support/DesktopServices.h"

#include "tests/client/core/async/AsyncTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Sets an environment variable for the length of a test.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(SystemDesktopServicesTest, TheTerminalStartsInTheHomeFolderWithoutArguments)
{
    QTemporaryDir bin;
    QTemporaryDir home;
    ASSERT_TRUE(bin.isValid() && home.isValid());
    const QString report = bin.filePath(u"started"_s);
    QFile program(bin.filePath(u"x-terminal-emulator"_s));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // Written whole, then renamed, so the test never reads half a report.
    const QString script = QStringLiteral("#!/bin/sh\necho \"$# $(pwd)\" > '%1.part' && mv '%1.part' '%1'\n");
    program.write(script.arg(report).toUtf8());
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const ScopedVariable path("PATH", bin.path().toUtf8() + ":/usr/bin:/bin");
    const ScopedVariable homeFolder("HOME", home.path().toUtf8());
    SystemDesktopServices services;
    ASSERT_TRUE(services.openTerminal());
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(report); }));
    QFile started(report);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(started.readAll()).trimmed(), u"0 "_s + QDir(home.path()).canonicalPath());
}

TEST(SystemDesktopServicesTest, WithoutATerminalProgramNothingStarts)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const ScopedVariable path("PATH", empty.path().toUtf8());
    SystemDesktopServices services;
    EXPECT_FALSE(services.openTerminal());
}

} // namespace
} // namespace pelorin::test
