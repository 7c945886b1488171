// The sidebar against the clock: labels that go stale on their own, and what is announced.

#include "client/core/async/VirtualClock.h"
#include "design/RecordingAnnouncer.h"
#include "design/PelorinText.h"
#include "desktop/shell/DeskSidebarBinder.h"
#include "desktop/shell/DeskSidebarView.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;


// Runs the real binder and view on a virtual clock with a fake coordinator. A test changes the
// fake's fields, calls announce(), lets the clock settle and then reads the view. The view is
// declared last and so destroyed first, while the clock, the coordinator and the announcer given
// to the binder still exist.
class SidebarBinderTest : public testing::Test {
protected:
    // Called once in a test, after the computers are set, so that the first state already has
    // them. The view is shown first because isVisible() is false for any child of a hidden window.
    void bind()
    {
        view.show();
        new DeskSidebarBinder(coordinator, view, clock.wall(), announcer);
        clock.settle();
    }

    // Reads the state the view was last given, not the coordinator, so it proves that a change got
    // through. An unknown computer gives an empty string, which matches no label.
    QString label(const Host& host) const
    {
        for (const auto& row : view.state().computers) {
            if (row.id == host.id)
                return row.label;
        }
        return {};
    }

    VirtualClock clock;
    FakeShellCoordinator coordinator;
    RecordingAnnouncer announcer;
    DeskSidebarView view;
};

TEST_F(SidebarBinderTest, AComputerTurnsNotConnectedJustAfterItsReadingGoesStale)
{
    coordinator.paired_ = {studio, laptop};
    bind();
    EXPECT_EQ(label(studio), QStringLiteral("Connecting…"));
    // The first state is a starting point and not a change, so nothing is spoken for it.
    EXPECT_TRUE(announcer.announced().isEmpty());

    // The first full read finishes and one computer answers.
    coordinator.lastUpdated_ = clock.wall().now();
    coordinator.answering_ = {studio.id};
    // Setting the fields alone tells nobody; this is what makes the binder look at them again.
    coordinator.announce();
    clock.settle();
    EXPECT_EQ(label(studio), QStringLiteral("Connected"));
    EXPECT_EQ(label(laptop), QStringLiteral("Not connected"));
    // Two labels changed in one update, and they are joined into a single announcement so that one
    // does not cut off the other.
    EXPECT_EQ(announcer.announced(),
              QStringList{QStringLiteral("Studio is now Connected. Laptop is now Not connected")});
    // Emptied so that the later comparison sees only what the ageing reading causes.
    announcer.clear();

    // Nothing else happens in the app; the reading ages.
    clock.advance(30s);
    EXPECT_EQ(label(studio), QStringLiteral("Connected"));
    // The reading is now 30.4 s old and no redraw has come yet. The next 100 ms bring it to 30.5
    // s, where the scheduled tick falls, and the label changes without any call to announce().
    clock.advance(400ms);
    EXPECT_EQ(label(studio), QStringLiteral("Connected"));
    clock.advance(100ms);
    EXPECT_EQ(label(studio), QStringLiteral("Not connected"));
    // The laptop was "Not connected" before and stays so, hence only the computer that changed is
    // named.
    EXPECT_EQ(announcer.announced(), QStringList{QStringLiteral("Studio is now Not connected")});
    EXPECT_EQ(view.computerRow(studio.id)->accessibleName(), QStringLiteral("Studio, Not connected"));
}

TEST_F(SidebarBinderTest, ALongNameIsCutWithAnEllipsisWhereItsRowEnds)
{
    const Host longName = makeHost("cccccccc-0000-4000-8000-000000000003",
                                   "The build computer in the back office upstairs", "https://long.example");
    // The short name is the control: it must stay whole at each width at which the long one is
    // cut.
    coordinator.paired_ = {studio, longName};
    bind();
    for (const int width : {DeskSidebarView::columnMinimumWidth, DeskSidebarView::columnIdealWidth,
                            DeskSidebarView::columnMaximumWidth}) {
        view.resize(width, 600);
        clock.settle();
        const ElidedLine* cut = view.computerTitle(longName.id);
        ASSERT_TRUE(cut);
        EXPECT_TRUE(cut->text().endsWith(QChar(0x2026))) << width << ": " << cut->text().toStdString();
        // Measured with the label's own font against its inner width, so the check holds for
        // whatever font the machine has.
        EXPECT_LE(cut->fontMetrics().horizontalAdvance(cut->text()), cut->contentsRect().width()) << width;
        // An ellipsis alone would pass the two checks above, so some of the name has to be left in
        // front of it.
        EXPECT_GT(cut->text().size(), 4) << width;
        EXPECT_EQ(cut->fullText(), QStringLiteral("The build computer in the back office upstairs"));
        EXPECT_EQ(view.computerTitle(studio.id)->text(), QStringLiteral("Studio")) << width;
    }
}

