// Work in the desk as it ships, against the gateway double and a real tmux on a private socket,
// driven through the X server: the paired computer's project with its session in the Work list,
// the session's detail beside it, and a terminal started from All terminals listed on coming back.

#include "tests/desktop/app/LiveDesk.h"

#include <QDateTime>
#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

// Drives the running desk with real clicks and keys, then judges it by the widgets the desk
// reports as shown. Each test fills the gateway double first, starts the desk paired with it, and
// walks on from the Work place by widget name. A step goes on only once its condition holds, so
// every click finds what the step before it opened. The fixture holds the paired computer, whose
// id is part of the project row's name, and lookups by name or by prefix.
class LiveWorkTest : public LiveDeskInputTest {
protected:
    LiveWorkTest() { failurePicture = QStringLiteral("work-failed.png"); }

    // The tests look for these words again: "web" ends the project row's name, and "Relaunch
    // checklist" is the text by which the session's detail is recognised.
    static void serveProjectAndSession()
    {
        const QJsonObject task{{"id", "t-form"}, {"title", "Rebuild the contact form"}, {"priority", "P2"},
                               {"priorityRevision", 1}, {"status", "doing"}};
        serveProjectWithSession(QStringLiteral("web"), QStringLiteral("Website relaunch"), task,
                                QStringLiteral("inv-web"), QStringLiteral("Relaunch checklist"));
    }

    // Only names the folder, inside the test's own home; the test that types it into the sheet
    // creates it first.
    QString startFolder() const { return QDir(home.path("home")).filePath(QStringLiteral("scratch")); }

    // The paired desk with its terminals on the private socket folder.
    void startWorkDesk(QString& window)
    {
        startPairedDesk(paired, window, terminalEnvironment());
    }

    // For widgets whose name ends in an id the test cannot know beforehand, such as a session's or
    // a terminal's row. Empty when no shown widget matches.
    std::optional<Seen> startingWith(const QString& prefix) const
    {
        return find([&](const Seen& widget) { return widget.name.startsWith(prefix); });
    }

    // The double's origin is read while the fixture is being constructed, so the gateway must
    // exist before then; SetUp would be too late.
    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LiveWorkTest, AProjectItsSessionAndATerminalStartedFromAllTerminals)
{
    // The tools are looked for before anything is served or started, so a computer without them
    // skips the test instead of failing halfway.
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    if (QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty())
        GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    serveProjectAndSession();
    ASSERT_TRUE(QDir().mkpath(startFolder()));
    QString window;
    startWorkDesk(window);
    // A fatal assertion inside a helper leaves only that helper. Without this check the test would
    // go on with a desk that never opened.
    if (HasFatalFailure())
        return;

    // The project and, under it, its session.
    const QString header = QStringLiteral("workplace.row.project|") + upperUuidText(paired.id) + QStringLiteral("/web");
    // Waits for both rows, not just the project's, because the session's row is looked up and
    // clicked next.
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"), [&] {
        return named(header).has_value() && startingWith(QStringLiteral("workplace.row.session|")).has_value();
    })) << "Work never listed the project with its session";
    EXPECT_TRUE(named(QStringLiteral("workplace.newSession")).has_value());
    EXPECT_TRUE(named(QStringLiteral("workplace.allTerminals")).has_value());
    keepPicture(QStringLiteral("work-1-list.png"));

    const auto row = startingWith(QStringLiteral("workplace.row.session|"));
    ASSERT_TRUE(row);
    // Window coordinates grow downwards, so a larger top means further down the list.
    EXPECT_GE(row->area.top(), named(header)->area.top()) << "the session is not listed under its project";
    // The list at the left may carry the same title, so the text alone proves nothing. Only a
    // match starting right of 300 counts: one at 40 is passed over, one at 420 is the detail.
    ASSERT_TRUE(clickUntilOpened(window, row->name, [&] {
        return find([](const Seen& w) { return w.text.contains(QStringLiteral("Relaunch checklist")) &&
                                                w.area.left() > 300; }).has_value();
    })) << "the session's detail never showed beside the list";
    keepPicture(QStringLiteral("work-2-session.png"));

    // All terminals: the workspace comes forward, a terminal is started in a folder, and Back to
    // Work lists it.
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.allTerminals"), [&] {
        // The empty workspace is the starting point for the later wait, which takes its
        // disappearance as a sign that a terminal started.
        return named(QStringLiteral("workplace.backToList")).has_value() &&
               named(QStringLiteral("terminal.empty")).has_value();
    })) << "All terminals never brought the empty terminal workspace forward (is tmux found?)";
    // The shortcut names no window, so the desk's window needs the keyboard focus first.
    focusDeskWindow(display.display());
    keys(QStringLiteral("ctrl+alt+shift+t"));
    ASSERT_TRUE(eventually([&] { return inAnySheet(QStringLiteral("Start in folder")).has_value(); }))
        << "File › New Terminal Tab… never showed the sheet";
    const QString sheet = sheetWindow();
    ASSERT_FALSE(sheet.isEmpty()) << "the sheet's window was not found";
    // With --sync xdotool returns only once the sheet has the focus, so the typing that follows
    // does not start too early.
    xdotool(display.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), sheet});
    typeIntoSheet(sheet, QStringLiteral("Session title"), QStringLiteral("Scratch"));
    typeIntoSheet(sheet, QStringLiteral("Start in folder"), startFolder());
    // Checked before Return, so a sheet that was only half filled in is never submitted.
    if (HasFatalFailure())
        return;
    keys(QStringLiteral("Return"));
    ASSERT_TRUE(eventually([&] { return !named(QStringLiteral("terminal.empty")).has_value() &&
                                        startingWith(QStringLiteral("terminal.pane.")).has_value(); }))
        << "the terminal never started";
    // The pane can be there while the session is still being created, so the picture waits until
    // that message is gone.
    EXPECT_TRUE(eventually([&] { return !find([](const Seen& w) { return w.text.startsWith(QStringLiteral("Creating session")); }); }))
        << "the terminal never finished starting";
    keepPicture(QStringLiteral("work-3-terminal.png"));

    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.backToList"), [&] {
        return startingWith(QStringLiteral("workplace.row.terminal|")).has_value();
    })) << "Back to Work never listed the terminal";
    EXPECT_TRUE(named(header).has_value());
    keepPicture(QStringLiteral("work-4-terminal-listed.png"));
}

