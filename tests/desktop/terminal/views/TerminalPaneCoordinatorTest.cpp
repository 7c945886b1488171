/*
 * Drives pane coordinators against a real session store and tmux server, checking who starts,
 * keeps and ends the client process shown in a terminal view. A launch request in the store
 * carries a generation id; a coordinator's sync takes the request, starts the client in its view
 * and remembers that generation as active. Coordinators and views are found through the store's
 * pane clients, so they can outlive the renderer widgets that show them, until an exit or detach
 * retires the coordinator. Renderers queue their syncs, so tests run the event loop before looking
 * at results.
 */
#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "desktop/terminal/views/TerminalHistorySearchView.h"
#include "desktop/terminal/views/TerminalPaneViewCoordinator.h"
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
    // The base decides whether the test can run at all; after a skip `window` stays null, and
    // deleting null in TearDown is harmless. The window is shown and made active before any pane
    // exists, because the focus tests depend on it having the keyboard.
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

    // The window owns the renderer as its parent, so a test may leave it to TearDown or delete it
    // early to act out a tab switch.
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
        // Taking the launch spec removes the pending request, so the sync at the end finds nothing
        // to start. The view is adopted and entered among the clients' views before that sync, so
        // the coordinator already has a view to work on.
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

    // For the real tmux and its client only: the event loop runs until `condition` holds.
    static bool waitUntil(const std::function<bool()>& condition)
    {
        // Each round handles events for up to 10 ms and sleeps another 10, so 500 rounds give up
        // after roughly ten seconds. Events come before the check because process output and exits
        // are only noticed through the event loop.
        for (int attempt = 0; attempt < 500; ++attempt) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (condition())
                return true;
            QThread::msleep(10);
        }
        return condition();
    }

    QWidget* window = nullptr;
    QLineEdit* elsewhere = nullptr;
};

