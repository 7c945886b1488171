// The desk as it ships walked at a laptop's, the default and a large window's size, on a display
// with a window manager placing and framing its windows: every place, the detail of a session with
// and without the assistant beside it, the new-session sheet, every settings pane and the phone
// sheet. Each view fails where the probe finds a widget cut past its parent, a text cut rather than
// wrapped or shortened, or content that scrolls sideways, and where a sheet's own action lies out of
// its view. The pictures are kept as walk-<width>x<height>-<view>.png.

#include "tests/desktop/app/LiveDesk.h"

#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

// A screen with room around the largest window, as a monitor beside a laptop's would have.
constexpr QSize walkScreen{2048, 1400};

class LiveLayoutWalkTest : public LiveDeskInputTest {
protected:
    LiveLayoutWalkTest() : LiveDeskInputTest(DeskUser::ordinary(), walkScreen)
    {
        failurePicture = QStringLiteral("walk-failed.png");
    }

    static void serveProjectAndSession()
    {
        const QJsonObject task{{"id", "t-export"}, {"title", "Export for the accountant"}, {"priority", "P1"},
                               {"priorityRevision", 1}, {"status", "doing"}};
        serveProjectWithSession(QStringLiteral("books"), QStringLiteral("Round the year's books for the accountant"),
                                task, QStringLiteral("inv-books"),
                                QStringLiteral("Round the year's books and check every receipt against the bank statement"));
        // The computer names itself, so Computers & connection offers the phone.
        gateway->nameDeviceComputer(QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f"));
    }

    // The desk window at `size`, as the window manager gives it; false when it never reads so.
    bool sizeWindow(const QString& window, QSize size)
    {
        xdotool(display.display(), {QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                                    QString::number(size.width()), QString::number(size.height())},
                true);
        const QJsonArray wanted{size.width(), size.height()};
        return eventually([&] { return probed().value("size").toArray() == wanted; }) && deskLooked();
    }

    // What the owner sees cut in the window and the sheets over it, one line a widget.
    static QStringList faultsOf(const QJsonObject& window)
    {
        QStringList found;
        const auto read = [&](const QString& where, const QJsonArray& widgets) {
            for (const QJsonValue value : widgets) {
                const QJsonObject widget = value.toObject();
                for (const QJsonValue fault : widget.value("faults").toArray())
                    found << where + widget.value("class").toString() + u' ' + widget.value("name").toString() +
                                 QStringLiteral(" \"") + widget.value("text").toString().left(40) + QStringLiteral("\": ") + fault.toString();
            }
        };
        read(QString(), window.value("widgets").toArray());
        for (const QJsonValue sheet : window.value("sheets").toArray())
            read(sheet.toObject().value("name").toString() + QStringLiteral(" › "), sheet.toObject().value("widgets").toArray());
        return found;
    }

    // The view as it settled: its picture kept, and what the probe finds cut in it a failure.
    void look(QSize size, const QString& view, const QString& folder = {})
    {
        deskLooked(2, folder);
        const QString dimensions = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        const QString picture = QStringLiteral("walk-%1-%2.png").arg(dimensions, view);
        const QString probeFolder = folder.isEmpty() ? home.path("probe") : folder;
        const QString target = QDir(QStringLiteral(PELORIN_DESKTOP_PICTURES)).filePath(picture);
        QDir().mkpath(QStringLiteral(PELORIN_DESKTOP_PICTURES));
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QDir(probeFolder).filePath(QStringLiteral("window.png")), target));
        const QStringList faults = faultsOf(probedWindow(probeFolder));
        EXPECT_TRUE(faults.isEmpty()) << dimensions.toStdString() << " " << view.toStdString() << " ("
                                      << picture.toStdString() << "):\n  "
                                      << faults.join(QStringLiteral("\n  ")).toStdString();
    }

    // A sheet's own action lies wholly inside the sheet.
    void actionInView(const QString& sheet, const QString& action)
    {
        const std::optional<QJsonObject> shown = sheetNamed(probed(), sheet);
        ASSERT_TRUE(shown) << sheet.toStdString() << " is not shown";
        const QJsonObject widget = describedWidget(shown->value("widgets").toArray(), action);
        ASSERT_FALSE(widget.isEmpty()) << action.toStdString() << " is not shown in " << sheet.toStdString();
        const QJsonArray size = shown->value("size").toArray();
        const QRect inside(0, 0, size[0].toInt(), size[1].toInt());
        EXPECT_TRUE(inside.contains(placeOf(widget)))
            << action.toStdString() << " at " << placeOf(widget).x() << "," << placeOf(widget).y() << " "
            << placeOf(widget).width() << "×" << placeOf(widget).height() << " lies outside its sheet of "
            << inside.width() << "×" << inside.height();
    }

    std::optional<Seen> startingWith(const QString& prefix) const
    {
        return find([&](const Seen& widget) { return widget.name.startsWith(prefix); });
    }

    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LiveLayoutWalkTest, EveryPlaceAndSheetFitsTheWindowAtALaptopsTheDefaultAndALargeSize)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    manageWindows();
    if (HasFatalFailure())
        return;
    serveProjectAndSession();
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;

    for (const QSize size : {QSize(1024, 700), QSize(1260, 820), QSize(1920, 1200)}) {
        SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(sizeWindow(window, size)) << "the window never took the size";

        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.today"),
                                     [&] { return named(QStringLiteral("desk.place.today")).has_value(); }));
        look(size, QStringLiteral("1-today"));

        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.work"), [&] {
            return startingWith(QStringLiteral("workplace.row.session|")).has_value();
        })) << "Work never listed the session";
        look(size, QStringLiteral("2-work"));
        const auto row = startingWith(QStringLiteral("workplace.row.session|"));
        ASSERT_TRUE(row);
        ASSERT_TRUE(clickUntilOpened(window, row->name, [&] {
            return find([](const Seen& w) { return w.text.startsWith(QStringLiteral("Round the year")) &&
                                                    w.area.left() > 300; }).has_value();
        })) << "the session's detail never showed beside the list";
        look(size, QStringLiteral("3-session"));
        // Beside the detail where the window has room for it, over it as a sheet where it has not.
        const auto assistant = [&] {
            return named(QStringLiteral("assistant.column")).has_value() ||
                   sheetNamed(probed(), QStringLiteral("assistant.sheet")).has_value();
        };
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.assistant.open"), assistant))
            << "the assistant never opened";
        look(size, QStringLiteral("4-session-assistant"));
        if (sheetNamed(probed(), QStringLiteral("assistant.sheet")))
            keys(QStringLiteral("Escape"));
        else
            click(window, *settled(QStringLiteral("desk.assistant.open")));
        ASSERT_TRUE(eventually([&] { return !assistant(); })) << "the assistant never closed";

        const QString newSession = QStringLiteral("desk.newSessionSheet");
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("workplace.newSession"),
                                     [&] { return sheetNamed(probed(), newSession).has_value(); }))
            << "the new-session sheet never opened";
        look(size, QStringLiteral("5-new-session"));
        actionInView(newSession, QStringLiteral("managed.launch.done"));
        keys(QStringLiteral("Escape"));
        ASSERT_TRUE(eventually([&] { return !sheetNamed(probed(), newSession); })) << "the sheet never closed";

        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"),
                                     [&] { return named(QStringLiteral("settings.section.connection")).has_value(); }));
        QStringList sections;
        for (const Seen& widget : widgets()) {
            if (widget.name.startsWith(QStringLiteral("settings.section.")))
                sections << widget.name;
        }
        ASSERT_FALSE(sections.isEmpty());
        for (const QString& section : sections) {
            ASSERT_TRUE(clickUntilOpened(window, section, [&] { return deskLooked(); }));
            ASSERT_TRUE(settled(section)) << section.toStdString() << " never stood still";
            look(size, QStringLiteral("6-settings-") + section.mid(int(qstrlen("settings.section."))));
        }

        // The phone sheet, from Computers & connection.
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("settings.section.connection"),
                                     [&] { return named(QStringLiteral("connection.connectPhone")).has_value(); }));
        ASSERT_TRUE(scrolledTo(window, QStringLiteral("connection.connectPhone"), QStringLiteral("settings.connection")))
            << "Connect iPhone never came into view";
        const QString phone = QStringLiteral("connection.phoneSheet");
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("connection.connectPhone"),
                                     [&] { return sheetNamed(probed(), phone).has_value(); }))
            << "the phone sheet never opened";
        look(size, QStringLiteral("7-phone"));
        actionInView(phone, QStringLiteral("phone.invitation.done"));
        keys(QStringLiteral("Escape"));
        ASSERT_TRUE(eventually([&] { return !sheetNamed(probed(), phone); })) << "the phone sheet never closed";
    }
}

} // namespace
} // namespace pelorin::test::live
