// Today's cards in the desk as it ships, driven through the X server: a card of the work board
// opens its own item, its project in Work, when its title is clicked and when the keyboard is on
// it and Return is pressed.

#include "tests/desktop/app/LiveDesk.h"

#include <QDateTime>
#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

class LiveTodayCardTest : public LiveDeskInputTest {
protected:
    LiveTodayCardTest() { failurePicture = QStringLiteral("today-card-failed.png"); }

    // A project with two stalled tasks, the one opened and another, on the board and in the
    // portfolio.
    void serveBoard()
    {
        gateway->control("POST", "/dashboard/access",
                         QJsonObject{{"receipt", QJsonObject{{"hostId", upperUuidText(paired.id)}, {"access", "owner"}}}});
        // The ledger's tasks make the board too: both stalled, in flight.
        const auto stalled = [](const char* id, const char* title) {
            return QJsonObject{{"id", id},           {"title", title}, {"status", "doing"}, {"priority", "P2"},
                               {"priorityRevision", 1}, {"lane", "inFlight"}, {"card", QJsonObject{{"boardState", "stalled"}}}};
        };
        const QJsonObject project{{"id", "books"}, {"name", "Books"}, {"enabled", true}, {"status", "active"},
                                  {"weight", 1}, {"weightRevision", 1},
                                  {"tasks", QJsonArray{stalled("t-export", "Export for the accountant"),
                                                       stalled("t-docs", "Write the notes")}}};
        // Another project beside it, weighted first, so what opens is the card's own.
        const QJsonObject other{{"id", "site"}, {"name", "Site"}, {"enabled", true}, {"status", "active"},
                                {"weight", 5}, {"weightRevision", 1},
                                {"tasks", QJsonArray{stalled("t-ship", "Ship the release")}}};
        gateway->control("POST", "/portfolio/ledger",
                         QJsonObject{{"projects", QJsonArray{other, project}},
                                     {"decisions", QJsonArray{}},
                                     {"capabilities", QJsonObject{{"priority", true}, {"weight", true}}}});
    }

    bool projectOpened() const
    {
        return find([](const Seen& w) {
                   return w.name.startsWith(QStringLiteral("portfolio.detail.")) && w.name.endsWith(QStringLiteral("/books"));
               }).has_value();
    }

    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LiveTodayCardTest, ACardOpensItsOwnProjectByClickAndByReturn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    manageWindows();
    if (HasFatalFailure())
        return;
    serveBoard();
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    const QString card = QStringLiteral("work.open.t-export");

    struct Way {
        const char* name;
        std::function<bool()> open;
    };
    const Way ways[] = {
        // The board stands below the checklist: the owner scrolls the card into view first.
        {"a click on its title",
         [&] { return clickSeen(window, QString(), card, QStringLiteral("dashboard.scroll")); }},
        {"Return with the keyboard on it",
         [&] {
             // Tab walks the window's controls until the keyboard reaches the card; a window has
             // fewer stops than this.
             for (int stop = 0; stop < 80; ++stop) {
                 const std::optional<QJsonObject> holder = focused();
                 if (holder && holder->value("name").toString() == card) {
                     keys(QStringLiteral("Return"));
                     return true;
                 }
                 keys(QStringLiteral("Tab"));
                 // Tab is pressed again only once the desk has shown where the last one went: one
                 // pressed while a busy desk still handles the last carries the focus past the
                 // card, and Return then presses the control after it.
                 eventuallyOrLooked([&] { return focused() != holder; }, 8);
             }
             return false;
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const bool shownCard = clickUntilOpened(window, QStringLiteral("desk.place.today"),
                                     [&] { return named(card).has_value(); });
        ASSERT_TRUE(shownCard) << "Today never showed the card";
        focusDeskWindow(display.display());
        ASSERT_TRUE(way.open()) << "the card was never reached";
        EXPECT_TRUE(eventually([&] { return projectOpened(); })) << "the card's project never opened in Work";
        EXPECT_FALSE(sheetNamed(probed(), QStringLiteral("desk.questionsSheet")).has_value())
            << "a questions sheet opened instead";
    }
}

} // namespace
} // namespace pelorin::test::live
