// The workspace view over a real store: its banners, tabs, panes, closed sessions, and the two
// questions it asks for the store.

#include "desktop/terminal/views/TerminalWorkspaceView.h"

#include "design/DesktopEmpty.h"
#include "desktop/terminal/views/TerminalPaneContainer.h"
#include "desktop/terminal/views/TerminalSplitLayout.h"
#include "desktop/terminal/views/TerminalStateBanner.h"
#include "desktop/terminal/views/TerminalTabItem.h"
#include "tests/desktop/terminal/views/TerminalWorkspaceTestSupport.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Runs a TerminalWorkspaceView over a store built from test parts and checks both directions:
// clicks and keys have to reach the store, and store changes have to reach the widgets. A test
// brings the view up with show() or showNavigationFixture(), acts on a button or on the store, and
// calls settleTerminalViews() before looking at widgets, because view updates are queued. The
// store itself is often checked straight after the action, without settling. These ids have to
// match the ones the offline fixture gives its panes and tabs; the pane id also serves as the
// session id.
const QUuid navigationOne = QUuid::fromString(u"5E1D0A42-0000-4000-8000-000000000001"_s);
const QUuid navigationThree = QUuid::fromString(u"5E1D0A42-0000-4000-8000-000000000003"_s);
const QUuid navigationTabOne = QUuid::fromString(u"5E1D0A42-0000-4000-8000-000000000011"_s);
const QUuid navigationTabTwo = QUuid::fromString(u"5E1D0A42-0000-4000-8000-000000000012"_s);

// The order of the members matters: the view refers to the store and the desk, and being declared
// last it is destroyed first.
class TerminalWorkspaceViewTest : public ::testing::Test {
protected:
    TerminalStoreParts parts;
    TerminalViewDesktop desk;
    std::unique_ptr<TerminalWorkspaceStore> store;
    std::unique_ptr<TerminalWorkspaceView> view;

    // The store of the offline fixture with two tabs and three idle panes.
    void showNavigationFixture()
    {
        QProcessEnvironment environment = parts.environment();
        // The variable has to be in the environment before the store is made from it. The store is
        // then set before show() is called, which would otherwise make a default one.
        environment.insert(u"RAVLIN_TERMINAL_NAVIGATION_TESTING"_s, u"1"_s);
        store = parts.make(true, environment);
        show();
    }

    // Makes a store only if the test has not set one, then activates the view and waits until the
    // workspace is restored. When it returns, the widgets reflect the restored state.
    void show()
    {
        if (!store)
            store = parts.make();
        view = std::make_unique<TerminalWorkspaceView>(*store, desk.services());
        view->resize(900, 600);
        view->show();
        view->setActive(true);
        // Waiting this way does not load the journal twice: the first test counts a single load
        // after activation and this call together.
        test::awaitTask(store->restore());
        settleTerminalViews();
    }

    // Looks a widget up by object name and type below the view. Null means that no such widget
    // exists at the moment, which the tests also use as a check.
    template <class T>
    T* part(const QString& name) const
    {
        return view->findChild<T*>(name);
    }
};

TEST_F(TerminalWorkspaceViewTest, BecomingActiveRestoresOnceAndShowsTheEmptyStateWithTheTmuxBanner)
{
    show();
    EXPECT_EQ(parts.journal->loads, 1);
    // Leaving and returning, followed by another explicit restore, must not read the journal
    // again.
    view->setActive(false);
    view->setActive(true);
    test::awaitTask(store->restore());
    EXPECT_EQ(parts.journal->loads, 1);
    settleTerminalViews();

    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->tabStrip()->isVisible());
    EXPECT_FALSE(view->closedSessionsBar()->isVisible());
    // tmux is not found: the banner says so, and nothing can be created.
    ASSERT_TRUE(view->banners().contains(TerminalBannerSlot::tmux));
    EXPECT_FALSE(view->emptyStateButton()->isEnabled());
    auto* openTerminal = part<QPushButton>(u"terminal.banner.tmux.openTerminal"_s);
    ASSERT_TRUE(openTerminal);
    // The desk only counts the request, so no terminal window opens during the test.
    openTerminal->click();
    EXPECT_EQ(desk.desktop.terminals, 1);
    // Either of the two copy buttons satisfies the check, so the test does not depend on which one
    // the banner offers.
    EXPECT_TRUE(part<QPushButton>(u"terminal.banner.tmux.copy.tmux"_s)
                || part<QPushButton>(u"terminal.banner.tmux.copy.upgrade"_s));
}

TEST_F(TerminalWorkspaceViewTest, StatusNoticeIsDismissed)
{
    show();
    store->setStatusMessage(u"Could not create the session."_s);
    settleTerminalViews();
    ASSERT_TRUE(view->banners().contains(TerminalBannerSlot::status));
    TerminalStateBanner* status = view->banners().at(TerminalBannerSlot::status);
    const QList<QPushButton*> buttons = status->findChildren<QPushButton*>();
    // With exactly one button, the first entry is known to be the one that dismisses the notice.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), u"Dismiss"_s);
    buttons[0]->click();
    // The click clears the message in the store at once, while the banner goes only after the
    // queued update has run.
    EXPECT_FALSE(store->statusMessage());
    settleTerminalViews();
    EXPECT_FALSE(view->banners().contains(TerminalBannerSlot::status));
}

