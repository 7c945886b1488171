/*
 * Runs real programs behind a TerminalEmulatorView and checks what passes both ways: keys and
 * composed text to the program, output, sizes and the exit back to the view. The
 * TerminalEmulatorTmux tests attach a tmux client to a private server and compare the view's rows
 * with what tmux itself says its pane holds. The others start small programs directly to check the
 * folder, environment, signals and input of the child. As output and exits arrive through the
 * event loop, the tests wait with turnUntil for a state instead of checking once.
 */
#include "desktop/terminal/emulator/TerminalEmulatorView.h"
#include "desktop/terminal/views/TerminalDelegateForwarder.h"
#include "desktop/terminal/views/TerminalRendererConfiguration.h"
#include "tests/desktop/terminal/emulator/TerminalEmulatorTestSupport.h"

#include <QFile>
#include <QInputMethodEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

namespace pelorin {
namespace {

using namespace test::emulator;

// A pane's view running a tmux client on a private server, its reports through the desk's
// forwarder as in a pane.
class TerminalEmulatorTmux : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, though TearDown still does.
        ASSERT_FALSE(tmux.folder.isEmpty());
        // Target and delegates are set before the start, so that no early report from the process
        // is lost.
        forwarder->setTarget(&view);
        view.setTerminalDelegate(forwarder);
        view.setProcessDelegate(process);
        view.resize(640, 360);
        view.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(view.startProcess(QStringLiteral("/usr/bin/tmux"), tmux.clientArguments(), tmux.environment(),
                                      tmux.folder));
        // Two waits, as the shell may run before it is ready: the first sees `sh` in the pane, the
        // second sees its prompt in the view. Keys typed earlier could be echoed ahead of the
        // prompt and upset the rows.
        ASSERT_TRUE(turnUntil([&] { return tmux.format(QStringLiteral("#{pane_current_command}")) == "sh"; }));
        ASSERT_TRUE(turnUntil([&] { return view.rowText(0).startsWith(QStringLiteral("$")); }));
    }

    void TearDown() override
    {
        view.terminateProcess();
        // Waits for the exit to be reported while the members still exist. A test that has ended
        // the client itself already has a count of 1, so this returns at once.
        turnUntil([&] { return process->terminations > 0; });
    }

    // Members are destroyed from the last to the first: the view goes before its delegates, and
    // the private server goes last.
    PrivateTmux tmux;
    std::shared_ptr<TerminalDelegateForwarder> forwarder =
        std::make_shared<TerminalDelegateForwarder>(std::make_shared<TerminalClipboardPolicy>());
    std::shared_ptr<RecordedProcess> process = std::make_shared<RecordedProcess>();
    TerminalEmulatorView view{TerminalRendererConfiguration::paneFont(), TerminalRendererConfiguration::terminalOptions()};
};

TEST_F(TerminalEmulatorTmux, TypedTextShowsAsTmuxHasIt)
{
    typeText(view, QStringLiteral("echo 'one two' \u00e9t\u00e9\r"));
    // This can match the output only. The echoed command has a quote between `two` and the
    // accented word, so it does not contain the text looked for.
    ASSERT_TRUE(turnUntil([&] { return tmux.capture().contains(QStringLiteral("one two \u00e9t\u00e9")); }));

    const auto rowsOfView = [&] {
        QStringList rows;
        for (int row = 0; row < view.rows(); ++row)
            rows << view.rowText(row);
        return rows;
    };
    QStringList captured;
    // Both sides may still be changing, so each try captures the pane again. `captured` lives
    // outside the lambda so that a failure can show the last capture beside the rows.
    EXPECT_TRUE(turnUntil([&] {
        captured = tmux.capture();
        return rowsOfView() == captured;
    })) << rowsOfView().join('\n').toStdString() << "\n---\n" << captured.join('\n').toStdString();
    // The client started in the folder it was given.
    EXPECT_EQ(tmux.format(QStringLiteral("#{pane_current_path}")), QDir(tmux.folder).canonicalPath());
}

