// The desk as it ships walked at a laptop's, the default and a large window's size, on a display
// with a window manager placing and framing its windows: every place, the detail of a session with
// and without the assistant beside it, the new-session sheet, every settings pane and the phone
// sheet. Each view fails where the probe finds a widget cut past its parent, a text cut rather than
// wrapped or shortened, or content that scrolls sideways, and where a sheet's own action lies out of
// its view. The pictures are kept as walk-<width>x<height>-<view>.png. Beside the walk, the assistant
// after three sends at those sizes and the smallest, at each scale.

#include "tests/desktop/app/LiveDesk.h"

#include <QStandardPaths>

#include <set>

namespace pelorin::test::live {
namespace {

// A screen with room around the largest window, as a monitor beside a laptop's would have.
constexpr QSize walkScreen{2048, 1400};

class LiveLayoutWalkTest : public LiveDeskInputTest {
protected:
    explicit LiveLayoutWalkTest(QSize screen = walkScreen) : LiveDeskInputTest(DeskUser::ordinary(), screen)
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
            ASSERT_TRUE(clickUntilOpened(window, section, [&] { return bool(deskLooked()); }));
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


// The assistant after three sends whose receipts stay accepted, so each shows its whole delivery
// card: at a laptop's size, at the smallest the desk window allows and at the default size, at each
// scale the owner may set, at 2× on a laptop's 1920×1200 screen, where the window is as large as
// the screen lets it be. Its delivery rows scroll before its composer gives up a pixel; the editor
// and Send stay whole, the transcript keeps lines to read, and a sheet leaves part of the desk
// window in sight around it. The pictures are kept as assistant-<scale>x-<size>.png.
class LiveAssistantRoomTest : public LiveLayoutWalkTest, public testing::WithParamInterface<const char*> {
protected:
    LiveAssistantRoomTest()
        : LiveLayoutWalkTest(QByteArray(GetParam()) == "2" ? QSize(1920, 1200) : walkScreen)
    {
        failurePicture = QStringLiteral("assistant-failed.png");
    }

    // The window asked for `size` in the desk's own pixels: it gets what the window manager lets it
    // have (at 2× a laptop's size is larger than the screen), and stands still there.
    QSize sizeWindowNear(const QString& window, std::optional<QSize> size, qreal scale)
    {
        const QSize asked = size ? (*size * scale).boundedTo(roomOnScreen(window)) : QSize(1, 1);
        xdotool(display.display(), {QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                                    QString::number(asked.width()), QString::number(asked.height())},
                true);
        QJsonArray before;
        EXPECT_TRUE(eventually([&] {
            if (!deskLooked())
                return false;
            const QJsonArray now = probed().value("size").toArray();
            const bool still = now == before;
            before = now;
            return still;
        })) << "the window never stood still";
        return QSize(before.at(0).toInt(), before.at(1).toInt());
    }

    // The most a window may have in the screen's pixels, as a window manager maximises it: the
    // work area less the window's frame.
    QSize roomOnScreen(const QString& window) const
    {
        const QList<int> area = property({QStringLiteral("-root")}, QStringLiteral("_NET_WORKAREA"));
        const QList<int> frame = property({QStringLiteral("-id"), window}, QStringLiteral("_NET_FRAME_EXTENTS"));
        if (area.size() < 4 || frame.size() != 4)
            return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return QSize(area[2] - frame[0] - frame[1], area[3] - frame[2] - frame[3]);
    }

    // The faults the desk's own layout check finds in the assistant, one line a widget: in its
    // sheet, or in the column's part of the window.
    static QStringList assistantFaults(const QJsonObject& window)
    {
        if (const std::optional<QJsonObject> sheet = sheetNamed(window, QStringLiteral("assistant.sheet")))
            return faultsOf(QJsonObject{{"widgets", sheet->value("widgets")}});
        const QJsonArray widgets = window.value("widgets").toArray();
        const QRect column = placeOf(describedWidget(widgets, QStringLiteral("assistant.column")));
        QJsonArray inside;
        for (const QJsonValue widget : widgets)
            if (column.contains(placeOf(widget.toObject()).center()))
                inside.append(widget);
        return faultsOf(QJsonObject{{"widgets", inside}});
    }

    // The assistant's widgets as the probe wrote them, its sheet's or the window's.
    static QJsonArray assistantWidgets(const QJsonObject& window)
    {
        const std::optional<QJsonObject> sheet = sheetNamed(window, QStringLiteral("assistant.sheet"));
        return sheet ? sheet->value("widgets").toArray() : window.value("widgets").toArray();
    }