TEST_F(TerminalWorkspaceViewTest, TabsShowTheirPanesAndOnlyTheSelectedOneIsOnScreen)
{
    showNavigationFixture();
    ASSERT_FALSE(view->emptyState()->isVisible());
    ASSERT_TRUE(view->tabItem(navigationTabOne));
    ASSERT_TRUE(view->tabItem(navigationTabTwo));
    EXPECT_EQ(view->tabItem(navigationTabOne)->titleButton()->objectName(),
              u"terminal.tab.5E1D0A42-0000-4000-8000-000000000011"_s);
    EXPECT_TRUE(view->tabContent(navigationTabOne)->isVisible());
    EXPECT_FALSE(view->tabContent(navigationTabTwo)->isVisible());
    // The fixture's panes are idle: a card with Reconnect, no terminal.
    auto* pane = part<TerminalPaneContainer>(TerminalPaneContainer::identifier(navigationOne));
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->isRinged());
    EXPECT_FALSE(pane->renderer());
    EXPECT_TRUE(pane->button(TerminalPaneAction::reconnect));
    // Shown, the workspace gave its focused pane the keyboard.
    EXPECT_EQ(pane->accessibleName(), u"Terminal pane Navigation 1, not connected, focused, keyboard focus"_s);

    // The selection changes in the store with the click itself; which tab is on screen is checked
    // after settling.
    view->tabItem(navigationTabTwo)->titleButton()->click();
    EXPECT_EQ(store->selectedTabID(), navigationTabTwo);
    settleTerminalViews();
    EXPECT_TRUE(view->tabItem(navigationTabTwo)->keyboardFocused());
    EXPECT_TRUE(view->tabContent(navigationTabTwo)->isVisible());
    EXPECT_FALSE(view->tabContent(navigationTabOne)->isVisible());
    // The first tab's pane keeps its view while another tab is shown.
    EXPECT_EQ(part<TerminalPaneContainer>(TerminalPaneContainer::identifier(navigationOne)), pane);
    // The pane is still the same object, but it loses its ring together with the selection of its
    // tab.
    EXPECT_FALSE(pane->isRinged());
}

TEST_F(TerminalWorkspaceViewTest, TabOnAFocusedTitleHandsTheKeyboardToThePane)
{
    showNavigationFixture();
    TerminalTabItem* item = view->tabItem(navigationTabTwo);
    // Clicking the title selects the tab and gives its title the keyboard, which is the starting
    // point for the Tab key.
    item->titleButton()->click();
    settleTerminalViews();
    ASSERT_TRUE(item->keyboardFocused());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // The event goes straight to the button, so the test does not depend on the window system
    // sending keys to this window.
    QApplication::sendEvent(item->titleButton(), &tab);
    settleTerminalViews();
    auto* pane = part<TerminalPaneContainer>(TerminalPaneContainer::identifier(navigationThree));
    ASSERT_TRUE(pane);
    // Tab is handed to a pane only while panes can be navigated, so this condition is stated
    // before the focus is checked.
    ASSERT_TRUE(store->canNavigatePanes());
    // An idle pane takes the keyboard itself, and the request is used up.
    EXPECT_TRUE(pane->keyboardFocused());
    EXPECT_FALSE(item->keyboardFocused());
    EXPECT_FALSE(store->keyboardFocusRequest());
    EXPECT_THAT(pane->accessibleName().toStdString(), ::testing::EndsWith(", keyboard focus"));
}

TEST_F(TerminalWorkspaceViewTest, InactiveWorkspaceTakesNoKeyboardAndDisablesItsTabs)
{
    showNavigationFixture();
    // Going inactive has to reach three levels: the tab titles, the tab content and the panes
    // inside it.
    view->setActive(false);
    settleTerminalViews();
    EXPECT_EQ(view->tabItem(navigationTabOne)->titleButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(view->tabContent(navigationTabOne)->isEnabled());
    auto* pane = part<TerminalPaneContainer>(TerminalPaneContainer::identifier(navigationOne));
    EXPECT_EQ(pane->focusPolicy(), Qt::NoFocus);
}

// Goes through three ways in which the question ends without ending the session: the default
// button, Escape, and the store withdrawing the request.
TEST_F(TerminalWorkspaceViewTest, EndConfirmationKeepsTheSessionUnlessEndIsChosen)
{
    showNavigationFixture();
    store->setPendingEndConfirmation(navigationOne);
    settleTerminalViews();
    QMessageBox* confirmation = view->endConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->text(),
              u"End the terminal session \"Navigation 1\"? Programs running inside it will be stopped."_s);
    // Return triggers the default button of a message box, so the harmless answer has to be the
    // default.
    EXPECT_EQ(confirmation->defaultButton()->text(), u"Keep Running"_s);
    // A pending question holds back every creating button.
    EXPECT_FALSE(view->newTabButton()->isEnabled());
    EXPECT_FALSE(view->splitMenuButton()->isEnabled());

    confirmation->defaultButton()->click();
    EXPECT_FALSE(store->pendingEndConfirmation());
    settleTerminalViews();
    EXPECT_FALSE(view->endConfirmation());

    // The same session is asked about again, so an earlier refusal must not keep the question from
    // coming back.
    store->setPendingEndConfirmation(navigationOne);
    settleTerminalViews();
    ASSERT_TRUE(view->endConfirmation());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view->endConfirmation(), &escape);
    EXPECT_FALSE(store->pendingEndConfirmation());

    // A request cleared by the store closes the dialog without an answer.
    store->setPendingEndConfirmation(navigationOne);
    settleTerminalViews();
    // The dialog has to be destroyed and not merely hidden, which the QPointer shows by turning
    // null.
    QPointer<QMessageBox> shown = view->endConfirmation();
    store->setPendingEndConfirmation(std::nullopt);
    settleTerminalViews();
    EXPECT_FALSE(shown);
}

