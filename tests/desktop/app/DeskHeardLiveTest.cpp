// The desk as a screen reader reads it: the shipped desk under Xvfb with its session bus answering
// for an accessibility bus, read through that bus alone (pyatspi), never through Qt's own objects.
// Each list the owner chooses in reads as a list whose items say which one is chosen, and moving the
// choice with the arrows sends what a screen reader follows.

#include "tests/desktop/app/DeskAccessibilityBus.h"
#include "tests/desktop/app/DeskScreenReader.h"
#include "tests/desktop/app/LiveDesk.h"
#include "tests/gateway-double/AttentionDocuments.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <functional>
#include <tuple>

namespace pelorin::test::live {
namespace heard {

using namespace Qt::StringLiterals;

// A row's picture is named by the whole row, so that no two rows share one.
inline QString pictureName(const char* what)
{
    QString name = QString::fromLatin1(what).toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    return name;
}

class LiveHeardTest : public LiveDeskInputTest {
protected:
    LiveHeardTest() { failurePicture = QStringLiteral("heard-failed.png"); }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        if (const auto missing = DeskScreenReader::missing())
            GTEST_SKIP() << missing->toStdString();
        LiveDeskInputTest::SetUp();
    }

    void TearDown() override
    {
        reader.reset();
        LiveDeskInputTest::TearDown();
        bus.reset();
    }

    // The paired desk with an accessibility bus on its session bus, read by a screen reader; a
    // window manager gives its sheets the keyboard as a desktop does.
    void startHeardDesk(QString& window)
    {
        manageWindows();
        if (HasFatalFailure())
            return;
        pair(paired);
        if (HasFatalFailure())
            return;
        bus = std::make_unique<DeskAccessibilityBus>(home.path("accessibility"), keyring->busAddress(), user);
        ASSERT_TRUE(bus->isRunning()) << bus->error().toStdString();
        start();
        ASSERT_TRUE(rowReads(paired, QStringLiteral("Connected"))) << "the computer never read as connected";
        window = focusDeskWindow(display.display());
        ASSERT_FALSE(window.isEmpty());
        reader = std::make_unique<DeskScreenReader>(*bus, desk->processId());
        ASSERT_TRUE(reader->isRunning()) << reader->error().toStdString();
        ASSERT_TRUE(eventually([&] { return !reader->tree().isEmpty() || !reader->isRunning(); }) && reader->isRunning())
            << "the desk never came on the accessibility bus: " << reader->error().toStdString();
    }

