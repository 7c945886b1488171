// The visibility reporter on its own: first reports, changes only, moves between windows, and
// clicks that pass through it.

#include "client/core/async/VirtualClock.h"
#include "desktop/shell/DeskWindowVisibilityReporter.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

// Drives the visibility reporter directly, with no root view or coordinator behind it. Each test
// parents a reporter to a plain widget, feeds it window states by hand and reads what its callback
// collected. Reports are queued rather than sent at once, so an expectation about them holds only
// after clock.settle() has let them through. The widget owns its reporter, which is why the tests
// keep raw pointers and delete nothing.
class ReporterTest : public testing::Test {
protected:
    static std::unique_ptr<QWidget> window()
    {
        auto made = std::make_unique<QWidget>();
        made->resize(300, 200);
        return made;
    }

    VirtualClock clock;
    std::vector<bool> reports;
};

TEST_F(ReporterTest, TheFirstReportThenOnlyChanges)
{
    auto first = window();
    auto* reporter = new DeskWindowVisibilityReporter(first.get());
    reporter->setChanged([this](bool visible) { reports.push_back(visible); });
    // A top-level widget has no native window until it is shown or otherwise created, so there is
    // nothing to follow yet.
    EXPECT_EQ(reporter->followedWindow(), nullptr);
    first->show();
    clock.settle();
    EXPECT_EQ(reports, std::vector<bool>{true});

    // Minimized and Hidden both count as not visible, so the two calls together add one false: the
    // list ends as {true, false}, not {true, false, false}.
    reporter->windowVisibilityChanged(QWindow::Minimized);
    reporter->windowVisibilityChanged(QWindow::Hidden);
    // Delivered later, not while the window tells of the change.
    EXPECT_EQ(reports, std::vector<bool>{true});
    clock.settle();
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    // A new callback hears only what comes after it.
    std::vector<bool> later;
    reporter->setChanged([&later](bool visible) { later.push_back(visible); });
    clock.settle();
    EXPECT_TRUE(later.empty());
    reporter->windowVisibilityChanged(QWindow::Maximized);
    clock.settle();
    EXPECT_EQ(later, std::vector<bool>{true});
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST_F(ReporterTest, AMoveToAnotherWindowReportsAgain)
{
    auto first = window();
    auto second = window();
    auto* reporter = new DeskWindowVisibilityReporter(first.get());
    reporter->setChanged([this](bool visible) { reports.push_back(visible); });
    first->show();
    second->show();
    clock.settle();
    ASSERT_EQ(reports, std::vector<bool>{true});

    reporter->setParent(second.get());
    // Qt hides a widget when its parent changes, so the reporter has to be shown again in the new
    // window.
    reporter->show();
    clock.settle();
    EXPECT_EQ(reporter->followedWindow(), second->windowHandle());
    // The same value, reported again for the new window.
    EXPECT_EQ(reports, (std::vector<bool>{true, true}));
}

TEST_F(ReporterTest, ForgettingTheWindowDropsReportsOnTheirWay)
{
    auto first = window();
    auto* reporter = new DeskWindowVisibilityReporter(first.get());
    reporter->setChanged([this](bool visible) { reports.push_back(visible); });
    first->show();
    clock.settle();
    reporter->windowVisibilityChanged(QWindow::Minimized);
    // The false from Minimized is still queued here. Settling before this call would deliver it
    // and leave {true, false}.
    reporter->forgetWindow();
    clock.settle();
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_EQ(reporter->followedWindow(), nullptr);
    EXPECT_FALSE(reporter->reported());
}

TEST_F(ReporterTest, ClicksReachTheContentInFront)
{
    auto first = window();
    auto* layout = new QVBoxLayout(first.get());
    auto* button = new QPushButton(QStringLiteral("Press"), first.get());
    layout->addWidget(button);
    auto* reporter = new DeskWindowVisibilityReporter(first.get());
    reporter->setGeometry(first->rect());
    // Stretched over the whole window and raised, the reporter lies above the button and would
    // take the click if it accepted mouse events.
    reporter->raise();
    first->show();
    clock.settle();
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
    // childAt() passes over widgets that are transparent to the mouse, so it finds the widget a
    // real click would land on.
    QTest::mouseClick(first->childAt(button->geometry().center()), Qt::LeftButton);
    EXPECT_EQ(first->childAt(button->geometry().center()), button);
    EXPECT_EQ(pressed, 1);
}

// Window state and application state must both allow it: an inactive application still counts as
// seen, while a hidden or suspended one does not, even with its window in the Windowed state.
TEST(ReporterRuleTest, SeenOnlyWhenNeitherHiddenNorMinimisedNorTheAppHidden)
{
    EXPECT_TRUE(DeskWindowVisibilityReporter::visibleToOwner(QWindow::Windowed, Qt::ApplicationActive));
    EXPECT_TRUE(DeskWindowVisibilityReporter::visibleToOwner(QWindow::FullScreen, Qt::ApplicationInactive));
    EXPECT_FALSE(DeskWindowVisibilityReporter::visibleToOwner(QWindow::Minimized, Qt::ApplicationActive));
    EXPECT_FALSE(DeskWindowVisibilityReporter::visibleToOwner(QWindow::Hidden, Qt::ApplicationActive));
    EXPECT_FALSE(DeskWindowVisibilityReporter::visibleToOwner(QWindow::Windowed, Qt::ApplicationHidden));
    EXPECT_FALSE(DeskWindowVisibilityReporter::visibleToOwner(QWindow::Windowed, Qt::ApplicationSuspended));
}

} // namespace
} // namespace pelorin::test
