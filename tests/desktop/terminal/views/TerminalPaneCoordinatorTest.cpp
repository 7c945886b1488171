#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "desktop/terminal/views/TerminalHistorySearchView.h"
#include "desktop/terminal/views/TerminalRenderer.h"
#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelorin::test::terminalsessions {
namespace {

using Kind = TerminalPaneState::Kind;

// Panes of a real store over a private tmux, shown in an offscreen window.
class PaneCoordinatorTest : public StoreSessionsTest {
protected:
    void SetUp() override
    {
        StoreSessionsTest::SetUp();
        if (IsSkipped())
            return;
        window = new QWidget;
        window->resize(800, 500);
        auto* column = new QVBoxLayout(window);
        elsewhere = new QLineEdit(window);
        column->addWidget(elsewhere);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ready();
    }

    void TearDown() override
    {
        // Renderers go before the store, as the window goes before the desk's store.
        delete window;
        window = nullptr;
        StoreSessionsTest::TearDown();
    }

    TerminalPaneRenderer* render(const QUuid& pane)
    {
        auto* renderer = new TerminalPaneRenderer(*store, pane, window);
        window->layout()->addWidget(renderer);
        return renderer;
    }

    // Runs what the last changes queued: the renderers' syncs and the reports after them.
    static void nextTurns()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    // A coordinator bound to the pane with its own view in the window, whose launch the test
    // took first, so no client runs.
    std::shared_ptr<TerminalPaneViewCoordinator> boundWithoutClient(const QUuid& pane)
    {
        store->takeLaunchSpec(pane);
        auto coordinator = TerminalPaneClients::coordinator(store->paneClients(), pane);
        auto* view = new TerminalHistorySearchView(window);
        window->layout()->addWidget(view);
        view->show();
        coordinator->adopt(view);
        store->paneClients().views[pane] = view;
        coordinator->sync(*store, pane, true);
        return coordinator;
    }

    QWidget* window = nullptr;
    QLineEdit* elsewhere = nullptr;
};

TEST_F(PaneCoordinatorTest, TwoSyncsWithOneLaunchStartOneClient)
{
    const auto pane = create(QStringLiteral("Build"));
    ASSERT_TRUE(pane);
    const QUuid generation = store->launchRequests().at(*pane).id;

    TerminalPaneRenderer* renderer = render(*pane);
    TerminalEmulatorView* view = renderer->host()->terminalView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isProcessRunning()) << "the launch waits for the next turn";
    nextTurns();
    ASSERT_TRUE(view->isProcessRunning());
    const pid_t client = view->processId();
    EXPECT_EQ(renderer->coordinator()->activeGeneration(), generation);
    EXPECT_FALSE(store->launchRequests().contains(*pane));

    renderer->coordinator()->sync(*store, *pane, true);
    nextTurns();
    EXPECT_EQ(view->processId(), client);
    EXPECT_EQ(renderer->coordinator()->activeGeneration(), generation);
    EXPECT_EQ(TerminalPaneClients::view(store->paneClients(), *pane), view);
}

TEST_F(PaneCoordinatorTest, ATabSwitchKeepsTheViewItsScrollBackAndClientAndRegistersTheDetachAgain)
{
    const auto pane = create(QStringLiteral("Logs"));
    ASSERT_TRUE(pane);
    TerminalPaneRenderer* first = render(*pane);
    nextTurns();
    const QPointer<TerminalEmulatorView> view = first->host()->terminalView();
    const std::shared_ptr<TerminalPaneViewCoordinator> coordinator =
        TerminalPaneClients::coordinator(store->paneClients(), *pane);
    ASSERT_TRUE(view && view->isProcessRunning());
    const pid_t client = view->processId();
    QByteArray lines;
    for (int line = 0; line < 200; ++line)
        lines += "scroll-back line " + QByteArray::number(line) + "\r\n";
    view->feed(lines);
    const int kept = view->scrollbackCount();
    ASSERT_GT(kept, 0);

    // Off screen: the host goes, the view and its client stay, and closing the pane meanwhile
    // would find no detach handler of this coordinator.
    delete first;
    nextTurns();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_FALSE(coordinator->isRegisteredWithStore());
    store->detachClient(*pane);
    EXPECT_FALSE(coordinator->isRetired());
    EXPECT_TRUE(coordinator->activeGeneration());

    TerminalPaneRenderer* second = render(*pane);
    EXPECT_EQ(second->host()->terminalView(), view.data());
    EXPECT_EQ(second->coordinator(), coordinator.get());
    EXPECT_GE(view->scrollbackCount(), kept);
    EXPECT_EQ(view->processId(), client);
    nextTurns();
    EXPECT_TRUE(coordinator->isRegisteredWithStore());

    // A renderer rebuilt around the pane before the old one goes leaves the pane registered.
    TerminalPaneRenderer* third = render(*pane);
    nextTurns();
    EXPECT_EQ(third->host()->terminalView(), view.data());
    delete second;
    EXPECT_TRUE(coordinator->isRegisteredWithStore());
    EXPECT_EQ(view->parentWidget(), third->host());

    store->detachClient(*pane);
    EXPECT_TRUE(coordinator->isRetired());
    EXPECT_FALSE(coordinator->activeGeneration());
}

