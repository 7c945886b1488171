// Settings in the desk as it ships, with the gateway double as this computer's own service (the
// desk's record of a finished local setup names the paired computer, and the hub pins the double
// as it pins a verified local connection), driven through the X server: the screen-control card
// shows the double's report and checks it again, the keep-awake switch sends one change, every
// pane opens from the list, and the desk window and the settings window show the same pane. The
// sample desk opens every pane in the settings window, without screen control.

#include "tests/desktop/app/LiveDesk.h"

#include "companion/protocol/CompanionWire.h"
#include "desktop/setup/DeskJournalBindings.h"
#include "desktop/setup/LocalSetupJournal.h"

#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>

namespace pelorin::test::live {
namespace {

class LiveSettingsTest : public LiveDeskInputTest {
protected:
    LiveSettingsTest() { failurePicture = QStringLiteral("settings-failed.png"); }

    // What a finished local setup leaves in the keyring: this computer's own service published
    // the paired computer.
    void markAsThisComputer(const Host& host)
    {
        const std::optional<Uuid> operation = Uuid::parse("4b7e2c1a-9d3f-4e5a-8b6c-1d2e3f4a5b6c");
        ASSERT_TRUE(operation);
        const LocalSetupJournal::Record record{
            CompanionOwnerRequest{CompanionWire::schema, *operation,
                                  host.id.toString(QUuid::WithoutBraces).toLower().toStdString(),
                                  std::string(64, 'a')},
            QUuid::createUuid(), true, host};
        const auto bytes = LocalSetupJournal::encode(LocalSetupJournal::Archive{LocalSetupJournal::schema, {record}});
        ASSERT_TRUE(bytes);
        storeSecret(QString(DeskJournalBindings::setupAccount), *bytes);
    }

    // The desk paired with the double as this computer's own service, connected, its window in
    // front and Settings open on its first pane.
    void startOnSettings(QString& window)
    {
        pair(paired);
        if (HasFatalFailure())
            return;
        markAsThisComputer(paired);
        if (HasFatalFailure())
            return;
        start();
        ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";
        window = focusDeskWindow(display.display());
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"),
                                     [&] { return named(QStringLiteral("settings.section.connection")).has_value(); }))
            << "Settings never listed its panes";
        // Computers & connection is the pane at every launch, with the background service section below
        // its connection view; a desk run from its build folder has no agent of its own to run.
        ASSERT_TRUE(eventually([&] { return named(QStringLiteral("settings.connection")).has_value(); }));
        EXPECT_TRUE(eventually([&] {
            const auto state = named(QStringLiteral("settings.backgroundService.state"));
            return state && state->text == QStringLiteral("This app build cannot enable local setup.");
        })) << "the background service section never showed its state";
    }

    // What the double was sent: the bodies of the permission checks and of the keep-awake changes.
    static QJsonArray checksSent() { return gateway->control("GET", "/hands/requests").value("diagnostics").toArray(); }
    static QJsonArray changesSent() { return gateway->control("GET", "/hands/requests").value("keepAwake").toArray(); }