    // What the desk's layout check finds in the assistant, nothing; its editor and Send whole inside
    // it, the transcript keeping lines to read, and a sheet leaving the desk window in sight.
    void assistantWhole()
    {
        const QJsonObject shown = probed();
        const QStringList faults = assistantFaults(shown);
        EXPECT_TRUE(faults.isEmpty()) << "\n  " << faults.join(QStringLiteral("\n  ")).toStdString();
        const QJsonArray widgets = assistantWidgets(shown);
        const std::optional<QJsonObject> sheet = sheetNamed(shown, QStringLiteral("assistant.sheet"));
        const QRect room = sheet ? QRect(QPoint(), QSize(sheet->value("size").toArray().at(0).toInt(),
                                                         sheet->value("size").toArray().at(1).toInt()))
                                 : placeOf(describedWidget(widgets, QStringLiteral("assistant.column")));
        const QRect editor = placeOf(describedWidget(widgets, QStringLiteral("conversation.composer")));
        const QRect sendButton = placeOf(describedWidget(widgets, QStringLiteral("conversation.send")));
        const QRect transcript = placeOf(describedWidget(widgets, QStringLiteral("conversation.scroll")));
        // The editor's face is 68 pixels at the least, 8 of them padding above and below its text.
        EXPECT_GE(editor.height(), 52) << "the editor is " << editor.height() << " pixels tall";
        EXPECT_TRUE(room.contains(editor)) << "the editor reaches out of the assistant";
        EXPECT_TRUE(room.contains(sendButton)) << "Send reaches out of the assistant";
        EXPECT_GE(transcript.height(), 88) << "the transcript is " << transcript.height() << " pixels tall";
        EXPECT_EQ(deliveriesShown(), 3);
        if (sheet) {
            // Within the desk window, which shows around it.
            const QSize desk(shown.value("size").toArray().at(0).toInt(), shown.value("size").toArray().at(1).toInt());
            EXPECT_LE(room.width(), desk.width() * 9 / 10) << "the sheet is " << room.width() << " of " << desk.width();
            EXPECT_LE(room.height(), desk.height() * 9 / 10) << "the sheet is " << room.height() << " of " << desk.height();
        }
    }

    int deliveriesShown() const
    {
        int count = 0;
        for (const QJsonValue widget : assistantWidgets(probed()))
            if (widget.toObject().value("class").toString() == QStringLiteral("pelorin::ConversationDeliveryRow"))
                ++count;
        return count;
    }