// A project's history closes with what it did lately on its computer: a session the lead reports
// there offers the evidence behind its line, which opens as a sheet over the window.
TEST_F(LiveWorkTest, TheEvidenceOfAProjectsRecentWorkOpensFromItsHistory)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    serveProjectAndSession();
    // Taken from the real clock so that the session counts as recent: in milliseconds, 120000 back
    // is two minutes ago and 60000 back is one.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The project "web" ties this session to the served project, and its title is what the
    // evidence sheet must show at the end.
    const QJsonObject lead{
        {"identity", QJsonObject{{"hostId", "gw-double"}, {"provider", "ravlin-lead"}, {"nativeId", "lead-web"},
                                 {"generation", "1"}}},
        {"metadata", QJsonObject{{"kind", "lead"}, {"processState", "running"}, {"state", "running"},
                                 {"title", "Relaunch lead"}, {"project", "web"}}},
        {"createdAt", double(now - 120000)},
        {"updatedAt", double(now - 60000)},
        {"active", true}};
    gateway->setRuntimeSessions(QJsonArray{lead});
    gateway->control("POST", "/dashboard/access",
                     QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
    // The overview answers but lists no rows, so none of them can be mistaken for the lead's line.
    gateway->control("POST", "/dashboard/overview",
                     QJsonObject{{"work", QJsonObject{{"status", "available"}, {"rows", QJsonArray{}}}}});
    QString window;
    // No terminal is opened in this test, so the desk starts without the terminal environment and
    // tmux is not asked for.
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;

    const QString header = QStringLiteral("workplace.row.project|") + upperUuidText(paired.id) + QStringLiteral("/web");
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"), [&] { return named(header).has_value(); }))
        << "Work never listed the project";
    const QString history = QStringLiteral("workplace.tab.history");
    ASSERT_TRUE(clickUntilOpened(window, header, [&] { return named(history).has_value(); }))
        << "the project's detail never offered its history";
    ASSERT_TRUE(clickUntilOpened(window, history, [&] {
        return startingWith(QStringLiteral("dashboard.work.evidence.")).has_value();
    })) << "the history never listed the lead's session with its evidence";
    keepPicture(QStringLiteral("work-5-recent-work.png"));

    const QString evidence = startingWith(QStringLiteral("dashboard.work.evidence."))->name;
    // Looks through the sheets afresh on each call, so the same lambda serves to wait for the
    // opening and for the closing. An empty array means that no sheet with the evidence is shown.
    const auto sheet = [&] {
        for (const QJsonValue shown : probedWindow(home.path("probe")).value("sheets").toArray()) {
            const QJsonArray widgets = shown.toObject().value("widgets").toArray();
            if (!describedWidget(widgets, QStringLiteral("work.provenance")).isEmpty())
                return widgets;
        }
        return QJsonArray{};
    };
    ASSERT_TRUE(clickUntilOpened(window, evidence, [&] { return !sheet().isEmpty(); }))
        << "the evidence sheet never opened";
    EXPECT_EQ(describedWidget(sheet(), QStringLiteral("work.provenance.title")).value("text").toString(),
              QStringLiteral("Relaunch lead"));
    // The sheet gives the project's id here, not its title "Website relaunch".
    EXPECT_EQ(describedWidget(sheet(), QStringLiteral("work.provenance.value.Project")).value("text").toString(),
              QStringLiteral("web"));
    EXPECT_EQ(describedWidget(sheet(), QStringLiteral("work.provenance.value.Computer")).value("text").toString(),
              paired.name);
    keepPicture(QStringLiteral("work-6-evidence.png"));

    // Its Done closes it.
    const QString sheetWindow = this->sheetWindow();
    ASSERT_FALSE(sheetWindow.isEmpty());
    // The sheet is read once more so that the click uses Done's latest described place.
    clickDescribed(display.display(), sheetWindow, describedWidget(sheet(), QStringLiteral("work.provenance.done")));
    EXPECT_TRUE(eventually([&] { return sheet().isEmpty(); })) << "Done never closed the evidence sheet";
}

} // namespace
} // namespace pelorin::test::live
