// Where the keyboard goes in the desk as it ships, on a display with a window manager as a real
// desktop has, driven by the X server's own input: each way the owner shows or makes a terminal
// leaves the keyboard in that terminal, so a line typed right after it reaches that shell (and
// nothing else: no button pressed by its space, no assistant opened, no composer filled).

#include "tests/desktop/app/LiveDesk.h"
#include "tests/gateway-double/AttentionDocuments.h"
#include "tests/support/ComputerLoad.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gmock/gmock.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <span>
#include <string_view>

namespace pelorin::test::live {
namespace {

class LiveFocusTest : public LiveDeskInputTest {
protected:
    LiveFocusTest() { failurePicture = QStringLiteral("focus-failed.png"); }

    // A terminal pane itself, not one of the layers it draws over its shell (named after it too).
    static bool isPane(const Seen& part)
    {
        static const QRegularExpression pane(QStringLiteral("^terminal\\.pane\\.[0-9A-F-]{36}$"));
        return pane.match(part.name).hasMatch();
    }
    std::size_t paneCount() const { return std::size_t(std::ranges::count_if(widgets(), isPane)); }
    // Whether every pane shown is connected to its session: the desk makes one session at a time,
    // and refuses another while one is still being made ("try again in a moment").
    bool panesConnected() const
    {
        const std::vector<Seen> parts = widgets();
        return std::ranges::any_of(parts, isPane) && std::ranges::all_of(parts, [](const Seen& part) {
                   return !isPane(part) || part.accessibleName.contains(QStringLiteral(", connected"));
               });
    }

    // Whether the keyboard is in one of the window's terminal panes.
    bool keyboardInPane() const
    {
        const std::optional<QJsonObject> holder = focused();
        if (!holder)
            return false;
        const QRect held = placeOf(*holder);
        return std::ranges::any_of(widgets(), [&](const Seen& pane) { return isPane(pane) && pane.area.contains(held); });
    }

    // The terminal pane holding the keyboard, by name; empty when it is in none.
    QString paneHoldingKeyboard() const
    {
        const std::optional<QJsonObject> holder = focused();
        if (!holder)
            return {};
        const QRect held = placeOf(*holder);
        for (const Seen& pane : widgets())
            if (isPane(pane) && pane.area.contains(held))
                return pane.name;
        return {};
    }

    std::set<QString> sessions() const
    {
        const QStringList listed = tmuxSessions();
        return {listed.begin(), listed.end()};
    }

    // Whether the keyboard is with a widget lying inside one whose name begins with `pane`.
    bool keyboardWithin(const QString& pane) const
    {
        const std::optional<QJsonObject> holder = focused();
        if (!holder)
            return false;
        const QRect held = placeOf(*holder);
        return std::ranges::any_of(widgets(), [&](const Seen& part) {
            return part.name.startsWith(pane) && part.area.contains(held);
        });
    }

    // What holds the keyboard, for a failure's message.
    std::string holderShown() const
    {
        const std::optional<QJsonObject> holder = focused();
        if (!holder)
            return "nothing";
        // Where it stands and the panes there are, so that a failure says which the keyboard missed.
        const QRect at = placeOf(*holder);
        QStringList panes;
        for (const Seen& pane : widgets())
            if (isPane(pane))
                panes << QStringLiteral("%1 %2x%3 at %4,%5")
                             .arg(pane.name)
                             .arg(pane.area.width())
                             .arg(pane.area.height())
                             .arg(pane.area.x())
                             .arg(pane.area.y());
        return QStringLiteral("%1 %2 %3x%4 at %5,%6; panes: %7")
            .arg(holder->value("class").toString(), holder->value("name").toString())
            .arg(at.width())
            .arg(at.height())
            .arg(at.x())
            .arg(at.y())
            .arg(panes.isEmpty() ? QStringLiteral("none") : panes.join(QStringLiteral(", ")))
            .toStdString();
    }

    // The sessions whose screen or history shows `text` anywhere.
    std::set<std::string> sessionsShowing(const QString& text) const
    {
        std::set<std::string> showing;
        for (const QString& session : sessions()) {
            const auto captured = tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-S"),
                                        QStringLiteral("-"), QStringLiteral("-t"), u'=' + session + u':'});
            if (captured && captured->contains(text))
                showing.insert(session.toStdString());
        }
        return showing;
    }

    // Work's first terminal tab, made in the sheet the empty terminal's button opens.
    bool openFirstTerminal(const QString& window)
    {
        if (!clickUntilOpened(window, QStringLiteral("workplace.allTerminals"),
                              [&] { return named(QStringLiteral("terminal.empty.newTab")).has_value(); }))
            return false;
        // The pressed button goes with the sheet's answer, replaced by the pane it made.
        if (!clickUntilOpened(window, QStringLiteral("terminal.empty.newTab"),
                              [&] { return sheetNamed(probed(), QStringLiteral("terminal.newSession")).has_value(); }))
            return false;
        if (!eventually([&] {
                return focused() && focused()->value("name").toString().startsWith(QStringLiteral("terminal.newSession"));
            }))
            return false;  // the sheet never took the keyboard
        keys(QStringLiteral("Return"));
        return eventually([&] { return !sheetNamed(probed(), QStringLiteral("terminal.newSession")); }) &&
               eventually([&] { return keyboardInPane(); });
    }

    // Whether a control of the named sheet holds the keyboard.
    bool keyboardInSheet(const QString& sheet) const
    {
        const std::optional<QJsonObject> shown = sheetNamed(probed(), sheet);
        if (!shown)
            return false;
        for (const QJsonValue widget : shown->value("widgets").toArray())
            if (widget.toObject().value("focused").toBool())
                return true;
        return false;
    }