    // Whether a checkable widget of the desk window reads as checked.
    std::optional<bool> checked(const QString& name) const
    {
        const QJsonObject widget = describedWidget(probedWindow(home.path("probe")).value("widgets").toArray(), name);
        if (!widget.contains(QStringLiteral("checked")))
            return std::nullopt;
        return widget.value("checked").toBool();
    }

    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LiveSettingsTest, ThisComputersScreenControlIsCheckedAgainAndKeepAwakeChangesOnce)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    QString window;
    startOnSettings(window);
    if (HasFatalFailure())
        return;

    // The pane read the keep-awake setting when it was shown: the switch is on.
    const QString keepAwake = QStringLiteral("connection.keepAwake");
    ASSERT_TRUE(eventually([&] { return checked(keepAwake) == true; })) << "the keep-awake switch never read on";
    EXPECT_EQ(named(keepAwake)->accessibleName, QStringLiteral("Keep this computer awake while work is running"));

    // The card is there for this computer; nothing was checked before the owner asks.
    const QString check = QStringLiteral("hands.permissions.check");
    ASSERT_TRUE(scrolledTo(window, check, QStringLiteral("settings.connection"))) << "no screen-control card";
    EXPECT_TRUE(checksSent().isEmpty());
    const QString summary = QStringLiteral("hands.permissions.summary");
    ASSERT_TRUE(clickUntilOpened(window, check, [&] { return named(summary).has_value(); }))
        << "the double's report was never shown";
    EXPECT_EQ(named(summary)->text, QStringLiteral("Screen control is ready."));
    EXPECT_TRUE(find([](const Seen& w) { return w.text == QStringLiteral("Screen Recording: On"); }));
    EXPECT_EQ(checksSent(), QJsonArray{QJsonObject{}});
    keepPicture(QStringLiteral("settings-2-screen-control-ready.png"));

    // Another check reads the report again: now one permission is off, and restarting is offered.
    gateway->control("POST", "/hands/report",
                     {{"report", QJsonObject{{"screenRecording", true}, {"accessibility", false},
                                             {"inputMonitoring", true}, {"activityTracker", true}}}});
    const QString restart = QStringLiteral("hands.permissions.restart");
    ASSERT_TRUE(scrolledTo(window, check, QStringLiteral("settings.connection")));
    ASSERT_TRUE(clickUntilOpened(window, check, [&] { return named(restart).has_value(); }))
        << "the second report was never shown";
    EXPECT_TRUE(find([](const Seen& w) { return w.text == QStringLiteral("Accessibility: Off"); }));
    EXPECT_EQ(checksSent(), (QJsonArray{QJsonObject{}, QJsonObject{}}));
    // Restarting asks the gateway to restart screen control before it checks.
    ASSERT_TRUE(scrolledTo(window, restart, QStringLiteral("settings.connection")));
    const std::optional<Seen> restartButton = settled(restart);
    ASSERT_TRUE(restartButton);
    click(window, *restartButton);
    EXPECT_TRUE(eventually([&] { return checksSent().size() == 3; }));
    EXPECT_EQ(checksSent(), (QJsonArray{QJsonObject{}, QJsonObject{}, QJsonObject{{"recheck", true}}}));
    keepPicture(QStringLiteral("settings-3-screen-control-restarted.png"));

    // Turning keep-awake off sends exactly one change, and the switch shows the gateway's answer.
    ASSERT_TRUE(scrolledTo(window, keepAwake, QStringLiteral("settings.connection")));
    const std::optional<Seen> switchSeen = settled(keepAwake);
    ASSERT_TRUE(switchSeen);
    EXPECT_TRUE(changesSent().isEmpty());
    click(window, *switchSeen);
    EXPECT_TRUE(eventually([&] { return checked(keepAwake) == false; })) << "the switch never read off";
    deskLooked();  // a second change would have been sent by now
    EXPECT_EQ(changesSent(), (QJsonArray{QJsonObject{{"enabled", false}}}));
    keepPicture(QStringLiteral("settings-4-keep-awake-off.png"));
}

TEST_F(LiveSettingsTest, EveryPaneOpensAndBothWindowsShowTheSamePane)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    QString window;
    startOnSettings(window);
    if (HasFatalFailure())
        return;

    // File › Settings… opens the settings window on the pane the desk window shows.
    keys(QStringLiteral("ctrl+comma"));
    ASSERT_TRUE(eventually([&] { return inSettingsWindow(QStringLiteral("settings.connection")).has_value(); }))
        << "the settings window never showed Computers & connection";
    const std::optional<QString> settingsWindow = visibleWindowOfSize(QJsonArray{820, 600});
    ASSERT_TRUE(settingsWindow) << "no 820 by 600 settings window";

    const struct {
        const char* row;
        const char* pane;
        bool fromSettingsWindow;
    } panes[] = {
        {"settings.section.accounts", "settings.accounts", false},
        {"settings.section.routing", "routing.screen", true},
        {"settings.section.automation", "driver.status", false},
        {"settings.section.notifications", "settings.place.notifications", true},
        {"settings.section.about", "settings.place.appearance", false},
        {"settings.section.connection", "settings.connection", true},
    };
    for (const auto& p : panes) {
        SCOPED_TRACE(p.row);
        const QString row = QString::fromLatin1(p.row);
        const QString pane = QString::fromLatin1(p.pane);
        if (p.fromSettingsWindow) {
            raise(*settingsWindow);
            const std::optional<Seen> seen = inSettingsWindow(row);
            ASSERT_TRUE(seen) << "the settings window does not list it";
            click(*settingsWindow, *seen);
        } else {
            raise(window);
            EXPECT_TRUE(clickUntilOpened(window, row, [&] { return named(pane).has_value(); }))
                << "the pane never showed in the desk window";
        }
        EXPECT_TRUE(eventually([&] { return named(pane).has_value() && inSettingsWindow(pane).has_value(); }))
            << "the two windows do not show the same pane";
    }
    keepPicture(QStringLiteral("settings-1-connection.png"));
}

// The window a window is transient for, as the window manager reads it; 0 for none.
quint32 transientFor(const QString& display, quint32 window)
{
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
    quint32 parent = 0;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) == 4)
        parent = *static_cast<const quint32*>(xcb_get_property_value(reply));
    std::free(reply);
    xcb_disconnect(connection);
    return parent;
}

// A window's place on the screen, as xdotool reads it.
QRect screenPlace(const QString& display, const QString& window)
{
    const QString shell = xdotool(display, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    std::map<QString, int> values;
    for (const QString& line : shell.split(u'\n')) {
        const QStringList pair = line.split(u'=');
        if (pair.size() == 2)
            values[pair[0]] = pair[1].toInt();
    }
    return QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")], values[QStringLiteral("WIDTH")],
                 values[QStringLiteral("HEIGHT")]);
}