TEST_F(TerminalEmulatorTmux, CtrlCStopsTheRunningProgram)
{
    typeText(view, QStringLiteral("sleep 100\r"));
    // Ctrl-C goes to whatever is in the foreground, so sleep must be there first; otherwise the
    // shell would get it and the test would prove nothing.
    ASSERT_TRUE(turnUntil([&] { return tmux.format(QStringLiteral("#{pane_current_command}")) == "sleep"; }));

    typeKey(view, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));

    EXPECT_TRUE(turnUntil([&] { return tmux.format(QStringLiteral("#{pane_current_command}")) == "sh"; }));
}

TEST_F(TerminalEmulatorTmux, AResizeReachesThePane)
{
    const int before = view.columns();
    // Both must agree before the resize, or the match afterwards could not be put down to it.
    ASSERT_EQ(tmux.format(QStringLiteral("#{pane_width}")).toInt(), before);

    view.resize(900, 500);
    QCoreApplication::processEvents();
    // The view has its new columns once its events are processed, while tmux learns of them
    // through the terminal and follows later; hence the waits below.
    ASSERT_NE(view.columns(), before);

    EXPECT_TRUE(turnUntil([&] { return tmux.format(QStringLiteral("#{pane_width}")).toInt() == view.columns(); }));
    EXPECT_TRUE(turnUntil([&] { return tmux.format(QStringLiteral("#{pane_height}")).toInt() == view.rows(); }));
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(process->sizes.empty());
    EXPECT_EQ(process->sizes.back(), std::pair(view.columns(), view.rows()));
}

// A pane's lines are tmux's: at a new width tmux wraps its screen and scroll-back again and
// redraws, and the view shows exactly that screen, wide characters never split across two rows.
TEST_F(TerminalEmulatorTmux, AResizeShowsTheLinesWrappedAgainAtTheNewWidth)
{
    const int startColumns = view.columns();
    // 60 narrow, 20 wide and 50 narrow characters: 130 characters that fill 150 cells. At 23
    // columns the third row holds the last 14 letters `a` and four wide characters, 22 cells in
    // all, and its last cell stays empty because a fifth would not fit.
    const QString longLine = QString(60, QLatin1Char('a')) + QString(20, QChar(0x8868)) + QString(50, QLatin1Char('z'));
    const QString fullLine = QString(startColumns, QLatin1Char('f'));  // fills the first width exactly
    // Printed from a file so that the long text never appears in a typed command. The bare name
    // works in the shell because the client was started in this folder.
    QFile lines(tmux.folder + QStringLiteral("/lines.txt"));
    ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
    lines.write((QStringLiteral("BEGIN\n") + longLine + '\n' + fullLine + QStringLiteral("\nEND\n")).toUtf8());
    lines.close();
    // `clear` removes the prompt and the command from the screen, so the text starts on the first
    // row.
    typeText(view, QStringLiteral("clear; cat lines.txt\r"));

    const auto rowsOfView = [&] {
        QStringList rows;
        for (int row = 0; row < view.rows(); ++row)
            rows << view.rowText(row);
        return rows;
    };
    // Every line tmux holds, its wrapped rows joined again.
    const auto wholeLines = [&] {
        QString output;
        // `-S -` starts at the oldest line of the scroll-back and `-J` joins wrapped rows.
        tmux.run({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-J"), QStringLiteral("-S"),
                  QStringLiteral("-"), QStringLiteral("-t"), QStringLiteral("main")},
                 &output);
        QStringList whole = output.split(QLatin1Char('\n'));
        for (QString& line : whole) {
            // Joining keeps the spaces at a line's end, which would spoil the exact comparison
            // below.
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
        }
        return whole;
    };

    // Narrower, then an odd width that leaves no room for a wide character at a row's end, wider
    // than the first, and back.
    for (const int columns : {40, 23, 100, startColumns}) {
        SCOPED_TRACE(columns);
        // The height stays at 30 rows, so between these steps only the width changes.
        view.resize(columns * view.cellSize().width(), 30 * view.cellSize().height());
        QCoreApplication::processEvents();
        ASSERT_EQ(view.columns(), columns);
        QStringList captured;
        // Three things must hold at once. The width shows that tmux has taken the resize, equal
        // rows that its redraw has arrived, and END that the file has been printed to its last
        // line.
        EXPECT_TRUE(turnUntil([&] {
            captured = tmux.capture();
            return tmux.format(QStringLiteral("#{pane_width}")).toInt() == columns && rowsOfView() == captured
                   && captured.contains(QStringLiteral("END"));
        })) << rowsOfView().join('\n').toStdString() << "\n---\n" << captured.join('\n').toStdString();

        // Narrowing keeps the cursor's row, so the first rows may have gone up into tmux's
        // scroll-back; the rows shown are whole rows of the end of the text.
        const QStringList rows = rowsOfView();
        // Joined without a separator, wrapped rows give back the text. Rows lost in the middle,
        // repeated or out of order would no longer be a tail of it.
        const QString shown = rows.mid(0, rows.indexOf(QStringLiteral("END"))).join(QString());
        // Needed because every string ends with the empty one, so the next check would pass with
        // nothing shown.
        EXPECT_FALSE(shown.isEmpty());
        EXPECT_TRUE((QStringLiteral("BEGIN") + longLine + fullLine).endsWith(shown)) << shown.toStdString();
        // A wide character is one QChar but two cells, so it is counted once more: 14 narrow and 4
        // wide give 18 + 4 = 22 cells, within 23.
        for (int row = 0; row < rows.size(); ++row)
            EXPECT_LE(rows[row].size() + rows[row].count(QChar(0x8868)), columns) << row;
        const QStringList whole = wholeLines();
        // Exactly once: the line has survived all the wrapping whole, and no redraw has left a
        // second copy in the scroll-back.
        EXPECT_EQ(whole.count(longLine), 1);
        EXPECT_EQ(whole.count(fullLine), 1);
    }
}

