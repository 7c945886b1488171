/*
 * Follows an announcement from a change of state to what a screen reader can read.
 * ConnectionAnnouncement::text makes a sentence from the labels before and after, AnnouncesChanges
 * and Announces decide which of the values they are shown get spoken, and AccessibleEventAnnouncer
 * puts the words on an element in the window. The watch tests feed one watcher a run of values and
 * then compare all that the RecordingAnnouncer heard, so the order of the calls matters: each
 * value is judged against those before it.
 */
#include "client/models/Host.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/AnnouncementWatch.h"
#include "design/Announcer.h"
#include "design/RecordingAnnouncer.h"
#include "design/ConnectionAnnouncement.h"

#include <QAccessible>
#include <QWidget>

#include <gmock/gmock.h>

#include <memory>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The number n goes into both the id and the address, so computers with different numbers have
// different ids, which the label maps are keyed by. Keep n to one digit: it completes the 12
// digits of the id's last group.
Host computer(const char* name, int n)
{
    return Host{QUuid(QStringLiteral("00000000-0000-4000-8000-00000000000%1").arg(n)), QString::fromLatin1(name),
                QStringLiteral("https://%1.example:8443").arg(n)};
}

TEST(ConnectionAnnouncementTest, OnePartPerChangedLabelInTheOrderOfTheComputers)
{
    const Host studio = computer("Studio", 1);
    const Host laptop = computer("Laptop", 2);
    const Host mini = computer("Mini", 3);
    const std::vector<Host> hosts{studio, laptop, mini};
    using Labels = ConnectionAnnouncement::Labels;
    const QString connecting = QStringLiteral("Connecting\u2026");
    const QString connected = QStringLiteral("Connected");
    const QString notConnected = QStringLiteral("Not connected");

    // The label maps are keyed by computer id and need not hold every computer. A text of nullopt
    // means there is nothing to say.
    struct Row {
        const char* name;
        std::vector<Host> hosts;
        Labels before;
        Labels after;
        std::optional<QString> text;
    };
    // In "only the second of three", Studio and Mini have equal labels in both maps and Laptop
    // goes from "Connecting…" to "Connected", so there is one part. Two parts are joined by a full
    // stop and a space, with no stop at the end. A computer with a label in only one map gives no
    // part, and neither does a change whose computer is not in the list.
    const Row rows[] = {
        {"two changes", {studio, laptop},
         {{studio.id, connecting}, {laptop.id, connected}}, {{studio.id, connected}, {laptop.id, notConnected}},
         QStringLiteral("Studio is now Connected. Laptop is now Not connected")},
        {"order of the computers, not of the maps", {laptop, studio},
         {{studio.id, connecting}, {laptop.id, connected}}, {{studio.id, connected}, {laptop.id, notConnected}},
         QStringLiteral("Laptop is now Not connected. Studio is now Connected")},
        {"only the second of three", hosts,
         {{studio.id, connected}, {laptop.id, connecting}, {mini.id, notConnected}},
         {{studio.id, connected}, {laptop.id, connected}, {mini.id, notConnected}},
         QStringLiteral("Laptop is now Connected")},
        {"unchanged", hosts, {{studio.id, connected}}, {{studio.id, connected}}, std::nullopt},
        {"first label and lost label", hosts, {{laptop.id, connected}}, {{studio.id, connected}}, std::nullopt},
        {"no computers", {}, {{studio.id, connecting}}, {{studio.id, connected}}, std::nullopt},
        {"a computer not in the list", {laptop}, {{studio.id, connecting}}, {{studio.id, connected}}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares optionals, so an empty string in place of nullopt would fail.
        EXPECT_EQ(ConnectionAnnouncement::text(row.hosts, row.before, row.after), row.text);
    }
}

TEST(ConnectionAnnouncementTest, UsesTheStoredNameNotTheDisplayName)
{
    // The brackets are part of the name and have to come through whole.
    const Host odd = computer("Pelorin Desk (studio)", 1);
    const std::vector<Host> hosts{odd};
    EXPECT_EQ(ConnectionAnnouncement::text(hosts, {{odd.id, QStringLiteral("Connected")}},
                                           {{odd.id, QStringLiteral("Not connected")}}),
              QStringLiteral("Pelorin Desk (studio) is now Not connected"));
}

TEST(AnnouncesChangesTest, SpeaksEachChangeToAPresentTextButNeverTheFirstValue)
{
    RecordingAnnouncer announcer;
    AnnouncesChanges watch(announcer);
    // This first value only starts the watch and the same value again is no change, so "Folder
    // added" is the first to be spoken.
    watch.watch(QStringLiteral("Saved"));
    watch.watch(QStringLiteral("Saved"));
    watch.watch(QStringLiteral("Folder added"));
    watch.watch(QStringLiteral("Folder added"));
    // None and the empty string are silent, but they still replace the remembered value. That
    // makes the "Folder added" after them a change again, and the second one heard.
    watch.watch(std::nullopt);
    watch.watch(QString());
    watch.watch(QStringLiteral("Folder added"));
    EXPECT_THAT(announcer.announced(), ElementsAre(QStringLiteral("Folder added"), QStringLiteral("Folder added")));
}

TEST(AnnouncesChangesTest, AFirstValueOfNoneStillStartsTheWatch)
{
    RecordingAnnouncer announcer;
    AnnouncesChanges watch(announcer);
    watch.watch(std::nullopt);
    EXPECT_THAT(announcer.announced(), IsEmpty());
    // Spoken because the nullopt before it already counted as the first value; otherwise this text
    // would have been taken as the start and kept silent.
    watch.watch(QStringLiteral("Could not save"));
    EXPECT_THAT(announcer.announced(), ElementsAre(QStringLiteral("Could not save")));
}

TEST(AnnouncesTest, TheSameWordsWithANewTokenAreSpokenAgain)
{
    RecordingAnnouncer announcer;
    Announces watch(announcer);
    // The token decides, not the words. Token 1 is the first value and silent, 2 is spoken once
    // though shown twice, and 3 is spoken with the same words. Token 4 is new but has no text, so
    // two announcements remain.
    watch.watch(DeskAnnouncement{1, QStringLiteral("Start at login is on")});
    watch.watch(DeskAnnouncement{2, QStringLiteral("Start at login is on")});
    watch.watch(DeskAnnouncement{2, QStringLiteral("Start at login is on")});
    watch.watch(DeskAnnouncement{3, QStringLiteral("Start at login is on")});
    watch.watch(DeskAnnouncement{4, QString()});
    watch.watch(std::nullopt);
    EXPECT_THAT(announcer.announced(),
                ElementsAre(QStringLiteral("Start at login is on"), QStringLiteral("Start at login is on")));
}

// Qt hands accessibility events on only while a screen reader listens, which no offscreen test
// has; what a screen reader would read is the notification element itself.
TEST(AccessibleEventAnnouncerTest, EachAnnouncementBecomesTheNameOfANotificationInTheWindow)
{
    QWidget window;
    // A widget in a window that is not shown counts as invisible, which the state check below
    // would report.
    window.show();
    AccessibleEventAnnouncer announcer(&window);
    QWidget* element = announcer.element();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->window(), &window);
    // Fetched once and read after each announcement, so the announcer has to rename this same
    // element, not put a new one in its place.
    QAccessibleInterface* notification = QAccessible::queryAccessibleInterface(element);
    ASSERT_NE(notification, nullptr);
    EXPECT_EQ(notification->role(), QAccessible::Notification);
    EXPECT_FALSE(notification->state().invisible);

    announcer.announce(QStringLiteral("Studio is now Connected"));
    EXPECT_EQ(notification->text(QAccessible::Name), QStringLiteral("Studio is now Connected"));
    // An empty announcement leaves the last words standing instead of blanking the name.
    announcer.announce(QString());
    EXPECT_EQ(notification->text(QAccessible::Name), QStringLiteral("Studio is now Connected"));
    announcer.announce(QStringLiteral("Laptop is now Not connected"));
    EXPECT_EQ(notification->text(QAccessible::Name), QStringLiteral("Laptop is now Not connected"));
}

TEST(AccessibleEventAnnouncerTest, AnnouncingAfterTheWindowWentDoesNothing)
{
    // Held by pointer so that the window can be destroyed while the announcer lives on.
    auto window = std::make_unique<QWidget>();
    AccessibleEventAnnouncer announcer(window.get());
    window.reset();
    EXPECT_EQ(announcer.element(), nullptr);
    // There is nothing left to read, so the test passes when this call returns without touching
    // the destroyed element.
    announcer.announce(QStringLiteral("Nobody listens"));
}

} // namespace
} // namespace pelorin
