// desk_try, as scripts/try runs it, on a display of the test's own: the double's scripted computer
// answers, the desk's window comes up showing it connected with Today's questions counted, and
// when the desk has quit nothing of the try is left.

#include "tests/desktop/app/XvfbDisplay.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

TEST(DeskTryTest, TheScriptedComputerAnswersTheDeskComesUpAndNothingIsLeft)
{
    if (!PELORIN_TRY_DESK_TRUSTS_DOUBLE)
        GTEST_SKIP() << "this build's desk trusts no gateway double (a test build does)";
    XvfbDisplay display;
    ASSERT_TRUE(display.isRunning()) << display.error().toStdString();
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    environment.remove(QStringLiteral("XAUTHORITY"));
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral(PELORIN_DESK_TRY_PROGRAM), {QStringLiteral("--check")});
    ASSERT_TRUE(run.waitForStarted(10000));
    ASSERT_TRUE(run.waitForFinished(180000)) << "desk_try never ended";
    const QString said = QString::fromLocal8Bit(run.readAllStandardError());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("desk_try: \"Studio Box\" connected, Today counts 2 questions")))
        << said.toStdString();

    const QRegularExpressionMatch home = QRegularExpression(QStringLiteral("desk_try: home (\\S+)")).match(said);
    ASSERT_TRUE(home.hasMatch()) << said.toStdString();
    EXPECT_FALSE(QDir(home.captured(1)).exists()) << "the scratch home was left behind";
}

} // namespace
} // namespace pelorin::test