TEST_F(TerminalEmulatorTmux, EndingTheClientHangsUpAndReportsTheExit)
{
    view.terminateProcess();

    ASSERT_TRUE(turnUntil([&] { return process->terminations == 1; }));
    // Checked after the report, when the view must already count the process as ended.
    EXPECT_FALSE(view.isProcessRunning());
    // The session outlives its client.
    EXPECT_EQ(tmux.run({QStringLiteral("has-session"), QStringLiteral("-t"), QStringLiteral("main")}), 0);
}

TEST(TerminalEmulatorProcess, AFolderThatCannotBeEnteredEndsTheChildWith127)
{
    // The start itself succeeds, and the bad folder shows only in the exit code. The command would
    // exit with 0, so 127 also proves that it was not run from some other folder instead.
    auto process = std::make_shared<RecordedProcess>();
    TerminalEmulatorView view;
    view.setProcessDelegate(process);
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")},
                                  {QStringLiteral("PATH=/usr/bin:/bin")}, QStringLiteral("/nonexistent/pelorin-folder")));

    ASSERT_TRUE(turnUntil([&] { return process->terminations == 1; }));
    EXPECT_EQ(process->exitCode, 127);
}

TEST(TerminalEmulatorProcess, TheChildGetsExactlyTheEnvironmentItWasGiven)
{
    auto process = std::make_shared<RecordedProcess>();
    TerminalEmulatorView view;
    view.setProcessDelegate(process);
    view.resize(640, 200);
    view.show();
    // `env` without arguments prints one variable a line, so the empty second row shows that
    // nothing, such as a TERM, was added.
    ASSERT_TRUE(view.startProcess(QStringLiteral("/usr/bin/env"), {}, {QStringLiteral("ONLY=this")}));

    ASSERT_TRUE(turnUntil([&] { return process->terminations == 1; }));
    EXPECT_EQ(process->exitCode, 0);
    EXPECT_EQ(view.rowText(0), QStringLiteral("ONLY=this"));
    EXPECT_EQ(view.rowText(1), QString());
}