TEST_F(TerminalWorkspaceViewTest, TheSheetShowsWhileTheStoreAsksAndClosingItClearsTheQuestion)
{
    show();
    const QUuid tab = QUuid::createUuid();
    // The tab id is random and belongs to no tab, yet the sheet opens, because the request alone
    // decides that. The split mode gives the sheet its title.
    store->setNewSessionRequest(
        TerminalNewSessionRequest{QUuid::createUuid(),
                                  TerminalNewSessionRequest::Mode::split(tab, TerminalSplitDirection::horizontal)});
    settleTerminalViews();
    TerminalNewSessionSheet* sheet = view->newSessionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowTitle(), u"Split into New Session"_s);
    EXPECT_FALSE(view->emptyStateButton()->isEnabled());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sheet, &escape);
    EXPECT_FALSE(store->newSessionRequest());
    // Passes if nothing was run or if no session was recorded, so calls to the runner are
    // tolerated as long as the record stays empty.
    EXPECT_TRUE(parts.runner->calls.empty() || store->record().sessions.empty());
    settleTerminalViews();
    EXPECT_FALSE(view->newSessionSheet());

    // Each request gets a fresh sheet.
    store->setNewSessionRequest(TerminalNewSessionRequest{QUuid::createUuid(), {}});
    settleTerminalViews();
    ASSERT_TRUE(view->newSessionSheet());
    EXPECT_TRUE(view->newSessionSheet()->titleField()->text().isEmpty());
    // The mode left empty in this request means a new tab, so the title differs from that of the
    // split above.
    EXPECT_EQ(view->newSessionSheet()->windowTitle(), u"New Terminal Tab"_s);
}

// Each face of a desk window holds a view over the one store; only the one on screen asks the
// store's questions, and one that goes off screen closes its own without answering them.
TEST_F(TerminalWorkspaceViewTest, OnlyTheActiveViewAsksTheStoresQuestions)
{
    showNavigationFixture();
    TerminalWorkspaceView other(*store, desk.services());
    other.resize(900, 600);
    other.show();
    // Being visible is not enough to ask: this view is shown like the first one and differs only
    // in being inactive.
    other.setActive(false);
    store->setNewSessionRequest(TerminalNewSessionRequest{QUuid::createUuid(), {}});
    // Both questions are pending at once, so the sheet and the confirmation are each checked for
    // moving to the other view.
    store->setPendingEndConfirmation(navigationOne);
    settleTerminalViews();
    EXPECT_TRUE(view->newSessionSheet());
    EXPECT_TRUE(view->endConfirmation());
    EXPECT_FALSE(other.newSessionSheet());
    EXPECT_FALSE(other.endConfirmation());

    // The first view is switched off before the second is switched on, so the two are at no time
    // active together.
    view->setActive(false);
    other.setActive(true);
    settleTerminalViews();
    EXPECT_FALSE(view->newSessionSheet());
    EXPECT_FALSE(view->endConfirmation());
    EXPECT_TRUE(other.newSessionSheet());
    EXPECT_TRUE(other.endConfirmation());
    // Handed over, not answered.
    EXPECT_TRUE(store->newSessionRequest());
    EXPECT_TRUE(store->pendingEndConfirmation());
}

TEST_F(TerminalWorkspaceViewTest, ClosingATabKeepsItsSessionsAndTheEmptyStateHidesTheBar)
{
    showNavigationFixture();
    view->tabItem(navigationTabTwo)->closeButton()->click();
    settleTerminalViews();
    EXPECT_FALSE(view->tabItem(navigationTabTwo));
    ASSERT_EQ(store->record().tabs.size(), 1u);
    // The closed tab is gone from the record, but all three sessions remain, including the one its
    // pane showed.
    EXPECT_EQ(store->record().sessions.size(), 3u);
    view->tabItem(navigationTabOne)->closeButton()->click();
    settleTerminalViews();
    EXPECT_TRUE(view->emptyState()->isVisible());
    // Sessions are still there with no tab left, but the closed sessions bar appears only beside
    // tabs, so the empty state stands alone.
    EXPECT_FALSE(view->closedSessionsBar()->isVisible());
}

} // namespace
} // namespace pelorin::test
