// The assistant panel beside the desk window's split view: a column from 1220 pixels on, a sheet
// below, the switch as the window is resized with the panel kept open, and the toolbar button that
// opens it in place of the questions sheet.

#include "client/core/async/VirtualClock.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/shell/AssistantPanelHost.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DesktopRootView.h"
#include "desktop/conversation/views/AssistantPanel.h"
#include "desktop/conversation/views/AssistantPanelEscapeMonitor.h"
#include "desktop/conversation/views/AssistantPanelToolbarButton.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using Presentation = AssistantPanelPresentation;

TEST(AssistantPanelHostRules, TheWidthPicksThePresentation)
{
    // No width, zero and negative widths pick nothing; the switch lies between 1219 and 1220.
    const std::vector<std::pair<std::optional<int>, std::optional<Presentation>>> widths{
        {std::nullopt, std::nullopt}, {0, std::nullopt},          {-4, std::nullopt},
        {1, Presentation::sheet},      {1219, Presentation::sheet}, {1220, Presentation::inspector},
        {2400, Presentation::inspector}};
    for (const auto& [width, expected] : widths)
        EXPECT_EQ(AssistantPanelHost::presentation(width), expected) << width.value_or(-1);

    // Being shown needs both an open panel and a width that picks the very presentation asked
    // about; an open panel with no width yet, or with the other one picked, is not shown.
    for (const Presentation wanted : {Presentation::inspector, Presentation::sheet}) {
        EXPECT_TRUE(AssistantPanelHost::presented(wanted, wanted, true));
        EXPECT_FALSE(AssistantPanelHost::presented(wanted, wanted, false));
        EXPECT_FALSE(AssistantPanelHost::presented(wanted, std::nullopt, true));
    }
    EXPECT_FALSE(AssistantPanelHost::presented(Presentation::sheet, Presentation::inspector, true));
}

// The sheet keeps its sizes where the desk window leaves room around them, takes nine tenths of a
// smaller one each way (the desk window at 2× on a laptop's screen), and never less than its panel
// needs whole.
TEST(AssistantPanelHostRules, TheSheetKeepsPartOfTheDeskWindowInSight)
{
    const QSize ideal = AssistantPanelHost::sheetIdealSize;
    const QSize least = AssistantPanelHost::sheetMinimumSize;
    // Each way the size is the smaller of the wanted one and nine tenths of the desk window,
    // raised to what the panel needs. For 959×587, 863 leaves the wanted width of 720, and 528.3
    // becomes 528, below the wanted 540. For 700×500 the width 630 is raised to the panel's 650
    // and the height is 450.
    const struct {
        QSize wanted, desk, panel, expected;
    } rows[] = {
        {ideal, {1024, 700}, {400, 480}, {720, 540}},
        {ideal, {880, 621}, {400, 480}, {720, 540}},
        {ideal, {959, 587}, {400, 480}, {720, 528}},
        {ideal, {880, 556}, {400, 480}, {720, 500}},
        {least, {880, 556}, {400, 480}, {600, 480}},
        // A panel that needs more than the desk window's nine tenths has it.
        {ideal, {880, 556}, {400, 520}, {720, 520}},
        {ideal, {700, 500}, {650, 300}, {650, 450}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AssistantPanelHost::sheetSize(row.wanted, row.desk, row.panel), row.expected)
            << row.wanted.width() << "×" << row.wanted.height() << " over " << row.desk.width() << "×"
            << row.desk.height() << ", the panel needing " << row.panel.width() << "×" << row.panel.height();
}

class AssistantHostTest : public testing::Test {
protected:
    AssistantHostTest() { coordinator.paired_ = {studio}; }

    // Puts a real DesktopRootView in a window over the fake coordinator. Tests call it first:
    // host(), button() and the visibility checks go through view, which is null until then.
    DesktopRootView& makeView(int width)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, 820);
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the view gets the window's full width, so a test's 1220 reaches the host
        // as 1220.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new DesktopRootView(coordinator, DeskShellContext{screens, services, clock.wall(), &announcer},
                                   window.get());
        layout->addWidget(view);
        window->show();
        // A widget takes keyboard focus once its window is active, which the Escape test relies
        // on.
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        return *view;
    }

    // The window takes the width; the host measures it on a later turn.
    void resizeTo(int width)
    {
        window->resize(width, 820);
        // Waits for the real layout to take the width before settling; settling first could leave
        // the host with the old measurement.
        EXPECT_TRUE(spinUntil([&] { return view->splitFace()->width() == width; }));
        settle();
    }

    void settle() { clock.settle(); }

    AssistantPanelHost& host() const { return *view->assistantHost(); }
    bool inColumn() const { return host().column()->isVisible(); }
    bool inSheet() const { return host().sheet()->isVisible(); }
    AssistantPanelToolbarButton* button() const { return view->toolbar()->findChild<AssistantPanelToolbarButton*>(); }

    VirtualClock clock;
    DesktopScreens screens;
    RecordingDesktopServices services;
    RecordingAnnouncer announcer;
    FakeShellCoordinator coordinator;
    // Owns view as its child. Declared after the coordinator, clock and services, so it is
    // destroyed before the things the view was given.
    std::unique_ptr<QWidget> window;
    DesktopRootView* view = nullptr;
};