TEST_F(PaneCoordinatorTest, TwoSyncsWithOneLaunchStartOneClient)
{
    const auto pane = create(QStringLiteral("Build"));
    ASSERT_TRUE(pane);
    // Read before rendering: the first sync takes the request out of the store, as the check on
    // launchRequests below shows.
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
    // QPointer turns null if the view is destroyed, which is how the check after deleting the
    // first renderer can tell survival from a dangling pointer.
    const QPointer<TerminalEmulatorView> view = first->host()->terminalView();
    const std::shared_ptr<TerminalPaneViewCoordinator> coordinator =
        TerminalPaneClients::coordinator(store->paneClients(), *pane);
    ASSERT_TRUE(view && view->isProcessRunning());
    const pid_t client = view->processId();
    QByteArray lines;
    for (int line = 0; line < 200; ++line)
        lines += "kept line " + QByteArray::number(line) + "\r\n";
    view->feed(lines);
    // tmux may have the view on its alternate screen, which keeps no lines of its own above;
    // either way what the view holds now is what it must still hold. Nothing below runs the
    // event loop until the comparison, so the client draws nothing in between.
    const auto contents = [&] {
        QStringList held;
        for (int line = 0; line < view->scrollbackCount(); ++line)
            held << view->scrollbackText(line);
        for (int row = 0; row < view->rows(); ++row)
            held << view->rowText(row);
        return held;
    };
    const QStringList kept = contents();
    ASSERT_TRUE(kept.join(QLatin1Char('\n')).contains(QStringLiteral("kept line 199")));

    // Off screen: the host goes, the view and its client stay, and closing the pane meanwhile
    // would find no detach handler of this coordinator.
    delete first;
    ASSERT_TRUE(view);
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_FALSE(coordinator->isRegisteredWithStore());
    // With no handler registered this detach passes the coordinator by: it keeps its generation
    // and isn't retired. The same call at the end of the test does retire it, because the pane is
    // registered again by then.
    store->detachClient(*pane);
    EXPECT_FALSE(coordinator->isRetired());
    EXPECT_TRUE(coordinator->activeGeneration());

    TerminalPaneRenderer* second = render(*pane);
    EXPECT_EQ(second->host()->terminalView(), view.data());
    EXPECT_EQ(second->coordinator(), coordinator.get());
    EXPECT_EQ(contents(), kept);
    EXPECT_EQ(view->processId(), client);
    nextTurns();
    EXPECT_TRUE(coordinator->isRegisteredWithStore());

    // A renderer rebuilt around the pane before the old one goes leaves the pane registered.
    TerminalPaneRenderer* third = render(*pane);
    nextTurns();
    EXPECT_EQ(third->host()->terminalView(), view.data());
    // By now the view is a child of the third host, so deleting the second neither destroys it nor
    // unregisters the pane. The cleanup of an old renderer must not undo what a newer one has set
    // up.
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

    // The pane id passed in isn't the one this coordinator is bound to, so the sync must neither
    // rebind nor take the other pane's launch request; otherwise the second pane's own coordinator
    // would find nothing left to start.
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
    // tmux is a real process: the pane settles in real time, and only then can nothing be seen to change.
    ASSERT_TRUE(waitUntil([&] { return paneState(*pane) == TerminalPaneState::of(Kind::attached); }));
    const auto states = store->paneStates();

    // This forwarder carries a fresh id, as one left over from an earlier launch would. Its
    // counter reaching 1 shows that the exit did arrive, so the unchanged state comes from the
    // generation not matching.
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
    // The forwarder's generation is a random one and the coordinator was bound without a launch,
    // yet the reports must arrive: size, title and folder aren't held back by the generation,
    // unlike exits.
    TerminalProcessLifecycleForwarder reports(coordinator.get(), store.get(), pane, QUuid::createUuid());
    TerminalEmulatorView& view = *coordinator->view();

    reports.processSizeChanged(view, 132, 41);
    reports.processTitleChanged(view, QStringLiteral("vim notes.txt"));
    reports.processDirectoryChanged(view, QStringLiteral("/srv/project"));
    // A missing folder is no news, so `/srv/project` from the call before has to stay.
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

    // `before` runs ahead of the request and `after` between the request and the sync, so a case
    // can change the situation while the request is pending. `consumed` is separate from
    // `focuses`: a request for the synced pane is used up even when that pane may not take the
    // keyboard, so it can't move the focus later by surprise.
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
        // Each case starts with the keyboard off the panes, or a pane focused by the previous one
        // would count as a success.
        elsewhere->setFocus();
        if (c.before)
            c.before();
        store->requestKeyboardFocus(c.requested);
        if (c.after)
            c.after();
        const std::optional<TerminalWorkspaceStore::KeyboardFocusRequest> request = store->keyboardFocusRequest();
        ASSERT_TRUE(request);
        c.syncing->sync(*store, *c.syncing->paneID(), c.visible);

        // Asks the window for its own focus widget, not the application, so the answer holds even
        // while another window, such as the sheet, is active.
        const QWidget* focused = c.syncing->view()->window()->focusWidget();
        EXPECT_EQ(focused == c.syncing->view(), c.focuses);
        EXPECT_EQ(!store->keyboardFocusRequest(), c.consumed);
        // A request for the other pane survives the sync; it's dropped by hand so that it can't
        // leak into a later step.
        if (!c.consumed)
            store->consumeKeyboardFocusRequest(request->id);
        // The exchange clears the pointer for the next case; where no sheet was opened this
        // deletes null. The sync after it makes the active pane visible again after the hidden
        // case.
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
    // The split gives the focus to its new pane, so the click on the left one has something to
    // change.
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
    // Reactivating the window hands the left view its focus back, and Qt reports that as a focus
    // event too. It must not count as a click, or switching windows would undo the focus set on
    // the right pane.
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
    // Two ways for a client to go: the store's pane clients release it, or its exit is reported
    // with the active generation. The view is still used afterwards in both, so the action has to
    // answer with a message rather than fail silently.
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
        EXPECT_EQ(view->feedbackText(), TerminalWorkspaceTexts::describeOwnershipFailure(
                                            TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionMissing)));
        awaitTask(store->reconcile(*pane));
        delete renderer;
    }
}