TEST_F(PaneCoordinatorTest, ASyncForAnotherPaneChangesNothing)
{
    const QUuid first = created(QStringLiteral("First"));
    const auto second = create(QStringLiteral("Second"));
    ASSERT_TRUE(second);
    auto coordinator = boundWithoutClient(first);

    coordinator->sync(*store, *second, false);
    EXPECT_EQ(coordinator->paneID(), first);
    EXPECT_TRUE(store->launchRequests().contains(*second));
    EXPECT_FALSE(coordinator->activeGeneration());
}

TEST_F(PaneCoordinatorTest, AnExitOfAnotherGenerationLeavesTheCoordinatorAlone)
{
    const auto pane = create(QStringLiteral("Build"));
    ASSERT_TRUE(pane);
    TerminalPaneRenderer* renderer = render(*pane);
    nextTurns();
    TerminalPaneViewCoordinator* coordinator = renderer->coordinator();
    const std::optional<QUuid> generation = coordinator->activeGeneration();
    ASSERT_TRUE(generation);
    const auto states = store->paneStates();

    TerminalProcessLifecycleForwarder stale(coordinator, store.get(), *pane, QUuid::createUuid());
    stale.processTerminated(*renderer->host()->terminalView(), 0);
    coordinator->clientExited(QUuid::createUuid());
    nextTurns();

    EXPECT_EQ(stale.terminationInvocationCount(), 1);
    EXPECT_EQ(coordinator->activeGeneration(), generation);
    EXPECT_FALSE(coordinator->isRetired());
    EXPECT_EQ(store->paneStates().at(*pane), states.at(*pane));
    // A retired coordinator never launches again, whatever the store publishes.
    coordinator->clientExited(*generation);
    EXPECT_TRUE(coordinator->isRetired());
    coordinator->sync(*store, *pane, true);
    EXPECT_FALSE(coordinator->activeGeneration());
}

TEST_F(PaneCoordinatorTest, TheTerminalsSizeTitleAndFolderReachTheStoreAndAnAbsentFolderChangesNothing)
{
    const QUuid pane = created(QStringLiteral("Reports"));
    auto coordinator = boundWithoutClient(pane);
    TerminalProcessLifecycleForwarder reports(coordinator.get(), store.get(), pane, QUuid::createUuid());
    TerminalEmulatorView& view = *coordinator->view();

    reports.processSizeChanged(view, 132, 41);
    reports.processTitleChanged(view, QStringLiteral("vim notes.txt"));
    reports.processDirectoryChanged(view, QStringLiteral("/srv/project"));
    reports.processDirectoryChanged(view, std::nullopt);

    EXPECT_EQ(store->paneGeometry().at(pane), (TerminalPaneGeometry{132, 41}));
    EXPECT_EQ(store->paneTitles().at(pane), QStringLiteral("vim notes.txt"));
    EXPECT_EQ(store->paneDirectories().at(pane), QStringLiteral("/srv/project"));
}

