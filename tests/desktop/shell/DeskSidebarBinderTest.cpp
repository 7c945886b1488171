// The sidebar against the clock: labels that go stale on their own, and what is announced.

#include "client/core/async/VirtualClock.h"
#include "design/RecordingAnnouncer.h"
#include "design/PelorinText.h"
#include "desktop/shell/DeskSidebarBinder.h"
#include "desktop/shell/DeskSidebarView.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

#include <QListWidget>
#include <QPushButton>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;


class SidebarBinderTest : public testing::Test {
protected:
    void bind()
    {
        view.show();
        new DeskSidebarBinder(coordinator, view, clock.wall(), announcer);
        clock.settle();
    }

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
    EXPECT_TRUE(announcer.announced().isEmpty());

    // The first full read finishes and one computer answers.
    coordinator.lastUpdated_ = clock.wall().now();
    coordinator.answering_ = {studio.id};
    coordinator.announce();
    clock.settle();
    EXPECT_EQ(label(studio), QStringLiteral("Connected"));
    EXPECT_EQ(label(laptop), QStringLiteral("Not connected"));
    EXPECT_EQ(announcer.announced(),
              QStringList{QStringLiteral("Studio is now Connected. Laptop is now Not connected")});
    announcer.clear();

    // Nothing else happens in the app; the reading ages.
    clock.advance(30s);
    EXPECT_EQ(label(studio), QStringLiteral("Connected"));
    clock.advance(400ms);
    EXPECT_EQ(label(studio), QStringLiteral("Connected"));
    clock.advance(100ms);
    EXPECT_EQ(label(studio), QStringLiteral("Not connected"));
    EXPECT_EQ(announcer.announced(), QStringList{QStringLiteral("Studio is now Not connected")});
    EXPECT_EQ(view.computerRow(studio.id)->accessibleName(), QStringLiteral("Studio, Not connected"));
}

TEST_F(SidebarBinderTest, ALongNameIsCutWithAnEllipsisWhereItsRowEnds)
{
    const Host longName = makeHost("cccccccc-0000-4000-8000-000000000003",
                                   "The build computer in the back office upstairs", "https://long.example");
    coordinator.paired_ = {studio, longName};
    bind();
    for (const int width : {DeskSidebarView::columnMinimumWidth, DeskSidebarView::columnIdealWidth,
                            DeskSidebarView::columnMaximumWidth}) {
        view.resize(width, 600);
        clock.settle();
        const ElidedLine* cut = view.computerTitle(longName.id);
        ASSERT_TRUE(cut);
        EXPECT_TRUE(cut->text().endsWith(QChar(0x2026))) << width << ": " << cut->text().toStdString();
        EXPECT_LE(cut->fontMetrics().horizontalAdvance(cut->text()), cut->contentsRect().width()) << width;
        EXPECT_GT(cut->text().size(), 4) << width;
        EXPECT_EQ(cut->fullText(), QStringLiteral("The build computer in the back office upstairs"));
        EXPECT_EQ(view.computerTitle(studio.id)->text(), QStringLiteral("Studio")) << width;
    }
}

TEST_F(SidebarBinderTest, TodayShowsTheConfirmedQuestions)
{
    coordinator.paired_ = {studio};
    bind();
    auto* count = view.findChild<PelorinText*>(QStringLiteral("desktop.section.questions.count"));
    ASSERT_TRUE(count);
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
    EXPECT_EQ(view.placeList()->currentRow(), 0);
    coordinator.go(DeskLocation{DeskPlace::settings});
    clock.settle();
    EXPECT_EQ(view.placeList()->currentRow(), 2);
    // Following the coordinator does not count as the owner picking a row.
    EXPECT_FALSE(coordinator.calls.contains(QStringLiteral("section=Settings")));
}

} // namespace
} // namespace pelorin::test