TEST_F(PaneCoordinatorTest, TheFindBarSearchesThePanesTmuxHistoryAndReturnsToLiveOutput)
{
    const auto pane = create(QStringLiteral("Search"));
    ASSERT_TRUE(pane);
    TerminalPaneRenderer* renderer = render(*pane);
    nextTurns();
    auto* view = qobject_cast<TerminalHistorySearchView*>(renderer->host()->terminalView());
    ASSERT_NE(view, nullptr);
    // tmux is a real process: wait in real time until the store has confirmed the session.
    ASSERT_TRUE(waitUntil([&] { return session(*pane).intent == TerminalSessionIntent::confirmed; }));
    ASSERT_TRUE(waitUntil([&] { return paneState(*pane) == TerminalPaneState::of(Kind::attached); }));
    // In a tmux target `=` demands an exact session name, where a bare name could also match as a
    // prefix; the trailing colon leaves the window and pane to be the session's current ones.
    const QString target = QLatin1Char('=') + session(*pane).name + QLatin1Char(':');
    const auto screen = [&] {
        QString shown;
        runTmux(store->socketPath(), {QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), target},
                &shown);
        return shown;
    };
    // Typed before the shell shows its prompt, the answer would land on the prompt's line.
    ASSERT_TRUE(waitUntil([&] { return !screen().trimmed().isEmpty(); }));
    // The shell computes 40+2, so the typed command shows `needle-$((40+2))` and only its output
    // reads `needle-42`. The wait below looks for that as a whole line, which keeps the echoed
    // command from passing for the answer.
    ASSERT_EQ(runTmux(store->socketPath(), {QStringLiteral("send-keys"), QStringLiteral("-t"), target,
                                            QStringLiteral("echo needle-$((40+2))"), QStringLiteral("Enter")}),
              0);
    ASSERT_TRUE(waitUntil([&] { return screen().split(QLatin1Char('\n')).contains(QStringLiteral("needle-42")); }));

    FindPasteboard findText;
    view->setFindPasteboard(findText);
    struct Step {
        const char* name;
        QString query;
        QString feedback;
    };
    // The second query is full of characters that have a meaning in regular expressions; it must
    // give the plain no-match text and not an error.
    const std::vector<Step> steps{
        {"a match", QStringLiteral("needle-42"), TerminalHistorySearchView::helpText()},
        {"no match", QStringLiteral("no (such) [text]"), TerminalHistorySearchView::noMatchesText()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        view->performFindPanelAction(static_cast<int>(TerminalFindAction::showFindInterface));
        view->searchField()->setText(step.query);
        view->findEarlier();
        ASSERT_TRUE(waitUntil([&] { return !view->isHistoryRequestRunning(); }));
        EXPECT_EQ(view->feedbackText(), step.feedback);
        EXPECT_EQ(findText.text(), step.query);
    }

    // `pane_in_mode` is 0 when the pane is in no tmux mode such as copy mode, so the reading below
    // shows that closing the find bar left the pane on its live screen.
    view->closeHistoryFind();
    ASSERT_TRUE(waitUntil([&] { return !view->isHistoryRequestRunning(); }));
    QString mode;
    runTmux(store->socketPath(), {QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), target,
                                  QStringLiteral("#{pane_in_mode}")},
            &mode);
    EXPECT_EQ(mode.trimmed(), QStringLiteral("0"));
    EXPECT_FALSE(store->paneStatusMessages().contains(*pane));
}

TEST_F(PaneCoordinatorTest, AClientThatExitsRetiresItsCoordinatorAndTheStoreHearsOfIt)
{
    const auto pane = create(QStringLiteral("Short"));
    ASSERT_TRUE(pane);
    TerminalPaneRenderer* renderer = render(*pane);
    nextTurns();
    TerminalPaneViewCoordinator* coordinator = renderer->coordinator();
    ASSERT_TRUE(waitUntil([&] { return paneState(*pane) == TerminalPaneState::of(Kind::attached); }));
    ASSERT_TRUE(waitUntil([&] { return session(*pane).intent == TerminalSessionIntent::confirmed; }));

    // The session ends outside the desk; its client exits with it.
    ASSERT_EQ(runTmux(store->socketPath(), {QStringLiteral("kill-session"), QStringLiteral("-t"),
                                            QLatin1Char('=') + session(*pane).name}),
              0);
    ASSERT_TRUE(waitUntil([&] { return coordinator->isRetired(); }));
    EXPECT_FALSE(coordinator->activeGeneration());
    ASSERT_TRUE(waitUntil([&] { return paneState(*pane) == TerminalPaneState::of(Kind::ended); }));

    // A retired coordinator starts nothing more, even with the store changing around it.
    coordinator->sync(*store, *pane, true);
    nextTurns();
    EXPECT_FALSE(renderer->host()->terminalView()->isProcessRunning());
}