TEST_F(AssistantHostTest, AtExactly1220ItIsAColumnAndOneLessASheetAndItStaysOpenAcrossTheSwitch)
{
    makeView(1220);
    EXPECT_EQ(host().width(), 1220);
    ASSERT_TRUE(button());
    // The click goes to the coordinator, and the host follows what it holds: the open panel is
    // coordinator.sheet_, while place_ is left as it was.
    button()->click();
    settle();
    EXPECT_EQ(coordinator.sheet_, DeskSheet::assistant);
    EXPECT_EQ(coordinator.place_, DeskPlace::today);
    EXPECT_TRUE(inColumn());
    EXPECT_FALSE(inSheet());
    // The column counts in the width, so showing it keeps the width class.
    EXPECT_EQ(host().width(), 1220);
    EXPECT_GE(host().column()->width(), AssistantPanelHost::columnMinimumWidth);
    EXPECT_LE(host().column()->width(), AssistantPanelHost::columnMaximumWidth);
    ASSERT_TRUE(host().columnPanel());
    EXPECT_TRUE(host().columnPanel()->findChild<QWidget*>(QStringLiteral("assistant.panel")));

    // One pixel less changes the presentation but not the coordinator's sheet_, which is what
    // keeps the panel open across the switch.
    resizeTo(1219);
    EXPECT_EQ(coordinator.sheet_, DeskSheet::assistant);
    EXPECT_FALSE(inColumn());
    EXPECT_TRUE(inSheet());
    EXPECT_EQ(host().sheet()->windowModality(), Qt::WindowModal);
    EXPECT_GE(host().sheet()->width(), AssistantPanelHost::sheetMinimumSize.width());
    EXPECT_GE(host().sheet()->height(), AssistantPanelHost::sheetMinimumSize.height());
    ASSERT_TRUE(host().sheetPanel());
    // The sheet has a panel widget of its own; the column's is not moved into it.
    EXPECT_NE(host().sheetPanel(), host().columnPanel());

    resizeTo(1300);
    EXPECT_EQ(coordinator.sheet_, DeskSheet::assistant);
    EXPECT_TRUE(inColumn());
    EXPECT_FALSE(inSheet());

    // The button closes what it opened; the place stays.
    button()->click();
    settle();
    EXPECT_EQ(coordinator.sheet_, std::nullopt);
    EXPECT_EQ(coordinator.place_, DeskPlace::today);
    EXPECT_FALSE(inColumn());
}

TEST_F(AssistantHostTest, TheButtonReplacesTheQuestionsSheetWhoseDismissalNeverClosesThePanel)
{
    makeView(1300);
    // sheet_ holds one sheet at a time, so opening the assistant puts the questions out; place_
    // stays work.
    coordinator.go(DeskLocation{DeskPlace::work, std::nullopt, std::nullopt, DeskSheet::questions});
    settle();
    ASSERT_TRUE(view->sheet()->isVisible());

    button()->click();
    settle();
    EXPECT_EQ(coordinator.sheet_, DeskSheet::assistant);
    EXPECT_EQ(coordinator.place_, DeskPlace::work);
    EXPECT_FALSE(view->sheet()->isVisible());
    EXPECT_TRUE(inColumn());

    // The questions sheet going away (by any road) leaves the assistant open.
    coordinator.setQuestionSheetBinding(std::nullopt);
    // The dismissal arrives after the assistant has taken sheet_: once as a cleared binding and
    // once as the dialog's own finished signal. Neither may clear a sheet that is no longer the
    // questions one.
    emit view->sheet()->finished(QDialog::Rejected);
    settle();
    EXPECT_EQ(coordinator.sheet_, DeskSheet::assistant);
    EXPECT_TRUE(inColumn());
}