    // The editor clicked, once it takes typing; false when it never does.
    bool intoEditor(const QString& window, qreal scale)
    {
        if (!eventually([&] {
                const QJsonObject editor =
                    describedWidget(assistantWidgets(probed()), QStringLiteral("conversation.composer"));
                return !editor.isEmpty() && editor.value("enabled").toBool();
            }))
            return false;
        const QJsonObject shown = probed();
        const QJsonObject editor = describedWidget(assistantWidgets(shown), QStringLiteral("conversation.composer"));
        // The sheet's X window by its title: at 1.5× or 2× its size in the screen's pixels is not the
        // one the probe gives.
        const QString where = sheetNamed(shown, QStringLiteral("assistant.sheet"))
                                  ? xdotool(display.display(), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--name"), QStringLiteral("^Assistant$")})
                                        .section(u'\n', 0, 0)
                                  : window;
        if (where.isEmpty())
            return false;
        raise(where);
        // The probe gives the desk's own pixels, the pointer moves in the screen's.
        const QPoint middle = placeOf(editor).center() * scale;
        xdotool(display.display(), {QStringLiteral("mousemove"), QStringLiteral("--window"), where,
                                    QString::number(middle.x()), QString::number(middle.y()), QStringLiteral("click"),
                                    QStringLiteral("1")});
        return true;
    }

    QString draft() const
    {
        return describedWidget(assistantWidgets(probed()), QStringLiteral("conversation.composer")).value("text").toString();
    }

    // A message typed into the composer and sent, once the composer takes it again afterwards.
    bool send(const QString& window, const QString& message, int deliveries, qreal scale)
    {
        if (!intoEditor(window, scale))
            return false;
        type(message);
        if (!eventually([&] {
                return draft() == message && describedWidget(assistantWidgets(probed()), QStringLiteral("conversation.send"))
                                                 .value("enabled")
                                                 .toBool();
            }))
            return false;
        keys(QStringLiteral("ctrl+Return"));
        return bool(eventually([&] {
            const QJsonObject editor = describedWidget(assistantWidgets(probed()), QStringLiteral("conversation.composer"));
            return deliveriesShown() >= deliveries && editor.value("enabled").toBool();
        }));
    }
};

TEST_P(LiveAssistantRoomTest, AfterThreeSendsTheComposerIsWholeAtEverySizeAndScale)
{
    for (const char* tool : {"xdotool", "xprop"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    const QString scaleText = QString::fromLatin1(GetParam());
    const qreal scale = scaleText.toDouble();
    manageWindows();
    if (HasFatalFailure())
        return;
    gateway->serveMixedSessions({{"runningLead", true}, {"messages", 6}});
    // Every send stays accepted: the whole card of each delivery, not the quiet delivered line.
    gateway->control("POST", "/lead/receipts",
                     QJsonObject{{"action", "lead.send"}, {"state", "accepted"}, {"hold", true}, {"times", 0}});
    QProcessEnvironment scaled;
    scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleText);
    QString window;
    startPairedDesk(paired, window, scaled);
    if (HasFatalFailure())
        return;

    const QSize laptop(1024, 700);
    sizeWindowNear(window, laptop, scale);
    keys(QStringLiteral("ctrl+shift+k"));
    ASSERT_TRUE(eventually([&] {
        return !describedWidget(assistantWidgets(probed()), QStringLiteral("conversation.composer")).isEmpty();
    })) << "the assistant never opened";
    const QStringList messages{QStringLiteral("Please rebase the release branch onto main"),
                               QStringLiteral("Then run the whole test suite and tell me what failed"),
                               QStringLiteral("And write the release notes from the merged pull requests")};
    for (int i = 0; i < messages.size(); ++i)
        ASSERT_TRUE(send(window, messages[i], i + 1, scale)) << "send " << i + 1 << " never went: " << windowsShown();

    const struct {
        const char* name;
        std::optional<QSize> size;  // none: the smallest the window allows
    } sizes[] = {{"1024x700", laptop}, {"smallest", std::nullopt}, {"1260x820", QSize(1260, 820)}};
    std::set<std::pair<int, int>> looked;
    for (const auto& row : sizes) {
        const QSize got = sizeWindowNear(window, row.size, scale);
        // At 2× the screen's room is smaller than both large sizes: the window as large as it can be, once.
        if (!looked.insert({got.width(), got.height()}).second)
            continue;
        const std::string where = scaleText.toStdString() + "× " + row.name + " (the window " +
                                  std::to_string(got.width()) + "×" + std::to_string(got.height()) + ")";
        SCOPED_TRACE(where);
        // The assistant as the owner finds it after the window changed: a sheet below 1220 pixels.
        window = focusDeskWindow(display.display());
        if (!sheetNamed(probed(), QStringLiteral("assistant.sheet")) && !named(QStringLiteral("assistant.column")))
            keys(QStringLiteral("ctrl+shift+k"));
        ASSERT_TRUE(eventually([&] {
            return !describedWidget(assistantWidgets(probed()), QStringLiteral("conversation.send")).isEmpty();
        })) << "the assistant is not shown";
        deskLooked(3);
        keepPicture(QStringLiteral("assistant-%1x-%2-%3x%4.png")
                        .arg(scaleText, QString::fromLatin1(row.name))
                        .arg(got.width())
                        .arg(got.height()));

        assistantWhole();
    }

    // The owner writes a long next message in the smallest window: the editor keeps its least
    // height and scrolls its text rather than pushing the rest of the composer out.
    sizeWindowNear(window, std::nullopt, scale);
    ASSERT_TRUE(intoEditor(window, scale));
    QStringList lines;
    for (int line = 1; line <= 9; ++line) {
        lines << QStringLiteral("Line %1 of the release notes").arg(line);
        type(lines.last());
        if (line < 9)
            keys(QStringLiteral("Return"));
    }
    ASSERT_TRUE(eventually([&] { return draft() == lines.join(u'\n'); })) << "the draft reads " << draft().toStdString();
    SCOPED_TRACE(scaleText.toStdString() + "× smallest, a draft of nine lines");
    deskLooked(3);
    keepPicture(QStringLiteral("assistant-%1x-smallest-long-draft.png").arg(scaleText));
    assistantWhole();
}

INSTANTIATE_TEST_SUITE_P(AtEachScale, LiveAssistantRoomTest, testing::Values("1", "1.5", "2"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).replace(u'.', u'_').toStdString() + "x";
                         });

} // namespace
} // namespace pelorin::test::live