    // Two questions of the paired computer waiting, each answerable; the object name of the
    // first one's Answer on Today.
    QString serveQuestions() const
    {
        QJsonArray items;
        QJsonObject details;
        QJsonObject proven;
        // Each asks its own question, as a sighted owner tells the cards apart.
        for (const auto& [id, title, question] : {std::tuple{"q-deploy", "The deploy token", "Which token?"},
                                                  std::tuple{"q-notes", "The release notes", "Which notes?"}}) {
            const QJsonObject row = attention::waitingQuestion({.id = id,
                                                                .title = title,
                                                                .summary = question,
                                                                .updatedAt = 1775000000000.0,
                                                                .verifiedAt = std::optional<double>(0)});
            items.append(row);
            proven.insert(QString::fromLatin1(id), 0);
            // A choice, or an answer of the owner's own.
            QJsonObject asked = attention::choiceQuestion("q-1", question, {{"a", "The first"}, {"b", "The second"}});
            asked.insert("allowFreeText", true);
            details.insert(QString::fromLatin1(id),
                           attention::answerableDetail(row, {asked},
                                                       double(QDateTime::currentMSecsSinceEpoch()) + 600'000.0));
        }
        gateway->control("POST", "/attention/feed", QJsonObject{{"items", items}, {"provenAgo", proven}});
        gateway->control("POST", "/attention/details", QJsonObject{{"details", details}});
        gateway->control("POST", "/dashboard/access",
                         QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
        return QStringLiteral("today.question.answer.") + upperUuidText(paired.id) + u'|' + paired.baseURL +
               QStringLiteral("|q-deploy|r1");
    }

    // The list holding the keyboard as the bus gives it: the object the last focus event named,
    // or the list around it when that is an item; empty when no focus event was among `events`.
    QJsonObject focusedList(const QJsonArray& events)
    {
        QString focused;
        for (const QJsonValue event : events)
            if (event.toObject().value("type").toString() == QStringLiteral("focus:"))
                focused = event.toObject().value("path").toString();
        QJsonObject list;
        const std::function<void(const QJsonObject&, const QJsonObject&)> walk = [&](const QJsonObject& object,
                                                                                    const QJsonObject& parent) {
            if (!focused.isEmpty() && object.value("path").toString() == focused)
                list = object.value("role").toString() == QStringLiteral("list item") ? parent : object;
            for (const QJsonValue child : object.value("children").toArray())
                walk(child.toObject(), object);
        };
        walk(reader->tree(), {});
        return list;
    }

    // What a screen reader reads of a list: its role and name, its items' roles, whether each
    // item can take the choice and an action, which one is chosen.
    struct ListRead {
        QString role;
        QString name;
        QStringList itemRoles;
        bool itemsSelectable = false;
        bool itemsActable = false;
        QStringList chosen;       // the paths of the items read as selected
        QStringList chosenNames;  // and their names

        std::string told() const
        {
            return QStringLiteral("role \"%1\", name \"%2\", items [%3], selectable %4, with actions %5, chosen [%6]")
                .arg(role, name, itemRoles.join(u", "_s), itemsSelectable ? u"yes"_s : u"no"_s,
                     itemsActable ? u"yes"_s : u"no"_s, chosenNames.join(u" | "_s))
                .toStdString();
        }
    };
    static ListRead read(const QJsonObject& list)
    {
        ListRead read;
        read.role = list.value("role").toString();
        read.name = list.value("name").toString();
        read.itemsSelectable = read.itemsActable = true;
        for (const QJsonValue value : list.value("children").toArray()) {
            const QJsonObject item = value.toObject();
            const QString role = item.value("role").toString();
            if (role == QStringLiteral("heading") || role == QStringLiteral("scroll bar"))
                continue;
            read.itemRoles << role;
            read.itemsSelectable = read.itemsSelectable && hasState(item, QStringLiteral("selectable")) &&
                                   hasState(item, QStringLiteral("focusable"));
            read.itemsActable = read.itemsActable && !item.value("actions").toArray().isEmpty();
            if (hasState(item, QStringLiteral("selected"))) {
                read.chosen << item.value("path").toString();
                read.chosenNames << item.value("name").toString();
            }
        }
        read.itemRoles.removeDuplicates();
        return read;
    }

    // The name of the highest widget shown whose name starts so; empty when none shows.
    QString topmost(const QString& prefix) const
    {
        std::optional<Seen> highest;
        for (const Seen& widget : widgets())
            if (widget.name.startsWith(prefix) && (!highest || widget.area.top() < highest->area.top()))
                highest = widget;
        return highest ? highest->name : QString();
    }

    // The widget holding the keyboard in the named sheet; empty when none does or it is not shown.
    QString sheetFocus(const QString& sheet) const
    {
        const std::optional<QJsonObject> shown = sheetNamed(probed(), sheet);
        for (const QJsonValue widget : shown ? shown->value("widgets").toArray() : QJsonArray())
            if (widget.toObject().value("focused").toBool())
                return widget.toObject().value("name").toString();
        return {};
    }

    // The rows of Work's list as the probe shows them, for a failure's message.
    QString shownRows() const
    {
        QStringList rows;
        for (const Seen& widget : widgets())
            if (widget.name.startsWith(QStringLiteral("workplace.row.")))
                rows << widget.name;
        return rows.join(u", "_s);
    }

    std::unique_ptr<DeskAccessibilityBus> bus;
    std::unique_ptr<DeskScreenReader> reader;
    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

// Each list the owner moves a choice in, the keyboard given to it as the owner gives it: it reads
// as a named list of items, one of them selected; Down moves the choice, and a screen reader hears
// the new item take the focus and the choice, and the old one lose it.
TEST_F(LiveHeardTest, AListReadsAsAListWhoseChoiceIsHeardWhenItMoves)
{
    const QString answer = serveQuestions();
    QString window;
    startHeardDesk(window);
    if (HasFatalFailure())
        return;

    struct Row {
        const char* what;
        // Brings the list forward with the keyboard in it and an item chosen.
        std::function<bool()> open;
        QString name;
        // The X window the list is in.
        std::function<QString()> in;
    };
    const Row rows[] = {
        {"Work's list",
         [&] {
             const auto session = [&] { return topmost(QStringLiteral("workplace.row.session|")); };
             return clickUntilOpened(window, QStringLiteral("desk.place.work"), [&] { return !session().isEmpty(); }) &&
                    clickUntilOpened(window, session(), [&] { return focusedName() == QStringLiteral("workplace.list"); });
         },
         QStringLiteral("Work"),
         [&] { return window; }},
        {"the questions queue",
         [&] {
             return clickUntilOpened(window, QStringLiteral("desk.place.today"), [&] { return named(answer).has_value(); }) &&
                    clickUntilOpened(window, answer, [&] {
                        return !inSheet(QStringLiteral("desk.sheet.window"), QStringLiteral("question.q-deploy")).isEmpty();
                    }) &&
                    clickSeen(sheetWindow(), QStringLiteral("desk.sheet.window"), QStringLiteral("question.q-deploy")) &&
                    eventually([&] { return sheetFocus(QStringLiteral("desk.sheet.window")) == QStringLiteral("questions.queue"); });
         },
         QStringLiteral("Questions"),
         [&] { return sheetWindow(); }},
        {"the Settings pane list",
         [&] {
             const QString first = QStringLiteral("settings.section.connection");
             return clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(first).has_value(); }) &&
                    clickUntilOpened(window, first, [&] { return focusedName() == first; });
         },
         QStringLiteral("Settings"),
         [&] { return window; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.open()) << "the list never took the keyboard; it is with " << focusedName().toStdString()
                                 << ", the rows " << shownRows().toStdString() << ", in the sheet with "
                                 << sheetFocus(QStringLiteral("desk.sheet.window")).toStdString();
        ASSERT_TRUE(deskLooked());
        // The keyboard's way to the list, heard as it went.
        const QJsonArray given = reader->heard();
        const QJsonObject list = focusedList(given);
        ASSERT_FALSE(list.isEmpty()) << "no focus event named the list; heard "
                                     << QJsonDocument(given).toJson(QJsonDocument::Compact).toStdString();

        const ListRead before = read(list);
        EXPECT_EQ(before.role, QStringLiteral("list")) << before.told();
        EXPECT_EQ(before.name, row.name) << before.told();
        EXPECT_EQ(before.itemRoles, QStringList{QStringLiteral("list item")}) << before.told();
        EXPECT_TRUE(before.itemsSelectable) << before.told();
        EXPECT_TRUE(before.itemsActable) << before.told();
        EXPECT_EQ(before.chosen.size(), 1) << before.told();

        press(row.in(), QStringLiteral("Down"));
        QJsonArray events;
        // Of an item; of the one at `path` when given.
        const auto heardOf = [&](const QString& type, int detail, const QString& path = {}) {
            return std::ranges::any_of(events, [&](const QJsonValue value) {
                const QJsonObject event = value.toObject();
                return event.value("type").toString() == type && event.value("role").toString() == QStringLiteral("list item") &&
                       event.value("detail1").toInt() == detail && (path.isEmpty() || event.value("path").toString() == path);
            });
        };
        const auto moveHeard = [&] {
            for (const QJsonValue event : reader->heard())
                events.append(event);
            return heardOf(QStringLiteral("object:state-changed:selected"), 1) &&
                   heardOf(QStringLiteral("object:state-changed:selected"), 0) &&
                   (heardOf(QStringLiteral("focus:"), 0) || heardOf(QStringLiteral("object:state-changed:focused"), 1));
        };
        // The move takes the desk a turn or two; a busy computer gives those turns later.
        EXPECT_TRUE(eventuallyOrLooked(moveHeard, 10))
            << "after Down a screen reader heard " << QJsonDocument(events).toJson(QJsonDocument::Compact).toStdString();
        const std::vector<QJsonObject> moved = objectsOf(reader->tree(), [&](const QJsonObject& object) {
            return object.value("path") == list.value("path");
        });
        ASSERT_EQ(moved.size(), 1u) << "the list went from the bus";
        const ListRead after = read(moved.front());
        EXPECT_EQ(after.chosen.size(), 1) << after.told();
        EXPECT_NE(after.chosen, before.chosen) << "the choice did not move: " << after.told();
        if (after.chosen.size() == 1 && before.chosen.size() == 1) {
            const std::string heardText = QJsonDocument(events).toJson(QJsonDocument::Compact).toStdString();
            EXPECT_TRUE(heardOf(QStringLiteral("object:state-changed:selected"), 1, after.chosen.front())) << heardText;
            EXPECT_TRUE(heardOf(QStringLiteral("object:state-changed:selected"), 0, before.chosen.front())) << heardText;
            EXPECT_TRUE(heardOf(QStringLiteral("focus:"), 0, after.chosen.front())) << heardText;
        }

        // A screen reader's activate of the item chosen before takes the choice back.
        if (!before.chosen.isEmpty()) {
            EXPECT_TRUE(reader->act(before.chosen.front(), QStringLiteral("Press")))
                << "the item has no Press: " << before.told();
            const auto back = [&] {
                const std::vector<QJsonObject> shown = objectsOf(reader->tree(), [&](const QJsonObject& object) {
                    return object.value("path") == list.value("path");
                });
                return shown.size() == 1 && read(shown.front()).chosen == before.chosen;
            };
            EXPECT_TRUE(eventuallyOrLooked(back, 10)) << "Press on the item did not choose it";
        }
        keepPicture(QStringLiteral("heard-%1.png").arg(pictureName(row.what)));
        ASSERT_TRUE(reader->isRunning()) << reader->error().toStdString();
        press(row.in(), QStringLiteral("Escape"));
    }
}

} // namespace heard
} // namespace pelorin::test::live

namespace pelorin::test::live {
namespace heard {

// What a screen reader finds wrong in one place: each sentence one fault.
using Faults = QStringList;

// The objects of `tree` that show with that role.
std::vector<QJsonObject> withRole(const QJsonObject& tree, const QString& role)
{
    return objectsOf(tree, [&](const QJsonObject& object) { return object.value("role").toString() == role; });
}

// The Tab stops a screen reader heard, each object once in the order first heard.
std::vector<QJsonObject> stopsHeard(const QJsonArray& events)
{
    std::vector<QJsonObject> stops;
    QStringList seen;
    for (const QJsonValue value : events) {
        const QJsonObject event = value.toObject();
        if (event.value("type").toString() != QStringLiteral("focus:") || seen.contains(event.value("path").toString()))
            continue;
        seen << event.value("path").toString();
        stops.push_back(event);
    }
    return stops;
}

// A stop a screen reader can only call by its role.
Faults unnamedStops(const QJsonArray& events)
{
    Faults faults;
    for (const QJsonObject& stop : stopsHeard(events))
        if (stop.value("name").toString().trimmed().isEmpty())
            faults << QStringLiteral("an unnamed %1 takes the keyboard").arg(stop.value("role").toString());
    return faults;
}

// Each of `labels` names one picker, and no picker is named by what it shows (`values`).
Faults pickersNamed(const QJsonObject& tree, const QStringList& labels, const QStringList& values, bool tied = false)
{
    Faults faults;
    QStringList names;
    for (const QJsonObject& picker : withRole(tree, QStringLiteral("combo box"))) {
        const QString name = picker.value("name").toString();
        names << name;
        if (values.contains(name))
            faults << QStringLiteral("a picker is named by its value \"%1\"").arg(name);
        if (tied && labels.contains(name) &&
            !std::ranges::any_of(picker.value("relations").toArray(), [](const QJsonValue relation) {
                return relation.toObject().value("type").toString() == QStringLiteral("labelled-by");
            }))
            faults << QStringLiteral("the picker \"%1\" is not labelled by its label").arg(name);
    }
    for (const QString& label : labels)
        if (!names.contains(label))
            faults << QStringLiteral("no picker is named \"%1\" (the pickers: %2)").arg(label, names.join(u" | "_s));
    return faults;
}

// The controls standing for tabs (by their names) read as page tabs, one of them selected.
Faults pageTabs(const QJsonObject& tree, const QStringList& tabs)
{
    Faults faults;
    int selected = 0;
    for (const QString& tab : tabs) {
        const std::vector<QJsonObject> found = objectsOf(tree, [&](const QJsonObject& object) {
            return object.value("name").toString() == tab &&
                object.value("role").toString() != QStringLiteral("heading");
        });
        if (found.empty()) {
            faults << QStringLiteral("no \"%1\"").arg(tab);
            continue;
        }
        const QJsonObject& object = found.front();
        if (object.value("role").toString() != QStringLiteral("page tab"))
            faults << QStringLiteral("\"%1\" reads as a %2").arg(tab, object.value("role").toString());
        selected += hasState(object, QStringLiteral("selected"));
        if (hasState(object, QStringLiteral("checked")))
            faults << QStringLiteral("\"%1\" reads as ticked").arg(tab);
    }
    if (selected != 1)
        faults << QStringLiteral("%1 of the tabs read as selected").arg(selected);
    return faults;
}

// Whether `words` were announced: the name of a notification in `tree`, or a name a notification
// took among the events `heard`.
bool announced(const QString& words, const QJsonObject& tree, const QJsonArray& heard)
{
    const auto notification = [](const QJsonObject& object) {
        return object.value("role").toString() == QStringLiteral("notification");
    };
    return !objectsOf(tree, [&](const QJsonObject& object) {
                return notification(object) && object.value("name").toString() == words;
            }).empty() ||
        std::ranges::any_of(heard, [&](const QJsonValue value) {
            const QJsonObject event = value.toObject();
            return notification(event) &&
                event.value("type").toString() == QStringLiteral("object:property-change:accessible-name") &&
                event.value("value").toString() == words;
        });
}

// A window of the desk a screen reader can only call by its role ("dialog").
Faults unnamedWindows(const QJsonObject& tree)
{
    Faults faults;
    for (const QJsonValue child : tree.value("children").toArray()) {
        const QJsonObject window = child.toObject();
        const QString role = window.value("role").toString();
        if ((role == QStringLiteral("frame") || role == QStringLiteral("dialog") || role == QStringLiteral("window")) &&
            window.value("name").toString().trimmed().isEmpty())
            faults << QStringLiteral("an unnamed %1 is a window of the desk").arg(role);
    }
    return faults;
}

// A label heard as a Tab stop that a screen reader can do nothing with: the keyboard stops on
// words a screen reader reads anyway.
Faults idleLabelStops(const QJsonObject& tree, const QJsonArray& events)
{
    Faults faults;
    for (const QJsonObject& stop : stopsHeard(events)) {
        if (stop.value("role").toString() != QStringLiteral("label"))
            continue;
        const std::vector<QJsonObject> found = objectsOf(tree, [&](const QJsonObject& object) {
            return object.value("path") == stop.value("path");
        });
        QStringList actions;
        for (const QJsonValue action : found.empty() ? QJsonArray() : found.front().value("actions").toArray())
            if (action.toString() != QStringLiteral("SetFocus"))
                actions << action.toString();
        if (actions.isEmpty())
            faults << QStringLiteral("the label \"%1\" takes the keyboard and does nothing")
                          .arg(stop.value("name").toString());
    }
    return faults;
}

// The words the desk promises a screen reader in `place` that the check holds it to: each found
// as an object's name or description (as its kind says) anywhere in `tree`, an announcement
// among what a screen reader heard since the desk started (`heard`).
Faults wordsMissing(const QString& place, const QJsonObject& tree, const QJsonArray& heard)
{
    QFile table(QStringLiteral(PELORIN_HEARD_WORDS));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("the table of words cannot be read: ") + table.errorString()};
    Faults faults;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QStringList cells = QString::fromUtf8(line).split(u'\t');
        if (line.startsWith('#') || cells.size() != 5 || cells[0] != place || !cells[4].startsWith(u"yes"_s))
            continue;
        const QString key =
            cells[1] == QStringLiteral("description") ? QStringLiteral("description") : QStringLiteral("name");
        const QString words = cells[2];
        if (cells[1] == QStringLiteral("announcement")) {
            if (!announced(words, tree, heard))
                faults << QStringLiteral("\"%1\" was never announced (%2)").arg(words, cells[3]);
            continue;
        }
        const bool found = !objectsOf(tree, [&](const QJsonObject& object) {
                                return object.value(key).toString() == words ||
                                    // A count told on the row that shows it.
                                    (key == QStringLiteral("name") && object.value("description").toString() == words);
                            }).empty();
        if (!found)
            faults << QStringLiteral("no object reads the %1 \"%2\" (%3)").arg(cells[1], words, cells[3]);
    }
    return faults;
}

// Each place and sheet as a screen reader reads it, and Tab walked through it: no stop is unnamed
// and none is a label that does nothing, each picker is named by its label (tied to it where the
// label shows beside it), a tab is a page tab that is selected, the count of questions waiting and
// each card's Answer can be told apart, the settings window is a window, and the words the table
// promises each place are read or announced.
TEST_F(LiveHeardTest, EachPlaceReadsItsControlsByTheirNames)
{
    const QString answer = serveQuestions();
    QString window;
    startHeardDesk(window);
    if (HasFatalFailure())
        return;
    const QString computer = paired.name;
    const QStringList levels{u"Low"_s, u"Medium"_s, u"High"_s, u"Extra high"_s, u"Max"_s, u"Ultra"_s};
    const QString launch = QStringLiteral("desk.newSessionSheet");
    const auto settingsPane = [&](const char* pane) {
        const QString name = u"settings.section."_s + QString::fromLatin1(pane);
        return clickUntilOpened(window, u"desk.place.settings"_s, [&] { return named(name).has_value(); }) &&
               clickUntilOpened(window, name, [&] { return focusedName() == name; });
    };

    struct Row {
        const char* what;
        std::function<bool()> open;
        // Tab presses walked from where `open` left the keyboard: more than the place has stops.
        int tabs;
        std::function<Faults(const QJsonObject& tree, const QJsonArray& heard)> faults;
        // Closes what `open` opened.
        std::function<void()> close = [] {};
        // What the owner does after the walk, as a screen reader's activate does it, for what it
        // announces.
        std::function<void(const QJsonObject& tree)> act = {};
    };
    // The object of `tree` a screen reader finds by its role and name; empty when none shows.
    const auto pathOf = [](const QJsonObject& tree, const QString& role, const QString& name) {
        const std::vector<QJsonObject> found = objectsOf(tree, [&](const QJsonObject& object) {
            return object.value("role").toString() == role && object.value("name").toString() == name;
        });
        return found.empty() ? QString() : found.front().value("path").toString();
    };
    const Row rows[] = {
        // Before Today, whose walk hides the card that opens it.
        {"the phone sheet",
         [&] {
             const QString connect = u"dashboard.getStarted.connectPhone.connect"_s;
             return clickUntilOpened(window, u"desk.place.today"_s, [&] { return named(connect).has_value(); }) &&
                    clickUntilOpened(window, connect, [&] { return !sheetWindow().isEmpty(); });
         },
         12, [&](const QJsonObject&, const QJsonArray& heard) { return unnamedStops(heard); },
         [&] { press(sheetWindow(), u"Escape"_s); }},
        {"Today",
         [&] { return clickUntilOpened(window, u"desk.place.today"_s, [&] { return named(answer).has_value(); }); }, 34,
         [&](const QJsonObject& tree, const QJsonArray& heard) {
             Faults faults = unnamedStops(heard) + pickersNamed(tree, {u"Computer"_s}, {computer});
             if (objectsOf(tree, [](const QJsonObject& object) {
                     return object.value("name").toString() == QStringLiteral("2 waiting for you") ||
                            object.value("description").toString() == QStringLiteral("2 waiting for you");
                 }).empty())
                 faults << u"nothing reads \"2 waiting for you\""_s;
             QStringList told;
             QStringList buttons;
             for (const QJsonObject& button : withRole(tree, u"push button"_s)) {
                 buttons << button.value("name").toString();
                 if (button.value("name").toString() == QStringLiteral("Answer"))
                     told << button.value("description").toString();
             }
             if (told.size() != 2 || told.removeDuplicates() > 0 || told.contains(QString()))
                 faults << QStringLiteral("the cards' Answer buttons cannot be told apart: [%1] among the buttons [%2]")
                               .arg(told.join(u" | "_s), buttons.join(u" | "_s));
             return faults;
         },
         [] {},
         [&](const QJsonObject& tree) {
             // The get-started card hidden, which is told; as it showed before.
             keepPicture(u"heard-today-get-started.png"_s);
             EXPECT_TRUE(reader->act(pathOf(tree, u"push button"_s, u"Hide"_s), u"Press"_s))
                 << "the get-started card's Hide has no Press";
         }},
        {"the questions sheet",
         [&] {
             return clickUntilOpened(window, answer, [&] {
                 return !inSheet(QStringLiteral("desk.sheet.window"), QStringLiteral("question.q-deploy")).isEmpty();
             });
         },
         12, [&](const QJsonObject&, const QJsonArray& heard) { return unnamedStops(heard); },
         [&] { press(sheetWindow(), u"Escape"_s); }},
        {"Work",
         [&] {
             return clickUntilOpened(window, u"desk.place.work"_s,
                                     [&] { return !topmost(u"workplace.row."_s).isEmpty(); });
         },
         14,
         [&](const QJsonObject& tree, const QJsonArray& heard) {
             return unnamedStops(heard) + pageTabs(tree, {u"Show All"_s, u"Show Needs me"_s, u"Show Running"_s,
                                                          u"Show Stalled"_s, u"Show Idle"_s});
         }},
        {"Work's detail",
         [&] {
             const auto session = [&] { return topmost(QStringLiteral("workplace.row.session|")); };
             return clickUntilOpened(window, u"desk.place.work"_s, [&] { return !session().isEmpty(); }) &&
                    clickUntilOpened(window, session(), [&] { return named(u"workplace.tab.progress"_s).has_value(); });
         },
         8,
         [&](const QJsonObject& tree, const QJsonArray& heard) {
             return unnamedStops(heard) +
                 pageTabs(tree, {u"Progress"_s, u"History"_s, u"Sessions"_s, u"Questions"_s});
         }},
        {"Connection", [&] { return settingsPane("connection"); }, 16,
         [&](const QJsonObject&, const QJsonArray& heard) { return unnamedStops(heard); }, [] {},
         [&](const QJsonObject& tree) {
             // The support address copied, which is told.
             EXPECT_TRUE(reader->act(pathOf(tree, u"push button"_s, u"Copy support email address"_s), u"Press"_s))
                 << "the support address has no Press";
         }},
        {"Accounts", [&] { return settingsPane("accounts"); }, 8,
         [&](const QJsonObject& tree, const QJsonArray& heard) {
             return unnamedStops(heard) + pageTabs(tree, {u"Accounts"_s, u"Usage"_s});
         }},
        {"Notifications", [&] { return settingsPane("notifications"); }, 6,
         [&](const QJsonObject&, const QJsonArray& heard) { return unnamedStops(heard); }},
        {"About & support", [&] { return settingsPane("about"); }, 8,
         [&](const QJsonObject&, const QJsonArray& heard) { return unnamedStops(heard); }},
        {"Routing", [&] { return settingsPane("routing"); }, 0,
         [&](const QJsonObject& tree, const QJsonArray&) {
             QStringList cells;
             for (const QString& klass : {u"Implementation"_s, u"Long context"_s})
                 for (const QString& risk : {u"low"_s, u"medium"_s, u"high"_s})
                     cells << klass + u" at "_s + risk + u" risk"_s;
             return pickersNamed(tree, QStringList{u"Computer"_s, u"Task type"_s, u"Risk"_s} + cells,
                                 QStringList{computer} + levels);
         }},
        {"Automation", [&] { return settingsPane("automation"); }, 0,
         [&](const QJsonObject& tree, const QJsonArray&) {
             return pickersNamed(tree, {u"Project"_s, u"Agent profile"_s},
                                 {u"Choose a project"_s, u"Choose a profile"_s}, true);
         }},
        {"the new-session sheet",
         [&] {
             keys(u"ctrl+shift+n"_s);
             return eventually([&] { return !inSheet(launch, QStringLiteral("managed.launch.account")).isEmpty(); });
         },
         10,
         [&](const QJsonObject& tree, const QJsonArray& heard) {
             return unnamedStops(heard) + pickersNamed(tree, {u"Computer"_s, u"Zorevu account"_s, u"Project"_s},
                                                       {computer, u"Choose an account"_s, u"Choose a project"_s}, true);
         },
         [&] { keys(u"Escape"_s); }},
        {"the assistant",
         [&] {
             keys(u"ctrl+shift+k"_s);
             if (!eventually([&] { return named(u"assistant.panel.close"_s).has_value(); }))
                 return false;
             // The keyboard taken to the assistant's pane as the owner takes it, pane by pane.
             const auto inAssistant = [&] {
                 return focusedName().startsWith(u"conversation."_s) || focusedName().startsWith(u"assistant."_s);
             };
             for (int pane = 0; pane < 8 && !inAssistant(); ++pane) {
                 keys(u"ctrl+Tab"_s);
                 eventuallyOrLooked(inAssistant, 2);
             }
             return inAssistant();
         },
         16,
         [&](const QJsonObject& tree, const QJsonArray& heard) {
             return unnamedStops(heard) + pageTabs(tree, {u"Conversation"_s, u"All activity"_s});
         },
         [&] { keys(u"ctrl+shift+k"_s); }},
        {"the settings window",
         [&] {
             keys(u"ctrl+comma"_s);
             return eventually([&] { return !dialogWindow(u"Settings"_s).isEmpty(); });
         },
         14,
         [&](const QJsonObject& tree, const QJsonArray& heard) {
             Faults faults = unnamedStops(heard);
             QStringList windows;
             for (const QJsonValue child : tree.value("children").toArray())
                 windows << child.toObject().value("role").toString() + u' ' +
                         child.toObject().value("name").toString();
             if (!windows.contains(u"frame Settings"_s) && !windows.contains(u"dialog Settings"_s))
                 faults << QStringLiteral("the settings window is not a window: [%1]").arg(windows.join(u" | "_s));
             return faults;
         },
         [&] { keys(u"Escape"_s); }},
    };
    // Everything a screen reader heard since the desk started, for what was announced; what was
    // announced before the reader listened is the name its notification still holds.
    QJsonArray everything;
    for (const QJsonObject& notification : withRole(reader->tree(), u"notification"_s))
        everything.append(QJsonObject{{"type", "object:property-change:accessible-name"},
                                      {"role", "notification"},
                                      {"value", notification.value("name")}});
    const auto drain = [&](QJsonArray* into) {
        for (const QJsonValue event : reader->heard()) {
            everything.append(event);
            if (into)
                into->append(event);
        }
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.open()) << "it never opened; the keyboard is with " << focusedName().toStdString() << "; "
                                << windowsShown();
        ASSERT_TRUE(deskLooked());
        drain(nullptr);
        const QJsonObject tree = reader->tree();
        QJsonArray heard;
        for (int stop = 0; stop < row.tabs; ++stop) {
            keys(u"Tab"_s);
            // The next Tab once the desk has shown where this one went.
            deskLooked(1);
            drain(&heard);
        }
        if (row.act) {
            row.act(tree);
            deskLooked();
            drain(&heard);
        }
        const Faults faults = row.faults(tree, heard) + idleLabelStops(tree, heard) + unnamedWindows(tree) +
            wordsMissing(QString::fromLatin1(row.what), tree, everything);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u"; "_s).toStdString();
        keepPicture(QStringLiteral("heard-%1.png").arg(pictureName(row.what)));
        ASSERT_TRUE(reader->isRunning()) << reader->error().toStdString();
        row.close();
        deskLooked();
    }
}

} // namespace heard
} // namespace pelorin::test::live