TEST_F(LiveSettingsTest, TheSettingsWindowOpensOverTheDeskWindowAndClosesFromTheKeyboard)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    manageWindows();
    if (HasFatalFailure())
        return;
    openHome();
    if (HasFatalFailure())
        return;
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("RAVLIN_DESKTOP_TESTING"), QStringLiteral("1"));
    start(extra);
    const QString window = focusDeskWindow(display.display());
    ASSERT_FALSE(window.isEmpty());
    // Moved off the screen's middle, where a window manager puts a window it knows nothing of.
    std::optional<QPoint> believed;
    ASSERT_TRUE(eventually([&] { return (believed = believedFrame()).has_value(); })) << "the probe wrote no frame";
    const QPoint unmoved = *believed;
    xdotool(display.display(), {QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QStringLiteral("40"),
                                QStringLiteral("60")});
    ASSERT_TRUE(eventually([&] { return (believed = believedFrame()) && *believed != unmoved; }))
        << "the desk never learned its window moved";

    const struct {
        const char* name;
        const char* closing;
    } ways[] = {{"Escape", "Escape"}, {"Ctrl+W", "ctrl+w"}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        xdotool(display.display(), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        ASSERT_TRUE(eventually([&] {
            keys(QStringLiteral("ctrl+comma"));
            return bool(eventuallyOrLooked([&] { return visibleWindowOfSize(QJsonArray{820, 600}).has_value(); }, 10));
        })) << "File › Settings… never opened the settings window";
        const QString settings = *visibleWindowOfSize(QJsonArray{820, 600});
        EXPECT_EQ(transientFor(display.display(), settings.toUInt()), window.toUInt())
            << "the settings window is not transient for the desk window";
        const QPoint off = screenPlace(display.display(), settings).center() - screenPlace(display.display(), window).center();
        EXPECT_LE(off.manhattanLength(), 60) << "the settings window is not centred over the desk window";
        ASSERT_TRUE(eventually([&] {
            return xdotool(display.display(), {QStringLiteral("getactivewindow")}, true) == settings;
        })) << "the settings window never took the keyboard";
        keys(QString::fromLatin1(way.closing));
        EXPECT_TRUE(eventually([&] { return !visibleWindowOfSize(QJsonArray{820, 600}); }))
            << "the key did not close the settings window";
    }
}

TEST_F(LiveSettingsTest, TheSampleDeskOpensEveryPaneWithoutScreenControl)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    pair(paired);
    if (HasFatalFailure())
        return;
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("RAVLIN_DESKTOP_TESTING"), QStringLiteral("1"));
    start(extra);
    const QString window = focusDeskWindow(display.display());
    ASSERT_FALSE(window.isEmpty());
    // The sample desk pairs no computer, so Settings is reached from the menu.
    ASSERT_TRUE(eventually([&] {
        keys(QStringLiteral("ctrl+comma"));
        return bool(eventuallyOrLooked(
            [&] { return inSettingsWindow(QStringLiteral("settings.connection")).has_value(); }, 10));
    })) << "the settings window never showed Computers & connection";
    const std::optional<QString> settingsWindow = visibleWindowOfSize(QJsonArray{820, 600});
    ASSERT_TRUE(settingsWindow) << "no 820 by 600 settings window";
    EXPECT_FALSE(inSettingsWindow(QStringLiteral("settings.section.routing"))) << "routing is listed without a computer";

    const struct {
        const char* row;
        const char* pane;
    } panes[] = {
        {"settings.section.accounts", "settings.accounts"},
        {"settings.section.automation", "driver.status"},
        {"settings.section.notifications", "settings.place.notifications"},
        {"settings.section.about", "settings.place.appearance"},
        {"settings.section.connection", "settings.connection"},
    };
    raise(*settingsWindow);
    for (const auto& p : panes) {
        SCOPED_TRACE(p.row);
        const std::optional<Seen> row = inSettingsWindow(QString::fromLatin1(p.row));
        ASSERT_TRUE(row) << "the settings window does not list it";
        click(*settingsWindow, *row);
        EXPECT_TRUE(eventually([&] { return inSettingsWindow(QString::fromLatin1(p.pane)).has_value(); }))
            << "the pane never showed";
    }
    EXPECT_FALSE(inSettingsWindow(QStringLiteral("hands.permissions")));
    EXPECT_FALSE(inSettingsWindow(QStringLiteral("connection.keepAwake")));
    QFile::remove(QDir(QStringLiteral(PELORIN_DESKTOP_PICTURES)).filePath(QStringLiteral("settings-5-sample.png")));
    QDir().mkpath(QStringLiteral(PELORIN_DESKTOP_PICTURES));
    EXPECT_TRUE(QFile::copy(QDir(home.path("probe")).filePath(QStringLiteral("settings/window.png")),
                            QDir(QStringLiteral(PELORIN_DESKTOP_PICTURES)).filePath(QStringLiteral("settings-5-sample.png"))));
    EXPECT_TRUE(gateway->requests().isEmpty()) << "the sample desk reached the computer";
}

} // namespace
} // namespace pelorin::test::live