TEST_F(PaneCoordinatorTest, TeardownEndsEveryPanesClientAndLeavesItsSessionRunning)
{
    const auto pane = create(QStringLiteral("Kept"));
    ASSERT_TRUE(pane);
    TerminalPaneRenderer* renderer = render(*pane);
    nextTurns();
    // Held here because the teardown empties the coordinator map, and the checks on the retired
    // object come after it.
    const std::shared_ptr<TerminalPaneViewCoordinator> coordinator =
        TerminalPaneClients::coordinator(store->paneClients(), *pane);
    TerminalEmulatorView* view = renderer->host()->terminalView();
    ASSERT_TRUE(waitUntil([&] { return session(*pane).intent == TerminalSessionIntent::confirmed; }));
    const QString name = session(*pane).name;

    store->presentationTeardown();
    EXPECT_TRUE(coordinator->isRetired());
    EXPECT_FALSE(coordinator->activeGeneration());
    EXPECT_TRUE(store->paneClients().coordinators.empty());
    EXPECT_TRUE(store->paneClients().views.empty());
    ASSERT_TRUE(waitUntil([&] { return !view->isProcessRunning(); }));
    // Ending the client only detaches it; the session lives on in the tmux server, so its name
    // must still be listed after the client is gone.
    EXPECT_TRUE(sessionNames(store->socketPath()).contains(name));
}

TEST_F(PaneCoordinatorTest, AClientThatCannotStartIsReportedAsEndedNotLaunched)
{
    const auto pane = create(QStringLiteral("Refused"));
    ASSERT_TRUE(pane);
    const QUuid generation = store->launchRequests().at(*pane).id;
    auto coordinator = TerminalPaneClients::coordinator(store->paneClients(), *pane);
    auto* view = new TerminalHistorySearchView(window);
    window->layout()->addWidget(view);
    coordinator->adopt(view);
    store->paneClients().views[*pane] = view;
    // A view that already runs a program refuses to start another.
    ASSERT_TRUE(view->startProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("30")}, {}));

    // The sync takes the launch request, the busy view refuses to start it, and the coordinator
    // retires on the spot. The request isn't put back, so a later sync has nothing to try again.
    coordinator->sync(*store, *pane, true);
    EXPECT_TRUE(coordinator->isRetired());
    EXPECT_FALSE(coordinator->activeGeneration());
    EXPECT_FALSE(store->launchRequests().contains(*pane));
    awaitTask(store->reconcile(*pane));
    nextTurns();
    awaitTask(store->reconcile(*pane));
    EXPECT_EQ(paneState(*pane), TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage()));
    // The late launch report of that generation, had one been sent, would find nothing pending.
    awaitTask(store->clientDidLaunch(*pane, generation));
    EXPECT_NE(paneState(*pane), TerminalPaneState::of(Kind::attached));
    view->terminateProcess();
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
    // A host of 400 by 300 would give a terminal at 8,8 of 384 by 284. The rectangle is read after
    // the queued turns, once the layout has given the host its size.
    EXPECT_EQ(inside, host->rect().adjusted(8, 8, -8, -8));

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        setColorScheme(window, scheme);
        nextTurns();
        // The margin around the terminal belongs to the host, so its window colour has to match
        // the terminal's background or a frame would show; both have to follow when the scheme
        // changes.
        EXPECT_EQ(host->palette().color(QPalette::Window), host->terminalView()->colors().background);
        EXPECT_EQ(host->terminalView()->colors().background, PelorinColors::canvas(scheme));
    }
}

} // namespace
} // namespace pelorin::test::terminalsessions