namespace pelorin::test::live {
namespace heard {

// A message sent from the assistant, the keyboard in its composer, in its column and in its own
// window (a desk window too narrow for the column): while it is sent, a screen reader hears the
// keyboard stay in the assistant, and at most one move away from the composer and back; never a
// control of another pane, nor one the owner did not go to.
TEST_F(LiveHeardTest, ASentMessageKeepsTheKeyboardInTheAssistant)
{
    gateway->serveMixedSessions({{"runningLead", true}, {"messages", 2}});
    QString window;
    startHeardDesk(window);
    if (HasFatalFailure())
        return;
    const QString composer = QStringLiteral("conversation.composer");
    const QString sheet = QStringLiteral("assistant.sheet");
    // A control of the assistant, in its column or its own window; empty while it is not shown.
    const auto assistant = [&](const QString& name) {
        const QJsonObject inColumn = widgetOf(name);
        return inColumn.isEmpty() ? inSheet(sheet, name) : inColumn;
    };
    const auto inOwnWindow = [&] { return sheetNamed(probed(), sheet).has_value(); };

    struct Row {
        const char* what;
        QSize size;
        bool ownWindow;
    };
    const Row rows[] = {
        {"the column", {1260, 820}, false},
        {"its own window", {1100, 820}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(sizeWindow(window, row.size));
        keys(u"ctrl+shift+k"_s);
        ASSERT_TRUE(eventually([&] { return assistant(composer).value("enabled").toBool(); }))
            << "the composer never opened";
        ASSERT_EQ(inOwnWindow(), row.ownWindow) << windowsShown();
        if (!eventuallyOrLooked([&] { return focusedName() == composer; }, 6)) {
            clickDescribed(display.display(), row.ownWindow ? sheetWindow() : window, assistant(composer));
            ASSERT_TRUE(eventually([&] { return focusedName() == composer; }));
        }
        keys(u"ctrl+a BackSpace"_s);
        type(u"Please rebase the release branch"_s);
        ASSERT_TRUE(eventually([&] { return assistant(u"conversation.send"_s).value("enabled").toBool(); }));
        ASSERT_TRUE(deskLooked());
        reader->heard();
        keys(u"ctrl+Return"_s);
        // Sent, and the composer open to the next message.
        ASSERT_TRUE(eventually([&] {
            return assistant(u"conversation.sendStatus"_s).value("text").toString().size() > 0 &&
                   assistant(composer).value("text").toString().isEmpty() &&
                   assistant(composer).value("enabled").toBool() && focusedName() == composer;
        })) << "the message was never sent; the keyboard is with " << focusedName().toStdString();
        ASSERT_TRUE(deskLooked());
        QStringList moves;
        const QJsonArray heard = reader->heard();
        for (const QJsonObject& stop : stopsHeard(heard))
            moves << stop.value("role").toString() + u" \""_s + stop.value("name").toString() + u"\""_s;
        int away = 0;
        for (const QString& move : moves)
            away += !move.startsWith(u"text "_s);
        EXPECT_LE(away, 1) << "the keyboard went through " << moves.join(u" → "_s).toStdString();
        EXPECT_FALSE(moves.join(u' ').contains(u"Close the assistant"_s)) << moves.join(u" → "_s).toStdString();
        // The conversation, the delivery and the send's status read as their words are promised.
        const Faults missing = wordsMissing(u"the assistant, a message sent"_s, reader->tree(), heard);
        EXPECT_TRUE(missing.isEmpty()) << missing.join(u"; "_s).toStdString();
        keepPicture(row.ownWindow ? u"heard-sent-window.png"_s : u"heard-sent.png"_s);

        // Closed, for the next form to open in.
        keys(u"Escape"_s);
        ASSERT_TRUE(eventually([&] { return assistant(composer).isEmpty(); })) << "the assistant never closed";
    }
}

} // namespace heard
} // namespace pelorin::test::live
