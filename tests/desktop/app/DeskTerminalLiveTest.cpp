// The terminal of the shipped desk under its own Xvfb, driven by the X server's own input: a
// session made through the new-session sheet in a folder whose name tmux would run as a command,
// a line typed into its shell, a split, closing the split pane and reopening it from the bar of
// sessions still running, then a quit and a new start that reconnects to the same shell.

#include "tests/desktop/app/LiveDesk.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <set>

namespace pelorin::test::live {
namespace {

class LiveTerminalTest : public LiveDeskInputTest {
protected:
    LiveTerminalTest() { failurePicture = QStringLiteral("terminal-failed.png"); }


    QString startFolder() const { return QDir(home.path("home")).filePath(QStringLiteral("#(touch x)")); }

    int attachedClients(const QString& name) const
    {
        const auto listed = tmux({QStringLiteral("list-clients"), QStringLiteral("-t"), u'=' + name});
        return listed ? int(listed->split(u'\n', Qt::SkipEmptyParts).size()) : 0;
    }

    void startDesk()
    {
        QProcessEnvironment environment = deskEnvironment();
        environment.insert(terminalEnvironment());
        launch(environment);
    }

    // The window's widgets whose object name begins with `prefix`.
    std::vector<Seen> namedLike(const QString& prefix) const
    {
        std::vector<Seen> out;
        for (const Seen& widget : widgets()) {
            if (widget.name.startsWith(prefix))
                out.push_back(widget);
        }
        return out;
    }

    // Pane ids on screen, from "terminal.pane.<UUID>" (the pane containers).
    std::set<QString> panesShown() const
    {
        static const QRegularExpression container(
            QStringLiteral("^terminal\\.pane\\.([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
        std::set<QString> ids;
        for (const Seen& widget : widgets()) {
            if (const auto match = container.match(widget.name); match.hasMatch())
                ids.insert(match.captured(1));
        }
        return ids;
    }

    // Brings the terminal forward from the landing, where no computer is paired.
    void openTerminal(const QString& window)
    {
        ASSERT_TRUE(eventually([&] { return named(QStringLiteral("desktop.unpaired.terminal")).has_value(); }))
            << "the landing never showed its Terminal button";
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desktop.unpaired.terminal"), [&] {
            return find([](const Seen& w) { return w.name.startsWith(QStringLiteral("terminal.")); }).has_value();
        })) << "the Terminal button never brought the terminal forward";
    }

    void quitDesk()
    {
        keys(QStringLiteral("ctrl+shift+q"));
        ASSERT_TRUE(deskEnded("the desk's quit"));
    }
};

TEST_F(LiveTerminalTest, ASessionMadeInTheSheetRunsOnThroughClosingQuittingAndReconnecting)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    // A folder whose name tmux would run as a command if it ever read it as a format.
    ASSERT_TRUE(QDir().mkpath(startFolder()));
    if (!user.isSelf()) {
        ASSERT_TRUE(home.giveTo(user.uid, user.gid));
    }
    keyring = std::make_unique<DeskSecretService>(home.path("keyring"), user);
    ASSERT_TRUE(keyring->isRunning()) << keyring->error().toStdString();

    startDesk();
    if (HasFatalFailure())
        return;
    const QString screen = display.display();
    QString window = focusDeskWindow(screen);
    ASSERT_FALSE(window.isEmpty());
    openTerminal(window);
    if (HasFatalFailure())
        return;

