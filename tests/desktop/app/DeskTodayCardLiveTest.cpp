// Today's cards in the desk as it ships, driven through the X server: a card of the work board
// opens its own item, its project in Work, when its title is clicked and when the keyboard is on
// it and Return or Space is pressed; either key on the Resume beside it resumes the task only, and the
// keyboard is back on Resume once the change went through.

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

TEST_F(LiveTodayCardTest, ACardOpensItsOwnProjectByClickAndByItsKeysAndTheKeyOnItsResumeOnlyResumes)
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
    const auto resumes = [] {
        int count = 0;
        for (const QJsonValue change : gateway->control("GET", "/dashboard/changes").value("changes").toArray())
            count += change.toObject().value("action").toString() == QStringLiteral("redispatch") &&
                     change.toObject().value("taskId").toString() == QStringLiteral("t-export");
        return count;
    };

    // A key presses the control that holds the keyboard, and no other: the card opens its project
    // by click, Return and Space; Return or Space on the Resume beside it resumes the task and opens
    // nothing.
    enum class Leaves { project, resumed };
    struct Way {
        const char* name;
        QString control;
        const char* key;  // none: a click on it
        Leaves leaves;
    };
    const QString resume = QStringLiteral("work.resume.t-export");
    const Way ways[] = {
        {"a click on its title", card, nullptr, Leaves::project},
        {"Return with the keyboard on it", card, "Return", Leaves::project},
        {"Space with the keyboard on it", card, "space", Leaves::project},
        {"Return with the keyboard on the Resume beside it", resume, "Return", Leaves::resumed},
        {"Space with the keyboard on the Resume beside it", resume, "space", Leaves::resumed},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const bool shownCard = clickUntilOpened(window, QStringLiteral("desk.place.today"),
                                     [&] { return named(card).has_value() && named(resume).has_value(); });
        ASSERT_TRUE(shownCard) << "Today never showed the card and its Resume";
        // The click puts the keyboard on the places list. Until the desk has taken it, what it
        // shows may still have the keyboard where the last way left it, on the very control
        // this way is about, and the key would go to the list instead.
        ASSERT_TRUE(eventually([&] { return focusedName() == QStringLiteral("desktop.places"); }))
            << "the click on Today never reached the places list; the keyboard is on " << focusedName().toStdString();
        focusDeskWindow(display.display());
        const int resumedBefore = resumes();
        if (!way.key) {
            // The board stands below the checklist: the owner scrolls the card into view first.
            ASSERT_TRUE(clickSeen(window, QString(), way.control, QStringLiteral("dashboard.scroll")))
                << "the card was never clicked";
        } else {
            ASSERT_TRUE(tabTo(way.control)) << "the keyboard never reached " << way.control.toStdString();
            keys(QString::fromLatin1(way.key));
        }
        switch (way.leaves) {
        case Leaves::project:
            EXPECT_TRUE(eventually([&] { return projectOpened(); }))
                << "the card's project never opened in Work; the keyboard is on " << focusedName().toStdString() << ", "
                << windowsShown();
            break;
        case Leaves::resumed: {
            EXPECT_TRUE(eventually([&] { return resumes() == resumedBefore + 1; }))
                << "Resume never resumed the task; the keyboard is on " << focusedName().toStdString() << ", "
                << windowsShown();
            // While the change is sent the card's buttons are disabled; the keyboard waits on the
            // card and comes back to Resume once it went through, so the owner's next key never
            // presses another control.
            const auto sentBack = [](const Seen& w) {
                return w.text.endsWith(QStringLiteral("was sent back for another attempt."));
            };
            EXPECT_TRUE(eventually([&] { return find(sentBack).has_value(); }))
                << "the desk never said the task was sent back";
            EXPECT_TRUE(eventually([&] {
                return focusedName() == resume && widgetOf(resume).value("enabled").toBool();
            })) << "the keyboard never came back to Resume; it is on " << focusedName().toStdString();
            break;
        }
        }
        // What the key did not press stayed as it was, once the desk has looked again.
        deskLooked(2);
        if (way.leaves != Leaves::project)
            EXPECT_FALSE(projectOpened()) << "the card's project opened";
        EXPECT_EQ(resumes(), resumedBefore + (way.leaves == Leaves::resumed ? 1 : 0)) << "the task's resumes";
        EXPECT_FALSE(sheetNamed(probed(), QStringLiteral("desk.questionsSheet")).has_value())
            << "a questions sheet opened instead";
    }
}

} // namespace
} // namespace pelorin::test::live