TEST(TerminalEmulatorProcess, TheChildHasNoSignalBlockedAndNoStandardOneIgnored)
{
    // As the desk does at start, so a child that kept the mask would ignore a quit.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigset_t before;
    // A blocked mask is inherited by a child through spawn and exec unless it is reset, which is
    // what this test looks for.
    pthread_sigmask(SIG_BLOCK, &quit, &before);
    auto process = std::make_shared<RecordedProcess>();
    TerminalEmulatorView view;
    view.setProcessDelegate(process);
    view.resize(640, 200);
    view.show();
    // `self` is the process that reads the file, so grep prints its own masks, those the view's
    // child began with.
    const bool started = view.startProcess(QStringLiteral("/bin/grep"),
                                           {QStringLiteral("-E"), QStringLiteral("^Sig(Blk|Ign)"),
                                            QStringLiteral("/proc/self/status")},
                                           {});
    // Restored before the first assertion that can leave the test; an early return would keep both
    // signals blocked for the tests that follow.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(started);

    ASSERT_TRUE(turnUntil([&] { return process->terminations == 1; }));
    // grep's tab lands on column 8.
    EXPECT_EQ(view.rowText(0), QStringLiteral("SigBlk: 0000000000000000"));
    // glibc's spawn leaves its two internal signals (32 and 33, below SIGRTMIN) ignored; none of
    // the standard ones may be.
    ASSERT_TRUE(view.rowText(1).startsWith(QStringLiteral("SigIgn: ")));
    // Signal n is bit n - 1 of the mask, so 0x7fffffff covers signals 1 to 31 and leaves out 32
    // and 33.
    EXPECT_EQ(view.rowText(1).mid(8).toULongLong(nullptr, 16) & 0x7fffffffULL, 0ULL) << view.rowText(1).toStdString();
}

// An input method's text being composed is not typed yet; what it commits is, once, as UTF-8.
TEST(TerminalEmulatorProcess, AnInputMethodsCommittedTextIsAllTheProgramReads)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Passed after the command, which makes it `$0` in the shell, so the path needs no quoting
    // within the command text.
    const QString typed = folder.filePath(QStringLiteral("typed"));
    // Two characters of three bytes and one of two: the program reads 8 bytes and then ends.
    const QByteArray committed = QStringLiteral("\u4F60\u597D\u00E9").toUtf8();
    auto process = std::make_shared<RecordedProcess>();
    auto forwarder = std::make_shared<TerminalDelegateForwarder>(std::make_shared<TerminalClipboardPolicy>());
    TerminalEmulatorView view;
    forwarder->setTarget(&view);
    view.setTerminalDelegate(forwarder);
    view.setProcessDelegate(process);
    view.resize(640, 200);
    view.show();
    // The program keeps exactly as many bytes as the committed text has, as they arrive.
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("stty raw -echo && echo ready && head -c %1 > \"$0\"")
                                       .arg(committed.size()),
                                   typed},
                                  {QStringLiteral("PATH=/usr/bin:/bin")}));
    // The word is printed only after stty has switched to raw input without echo, so from here
    // bytes arrive unchanged and without waiting for a line's end.
    ASSERT_TRUE(turnUntil([&] { return view.rowText(0) == QStringLiteral("ready"); }));

    // Sends one input method event. With text to compose it also places a cursor at its end; with
    // a commit string it ends the composition; with neither it gives the composition up.
    const auto compose = [&](const QString& preedit, const QString& commit = {}) {
        QList<QInputMethodEvent::Attribute> attributes;
        if (!preedit.isEmpty())
            attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1);
        QInputMethodEvent event(preedit, attributes);
        if (!commit.isEmpty())
            event.setCommitString(commit);
        QCoreApplication::sendEvent(&view, &event);
    };
    // Had any of this composed text been sent, it would take up some of the 8 bytes and the file
    // would differ.
    compose(QStringLiteral("n"));
    compose(QStringLiteral("ni"));
    compose(QStringLiteral("nihao"));
    compose({}, QStringLiteral("\u4F60\u597D"));
    compose(QStringLiteral("x"));
    compose({});  // given up
    compose(QStringLiteral("'e"));
    compose({}, QStringLiteral("\u00E9"));

    // If too few bytes were committed, head would go on reading and this wait would fail.
    ASSERT_TRUE(turnUntil([&] { return process->terminations == 1; }));
    EXPECT_EQ(process->exitCode, 0);
    QFile file(typed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), committed);
}

} // namespace
} // namespace pelorin
