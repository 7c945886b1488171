// Where the keyboard goes in the desk as it ships, on a display with a window manager as a real
// desktop has, driven by the X server's own input: each way the owner shows or makes a terminal
// leaves the keyboard in that terminal, so a line typed right after it reaches that shell (and
// nothing else: no button pressed by its space, no assistant opened, no composer filled).

#include "tests/desktop/app/LiveDesk.h"

#include <QStandardPaths>

#include <set>

namespace pelorin::test::live {
namespace {

class LiveFocusTest : public LiveDeskInputTest {
protected:
    LiveFocusTest() { failurePicture = QStringLiteral("focus-failed.png"); }

    // Whether the keyboard is in one of the window's terminal panes.
    bool keyboardInPane() const
    {
        const std::optional<QJsonObject> holder = focused();
        if (!holder)
            return false;
        const QRect held = placeOf(*holder);
        for (const Seen& pane : widgets()) {
            if (pane.name.startsWith(QStringLiteral("terminal.pane.")) && pane.area.contains(held))
                return true;
        }
        return false;
    }

    std::set<QString> sessions() const
    {
        const QStringList listed = tmuxSessions();
        return {listed.begin(), listed.end()};
    }

    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LiveFocusTest, EachWayOfShowingATerminalLeavesTheKeyboardInIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    manageWindows();
    if (HasFatalFailure())
        return;
    QString window;
    startPairedDesk(paired, window, terminalEnvironment());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"),
                                 [&] { return named(QStringLiteral("workplace.allTerminals")).has_value(); }))
        << "Work never showed its pane bar";

    struct Way {
        const char* name;
        // Shows or makes the terminal as the owner would; false when a step did not take.
        std::function<bool()> show;
        // The line must reach a session made by this way rather than the one shown before.
        bool makesSession;
    };
    const Way ways[] = {
        {"the first tab, made in the sheet the empty terminal's button opens",
         [&] {
             if (!clickUntilOpened(window, QStringLiteral("workplace.allTerminals"),
                                   [&] { return named(QStringLiteral("terminal.empty.newTab")).has_value(); }))
                 return false;
             // The pressed button goes with the sheet's answer, replaced by the pane it made.
             if (!clickUntilOpened(window, QStringLiteral("terminal.empty.newTab"),
                                   [&] { return sheetNamed(probed(), QStringLiteral("terminal.newSession")).has_value(); }))
                 return false;
             if (!eventually([&] { return focused() && focused()->value("name").toString().startsWith(
                                                           QStringLiteral("terminal.newSession")); }))
                 return false;  // the sheet never took the keyboard
             keys(QStringLiteral("Return"));
             return eventually([&] { return !sheetNamed(probed(), QStringLiteral("terminal.newSession")); });
         },
         true},
        {"the terminal shown again through All terminals",
         [&] {
             return clickUntilOpened(window, QStringLiteral("workplace.backToList"),
                                     [&] { return named(QStringLiteral("workplace.allTerminals")).has_value(); }) &&
                    clickUntilOpened(window, QStringLiteral("workplace.allTerminals"),
                                     [&] { return !named(QStringLiteral("workplace.allTerminals")); });
         },
         false},
        {"a tab made with the strip's new-tab button",
         [&] {
             const std::optional<Seen> plus = settled(QStringLiteral("terminal.newTab"));
             if (!plus)
                 return false;
             const std::size_t before = sessions().size();
             click(window, *plus);
             return eventually([&] { return sessions().size() == before + 1; });
         },
         true},
        {"the terminal after the assistant opened over it and closed",
         [&] {
             keys(QStringLiteral("ctrl+shift+k"));
             if (!eventually([&] { return named(QStringLiteral("conversation.composer")).has_value(); }))
                 return false;
             keys(QStringLiteral("Escape"));
             return eventually([&] { return !named(QStringLiteral("conversation.composer")); });
         },
         false},
    };

    std::set<QString> before = sessions();
    int typed = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(way.show()) << "the step did not take";
        std::set<QString> now;
        ASSERT_TRUE(eventually([&] {
            now = sessions();
            return !now.empty() && (!way.makesSession || now.size() > before.size());
        })) << "no session to type into";
        ASSERT_TRUE(eventually([&] { return keyboardInPane(); }))
            << "the keyboard is not in a terminal pane but in "
            << (focused() ? focused()->value("class").toString().toStdString() + " " +
                                focused()->value("name").toString().toStdString()
                          : std::string("nothing"));
        // What the owner types straight away, a space in it.
        const QString marker = QStringLiteral("typed-%1").arg(++typed);
        type(QStringLiteral("echo ") + marker);
        keys(QStringLiteral("Return"));
        std::set<QString> reached;
        ASSERT_TRUE(eventually([&] {
            for (const QString& session : now) {
                if (tmuxShowsLine(session, marker))
                    reached.insert(session);
            }
            return !reached.empty();
        })) << "no shell printed what was typed";
        if (way.makesSession) {
            for (const QString& session : reached)
                EXPECT_FALSE(before.contains(session)) << "the line went to an older session: " << session.toStdString();
        }
        EXPECT_FALSE(named(QStringLiteral("conversation.composer")).has_value()) << "the assistant opened";
        before = now;
    }
}

} // namespace
} // namespace pelorin::test::live