TEST_F(PaneCoordinatorTest, AKeyboardFocusRequestIsCarriedOutOnlyWhereThePaneMayHaveTheKeyboard)
{
    // `waiting` is reconciled without a client (not confirmed yet: no keyboard); `active` is
    // still creating, split beside it and focused.
    const QUuid waiting = created(QStringLiteral("Waiting"));
    ASSERT_EQ(paneState(waiting)->kind, Kind::unavailable);
    const auto active = create(QStringLiteral("Active"), store->selectedTab()->id, TerminalSplitDirection::horizontal,
                               waiting);
    ASSERT_TRUE(active);
    ASSERT_EQ(paneState(*active), TerminalPaneState::of(Kind::creating));
    auto coordinator = boundWithoutClient(*active);
    auto other = boundWithoutClient(waiting);
    QWidget* view = coordinator->view();

    struct Case {
        const char* name;
        QUuid requested;
        std::function<void()> before;
        std::function<void()> after;
        TerminalPaneViewCoordinator* syncing;
        bool visible;
        bool focuses;
        bool consumed;
    };
    QDialog* sheet = nullptr;
    const std::vector<Case> cases{
        {"shown and focused", *active, {}, {}, coordinator.get(), true, true, true},
        {"hidden", *active, {}, {}, coordinator.get(), false, false, true},
        {"not the tab's focused pane", *active, [&] {}, [&] { store->focus(waiting); }, coordinator.get(), true, false,
         true},
        {"under a sheet", *active,
         [&] {
             sheet = new QDialog(window);
             sheet->setWindowModality(Qt::WindowModal);
             sheet->show();
         },
         [] {}, coordinator.get(), true, false, true},
        {"not creating, attaching or attached", waiting, {}, {}, other.get(), true, false, true},
        {"another pane's request", waiting, {}, {}, coordinator.get(), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        elsewhere->setFocus();
        if (c.before)
            c.before();
        store->requestKeyboardFocus(c.requested);
        if (c.after)
            c.after();
        const std::optional<TerminalWorkspaceStore::KeyboardFocusRequest> request = store->keyboardFocusRequest();
        ASSERT_TRUE(request);
        c.syncing->sync(*store, *c.syncing->paneID(), c.visible);

        const QWidget* focused = c.syncing->view()->window()->focusWidget();
        EXPECT_EQ(focused == c.syncing->view(), c.focuses);
        EXPECT_EQ(!store->keyboardFocusRequest(), c.consumed);
        if (!c.consumed)
            store->consumeKeyboardFocusRequest(request->id);
        delete std::exchange(sheet, nullptr);
        coordinator->sync(*store, *active, true);
    }
    EXPECT_NE(view, nullptr);
}

TEST_F(PaneCoordinatorTest, ClickingIntoAPaneFocusesItOncePerGainOfFocus)
{
    const QUuid left = created(QStringLiteral("Left"));
    const auto right = create(QStringLiteral("Right"), store->selectedTab()->id, TerminalSplitDirection::horizontal,
                              left);
    ASSERT_TRUE(right);
    auto leftPane = boundWithoutClient(left);
    auto rightPane = boundWithoutClient(*right);
    ASSERT_EQ(store->selectedTab()->focusedPane, *right);

    leftPane->view()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(store->selectedTab()->focusedPane, left);

    // Focus moves on elsewhere in the app while the pane keeps its window's keyboard: no second
    // focus of the pane.
    store->focus(*right);
    QWidget second;
    auto* field = new QLineEdit(&second);
    second.show();
    QApplication::setActiveWindow(&second);
    field->setFocus();
    QApplication::setActiveWindow(window);
    EXPECT_EQ(store->selectedTab()->focusedPane, *right);

    // Focus away from the pane and back is a new gain.
    elsewhere->setFocus();
    leftPane->view()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(store->selectedTab()->focusedPane, left);
    EXPECT_NE(rightPane, nullptr);
}

TEST_F(PaneCoordinatorTest, TheHistoryActionRefusesOnceTheClientIsGone)
{
    struct Case {
        const char* name;
        std::function<void(TerminalPaneRenderer&, const QUuid&)> end;
    };
    const std::vector<Case> cases{
        {"released", [&](TerminalPaneRenderer&, const QUuid& pane) { store->paneClients().release(pane, false); }},
        {"exited",
         [](TerminalPaneRenderer& renderer, const QUuid&) {
             renderer.coordinator()->clientExited(*renderer.coordinator()->activeGeneration());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pane = create(QString::fromLatin1(c.name));
        ASSERT_TRUE(pane);
        TerminalPaneRenderer* renderer = render(*pane);
        nextTurns();
        auto* view = qobject_cast<TerminalHistorySearchView*>(renderer->host()->terminalView());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->hasHistoryAction());
        c.end(*renderer, *pane);

        FindPasteboard findText;
        findText.setText(QStringLiteral("anything"));
        view->setFindPasteboard(findText);
        view->performFindPanelAction(static_cast<int>(TerminalFindAction::previous));
        nextTurns();
        EXPECT_EQ(view->feedbackText(), TerminalWorkspaceStore::describeOwnershipFailure(
                                            TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionMissing)));
        awaitTask(store->reconcile(*pane));
        delete renderer;
    }
}

TEST_F(PaneCoordinatorTest, TheTerminalSitsEightPixelsInsideItsHostOnItsOwnBackgroundInBothSchemes)
{
    const auto pane = create(QStringLiteral("Look"));
    ASSERT_TRUE(pane);
    store->takeLaunchSpec(*pane);
    TerminalPaneRenderer* renderer = render(*pane);
    TerminalPaneHostView* host = renderer->host();
    nextTurns();
    const QRect inside = host->terminalView()->geometry();
    EXPECT_EQ(inside, host->rect().adjusted(8, 8, -8, -8));

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        setColorScheme(window, scheme);
        nextTurns();
        EXPECT_EQ(host->palette().color(QPalette::Window), host->terminalView()->colors().background);
        EXPECT_EQ(host->terminalView()->colors().background, PelorinColors::canvas(scheme));
    }
}

} // namespace
} // namespace pelorin::test::terminalsessions