    // File › New Terminal Tab… opens the sheet; the title, then the folder, typed; Return creates.
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("terminal.empty")).has_value(); }))
        << "the empty terminal never showed (is tmux found?)";
    focusDeskWindow(screen);
    keys(QStringLiteral("ctrl+alt+shift+t"));
    ASSERT_TRUE(eventually([&] { return inAnySheet(QStringLiteral("Start in folder")).has_value(); }))
        << "File › New Terminal Tab… never showed the sheet";
    const QString sheet = sheetWindow();
    ASSERT_FALSE(sheet.isEmpty()) << "the sheet's window was not found";
    xdotool(screen, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), sheet});
    typeIntoSheet(sheet, QStringLiteral("Session title"), QStringLiteral("Marker"));
    typeIntoSheet(sheet, QStringLiteral("Start in folder"), startFolder());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually(
        [&] {
            const auto folder = inAnySheet(QStringLiteral("Start in folder"));
            const auto title = inAnySheet(QStringLiteral("Session title"));
            return folder && title && folder->value("text").toString() == startFolder() &&
                   title->value("text").toString() == QStringLiteral("Marker");
        }))
        << "the typed title and folder never reached the sheet";
    keepPicture(QStringLiteral("terminal-new-session-sheet.png"));
    keys(QStringLiteral("Return"));

    ASSERT_TRUE(eventually([&] { return !terminalSocket().isEmpty() && tmuxSessions().size() == 1; }))
        << "no session was made on the desk's private server";
    const QString marked = tmuxSessions().first();
    ASSERT_TRUE(eventually([&] { return panesShown().size() == 1 && attachedClients(marked) == 1; }))
        << "the new pane never showed its attached shell";
    const QString markedPane = *panesShown().begin();

    // A line typed into the pane's shell, as the owner would after clicking into it.
    focusDeskWindow(screen);
    const auto markedContainer = named(QStringLiteral("terminal.pane.") + markedPane);
    ASSERT_TRUE(markedContainer);
    click(window, *markedContainer);
    type(QStringLiteral("echo marker"));
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(eventually([&] { return tmuxShowsLine(marked, QStringLiteral("marker")); }))
        << "the shell never printed the marker";

    // Split the focused pane: a second session beside it, which then has the keyboard.
    keys(QStringLiteral("ctrl+shift+d"));
    ASSERT_TRUE(eventually([&] { return tmuxSessions().size() == 2 && panesShown().size() == 2; }))
        << "the split never made a second session";
    QString split;
    for (const QString& name : tmuxSessions()) {
        if (name != marked)
            split = name;
    }
    ASSERT_TRUE(eventually([&] { return attachedClients(split) == 1; }));
    keepPicture(QStringLiteral("terminal-split.png"));

    // Closing the focused (split) pane keeps its session, listed in the bar under the tabs.
    keys(QStringLiteral("ctrl+shift+w"));
    ASSERT_TRUE(eventually([&] { return panesShown() == std::set{markedPane}; }))
        << "Close Terminal Pane never took the pane away";
    ASSERT_TRUE(eventually([&] { return attachedClients(split) == 0; }));
    EXPECT_EQ(tmuxSessions().size(), 2u);
    const auto reopen = [&] {
        return find([](const Seen& w) { return w.accessibleName.startsWith(QStringLiteral("Reopen ")); });
    };
    ASSERT_TRUE(eventually([&] { return reopen().has_value(); }))
        << "the closed session was never offered for reopening";
    keepPicture(QStringLiteral("terminal-closed-sessions.png"));
    click(window, *reopen());
    ASSERT_TRUE(eventually([&] { return attachedClients(split) == 1 && !reopen(); }))
        << "reopening never attached the session again";

    // Nothing ran the folder's name.
    EXPECT_FALSE(QFileInfo::exists(QDir(startFolder()).filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(home.path("home")).filePath(QStringLiteral("x"))));
    const auto folderOfMarked = tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                      u'=' + marked + u':', QStringLiteral("#{pane_current_path}")});
    ASSERT_TRUE(folderOfMarked);
    EXPECT_EQ(folderOfMarked->trimmed(), startFolder());

    // Quitting leaves every session running; the next start offers to reconnect.
    quitDesk();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(tmuxSessions().size(), 2u);
    EXPECT_EQ(attachedClients(marked), 0);

    startDesk();
    if (HasFatalFailure())
        return;
    window = focusDeskWindow(screen);
    ASSERT_FALSE(window.isEmpty());
    openTerminal(window);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually(
        [&] {
            return find([](const Seen& w) { return w.text == QStringLiteral("Session keeps running"); }).has_value();
        }))
        << "the restored pane never said its session keeps running";
    keepPicture(QStringLiteral("terminal-keeps-running.png"));
    EXPECT_EQ(attachedClients(marked), 0);

    // File › Reconnect Focused Terminal: the first tab's pane is the marked session.
    focusDeskWindow(screen);
    keys(QStringLiteral("ctrl+alt+shift+r"));
    ASSERT_TRUE(eventually([&] { return attachedClients(marked) == 1; }))
        << "Reconnect never attached the marked session";
    EXPECT_TRUE(tmuxShowsLine(marked, QStringLiteral("marker")));
    EXPECT_TRUE(eventually(
        [&] {
            return !find([](const Seen& w) { return w.text == QStringLiteral("Session keeps running"); }).has_value();
        }))
        << "the reconnected pane kept its card";
    keepPicture(QStringLiteral("terminal-reconnected.png"));
}

} // namespace
} // namespace pelorin::test::live
