// The desk's windows on a 1920×1200 screen at each scale the owner may set, under a window
// manager: the desk window, its smallest size, the settings window and the sheets all open
// within the screen's work area, frame included, so every edge of them can be reached.

#include "tests/desktop/app/LiveDesk.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gmock/gmock.h>

namespace pelorin::test::live {
namespace {

class LiveWindowRoomTest : public LiveDeskInputTest, public testing::WithParamInterface<const char*> {
protected:
    LiveWindowRoomTest() : LiveDeskInputTest(DeskUser::ordinary(), QSize(1920, 1200))
    {
        failurePicture = QStringLiteral("window-room-failed.png");
    }

    QString text(const QString& window, const QString& name) const
    {
        QProcess xprop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        xprop.setProcessEnvironment(environment);
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), window, name});
        ProgramStart run(xprop, QStringLiteral("xprop"), ProgramStart::bound, &deskTurns);
        EXPECT_TRUE(run.ended()) << run.failure(QStringLiteral("xprop never read ") + name).toStdString();
        return QString::fromUtf8(xprop.readAllStandardOutput());
    }

    QRect workArea() const
    {
        const QList<int> area = property({QStringLiteral("-root")}, QStringLiteral("_NET_WORKAREA"));
        return area.size() >= 4 ? QRect(area[0], area[1], area[2], area[3]) : QRect();
    }
    QMargins frameExtents(const QString& window) const
    {
        const QList<int> extents = property({QStringLiteral("-id"), window}, QStringLiteral("_NET_FRAME_EXTENTS"));
        return extents.size() == 4 ? QMargins(extents[0], extents[2], extents[1], extents[3]) : QMargins();
    }
    // The window's client area on the screen, in the screen's pixels. xwininfo reads its corner
    // from the window's own origin: xdotool's geometry counts the client's place inside the frame
    // twice for a framed window.
    QRect clientArea(const QString& window) const
    {
        QProcess xwininfo;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        xwininfo.setProcessEnvironment(environment);
        xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        ProgramStart run(xwininfo, QStringLiteral("xwininfo"), ProgramStart::bound, &deskTurns);
        if (!run.ended()) {
            ADD_FAILURE() << run.failure(QStringLiteral("xwininfo never read the window")).toStdString();
            return {};
        }
        int values[4] = {};
        const char* labels[] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
        for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n'))
            for (int i = 0; i < 4; ++i)
                if (const QString trimmed = line.trimmed(); trimmed.startsWith(QLatin1String(labels[i])))
                    values[i] = trimmed.mid(int(std::strlen(labels[i]))).trimmed().toInt();
        return QRect(values[0], values[1], values[2], values[3]);
    }
    // The window with its frame, once the window manager has framed it.
    QRect framed(const QString& window) const { return clientArea(window) + frameExtents(window); }

    // The desk's visible, framed window of this title, other than its main window.
    std::optional<QString> windowTitled(const QString& title) const
    {
        const QString found = xdotool(display.display(),
                                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                       QString::number(desk->processId()), QStringLiteral("--name"),
                                       u'^' + QRegularExpression::escape(title) + u'$'},
                                      true);
        for (const QString& id : found.split(u'\n', Qt::SkipEmptyParts))
            if (id != mainWindow && !frameExtents(id).isNull())
                return id;
        return std::nullopt;
    }

    static std::string shownRect(const QRect& area)
    {
        return QStringLiteral("%1x%2 at %3,%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()).toStdString();
    }

    QString mainWindow;
    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_P(LiveWindowRoomTest, EveryWindowOpensWithinTheScreensWorkArea)
{
    for (const char* tool : {"xdotool", "xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    const QString scale = QString::fromLatin1(GetParam());
    manageWindows();
    if (HasFatalFailure())
        return;
    QProcessEnvironment scaled;
    scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    QString window;
    startPairedDesk(paired, window, scaled);
    if (HasFatalFailure())
        return;
    mainWindow = window;
    const QRect area = workArea();
    ASSERT_FALSE(area.isEmpty()) << "the window manager set no work area";
    // A window the window manager has just framed may still be placed once more by the desk.
    const auto within = [&](const QString& what, const std::function<QRect()>& shown) {
        EXPECT_TRUE(eventually([&] { return area.contains(shown()); }))
            << what.toStdString() << " is " << shownRect(shown()) << ", past the work area " << shownRect(area);
    };
    ASSERT_TRUE(eventually([&] { return !frameExtents(window).isNull(); })) << "the desk window was never framed";
    within(QStringLiteral("the desk window"), [&] { return framed(window); });
    keepPicture(QStringLiteral("window-room-%1x.png").arg(scale));

    // The smallest size the window offers, with its frame, fits too.
    const QList<int> smallest = property({QStringLiteral("-id"), window}, QStringLiteral("WM_NORMAL_HINTS"),
                                         QStringLiteral("program specified minimum size:"));
    ASSERT_EQ(smallest.size(), 2) << text(window, QStringLiteral("WM_NORMAL_HINTS")).toStdString();
    const QMargins frame = frameExtents(window);
    within(QStringLiteral("the desk window at its smallest"), [&] {
        return QRect(area.topLeft(), QSize(smallest[0], smallest[1])).marginsAdded(frame).translated(frame.left(), frame.top());
    });

    // Settings: within the screen, offering no maximise, and opened again over the desk window
    // where it has gone.
    keys(QStringLiteral("ctrl+comma"));
    std::optional<QString> settings;
    ASSERT_TRUE(eventually([&] { return (settings = windowTitled(QStringLiteral("Settings"))).has_value(); }))
        << windowsShown();
    // At 2× Settings (820 by 600 points on a screen of 960 by 600) is as tall as the room the
    // screen leaves, and openbox places a dialog over its parent by a rule of its own, 20 pixels
    // below where it was asked to go: it is brought back within the screen once placed.
    const auto settingsWithin = [&](const QString& what) { within(what, [&] { return framed(*settings); }); };
    settingsWithin(QStringLiteral("Settings"));
    EXPECT_THAT(text(*settings, QStringLiteral("_NET_WM_ALLOWED_ACTIONS")).toStdString(),
                testing::Not(testing::HasSubstr("MAXIMIZE")))
        << text(*settings, QStringLiteral("WM_NORMAL_HINTS")).toStdString();
    raise(*settings);
    xdotool(display.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), *settings});
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(eventually([&] { return !windowTitled(QStringLiteral("Settings")); }))
        << "Escape left Settings open";
    const QRect before = framed(window);
    xdotool(display.display(), {QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                                QString::number(area.left() + 10), QString::number(area.top() + 10)});
    ASSERT_TRUE(eventually([&] { return framed(window).topLeft() != before.topLeft(); })) << "the desk window never moved";
    // The server shows the frame moved before the window manager tells the desk, on an event of
    // its own; a busy window manager told it after the key below had come, and Settings opened
    // over where the desk window had been.
    std::optional<QPoint> believed;
    ASSERT_TRUE(eventually([&] {
        return (believed = believedFrame()) && (*believed - framed(window).topLeft()).manhattanLength() <= 2;
    })) << "the desk believes its window is at " << (believed ? believed->x() : -1) << ","
        << (believed ? believed->y() : -1) << ", not at " << shownRect(framed(window));
    window = focusDeskWindow(display.display());
    keys(QStringLiteral("ctrl+comma"));
    ASSERT_TRUE(eventually([&] { return (settings = windowTitled(QStringLiteral("Settings"))).has_value(); }))
        << windowsShown();
    settingsWithin(QStringLiteral("Settings opened again"));
    // Centred on the desk window, as far as the work area lets it.
    const auto centredOnTheDesk = [&](const char* what, const QString& shown) {
        const QRect desk = framed(window);
        const QRect opened = framed(shown);
        QRect wanted(QPoint(), opened.size());
        wanted.moveCenter(desk.center());
        wanted.moveLeft(std::clamp(wanted.left(), area.left(), area.right() + 1 - wanted.width()));
        wanted.moveTop(std::clamp(wanted.top(), area.top(), area.bottom() + 1 - wanted.height()));
        const int slack = 4 + frame.top();
        EXPECT_LE((opened.topLeft() - wanted.topLeft()).manhattanLength(), slack)
            << what << " opened at " << shownRect(opened) << " over the desk window at " << shownRect(desk);
    };
    centredOnTheDesk("Settings", *settings);
    raise(*settings);
    xdotool(display.display(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), *settings});
    keys(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(eventually([&] { return !windowTitled(QStringLiteral("Settings")); }))
        << "Ctrl+W left Settings open";

    // The new-session sheet: within the screen, over the desk window, and closed by the window's
    // close key.
    window = focusDeskWindow(display.display());
    keys(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(eventually([&] { return sheetNamed(probed(), QStringLiteral("desk.newSessionSheet")).has_value(); }))
        << windowsShown();
    const QString title = sheetNamed(probed(), QStringLiteral("desk.newSessionSheet"))->value("title").toString();
    std::optional<QString> sheet;
    ASSERT_TRUE(eventually([&] { return (sheet = windowTitled(title)).has_value(); })) << windowsShown();
    within(QStringLiteral("the new-session sheet"), [&] { return framed(*sheet); });
    // Over the window it belongs to, not where the window manager puts a window of no place.
    centredOnTheDesk("the new-session sheet", *sheet);
    keys(QStringLiteral("ctrl+w"));
    EXPECT_TRUE(eventually([&] { return !sheetNamed(probed(), QStringLiteral("desk.newSessionSheet")); }))
        << "Ctrl+W left the new-session sheet open";

    // The window at its smallest, for people to look at.
    xdotool(display.display(), {QStringLiteral("windowsize"), QStringLiteral("--sync"), window, QStringLiteral("1"),
                                QStringLiteral("1")},
            true);
    EXPECT_TRUE(eventually([&] { return clientArea(window).size() == QSize(smallest[0], smallest[1]); },
                           std::chrono::seconds(20)))
        << "the desk window never took its smallest size " << smallest[0] << "x" << smallest[1] << "; it is "
        << shownRect(clientArea(window));
    deskLooked();
    keepPicture(QStringLiteral("window-room-%1x-smallest.png").arg(scale));
}

INSTANTIATE_TEST_SUITE_P(AtEachScale, LiveWindowRoomTest, testing::Values("1", "1.5", "2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).replace(u'.', u'_').toStdString() + "x";
                         });

} // namespace
} // namespace pelorin::test::live