TEST_F(SidebarBinderTest, ComputersScrollInTheirColumnAndThePlacesStayInView)
{
    // However many computers: each row its full height, none over another, the places above them
    // whole, and the last one reached by scrolling within the sidebar.
    for (const int count : {1, 5, 50}) {
        SCOPED_TRACE(count);
        std::vector<Host> hosts;
        // The index is padded with zeros to the twelve digits of an id's last group: 49 becomes
        // 000000000049. Without the padding the string would not parse as an id.
        for (int i = 0; i < count; ++i)
            hosts.push_back(Host{QUuid::fromString(QStringLiteral("dddddddd-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'))),
                                 QStringLiteral("Computer %1").arg(i + 1), QStringLiteral("https://c%1.example").arg(i + 1)});
        // The view is bound only in the first round, since another bind() would put a second
        // binder on the same view. In the later rounds announce() brings the new list in.
        coordinator.paired_ = hosts;
        coordinator.announce();
        if (count == 1)
            bind();
        view.resize(DeskSidebarView::columnIdealWidth, 600);
        clock.settle();
        // The column the window gives it, whatever the rows would ask for.
        const QRect sidebar(0, 0, view.width(), 600);
        // The area is 600 high by decree and does not ask the view, so a view that grew to fit 50
        // rows would fail here instead of passing.
        QListWidget* places = view.placeList();
        const QRect placesArea(places->mapTo(&view, QPoint()), places->size());
        EXPECT_TRUE(sidebar.contains(placesArea)) << "the places are cut";
        EXPECT_GE(places->height(), places->sizeHint().height()) << "the places are squeezed";
        for (int row = 0; row < places->count(); ++row)
            EXPECT_TRUE(places->viewport()->rect().contains(places->visualItemRect(places->item(row)))) << row;

        // Holds the last pixel line taken so far. A row with its top at 100 and a height of 40
        // ends at 139, so the next may start at 140 at the earliest.
        int below = placesArea.bottom();
        for (const Host& host : hosts) {
            QPushButton* button = view.computerRow(host.id);
            ASSERT_TRUE(button);
            // A row squeezed to make room would be lower than its layout asks for.
            EXPECT_EQ(button->height(), button->layout()->sizeHint().height()) << host.name.toStdString();
            const int top = button->mapTo(&view, QPoint()).y();
            EXPECT_GT(top, below) << host.name.toStdString() << " lies over the row above";
            below = top + button->height() - 1;
        }
        QPushButton* last = view.computerRow(hosts.back().id);
        auto* scroll = view.findChild<QScrollArea*>();
        ASSERT_TRUE(scroll) << "the computers do not scroll";
        // The position is mapped only after scrolling, as it moves with the content.
        scroll->ensureWidgetVisible(last);
        const QRect lastArea(last->mapTo(&view, QPoint()), last->size());
        EXPECT_TRUE(sidebar.contains(lastArea)) << "the last computer is out of reach";
        EXPECT_FALSE(lastArea.intersects(placesArea)) << "scrolled over the places";
    }
}

TEST_F(SidebarBinderTest, TodayShowsTheConfirmedQuestions)
{
    coordinator.paired_ = {studio};
    bind();
    auto* count = view.findChild<PelorinText*>(QStringLiteral("desktop.section.questions.count"));
    ASSERT_TRUE(count);
    // A count of zero is hidden and not shown as "0".
    EXPECT_FALSE(count->isVisible());
    coordinator.confirmed_ = 3;
    coordinator.announce();
    clock.settle();
    EXPECT_TRUE(count->isVisible());
    EXPECT_EQ(count->text(), QStringLiteral("3"));
    EXPECT_EQ(count->accessibleName(), QStringLiteral("3 waiting for you"));

    // On the selected row the count is written in the selection's text colour, elsewhere in grey.
    EXPECT_EQ(count->colorRole(), PelorinColorRole::onAccent);
    coordinator.go(DeskLocation{DeskPlace::work});
    clock.settle();
    EXPECT_EQ(count->colorRole(), PelorinColorRole::textSecondary);
}

TEST_F(SidebarBinderTest, TheSelectionMirrorsThePlaceWhereverItMoved)
{
    coordinator.paired_ = {studio};
    bind();
    // Rows stand in the order Today, Work, Settings, so Settings is row 2 below.
    EXPECT_EQ(view.placeList()->currentRow(), 0);
    coordinator.go(DeskLocation{DeskPlace::settings});
    clock.settle();
    EXPECT_EQ(view.placeList()->currentRow(), 2);
    // Following the coordinator does not count as the owner picking a row.
    EXPECT_FALSE(coordinator.calls.contains(QStringLiteral("section=Settings")));
}

} // namespace
} // namespace pelorin::test