    // A question of the paired computer waiting on Today.
    static QJsonObject waiting(const char* id, const char* title)
    {
        return attention::waitingQuestion(
            {.id = id, .title = title, .updatedAt = 1775000000000.0, .verifiedAt = std::optional<double>(0)});
    }
    // The computer's open questions, each proven live just now.
    static void serve(const QJsonArray& items)
    {
        QJsonObject proven;
        for (const QJsonValue item : items)
            proven.insert(item.toObject().value("id").toString(), 0);
        gateway->control("POST", "/attention/feed", QJsonObject{{"items", items}, {"provenAgo", proven}});
    }
    // `row` served as the one open question, with two options, answerable for ten minutes, on a
    // computer whose dashboard is the owner's; the object name of its card's Answer.
    QString serveAnswerable(const QJsonObject& row) const
    {
        const QString id = row.value("id").toString();
        const QJsonObject question = attention::choiceQuestion(
            "q-1", "Which token should the deploy use?", {{"staging", "The staging token"}, {"prod", "The production token"}});
        serve({row});
        gateway->control("POST", "/attention/details",
                         QJsonObject{{"details", QJsonObject{{id, attention::answerableDetail(
                                                                      row, {question},
                                                                      double(QDateTime::currentMSecsSinceEpoch()) +
                                                                          600'000.0)}}}});
        const QString host = upperUuidText(paired.id);
        gateway->control("POST", "/dashboard/access",
                         QJsonObject{{"receipt", QJsonObject{{"hostId", host}, {"access", "owner"}}}});
        return QStringLiteral("today.question.answer.") + host + u'|' + paired.baseURL + u'|' + id +
               QStringLiteral("|r1");
    }

    // Whether the named control holds the keyboard and shows it with a ring.
    bool ringedOn(const QString& name) const
    {
        const std::optional<QJsonObject> holder = focused();
        return holder && holder->value("name").toString() == name && holder->value("ringed").toBool();
    }

    // The strip's tabs, each with its close button.
    std::vector<Seen> tabCloses() const
    {
        std::vector<Seen> closes;
        for (const Seen& part : widgets())
            if (part.accessibleName.startsWith(QStringLiteral("Close tab ")))
                closes.push_back(part);
        std::ranges::sort(closes, {}, [](const Seen& close) { return close.area.left(); });
        return closes;
    }
    std::size_t tabCount() const { return tabCloses().size(); }
    std::optional<Seen> lastTabsClose() const
    {
        const std::vector<Seen> closes = tabCloses();
        return closes.empty() ? std::nullopt : std::optional<Seen>(closes.back());
    }

    // A tab made beside the shown ones with Ctrl+Shift+T, its shell holding the keyboard.
    bool newTabWithTheKeyboard()
    {
        if (!eventually([&] { return panesConnected(); }))
            return false;
        const std::size_t before = tabCount();
        const std::size_t shells = sessions().size();
        keys(QStringLiteral("ctrl+shift+t"));
        return bool(eventually([&] {
            return tabCount() > std::max<std::size_t>(before, 1) && sessions().size() > shells && keyboardInPane();
        }));
    }

    // What the suite drives the desk with that is missing, for the test to skip; empty when all is there.
    static std::string missingTools(bool terminal)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return "xdotool is not installed (scripts/setup installs it)";
        if (terminal && QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
            return "tmux is not installed (scripts/setup installs it)";
        return {};
    }

    // How far the desk is brought before a test: started under a window manager, paired and in
    // front; with its terminals on the test's tmux, in Work; and there in its first terminal tab.
    enum class Start { plain, inWork, inATerminal };
    void startDesk(QString& window, Start start)
    {
        manageWindows();
        if (HasFatalFailure())
            return;
        startPairedDesk(paired, window, start == Start::plain ? QProcessEnvironment() : terminalEnvironment());
        if (HasFatalFailure() || start == Start::plain)
            return;
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"),
                                     [&] { return named(QStringLiteral("workplace.allTerminals")).has_value(); }))
            << "Work never showed its pane bar";
        if (start == Start::inATerminal)
            ASSERT_TRUE(openFirstTerminal(window)) << "no terminal took the keyboard; it is with " << holderShown();
    }

    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LiveFocusTest, EachWayOfShowingATerminalLeavesTheKeyboardInIt)
{
    if (const std::string missing = missingTools(true); !missing.empty())
        GTEST_SKIP() << missing;
    QString window;
    startDesk(window, Start::inWork);
    if (HasFatalFailure())
        return;

    struct Way {
        const char* name;
        // Shows or makes the terminal as the owner would; false when a step did not take.
        std::function<bool()> show;
        // The line must reach a session made by this way rather than the one shown before.
        bool makesSession;
    };
    const Way ways[] = {
        {"the first tab, made in the sheet the empty terminal's button opens", [&] { return openFirstTerminal(window); },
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
             return bool(eventually([&] { return sessions().size() == before + 1; }));
         },
         true},
        {"the terminal after the assistant opened over it and closed",
         [&] {
             keys(QStringLiteral("ctrl+shift+k"));
             if (!eventually([&] { return named(QStringLiteral("conversation.composer")).has_value(); }))
                 return false;
             keys(QStringLiteral("Escape"));
             return bool(eventually([&] { return !named(QStringLiteral("conversation.composer")); }));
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

// Each action that disables or removes the control holding the keyboard, with the keyboard where
// the owner put it: afterwards it is still in that pane, and what the owner types next reaches no
// other pane (no shell runs it).
TEST_F(LiveFocusTest, WhatDisablesOrRemovesTheFocusedControlLeavesTheKeyboardInItsPane)
{
    if (const std::string missing = missingTools(true); !missing.empty())
        GTEST_SKIP() << missing;
    gateway->serveMixedSessions({{"runningLead", true}, {"messages", 2}});
    QString window;
    startDesk(window, Start::inATerminal);
    if (HasFatalFailure())
        return;

    struct Row {
        const char* name;
        // Puts the keyboard where the owner works; false when a step did not take.
        std::function<bool()> hold;
        // The action that disables or removes the control holding it.
        std::function<void()> act;
        // The pane the keyboard stays in (a prefix of its name), and the control it is with once
        // the action is over.
        QString pane;
        std::function<bool()> settled;
        // What the owner types straight after; whether it is a line the pane's own shell runs.
        QString typed;
        bool reachesShell;
    };
    std::set<QString> panesBefore;
    const Row rows[] = {
        {"a terminal pane closed beside another, the keyboard in it",
         [&] {
             // Counted by the panes alone: a pane still connecting draws its progress over the
             // shell under a name of its own.
             if (!eventually([&] { return panesConnected(); }))
                 return false;
             const std::size_t before = paneCount();
             keys(QStringLiteral("ctrl+shift+d"));
             return bool(eventually([&] { return paneCount() > before && keyboardInPane(); }));
         },
         [&] { keys(QStringLiteral("ctrl+shift+w")); }, QStringLiteral("terminal.pane."),
         [&] { return keyboardInPane(); }, QStringLiteral("echo pane-kept"), true},
        {"a terminal tab closed by its close button beside another tab, the keyboard in its shell",
         [&] { return newTabWithTheKeyboard(); },
         [&] {
             if (const std::optional<Seen> close = lastTabsClose())
                 click(window, *close);
         },
         QStringLiteral("terminal.pane."), [&] { return keyboardInPane() && tabCount() <= 1; },
         QStringLiteral("echo tab-closed"), true},
        {"a terminal tab's only pane closed beside another tab, the keyboard in its shell",
         [&] { return newTabWithTheKeyboard(); }, [&] { keys(QStringLiteral("ctrl+shift+w")); },
         QStringLiteral("terminal.pane."), [&] { return keyboardInPane() && tabCount() <= 1; },
         QStringLiteral("echo tab-pane-closed"), true},
        {"a message sent to the assistant, the keyboard in its composer, a terminal behind",
         [&] {
             keys(QStringLiteral("ctrl+shift+k"));
             std::optional<Seen> composer;
             if (!eventually([&] {
                     composer = named(QStringLiteral("conversation.composer"));
                     return composer && widgetOf(QStringLiteral("conversation.composer")).value("enabled").toBool();
                 }))
                 return false;
             if (!eventually([&] { return focusedName() == QStringLiteral("conversation.composer"); })) {
                 click(window, *composer);
                 if (!eventually([&] { return focusedName() == QStringLiteral("conversation.composer"); }))
                     return false;
             }
             type(QStringLiteral("Please rebase the release branch"));
             // Sent once the assistant can take it, as its Send shows.
             return bool(eventually([&] {
                 return named(QStringLiteral("conversation.composer"))->text ==
                            QStringLiteral("Please rebase the release branch") &&
                        widgetOf(QStringLiteral("conversation.send")).value("enabled").toBool();
             }));
         },
         [&] { keys(QStringLiteral("ctrl+Return")); }, QStringLiteral("assistant.column"),
         [&] {
             // Back in the composer once the send is over (it says how it went): a look taken
             // before the desk read the keys still shows it focused.
             const std::optional<Seen> status = named(QStringLiteral("conversation.sendStatus"));
             return focusedName() == QStringLiteral("conversation.composer") &&
                    widgetOf(QStringLiteral("conversation.composer")).value("enabled").toBool() && status &&
                    !status->text.isEmpty();
         },
         QStringLiteral("followup"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.hold()) << "the keyboard never came there; it is with " << holderShown();
        row.act();
        // Typed straight away, while the action still runs.
        type(row.typed);
        ASSERT_TRUE(eventually([&] { return keyboardWithin(row.pane) && row.settled(); }))
            << "the keyboard left the pane for " << holderShown() << "\n"
            << windowsShown();
        ASSERT_TRUE(deskLooked(2));
        if (row.reachesShell) {
            // What was typed while the pane went may be lost with it, but it pressed nothing else;
            // a line typed now reaches the shell of the pane that kept the keyboard.
            EXPECT_FALSE(named(QStringLiteral("conversation.composer")).has_value()) << "the assistant opened";
            keys(QStringLiteral("ctrl+u"));
            type(row.typed + QStringLiteral("-again"));
            keys(QStringLiteral("Return"));
            const QString printed = row.typed.section(u' ', 1) + QStringLiteral("-again");
            EXPECT_TRUE(eventually([&] {
                return std::ranges::any_of(sessions(), [&](const QString& s) { return tmuxShowsLine(s, printed); });
            })) << "the pane's shell never ran what was typed";
        } else {
            EXPECT_THAT(sessionsShowing(row.typed), testing::IsEmpty()) << "a shell got what was typed";
            // Once the composer takes typing again, what the owner types reaches it.
            type(QStringLiteral("Z"));
            EXPECT_TRUE(eventually([&] { return named(QStringLiteral("conversation.composer"))->text.endsWith(u'Z'); }))
                << "the composer never took the next key";
            EXPECT_THAT(sessionsShowing(QStringLiteral("Z")), testing::IsEmpty()) << "a shell got what was typed";
        }
        keepPicture(QStringLiteral("focus-kept-%1.png").arg(&row - rows));
    }
}

// A message sent with Ctrl+Return, the words typed straight after it (as fast as the owner
// types), in the assistant's column and in its own window (below 1220 pixels): each letter lands
// in the composer once it takes typing again, none is lost, none reaches anything else (the
// window's close button, a shell), and the assistant stays open; a send refused after a while
// keeps the draft with the words after it; what was typed for the composer before the owner
// clicked a terminal, or closed the assistant, still reaches the composer and nothing else; and
// the window closed and opened again takes the next words.
// A suite of its own, so that it runs beside the others.
using LiveFocusOfTheAssistantTest = LiveFocusTest;

TEST_F(LiveFocusOfTheAssistantTest, WhatIsTypedStraightAfterSendLandsInTheComposer)
{
    if (const std::string missing = missingTools(true); !missing.empty())
        GTEST_SKIP() << missing;
    gateway->serveMixedSessions({{"runningLead", true}, {"messages", 2}});
    QString window;
    startDesk(window, Start::inATerminal);
    if (HasFatalFailure())
        return;
    const QString sheet = QStringLiteral("assistant.sheet");
    const QString composerName = QStringLiteral("conversation.composer");
    // A control of the assistant, in its column or its own window; empty while it is not shown.
    const auto assistant = [&](const QString& name) {
        const QJsonObject inColumn = widgetOf(name);
        return inColumn.isEmpty() ? inSheet(sheet, name) : inColumn;
    };
    const auto composerText = [&] { return assistant(composerName).value("text").toString(); };
    const auto assistantOpen = [&] { return !assistant(composerName).isEmpty(); };
    const auto inOwnWindow = [&] { return sheetNamed(probed(), sheet).has_value(); };
    // The assistant open with the keyboard in its composer, holding `message` and ready to send it.
    const auto composing = [&](const QString& message) {
        if (!assistantOpen())
            keys(QStringLiteral("ctrl+shift+k"));
        if (!eventually([&] { return assistant(composerName).value("enabled").toBool(); }))
            return false;
        if (!eventuallyOrLooked([&] { return focusedName() == composerName; }, 6)) {
            const QString holder = inOwnWindow() ? sheetWindow() : window;
            const QJsonObject editor = assistant(composerName);
            clickDescribed(display.display(), holder, editor);
            if (!eventually([&] { return focusedName() == composerName; }))
                return false;
        }
        keys(QStringLiteral("ctrl+a BackSpace"));
        type(message);
        return bool(eventually([&] {
            return composerText() == message && assistant(QStringLiteral("conversation.send")).value("enabled").toBool();
        }));
    };
    // The computer refuses the next message after a while (its lead not running), so the send
    // runs long enough for what the owner does meanwhile; the draft stays.
    const auto refusedAfterAWhile = [] {
        gateway->control("POST", "/lead/receipts",
                         QJsonObject{{"action", "lead.send"},
                                     {"state", "rejected"},
                                     {"reason", "lead_not_running"},
                                     {"delayMs", 2500}});
    };
    const auto terminalPane = [&] {
        return find([](const Seen& w) { return w.name.startsWith(QStringLiteral("terminal.pane.")); });
    };
    const QString message = QStringLiteral("Please rebase the release branch");

    struct Row {
        const char* name;
        QSize size;
        // Before the send, and what the owner does straight after Ctrl+Return.
        std::function<void()> before;
        std::function<void()> after;
        QString expected;  // the composer's text at the end
        // Where the keyboard ends: in the composer, or in the terminal where the owner moved it;
        // after the window was opened again while the send still ran, where its window manager
        // left it is not this table's question.
        enum class Keyboard { composer, terminal, unasked } keyboard = Keyboard::composer;
    };
    const Row rows[] = {
        {"in the column", {1260, 820}, [] {}, [&] { type(QStringLiteral("followup")); }, QStringLiteral("followup")},
        {"in the column, the send refused after a while", {1260, 820}, refusedAfterAWhile,
         [&] { type(QStringLiteral(" followup")); }, message + QStringLiteral(" followup")},
        {"in the column, the owner clicks the terminal while the send runs", {1260, 820}, refusedAfterAWhile,
         [&] {
             type(QStringLiteral(" abc"));
             if (const std::optional<Seen> pane = terminalPane())
                 click(window, *pane);
             eventually([&] { return keyboardInPane(); });
             type(QStringLiteral("echo clicked-away"));
             keys(QStringLiteral("Return"));
         },
         message + QStringLiteral(" abc"), Row::Keyboard::terminal},
        {"in its own window", {1024, 700}, [] {}, [&] { type(QStringLiteral("followup")); }, QStringLiteral("followup")},
        {"in its own window, a space first (its close button beside)", {1024, 700}, [] {},
         [&] { type(QStringLiteral(" followup")); }, QStringLiteral(" followup")},
        {"in its own window, the send refused after a while", {1024, 700}, refusedAfterAWhile,
         [&] { type(QStringLiteral(" followup")); }, message + QStringLiteral(" followup")},
        {"in its own window, closed with Escape while the send runs and opened again", {1024, 700},
         refusedAfterAWhile,
         [&] {
             type(QStringLiteral(" ab"));
             keys(QStringLiteral("Escape"));
             eventually([&] { return !assistantOpen(); });
             keys(QStringLiteral("ctrl+shift+k"));
         },
         message + QStringLiteral(" ab"), Row::Keyboard::unasked},
        {"in its own window, closed with Escape once the send is over and opened again: the next words",
         {1024, 700}, [] {},
         [&] {
             eventually([&] { return assistant(composerName).value("enabled").toBool(); });
             keys(QStringLiteral("Escape"));
             eventually([&] { return !assistantOpen(); });
             deskLooked(3);
             keys(QStringLiteral("ctrl+shift+k"));
             eventually([&] { return assistantOpen(); });
             deskLooked(3);
             type(QStringLiteral("zq"));
         },
         QStringLiteral("zq")},
    };
    int marker = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        focusDeskWindow(display.display());
        ASSERT_TRUE(sizeWindow(window, row.size)) << "the window never took the size";
        ASSERT_TRUE(composing(message)) << "the composer never held the message; the keyboard is with "
                                        << holderShown() << "\n" << windowsShown();
        const bool ownWindow = inOwnWindow();
        EXPECT_EQ(ownWindow, row.size.width() < 1220) << "the assistant is not shown as it should be at this size";
        const std::size_t sent = gateway->control("GET", "/lead/messages").value("messages").toArray().size();
        row.before();
        keys(QStringLiteral("ctrl+Return"));
        // Typed straight away, while the message is still being sent.
        row.after();
        // Each row ends in a state the next can start from: its failure is told and the next row runs.
        if (!eventually([&] {
                const QJsonObject status = assistant(QStringLiteral("conversation.sendStatus"));
                return !status.value("text").toString().isEmpty() && assistant(composerName).value("enabled").toBool() &&
                       composerText() == row.expected &&
                       (row.keyboard != Row::Keyboard::composer || focusedName() == composerName);
            })) {
            ADD_FAILURE() << "the composer holds \"" << composerText().toStdString() << "\", not \""
                          << row.expected.toStdString() << "\", and is "
                          << (assistant(composerName).value("enabled").toBool() ? "enabled" : "disabled")
                          << "; in its window the keyboard is with \""
                          << [&] {
                                 const std::optional<QJsonObject> shown = sheetNamed(probed(), sheet);
                                 for (const QJsonValue w : shown ? shown->value("widgets").toArray() : QJsonArray())
                                     if (w.toObject().value("focus").toBool())
                                         return w.toObject().value("name").toString().toStdString();
                                 return std::string("nothing");
                             }()
                          << "\"; the assistant is "
                          << (assistantOpen() ? "open" : "closed") << "; the keyboard is with " << holderShown() << "\n"
                          << windowsShown();
            keepPicture(QStringLiteral("focus-assistant-failed-%1.png").arg(++marker));
            continue;
        }
        ASSERT_TRUE(deskLooked(2));
        EXPECT_EQ(composerText(), row.expected) << "what was typed changed after it landed";
        EXPECT_TRUE(assistantOpen()) << "the assistant closed";
        EXPECT_EQ(inOwnWindow(), ownWindow);
        EXPECT_GT(gateway->control("GET", "/lead/messages").value("messages").toArray().size(), sent)
            << "the message was never sent";
        if (row.keyboard == Row::Keyboard::composer)
            EXPECT_EQ(focusedName().toStdString(), composerName.toStdString()) << "the keyboard is with " << holderShown();
        else if (row.keyboard == Row::Keyboard::terminal)
            EXPECT_TRUE(keyboardInPane()) << "the keyboard left where the owner put it for " << holderShown();
        // Nothing the owner typed for the composer reached a shell.
        const QString word = row.expected.section(u' ', -1);
        EXPECT_THAT(sessionsShowing(word), testing::IsEmpty()) << "a shell got what was typed";
        keepPicture(QStringLiteral("focus-assistant-%1.png").arg(++marker));
    }
}

// Today's question, a terminal open in Work behind it: its sheet opened by Return on its Answer and
// closed each way, the computer's next reads putting another question before it and taking it
// away, and answers sent from its sheet, each while the keyboard is on a control they take away or
// cover. Afterwards the keyboard is where the owner acts next (on the question's first option, back
// on Today's Answer, on Today, on the queue that offers the next question), showing its ring, and
// what the owner types reaches no shell.
// A suite of its own, so that it runs beside the others.
using LiveFocusOfTodayTest = LiveFocusTest;

TEST_F(LiveFocusOfTodayTest, WhatTakesAwayTodaysFocusedControlLeavesTheKeyboardWhereItWas)
{
    if (const std::string missing = missingTools(true); !missing.empty())
        GTEST_SKIP() << missing;
    const QJsonObject row = waiting("q-focus", "The deploy token");
    const QJsonObject next = waiting("q-next", "The release notes");
    const QJsonObject third = waiting("q-third", "The backup window");
    serveAnswerable(next);
    serveAnswerable(third);
    const QString answer = serveAnswerable(row);
    QString window;
    startDesk(window, Start::inATerminal);
    if (HasFatalFailure())
        return;
    const QString sheet = QStringLiteral("desk.sheet.window");
    const auto answersPosted = [](const char* id) {
        int count = 0;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            count += request.value("method").toString() == QStringLiteral("POST") &&
                     QUrl(request.value("url").toString()).path() ==
                         QStringLiteral("/v1/attention/%1/answer").arg(QString::fromLatin1(id));
        }
        return count;
    };
    const auto sheetShown = [&] { return sheetNamed(probed(), sheet).has_value(); };
    // Today in front, the keyboard brought to the question's Answer with Tab.
    const auto onAnswer = [&] {
        if (!clickUntilOpened(window, QStringLiteral("desk.place.today"), [&] { return named(answer).has_value(); }) ||
            !eventually([&] { return focusedName() == QStringLiteral("desktop.places"); }))
            return false;
        focusDeskWindow(display.display());
        return tabTo(answer);
    };
    // The questions sheet opened by Return on the Answer, holding the keyboard.
    const auto openSheet = [&] {
        if (!onAnswer())
            return false;
        keys(QStringLiteral("Return"));
        if (!eventuallyOrLooked(sheetShown, 8)) {
            ADD_FAILURE() << "Return on the Answer opened nothing; the keyboard is with " << holderShown();
            keys(QStringLiteral("space"));
        }
        return bool(eventually([&] { return sheetShown() && keyboardInSheet(sheet); }));
    };
    const auto backOnAnswer = [&] { return !sheetShown() && focusedName() == answer; };
    const QString firstOption = QStringLiteral("question.option.choice-0");
    const auto onFirstOption = [&] { return sheetShown() && ringedOn(firstOption); };
    // The sheet as the row before left it, or opened anew.
    const auto sheetOpen = [&] { return (sheetShown() && keyboardInSheet(sheet)) || openSheet(); };
    // The sheet's open question answered with its first option, the keyboard brought to its Send.
    const auto onSend = [&] {
        if (!clickSeen(sheetWindow(), sheet, firstOption) ||
            !eventually([&] { return inSheet(sheet, QStringLiteral("question.send")).value("enabled").toBool(); }))
            return false;
        return tabTo(QStringLiteral("question.send"));
    };
    const auto onQueue = [&] { return sheetShown() && ringedOn(QStringLiteral("questions.queue")); };
    // A question of the sheet's queue opened by a click on its row.
    const auto fromQueue = [&](const char* id) {
        return clickSeen(sheetWindow(), sheet, QStringLiteral("question.") + QString::fromLatin1(id)) &&
               eventually([&] { return inSheet(sheet, firstOption).value("enabled").toBool(); });
    };

    struct Row {
        const char* name;
        std::function<bool()> hold;
        std::function<void()> act;
        std::function<bool()> settled;
    };
    const Row rows[] = {
        {"the questions sheet opened by Return on the question's Answer", onAnswer, [&] { keys(QStringLiteral("Return")); },
         onFirstOption},
        {"the questions sheet closed with Escape", sheetOpen, [&] { keys(QStringLiteral("Escape")); }, backOnAnswer},
        {"the questions sheet closed with Ctrl+W", openSheet, [&] { keys(QStringLiteral("ctrl+w")); }, backOnAnswer},
        {"the questions sheet closed with its Close button", openSheet,
         [&] { clickSeen(sheetWindow(), sheet, QStringLiteral("desk.sheet.close")); }, backOnAnswer},
        {"the computer's next read puts another question before it, the keyboard on its Answer", onAnswer,
         [&] { serve({waiting("q-other", "The release notes"), row}); },
         [&] {
             return find([](const Seen& w) { return w.name.contains(QStringLiteral("|q-other|")); }).has_value() &&
                    focusedName() == answer;
         }},
        {"the computer's next read takes the question away, the keyboard on its Answer", onAnswer,
         [&] { serve({waiting("q-other", "The release notes")}); },
         [&] { return !named(answer) && keyboardWithin(QStringLiteral("desktop.places.content")); }},
        // An answer whose delivery is not confirmed yet: the sheet asks the owner to check it.
        {"an answer the computer only accepts for now, the keyboard on its Send",
         [&] {
             serve({row, next, third});
             return openSheet() && onSend();
         },
         [&] { keys(QStringLiteral("Return")); },
         [&] { return answersPosted("q-focus") == 1 && sheetShown() && ringedOn(QStringLiteral("question.delivery.check")); }},
        // A delivered answer: the owner chooses the next question, in the queue (its arrows open it).
        {"an answer the computer applies with another question waiting, opened from the queue",
         [&] {
             gateway->control("POST", "/runtime/answer-state", QJsonObject{{"state", "applied"}});
             return fromQueue("q-next") && onSend();
         },
         [&] { keys(QStringLiteral("Return")); }, [&] { return answersPosted("q-next") == 1 && onQueue(); }},
        {"an answer the computer applies to the last question waiting, opened from the queue",
         [&] {
             serve({third});
             return eventually([&] { return inSheet(sheet, QStringLiteral("question.q-focus")).isEmpty(); }) &&
                    fromQueue("q-third") && onSend();
         },
         [&] { keys(QStringLiteral("Return")); }, [&] { return answersPosted("q-third") == 1 && onQueue(); }},
    };
    int typed = 0;
    for (const Row& step : rows) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.hold()) << "the keyboard never came there; it is with " << holderShown() << "; "
                                 << computerLoad() << "\n"
                                 << windowsShown();
        const std::size_t readsBefore = feedReads();
        const quint64 looksBefore = looks();
        QElapsedTimer waited;
        waited.start();
        step.act();
        // Until it settles, or until the desk has read the computer's questions three times since
        // and looked twice after: its loop reads one pass after another, so by then a read that
        // began after the change has been applied, and a desk that still shows the question is
        // wrong, not slow. The outer bound only ends a hang.
        bool readSince = false;
        quint64 lastLook = looksBefore;
        eventually(
            [&] {
                if (step.settled())
                    return true;
                // The double's log is asked once a look, not on every turn of the wait.
                if (const quint64 look = looks(); look != lastLook) {
                    lastLook = look;
                    readSince = feedReads() >= readsBefore + 3;
                }
                return readSince;
            },
            std::chrono::minutes(3));
        if (readSince && !step.settled())
            deskLooked(2);
        ASSERT_TRUE(step.settled()) << "the keyboard is with " << holderShown() << " after the desk read the computer's "
                                    << "questions " << feedReads() - readsBefore << " times and its probe looked "
                                    << looks() - looksBefore << " times in " << waited.elapsed() / 1000 << " s; "
                                    << computerLoad() << "\n"
                                    << windowsShown();
        // What the owner types next stays where the keyboard is.
        const QString marker = QStringLiteral("qzx%1").arg(++typed);
        type(marker);
        ASSERT_TRUE(deskLooked(2));
        EXPECT_THAT(sessionsShowing(marker), testing::IsEmpty()) << "a shell got what was typed";
        EXPECT_TRUE(step.settled()) << "the keys moved the keyboard to " << holderShown();
        keepPicture(QStringLiteral("focus-today-%1.png").arg(&step - rows));
    }
}

// A session started from the new-session sheet with Return on its Start, a terminal in Work
// behind it: the sheet keeps the keyboard on its Refresh while it reads the computer again, and
// with it while it starts the session and offers it, and once the sheet is closed the keyboard is
// in the place the command showed (Work's sessions); what the owner types at each step reaches no
// shell.
TEST_F(LiveFocusTest, AStartedSessionLeavesTheKeyboardInItsSheetAndThenInThePlace)
{
    if (const std::string missing = missingTools(true); !missing.empty())
        GTEST_SKIP() << missing;
    gateway->control("POST", "/managed/sessions", QJsonObject{{"sessions", QJsonArray{}}});
    QString window;
    startDesk(window, Start::inATerminal);
    if (HasFatalFailure())
        return;
    const QString launch = QStringLiteral("desk.newSessionSheet");
    const auto started = [] {
        return gateway->control("GET", "/managed").value("counts").toObject().value("session.start").toInt();
    };
    keys(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(eventually([&] { return !inSheet(launch, QStringLiteral("managed.launch.account")).isEmpty(); }))
        << windowsShown();
    const QString sheet = dialogWindow(QStringLiteral("New Zorevu Session"));
    ASSERT_FALSE(sheet.isEmpty());
    pickLaunchChoices(sheet);
    if (HasFatalFailure())
        return;
    // The reads of the computer's accounts and projects the sheet has made.
    const auto optionReads = [] {
        int count = 0;
        for (const QJsonValue entry : gateway->requests()) {
            const QJsonObject request = entry.toObject();
            count += request.value("method").toString() == QStringLiteral("GET") &&
                     QUrl(request.value("url").toString()).path().endsWith(QStringLiteral("/managed/options"));
        }
        return count;
    };
    int readsBefore = 0;
    const QString refresh = QStringLiteral("managed.launch.refresh");

    const struct {
        const char* name;
        std::function<bool()> hold;  // the keyboard brought to the control
        std::function<void()> act;
        std::function<bool()> settled;
    } rows[] = {
        {"Return on Refresh, which is off while the computer is read again",
         [&] { return tabTo(refresh); },
         [&] {
             readsBefore = optionReads();
             keys(QStringLiteral("Return"));
         },
         [&] {
             return optionReads() > readsBefore && inSheet(launch, refresh).value("enabled").toBool() &&
                    ringedOn(refresh);
         }},
        {"Return on Start, which the started session takes away",
         [&] {
             if (!clickSeen(sheet, launch, QStringLiteral("managed.launch.prompt"), QStringLiteral("managed.launch.sections")))
                 return false;
             type(QStringLiteral("Tidy the release notes"));
             return eventually([&] { return inSheet(launch, QStringLiteral("managed.launch.start")).value("enabled").toBool(); }) &&
                    tabTo(QStringLiteral("managed.launch.start"));
         },
         [&] { keys(QStringLiteral("Return")); },
         [&] {
             return started() == 1 && !inSheet(launch, QStringLiteral("managed.launch.open")).isEmpty() &&
                    keyboardInSheet(launch);
         }},
        {"the sheet closed with Escape once it offers the session", [] { return true; },
         [&] { keys(QStringLiteral("Escape")); },
         [&] { return !sheetNamed(probed(), launch) && keyboardWithin(QStringLiteral("desktop.places.content")); }},
    };
    int typed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.hold()) << "the keyboard never came there; it is with " << holderShown();
        row.act();
        ASSERT_TRUE(eventually(row.settled)) << "the keyboard is with " << holderShown() << "\n" << windowsShown();
        const QString marker = QStringLiteral("qzx%1").arg(++typed);
        type(marker);
        ASSERT_TRUE(deskLooked(2));
        EXPECT_THAT(sessionsShowing(marker), testing::IsEmpty()) << "a shell got what was typed";
        EXPECT_TRUE(row.settled()) << "the keys moved the keyboard to " << holderShown();
        keepPicture(QStringLiteral("focus-started-%1.png").arg(&row - rows));
    }
}

// The commands of the menus, pressed with a terminal holding the keyboard, reach the desk: none is
// typed into the shell, and the keys of the shell still reach it afterwards.
TEST_F(LiveFocusTest, TheMenusShortcutsReachTheDeskFromAFocusedTerminal)
{
    if (const std::string missing = missingTools(true); !missing.empty())
        GTEST_SKIP() << missing;
    QString window;
    startDesk(window, Start::inATerminal);
    if (HasFatalFailure())
        return;

    // The terminal back in front with the keyboard, as the owner brings it (a command may have
    // shown another pane of Work in its place, as New Session does).
    const auto backToTerminal = [&] {
        if (keyboardInPane())
            return true;
        focusDeskWindow(display.display());
        if (!find([](const Seen& w) { return w.name.startsWith(QStringLiteral("terminal.pane.")); }) &&
            !clickUntilOpened(window, QStringLiteral("workplace.allTerminals"), [&] {
                return find([](const Seen& w) { return w.name.startsWith(QStringLiteral("terminal.pane.")); }).has_value();
            }))
            return false;
        if (eventuallyOrLooked([&] { return keyboardInPane(); }, 4))
            return true;
        const std::optional<Seen> pane =
            find([](const Seen& w) { return w.name.startsWith(QStringLiteral("terminal.pane.")); });
        if (pane)
            click(window, *pane);
        return bool(eventually([&] { return keyboardInPane(); }));
    };
    const struct {
        const char* chord;
        // What it opened or did, and how the owner closes what it opened.
        std::function<bool()> done;
        std::function<void()> close;
    } shortcuts[] = {
        {"ctrl+shift+t", [&] { return sessions().size() == 2; }, [] {}},
        {"ctrl+comma", [&] { return inSettingsWindow(QStringLiteral("settings.sections")).has_value(); },
         [&] { keys(QStringLiteral("ctrl+w")); }},
        {"ctrl+shift+n", [&] { return sheetNamed(probed(), QStringLiteral("desk.newSessionSheet")).has_value(); },
         [&] {
             keys(QStringLiteral("Escape"));
             eventually([&] { return !sheetNamed(probed(), QStringLiteral("desk.newSessionSheet")); });
         }},
    };
    for (const auto& shortcut : shortcuts) {
        SCOPED_TRACE(shortcut.chord);
        ASSERT_TRUE(backToTerminal()) << "the keyboard is with " << holderShown();
        keys(QString::fromLatin1(shortcut.chord));
        EXPECT_TRUE(eventually(shortcut.done)) << "the desk never answered it\n" << windowsShown();
        shortcut.close();
    }
    // Nothing of them reached a shell, and what the owner types still does.
    ASSERT_TRUE(deskLooked(2));
    EXPECT_THAT(sessionsShowing(QStringLiteral(";5u")), testing::IsEmpty());
    EXPECT_THAT(sessionsShowing(QStringLiteral(";6u")), testing::IsEmpty());
    ASSERT_TRUE(backToTerminal()) << "the keyboard is with " << holderShown();
    type(QStringLiteral("echo still-typed"));
    keys(QStringLiteral("Return"));
    EXPECT_TRUE(eventually([&] {
        return std::ranges::any_of(sessions(), [&](const QString& s) { return tmuxShowsLine(s, QStringLiteral("still-typed")); });
    }))
        << "the shell never ran what was typed after the shortcuts";
}

// A shell keeps Tab and Shift+Tab, and F6 (a key of full-screen programs); Ctrl+Tab and
// Ctrl+Shift+Tab, which no shell tells from Tab, take the keyboard out of the terminal, past every
// pane of a split, to a control of the desk, and what is typed then reaches no shell.
TEST_F(LiveFocusTest, CtrlTabTakesTheKeyboardOutOfATerminalThatKeepsTab)
{
    if (const std::string missing = missingTools(true); !missing.empty())
        GTEST_SKIP() << missing;
    QString window;
    startDesk(window, Start::inATerminal);
    if (HasFatalFailure())
        return;
    keys(QStringLiteral("ctrl+shift+d"));
    ASSERT_TRUE(eventually([&] { return paneCount() == 2 && sessions().size() == 2 && panesConnected(); }))
        << "the split never made a second pane";
    ASSERT_TRUE(eventually([&] { return keyboardInPane(); })) << "the keyboard is with " << holderShown();
    const QString pane = paneHoldingKeyboard();

    const struct {
        const char* key;
        bool leaves;
    } rows[] = {
        {"Tab", false}, {"shift+Tab", false}, {"F6", false}, {"ctrl+Tab", true}, {"ctrl+shift+Tab", true},
    };
    int typed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        if (paneHoldingKeyboard() != pane) {
            const std::optional<Seen> shown = named(pane);
            ASSERT_TRUE(shown) << "the pane is gone";
            click(window, *shown);
            ASSERT_TRUE(eventually([&] { return paneHoldingKeyboard() == pane; })) << "the keyboard is with " << holderShown();
        }
        keys(QString::fromLatin1(row.key));
        ASSERT_TRUE(deskLooked(2));
        if (!row.leaves) {
            EXPECT_EQ(paneHoldingKeyboard(), pane) << "the keyboard left the shell for " << holderShown();
            keys(QStringLiteral("ctrl+c"));  // whatever the shell made of the key
            continue;
        }
        EXPECT_TRUE(eventually([&] { return focused().has_value() && paneHoldingKeyboard().isEmpty(); }))
            << "the keyboard is with " << holderShown();
        keepPicture(QStringLiteral("focus-out-of-terminal-%1.png").arg(&row - rows));
        const QString marker = QStringLiteral("qzx%1").arg(++typed);
        type(marker);
        ASSERT_TRUE(deskLooked(2));
        EXPECT_THAT(sessionsShowing(marker), testing::IsEmpty()) << "a shell got what was typed";
        EXPECT_TRUE(paneHoldingKeyboard().isEmpty()) << "the typing moved the keyboard to " << holderShown();
    }
}

// File › New Zorevu Session from a terminal shows Work's sessions behind its sheet. Closed without
// starting anything, in each way the owner closes it, the sheet leaves the window as the command
// found it: the keyboard in the shell the owner was in, and a line typed at once runs there. The
// shell is that of the last of three tabs made from "home" with Ctrl+Shift+T, each named after the
// one it was made from, as the strip shows.
TEST_F(LiveFocusTest, ANewSessionSheetClosedUnusedGivesTheKeyboardBackToTheShell)
{
    if (const std::string missing = missingTools(true); !missing.empty())
        GTEST_SKIP() << missing;
    gateway->control("POST", "/managed/sessions", QJsonObject{{"sessions", QJsonArray{}}});
    QString window;
    startDesk(window, Start::inATerminal);
    if (HasFatalFailure())
        return;
    const auto tabTitles = [&] {
        std::vector<std::string> titles;
        for (const Seen& close : tabCloses())
            titles.push_back(close.accessibleName.mid(int(qstrlen("Close tab ")))
                                 .section(QStringLiteral(", keeping"), 0, 0)
                                 .toStdString());
        return titles;
    };
    ASSERT_EQ(tabTitles(), std::vector<std::string>{"home"});
    const std::vector<std::vector<std::string>> afterEach = {
        {"home", "home 2"}, {"home", "home 2", "home 2 2"}, {"home", "home 2", "home 2 2", "home 2 2 2"}};
    std::set<QString> shells = sessions();
    QString shell;
    for (const auto& titles : afterEach) {
        ASSERT_TRUE(newTabWithTheKeyboard()) << "the keyboard is with " << holderShown();
        EXPECT_TRUE(eventually([&] { return tabTitles() == titles; })) << testing::PrintToString(tabTitles());
        const std::set<QString> now = sessions();
        std::vector<QString> made;
        std::ranges::set_difference(now, shells, std::back_inserter(made));
        ASSERT_EQ(made.size(), 1u);
        shell = made.front();
        shells = now;
    }
    const QString pane = paneHoldingKeyboard();
    ASSERT_FALSE(pane.isEmpty());

    const QString launch = QStringLiteral("desk.newSessionSheet");
    const struct {
        const char* name;
        std::function<bool()> close;
    } ways[] = {
        {"Escape", [&] { keys(QStringLiteral("Escape")); return true; }},
        {"the window's close key", [&] { keys(QStringLiteral("ctrl+w")); return true; }},
        {"Done, clicked",
         [&] {
             const QString sheet = dialogWindow(QStringLiteral("New Zorevu Session"));
             return !sheet.isEmpty() && clickSeen(sheet, launch, QStringLiteral("managed.launch.done"));
         }},
    };
    int typed = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Back in the shell for the next way, as the owner would bring it, when the last left it.
        if (paneHoldingKeyboard() != pane) {
            ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.allTerminals"),
                                         [&] { return paneHoldingKeyboard() == pane; }))
                << "the keyboard is with " << holderShown();
        }
        keys(QStringLiteral("ctrl+shift+n"));
        ASSERT_TRUE(eventually([&] { return !inSheet(launch, QStringLiteral("managed.launch.account")).isEmpty(); }))
            << windowsShown();
        ASSERT_TRUE(way.close()) << "the sheet could not be closed so";
        ASSERT_TRUE(eventually([&] { return !sheetNamed(probed(), launch); })) << "the sheet stayed";
        EXPECT_TRUE(eventually([&] { return paneHoldingKeyboard() == pane; })) << "the keyboard is with " << holderShown();
        keepPicture(QStringLiteral("focus-sheet-closed-unused-%1.png").arg(&way - ways));
        const QString marker = QStringLiteral("back-%1").arg(++typed);
        type(QStringLiteral("echo ") + marker);
        keys(QStringLiteral("Return"));
        EXPECT_TRUE(eventually([&] { return tmuxShowsLine(shell, marker); }))
            << "the owner's shell never ran what was typed; the keyboard is with " << holderShown();
        EXPECT_THAT(sessionsShowing(marker), testing::ElementsAre(shell.toStdString()));
    }
}