TEST_F(AssistantHostTest, TheSheetClosedByTheWindowManagerClosesThePanelButTheHostsOwnSwitchDoesNot)
{
    makeView(1000);
    coordinator.setAssistantPanelBinding(true);
    settle();
    ASSERT_TRUE(inSheet());
    // reject() is what Qt calls when a visible dialog is closed from outside, and the host takes
    // it as the panel being closed.
    host().sheet()->reject();
    settle();
    EXPECT_EQ(coordinator.sheet_, std::nullopt);
    EXPECT_FALSE(inSheet());

    // Taken down because the window grew: still open, now in the column.
    coordinator.setAssistantPanelBinding(true);
    settle();
    ASSERT_TRUE(inSheet());
    // Here the host takes the sheet down itself, and that must not be taken for a close: sheet_
    // keeps its value.
    resizeTo(1400);
    EXPECT_EQ(coordinator.sheet_, DeskSheet::assistant);
    EXPECT_TRUE(inColumn());
}

TEST_F(AssistantHostTest, EscapeInsideTheColumnClosesItAndTheStatusFollowsTheCoordinator)
{
    makeView(1300);
    coordinator.setAssistantPanelBinding(true);
    settle();
    ASSERT_TRUE(inColumn());
    auto* panel = qobject_cast<AssistantPanel*>(host().columnPanel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->statusText()->text(), QStringLiteral("Checking"));
    EXPECT_EQ(button()->toolTip(), QStringLiteral("Ask the assistant (Ctrl+Shift+K) · Checking"));

    coordinator.status_ = AssistantPanelStatus::working;
    // Setting the field tells nobody; announce() is what makes the panel and the button's tooltip
    // read it again.
    coordinator.announce();
    settle();
    EXPECT_EQ(panel->statusText()->text(), QStringLiteral("Working"));
    EXPECT_EQ(button()->toolTip(), QStringLiteral("Ask the assistant (Ctrl+Shift+K) · Working"));

    panel->closeButton()->setFocus();
    // The key goes to the focused close button, not to the panel itself, so Escape has to work
    // from a child. The coordinator must know at once, before settle(); the column is checked
    // after it.
    QTest::keyClick(panel->closeButton(), Qt::Key_Escape);
    EXPECT_EQ(coordinator.sheet_, std::nullopt);
    settle();
    EXPECT_FALSE(inColumn());
    EXPECT_FALSE(panel->escapeMonitor()->installed());

    // Closed by its own button too.
    coordinator.setAssistantPanelBinding(true);
    settle();
    // The panel pointer from the first opening is used again, which relies on the column keeping
    // its panel while closed.
    panel->closeButton()->click();
    EXPECT_EQ(coordinator.sheet_, std::nullopt);
}

TEST(AssistantPanelHostWidth, NothingIsShownBeforeTheFirstMeasurement)
{
    FakeShellCoordinator coordinator;
    QWidget owner;
    auto* layout = new QVBoxLayout(&owner);
    auto* measured = new QWidget;
    layout->addWidget(measured);
    int made = 0;
    // Counts the panels made, to show that none is built until there is a presentation to put it
    // in.
    AssistantPanelHost host(coordinator, measured, &owner, [&made](QWidget* parent) {
        ++made;
        return new QWidget(parent);
    });
    layout->addWidget(host.column());
    host.setOpen(true);
    EXPECT_EQ(host.width(), std::nullopt);
    // The owner is not shown yet, so isVisible() would be false whatever the host did;
    // isVisibleTo() asks whether the column would show along with its owner.
    EXPECT_FALSE(host.column()->isVisibleTo(&owner));
    EXPECT_FALSE(host.sheet()->isVisible());
    EXPECT_EQ(made, 0);

    owner.resize(1300, 600);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    EXPECT_TRUE(spinUntil([&] { return host.column()->isVisible(); }));
    // 1300 picks the column, so one panel is made and none for the sheet.
    EXPECT_EQ(made, 1);
    // A write for a presentation the width does not pick changes nothing.
    host.writePresented(AssistantPanelPresentation::sheet, false);
    // Taking that write for a close would shut the column that is showing, so no move may reach
    // the coordinator.
    EXPECT_EQ(coordinator.moves.size(), 0U);
}

} // namespace
} // namespace pelorin::test