// Return or Space on a focused button presses it in every window of the desk, the main window and
// the settings window as well as the sheets (whose keys are walked sheet by sheet elsewhere): the
// focus ring is brought to the button with Tab, as the owner brings it.
TEST_F(LiveFocusTest, ReturnOrSpaceOnAFocusedButtonPressesItInEveryWindow)
{
    if (const std::string missing = missingTools(false); !missing.empty())
        GTEST_SKIP() << missing;
    gateway->serveMixedSessions({{"runningLead", true}, {"messages", 2}});
    QString window;
    startDesk(window, Start::plain);
    if (HasFatalFailure())
        return;
    const QString settingsProbe = QDir(home.path("probe")).filePath(QStringLiteral("settings"));
    const auto settingsHolder = [&]() -> std::optional<QJsonObject> {
        for (const QJsonValue value : probedWindow(settingsProbe).value("widgets").toArray()) {
            if (value.toObject().value("focused").toBool())
                return value.toObject();
        }
        return std::nullopt;
    };
    const auto settingsFocus = [&] {
        const std::optional<QJsonObject> holder = settingsHolder();
        return holder ? holder->value("name").toString() : QString();
    };
    QStringList trail;
    const auto assistantOpen = [&] { return named(QStringLiteral("conversation")).has_value(); };
    const QString buildMachines = QStringLiteral("connection.advanced.buildMachines.toggle");
    const auto buildMachinesOpen = [&] {
        const QJsonObject toggle =
            describedWidget(probedWindow(settingsProbe).value("widgets").toArray(), buildMachines);
        return toggle.value("checked").toBool();
    };
    std::optional<QString> settingsWindow;

    const struct {
        const char* name;
        // Brings the window in front; the button, the key, and what the press did.
        std::function<bool()> front;
        QString button;
        QString key;
        std::function<bool()> pressed;
        bool inSettings;
    } rows[] = {
        {"the main window's Assistant button, Return", [&] { return !assistantOpen(); },
         QStringLiteral("desk.assistant.open"), QStringLiteral("Return"), assistantOpen, false},
        {"the main window's Assistant button, Space",
         [&] {
             keys(QStringLiteral("ctrl+shift+k"));
             return bool(eventually([&] { return !assistantOpen(); }));
         },
         QStringLiteral("desk.assistant.open"), QStringLiteral("space"), assistantOpen, false},
        {"the settings window's build machines disclosure, Return",
         [&] {
             keys(QStringLiteral("ctrl+comma"));
             if (!eventually([&] { return (settingsWindow = visibleWindowOfSize(QJsonArray{820, 600})).has_value(); }))
                 return false;
             raise(*settingsWindow);
             return eventually([&] { return inSettingsWindow(buildMachines).has_value(); }) && !buildMachinesOpen();
         },
         buildMachines, QStringLiteral("Return"), buildMachinesOpen, true},
        {"the settings window's build machines disclosure, Space", buildMachinesOpen, buildMachines,
         QStringLiteral("space"), [&] { return !buildMachinesOpen(); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.front()) << windowsShown();
        const QString probe = row.inSettings ? settingsProbe : QString();
        // Tab in the window holding the keyboard until the button has the focus ring.
        ASSERT_TRUE(tabTo(row.button, row.inSettings ? std::function(settingsHolder) : nullptr, probe, &trail))
            << "Tab never brought the focus to the button; it is with "
            << (row.inSettings ? settingsFocus() : focusedName()).toStdString() << " after "
            << trail.join(QStringLiteral(", ")).toStdString() << "\n"
            << windowsShown() << "\n" << computerLoad();
        keys(row.key);
        EXPECT_TRUE(eventually(row.pressed)) << "the button was not pressed";
    }
}

// Every place, sheet and settings pane, Tab from its first control to its last: the controls the
// keyboard reaches come in reading order (each in the same look of the window, so a page that
// scrolls to show the next control is read as the owner reads it).
class LiveTabOrderTest : public LiveFocusTest {
protected:
    // From one start of the desk: the screens before Settings shown as a place, or from it on.
    void walkEachScreen(bool fromSettingsAsAPlace);
};
// Suites of their own, so that the two halves run beside each other and the other rows.
using LiveTabOrderFromSettingsAsAPlaceTest = LiveTabOrderTest;

TEST_F(LiveTabOrderTest, TabWalksEachScreenInReadingOrder) { walkEachScreen(false); }

TEST_F(LiveTabOrderFromSettingsAsAPlaceTest, TabWalksEachScreenInReadingOrder) { walkEachScreen(true); }

void LiveTabOrderTest::walkEachScreen(bool fromSettingsAsAPlace)
{
    if (const std::string missing = missingTools(false); !missing.empty())
        GTEST_SKIP() << missing;
    gateway->serveMixedSessions({{"runningLead", true}, {"messages", 2}});
    const QString answer = serveAnswerable(waiting("q-walk", "The deploy token"));
    QString window;
    startDesk(window, Start::plain);
    if (HasFatalFailure())
        return;
    const QString settingsProbe = QDir(home.path("probe")).filePath(QStringLiteral("settings"));
    std::optional<QString> settingsWindow;
    // A pane of the settings window chosen by a click on its row, which keeps the keyboard.
    const auto showSettingsPane = [&](const QString& row) {
        if (!settingsWindow)
            return false;
        raise(*settingsWindow);
        const std::optional<Seen> listed = inSettingsWindow(row);
        if (!listed)
            return false;
        click(*settingsWindow, *listed);
        return bool(eventually([&] {
            const QJsonObject focused = describedWidget(probedWindow(settingsProbe).value("widgets").toArray(), row);
            return focused.value("focused").toBool();
        }));
    };

    // The settings window closed with Ctrl+W, the desk window in front.
    const auto closeSettingsWindow = [&] {
        if (settingsWindow) {
            raise(*settingsWindow);
            keys(QStringLiteral("ctrl+w"));
            if (!eventually([&] { return !visibleWindowOfSize(QJsonArray{820, 600}); }))
                return false;
            settingsWindow.reset();
        }
        focusDeskWindow(display.display());
        return true;
    };
    // A pane of Settings shown as a place in the desk window, chosen by a click on its row.
    const auto showSettingsPlacePane = [&](const QString& row) {
        return closeSettingsWindow() &&
               clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(row).has_value(); }) &&
               clickUntilOpened(window, row, [&] { return focusedName() == row; });
    };

    const struct {
        const char* name;
        // Brings the screen in front with the keyboard on a control before its first one.
        std::function<bool()> front;
        QString probe;  // the window's probe folder; empty: the desk window's
        QString area;   // the part walked
        QString sheet;  // the sheet over the desk window walked, if one; its name
        // Whether it holds a control: a pane that shows only words leaves Tab on its row.
        bool hasControls = true;
    } screens[] = {
        {"Today",
         [&] {
             return clickUntilOpened(window, QStringLiteral("desk.place.today"),
                                     [&] { return named(QStringLiteral("today")).has_value(); });
         },
         {},
         QStringLiteral("desktop.places.content"),
         {},
         true},
        {"the assistant column",
         [&] {
             keys(QStringLiteral("ctrl+shift+k"));
             if (!eventually([&] { return focusedName() == QStringLiteral("conversation.composer"); }))
                 return false;
             // Send takes presses once there is something to send.
             type(QStringLiteral("Tidy the notes"));
             return bool(
                 eventually([&] { return widgetOf(QStringLiteral("conversation.send")).value("enabled").toBool(); }));
         },
         {},
         QStringLiteral("assistant.column"),
         {},
         true},
        {"Settings, Computers & connection",
         [&] {
             keys(QStringLiteral("ctrl+comma"));
             if (!eventually([&] { return (settingsWindow = visibleWindowOfSize(QJsonArray{820, 600})).has_value(); }))
                 return false;
             raise(*settingsWindow);
             return bool(
                 eventually([&] { return inSettingsWindow(QStringLiteral("settings.connection")).has_value(); }));
         },
         settingsProbe,
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Settings, Accounts & usage",
         [&] { return showSettingsPane(QStringLiteral("settings.section.accounts")); },
         settingsProbe,
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Settings, Model routing",
         [&] { return showSettingsPane(QStringLiteral("settings.section.routing")); },
         settingsProbe,
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Settings, Automation",
         [&] { return showSettingsPane(QStringLiteral("settings.section.automation")); },
         settingsProbe,
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Settings, Notifications, with nothing to turn on",
         [&] { return showSettingsPane(QStringLiteral("settings.section.notifications")); },
         settingsProbe,
         QStringLiteral("settings.detail"),
         {},
         false},
        {"Settings, About & support",
         [&] { return showSettingsPane(QStringLiteral("settings.section.about")); },
         settingsProbe,
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Settings as a place, Computers & connection",
         [&] { return showSettingsPlacePane(QStringLiteral("settings.section.connection")); },
         {},
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Settings as a place, Accounts & usage",
         [&] { return showSettingsPlacePane(QStringLiteral("settings.section.accounts")); },
         {},
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Settings as a place, Model routing",
         [&] { return showSettingsPlacePane(QStringLiteral("settings.section.routing")); },
         {},
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Settings as a place, Automation",
         [&] { return showSettingsPlacePane(QStringLiteral("settings.section.automation")); },
         {},
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Settings as a place, About & support",
         [&] { return showSettingsPlacePane(QStringLiteral("settings.section.about")); },
         {},
         QStringLiteral("settings.detail"),
         {},
         true},
        {"Work",
         [&] {
             return closeSettingsWindow() &&
                    clickUntilOpened(window, QStringLiteral("desk.place.work"),
                                     [&] { return named(QStringLiteral("workplace.allTerminals")).has_value(); });
         },
         {},
         QStringLiteral("desktop.places.content"),
         {},
         true},
        {"the new-session sheet",
         [&] {
             keys(QStringLiteral("ctrl+shift+n"));
             return bool(
                 eventually([&] { return sheetNamed(probed(), QStringLiteral("desk.newSessionSheet")).has_value(); }));
         },
         {},
         QStringLiteral("desk.newSessionSheet"),
         QStringLiteral("desk.newSessionSheet"),
         true},
        {"the questions sheet",
         [&] {
             keys(QStringLiteral("Escape"));
             if (!eventually([&] { return !sheetNamed(probed(), QStringLiteral("desk.newSessionSheet")); }) ||
                 !clickUntilOpened(window, QStringLiteral("desk.place.today"), [&] { return named(answer).has_value(); }))
                 return false;
             // The sheet gives its question's first option the keyboard: Tab brings it round to
             // the sheet's first control.
             return clickUntilOpened(window, answer,
                                     [&] {
                                         return inSheet(QStringLiteral("desk.sheet.window"),
                                                        QStringLiteral("question.option.choice-0"))
                                             .value("enabled")
                                             .toBool();
                                     }) &&
                    tabTo(QStringLiteral("desk.sheet.close"));
         },
         {},
         QStringLiteral("desk.sheet.window"),
         QStringLiteral("desk.sheet.window"),
         true},
    };
    const auto* const half = std::find_if(std::begin(screens), std::end(screens), [](const auto& screen) {
        return std::string_view(screen.name).starts_with("Settings as a place");
    });
    const auto thisHalf = fromSettingsAsAPlace ? std::span(half, std::end(screens)) : std::span(std::begin(screens), half);
    for (const auto& screen : thisHalf) {
        SCOPED_TRACE(screen.name);
        ASSERT_TRUE(screen.front()) << windowsShown();
        const auto look = [&] {
            if (!screen.sheet.isEmpty())
                return Look(sheetNamed(probed(), screen.sheet).value_or(QJsonObject()));
            return Look(probedWindow(screen.probe.isEmpty() ? home.path("probe") : screen.probe));
        };
        const auto inArea = [&](const Look& seen, const Look::Part& part) {
            const std::optional<QRect> area = seen.areaOf(screen.area);
            return area && area->contains(part.area.center());
        };
        if (!screen.hasControls) {
            const QString row = look().focused ? look().focused->name : QString();
            keys(QStringLiteral("Tab"));
            ASSERT_TRUE(deskLooked(2, screen.probe));
            const Look now = look();
            ASSERT_TRUE(now.focused);
            EXPECT_EQ(now.focused->name, row) << "Tab went from the pane's row to " << now.focused->name.toStdString();
            EXPECT_TRUE(now.focused->ringed) << "no ring shows the keyboard on " << row.toStdString();
            continue;
        }
        QStringList walked;
        std::optional<Look::Part> previous;
        bool entered = false;
        int kept = 0;
        // Where the keyboard was before the first Tab: a sheet's ring comes round to it at its end.
        const QString start = look().focused ? look().focused->name : QString();
        for (int step = 0; step < 60; ++step) {
            const Look before = look();
            const QString from = before.focused ? before.focused->name + before.focused->className : QString();
            keys(QStringLiteral("Tab"));
            // A text with links keeps Tab while it steps from link to link.
            if (!eventuallyOrLooked(
                    [&] {
                        const Look now = look();
                        return now.focused && now.focused->name + now.focused->className != from;
                    },
                    4, screen.probe)) {
                ASSERT_LT(++kept, 6) << "Tab moved the keyboard nowhere after " << walked.join(u',').toStdString();
                continue;
            }
            kept = 0;
            // The next look, which has had a turn to scroll the control into view.
            deskLooked(1, screen.probe);
            const Look now = look();
            ASSERT_TRUE(now.focused);
            const bool inside = inArea(now, *now.focused);
            if (!inside && entered)
                break;  // past its last control
            if (!inside)
                continue;
            const QString reached = now.focused->name.isEmpty() ? now.focused->className : now.focused->name;
            // A sheet's ring of controls comes round to its first again, or to the page holding it.
            if (!walked.isEmpty() && !now.focused->name.isEmpty()) {
                const std::optional<QRect> first = now.areaOf(walked.first());
                if (reached == walked.first() || reached == start || (first && now.focused->area.contains(*first)))
                    break;
            }
            entered = true;
            walked << reached;
            // One thing seen is one stop: a stop whose ring stands where the last one stood (a list
            // and the area scrolling it) moves the keyboard without showing it move.
            if (previous) {
                // Where the last stop stands now: a page may have scrolled to show this one.
                const std::optional<QRect> moved = previous->name.isEmpty() ? std::nullopt : now.areaOf(previous->name);
                const QRect was = moved.value_or(previous->area) & now.window;
                const QRect here = now.focused->area & now.window;
                const auto size = [](const QRect& r) { return qint64(r.width()) * r.height(); };
                EXPECT_FALSE(size(was & here) * 10 >= std::max(size(was), size(here)) * 9)
                    << walked.join(u',').toStdString() << ": the ring stands where it stood on "
                    << (previous->name.isEmpty() ? previous->className : previous->name).toStdString();
            }
            if (previous && !previous->name.isEmpty()) {
                if (const std::optional<QRect> was = now.areaOf(previous->name)) {
                    EXPECT_TRUE(readsAfter(*was, now.focused->area))
                        << walked.join(u',').toStdString() << ": " << now.focused->name.toStdString() << " at "
                        << now.focused->area.top() << "," << now.focused->area.left() << " comes before "
                        << previous->name.toStdString() << " at " << was->top() << "," << was->left();
                }
            }
            EXPECT_TRUE(now.focused->ringed) << walked.join(u',').toStdString() << ": no ring shows the keyboard";
            previous = now.focused;
        }
        EXPECT_TRUE(entered) << "Tab never reached the screen";
        if (screen.probe.isEmpty())
            keepPicture(QStringLiteral("tab-order-%1.png").arg(&screen - screens));
    }
}

} // namespace
} // namespace pelorin::test::live
