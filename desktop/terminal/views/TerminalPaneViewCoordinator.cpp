/*
 * Runs one terminal client per pane and ties its view, process and keyboard focus to the workspace
 * store. A renderer hosts the pane's cached view and queues a sync of the cached coordinator on
 * each store change; the sync takes a waiting launch spec, starts the process and answers focus
 * requests. Process events come back through a forwarder bound to one pane and one launch
 * generation, so late news of an old client can be told from the current one. Coordinator and view
 * live in the store's pane cache and can outlast a renderer, so a pane can be shown again without
 * a restart. A view must be adopted before a launch can be taken, and a retired coordinator
 * ignores further syncs.
 */
#include "desktop/terminal/views/TerminalPaneViewCoordinator.h"

#include "client/core/async/TaskScope.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/views/TerminalHistorySearchView.h"
#include "desktop/terminal/views/TerminalRendererConfiguration.h"
#include "design/ColorScheme.h"
#include "design/PelorinAppStyle.h"

#include <QApplication>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>

namespace pelorin {

namespace {

// A window-modal dialog of the window (a sheet) takes the keyboard for itself.
bool hasAttachedSheet(const QWidget* window)
{
    // The dialog's parent may sit anywhere inside the window, since the parent's own window is
    // compared. A dialog without a parent, or one belonging to another window, does not count.
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible() || top->windowModality() == Qt::NonModal)
            continue;
        if (const QWidget* parent = top->parentWidget(); parent && parent->window() == window)
            return true;
    }
    return false;
}

} // namespace

// Focus may land before the client is attached, as creating and attaching count too. In any other
// state focusTerminal refuses the keyboard.
bool terminalPaneTakesKeyboard(const TerminalPaneState& state)
{
    using Kind = TerminalPaneState::Kind;
    return state.kind == Kind::creating || state.kind == Kind::attaching || state.kind == Kind::attached;
}

// ---- process lifecycle forwarder ------------------------------------------------------------

TerminalProcessLifecycleForwarder::TerminalProcessLifecycleForwarder(QPointer<TerminalPaneViewCoordinator> coordinator,
                                                                     QPointer<TerminalWorkspaceStore> store,
                                                                     QUuid paneID, QUuid generation)
    : coordinator_(std::move(coordinator)), store_(std::move(store)), paneID_(paneID), generation_(generation)
{
}

void TerminalProcessLifecycleForwarder::processSizeChanged(TerminalEmulatorView&, int columns, int rows)
{
    if (coordinator_)
        coordinator_->terminalResized(columns, rows);
}

void TerminalProcessLifecycleForwarder::processTitleChanged(TerminalEmulatorView&, const QString& title)
{
    if (coordinator_)
        coordinator_->terminalTitleChanged(title);
}

void TerminalProcessLifecycleForwarder::processDirectoryChanged(TerminalEmulatorView&,
                                                                const std::optional<QString>& directory)
{
    if (coordinator_)
        coordinator_->terminalDirectoryChanged(directory);
}

// The exit code is not passed on. The coordinator is told at once and the store a turn later, so
// the coordinator has already let go of this generation when the store hears. The store is told
// even if the coordinator is gone.
void TerminalProcessLifecycleForwarder::processTerminated(TerminalEmulatorView&, std::optional<int>)
{
    ++terminationInvocationCount_;
    // The view reports the exit from inside its own reading; the store hears of it a turn later.
    if (store_) {
        // The lambda copies what it needs because the forwarder may be destroyed before the timer
        // fires. With the store as context, nothing fires once the store is gone.
        QTimer::singleShot(0, store_.data(), [store = store_, paneID = paneID_, generation = generation_] {
            spawn(&TerminalProcessLifecycleForwarder::reportExit, store, paneID, generation);
        });
    }
    if (coordinator_)
        coordinator_->clientExited(generation_);
}

// Parameters are taken by value so that they live in the coroutine's frame across the await.
QCoro::Task<> TerminalProcessLifecycleForwarder::reportExit(QPointer<TerminalWorkspaceStore> store, QUuid paneID,
                                                            QUuid generation)
{
    if (store)
        co_await store->clientDidExit(paneID, generation);
}

// ---- coordinator ----------------------------------------------------------------------------

TerminalPaneViewCoordinator::TerminalPaneViewCoordinator()
    : clipboard_(std::make_shared<TerminalClipboardPolicy>()),
      forwarder_(std::make_shared<TerminalDelegateForwarder>(clipboard_))
{
}

TerminalPaneViewCoordinator::~TerminalPaneViewCoordinator()
{
    QObject::disconnect(focusObserver_);
    // The view can outlive this object inside a host, so it must stop reporting to a forwarder
    // made for this coordinator.
    if (view_)
        view_->setProcessDelegate({});
    // A view that no host shows belongs to nobody else once its coordinator goes.
    if (view_ && !view_->parentWidget())
        delete view_.data();
}

// The process delegate stays empty until consumePendingLaunch installs one bound to a generation.
void TerminalPaneViewCoordinator::adopt(TerminalEmulatorView* view)
{
    view_ = view;
    view->setProcessDelegate({});
    view->setTerminalDelegate(forwarder_);
    forwarder_->setTarget(view);
}

// The first sync binds the coordinator to its pane; a later call with another pane is ignored. The
// launch comes before the focus request, because focusTerminal depends on the pane's state in the
// store.
void TerminalPaneViewCoordinator::sync(TerminalWorkspaceStore& store, const QUuid& paneID, bool isVisible)
{
    if (retired_)
        return;
    if (paneID_ && *paneID_ != paneID)
        return;
    store_ = &store;
    paneID_ = paneID;
    isVisible_ = isVisible;
    if (!registeredWithStore_)
        installDetachHandler();
    // Connected once, however often sync runs. The signal's widgets are ignored, since
    // recordResponderFocus reads the window's own focus widget.
    if (!focusObserver_) {
        focusObserver_ = QObject::connect(qApp, &QApplication::focusChanged, this,
                                          [this](QWidget*, QWidget*) { recordResponderFocus(); });
    }
    consumePendingLaunch();
    applyKeyboardFocusRequest();
}

void TerminalPaneViewCoordinator::consumePendingLaunch()
{
    if (!store_ || !paneID_ || !view_)
        return;
    // One client at a time: while a generation is active no further spec is taken from the store.
    if (activeGeneration_)
        return;
    const std::optional<TerminalLaunchSpec> spec = store_->takeLaunchSpec(*paneID_);
    if (!spec)
        return;

    const QUuid paneID = *paneID_;
    const QUuid generation = spec->id;
    processLifecycle_ = std::make_shared<TerminalProcessLifecycleForwarder>(this, store_, paneID, generation);
    // Set before startProcess, so that an exit reported during the start already matches in
    // clientExited.
    activeGeneration_ = generation;
    view_->setProcessDelegate(processLifecycle_);

    if (auto* search = qobject_cast<TerminalHistorySearchView*>(view_.data())) {
        search->setHistoryAction(
            [coordinator = QPointer(this), store = store_, paneID, generation](
                std::optional<QString> query, bool forward,
                CancellationToken cancel) -> QCoro::Task<TerminalHistorySearchView::HistoryOutcome> {
                // Copied out of the lambda: its captures are gone by the first co_await.
                const QPointer<TerminalPaneViewCoordinator> owner = coordinator;
                const QPointer<TerminalWorkspaceStore> workspace = store;
                const QUuid pane = paneID;
                const QUuid client = generation;
                // A search bar can still hold this action after its client has gone. A retired
                // owner or a different active generation then yields sessionMissing without asking
                // the store.
                if (!owner || owner->retired_ || owner->activeGeneration_ != client || !workspace)
                    co_return Unexpected{TerminalHistorySearchFailure{
                        TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionMissing)}};
                co_return co_await workspace->searchHistory(pane, client, std::move(query), forward, std::move(cancel));
            });
        search->setHistoryCancelFailed([store = store_, paneID, generation](const QString& message) {
            if (store)
                store->reportHistoryCancelFailure(paneID, generation, message);
        });
    }

    // Replaces the handler sync registered before there was a generation with one that goes
    // through detach.
    installDetachHandler();
    // The launch's own folder: tmux starts the session there, and a folder gone since ends the
    // client before tmux runs.
    const bool started =
        view_->startProcess(spec->executable, spec->arguments, spec->environment,
                            spec->workingDirectory.isEmpty() ? std::nullopt : std::optional(spec->workingDirectory));
    if (!started) {
        // No pseudo-terminal or child: reported as a client that ended at once, so the pane
        // never reads as attached to a client that is not there.
        processLifecycle_->processTerminated(*view_, std::nullopt);
        // The call above has already retired the coordinator and cleared its generation through
        // clientExited, so no launch may be reported after it.
        return;
    }
    QTimer::singleShot(0, store_.data(), [store = store_, paneID, generation] {
        spawn(&TerminalPaneViewCoordinator::reportLaunch, store, paneID, generation);
    });
}

QCoro::Task<> TerminalPaneViewCoordinator::reportLaunch(QPointer<TerminalWorkspaceStore> store, QUuid paneID,
                                                        QUuid generation)
{
    if (store)
        co_await store->clientDidLaunch(paneID, generation);
}

// With an active generation the handler runs the full detach, which reports back to the store.
// Without one it merely ends whatever process the view has.
void TerminalPaneViewCoordinator::installDetachHandler()
{
    if (!store_ || !paneID_)
        return;
    registeredWithStore_ = true;
    const QPointer<TerminalPaneViewCoordinator> self(this);
    if (const std::optional<QUuid> generation = activeGeneration_) {
        store_->setDetachHandler(*paneID_, [self, generation = *generation] {
            if (self)
                self->detach(generation);
        });
    } else {
        store_->setDetachHandler(*paneID_, [self] {
            if (self && self->view_)
                self->view_->terminateProcess();
        });
    }
}

// A handler left from an earlier launch carries an old generation and does nothing here. Retiring
// comes first, so a sync set off by the store's change cannot start a new client. The store learns
// of the detach before the process is ended, and thus before the exit that ending it may report.
void TerminalPaneViewCoordinator::detach(const QUuid& generation)
{
    if (activeGeneration_ != generation)
        return;
    if (!store_ || !paneID_)
        return;
    retired_ = true;
    cancelHistoryActions();
    store_->clientDidDetach(*paneID_, generation);
    if (view_)
        view_->terminateProcess();
    activeGeneration_.reset();
}

// Unlike retire, this leaves the coordinator usable: the next sync registers a handler again. With
// terminateClient false the process keeps running while no renderer shows it.
void TerminalPaneViewCoordinator::dismantle(bool terminateClient)
{
    cancelHistoryActions();
    if (store_ && paneID_) {
        const std::optional<QUuid> bound = TerminalPaneClients::boundPaneID(store_->paneClients(), this);
        // If the cache now holds another coordinator for the pane, the handler may be that one's
        // and must stay.
        if (bound == paneID_) {
            store_->removeDetachHandler(*paneID_);
            registeredWithStore_ = false;
        }
    }
    if (terminateClient && view_)
        view_->terminateProcess();
}

// After detach the active generation is empty, so the exit that follows is ignored here.
void TerminalPaneViewCoordinator::clientExited(const QUuid& generation)
{
    if (activeGeneration_ != generation)
        return;
    retired_ = true;
    cancelHistoryActions();
    activeGeneration_.reset();
}

// Leaves the detach handler and the active generation in place, so a later exit or detach of that
// client still matches.
void TerminalPaneViewCoordinator::retire(bool terminateClient)
{
    retired_ = true;
    cancelHistoryActions();
    if (terminateClient && view_)
        view_->terminateProcess();
}

void TerminalPaneViewCoordinator::cancelHistoryActions()
{
    // The cast gives null for a missing view as well as for one without history search, so callers
    // need no check.
    if (auto* search = qobject_cast<TerminalHistorySearchView*>(view_.data()))
        search->cancelHistoryActions();
}

void TerminalPaneViewCoordinator::terminalResized(int columns, int rows)
{
    if (store_ && paneID_)
        store_->setPaneGeometry(*paneID_, TerminalPaneGeometry{columns, rows});
}

void TerminalPaneViewCoordinator::terminalTitleChanged(const QString& title)
{
    if (store_ && paneID_)
        store_->setPaneTitle(*paneID_, title);
}

void TerminalPaneViewCoordinator::terminalDirectoryChanged(const std::optional<QString>& directory)
{
    // An absent directory is not forwarded, so it does not overwrite the one the store has.
    if (store_ && paneID_ && directory)
        store_->setPaneDirectory(*paneID_, *directory);
}

// ---- focus ----------------------------------------------------------------------------------

bool TerminalPaneViewCoordinator::focusTerminal()
{
    // Returns true only if the view ends up as its window's focus widget. The pane must be
    // visible, the focused pane of the selected tab, and in a state that takes the keyboard.
    if (!isVisible_ || !store_ || !store_->canNavigatePanes() || !paneID_)
        return false;
    const std::optional<TerminalTabRecord> tab = store_->selectedTab();
    if (!tab || tab->focusedPane != *paneID_)
        return false;
    // A view that no host holds is its own window and has nowhere to take focus.
    if (!view_ || view_->window() == view_)
        return false;
    QWidget* window = view_->window();
    if (hasAttachedSheet(window))
        return false;
    const auto state = store_->paneStates().find(*paneID_);
    if (state == store_->paneStates().end() || !terminalPaneTakesKeyboard(state->second))
        return false;

    // Noted first: the focus change this causes is ours, not the owner's click.
    const bool had = wasFirstResponder_;
    wasFirstResponder_ = true;
    view_->setFocus(Qt::OtherFocusReason);
    if (view_ && window->focusWidget() == view_)
        return true;
    // Focus was not taken, so the earlier value returns; otherwise the owner's next click into the
    // view would not count as a change.
    wasFirstResponder_ = had;
    return false;
}

void TerminalPaneViewCoordinator::applyKeyboardFocusRequest()
{
    if (!store_ || !paneID_)
        return;
    const std::optional<TerminalWorkspaceStore::KeyboardFocusRequest> request = store_->keyboardFocusRequest();
    if (!request || request->paneID != *paneID_)
        return;
    focusTerminal();
    // Consumed even when focusTerminal returned false. The store is checked again because moving
    // focus runs other handlers.
    if (store_)
        store_->consumeKeyboardFocusRequest(request->id);
}

void TerminalPaneViewCoordinator::recordResponderFocus()
{
    if (!view_)
        return;
    const QWidget* window = view_->window();
    // The window remembers its focus widget while inactive, so switching to another application
    // and back does not look like a new click. Moving from another widget into the view turns the
    // flag from false to true and calls focus once; further signals with the view still focused do
    // nothing.
    if (isVisible_ && window && window != view_ && window->focusWidget() == view_) {
        if (!wasFirstResponder_ && paneID_ && store_)
            store_->focus(*paneID_);
        wasFirstResponder_ = true;
        return;
    }
    wasFirstResponder_ = false;
}

// ---- the cache ------------------------------------------------------------------------------

namespace TerminalPaneClients {

std::shared_ptr<TerminalPaneViewCoordinator> coordinator(TerminalPaneClientCache& cache, const QUuid& paneID)
{
    if (const auto found = cache.coordinators.find(paneID); found != cache.coordinators.end()) {
        // An entry that is empty or of another coordinator type falls through and is replaced
        // below.
        if (auto cached = std::dynamic_pointer_cast<TerminalPaneViewCoordinator>(found->second))
            return cached;
    }
    auto made = std::make_shared<TerminalPaneViewCoordinator>();
    cache.coordinators[paneID] = made;
    return made;
}

TerminalEmulatorView* view(const TerminalPaneClientCache& cache, const QUuid& paneID)
{
    const auto found = cache.views.find(paneID);
    return found == cache.views.end() ? nullptr : qobject_cast<TerminalEmulatorView*>(found->second.data());
}

// Compares by address, so a coordinator that has been replaced in the cache gets no pane, even if
// it still remembers its paneID_.
std::optional<QUuid> boundPaneID(const TerminalPaneClientCache& cache, const TerminalPaneCoordinator* coordinator)
{
    for (const auto& [paneID, cached] : cache.coordinators) {
        if (cached.get() == coordinator)
            return paneID;
    }
    return std::nullopt;
}

} // namespace TerminalPaneClients

// ---- host view ------------------------------------------------------------------------------

TerminalPaneHostView::TerminalPaneHostView(TerminalEmulatorView* terminalView, QWidget* parent)
    : QWidget(parent), terminalView_(terminalView)
{
    setObjectName(QStringLiteral("terminal.paneHost"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);
    // Adding the view reparents it, which takes it out of any older host that still showed it.
    layout->addWidget(terminalView);
    terminalView->show();
    applyAppearance();
}

TerminalEmulatorView* TerminalPaneHostView::releaseTerminalView()
{
    TerminalEmulatorView* view = terminalView_.data();
    // A view already moved to a newer host is left there; this host just forgets it.
    if (view && view->parentWidget() == this) {
        layout()->removeWidget(view);
        view->hide();
        view->setParent(nullptr);
    }
    terminalView_.clear();
    return view;
}

bool TerminalPaneHostView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (isRestyleEvent(event) || event->type() == QEvent::Show)
        scheduleTerminalAppearanceUpdate();
    return handled;
}

void TerminalPaneHostView::scheduleTerminalAppearanceUpdate()
{
    // Deferred a turn so the palette is not changed inside the event being handled; a host
    // destroyed meanwhile gets no call.
    QTimer::singleShot(0, this, [this] { applyAppearance(); });
}

void TerminalPaneHostView::applyAppearance()
{
    if (!terminalView_)
        return;
    TerminalRendererConfiguration::applyAppearance(*terminalView_);
    QPalette margin = palette();
    // Paints the 8 pixel margin around the view in the terminal's own background.
    margin.setColor(QPalette::Window, terminalView_->colors().background);
    setPalette(margin);
}

// ---- renderer -------------------------------------------------------------------------------

TerminalPaneRenderer::TerminalPaneRenderer(TerminalWorkspaceStore& store, const QUuid& paneID, QWidget* parent)
    : QWidget(parent), store_(&store), paneID_(paneID),
      coordinator_(TerminalPaneClients::coordinator(store.paneClients(), paneID))
{
    setObjectName(QStringLiteral("terminal.paneRenderer.") + paneID.toString(QUuid::WithoutBraces).toUpper());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    host_ = makeView();
    layout->addWidget(host_);
    connect(&store, &TerminalWorkspaceStore::changed, this, &TerminalPaneRenderer::updateHost);
    updateHost();
}

TerminalPaneRenderer::~TerminalPaneRenderer()
{
    // A renderer replaced by a newer one of the same pane may go after the newer one synced;
    // the pane is still on screen then, and keeps its detach handler and its find bar's work.
    const TerminalEmulatorView* view = coordinator_->view();
    // Say renderer B has replaced A: B's host is now the view's parent, so A skips dismantle. The
    // cached view still equals the one A's host remembers, and releaseTerminalView leaves it with
    // B.
    const bool shownElsewhere = view && view->parentWidget() && view->parentWidget() != host_;
    if (!shownElsewhere)
        coordinator_->dismantle(false);
    // The cache keeps the view for the next renderer of the pane; a view no longer cached goes
    // with its host.
    if (store_ && TerminalPaneClients::view(store_->paneClients(), paneID_) == host_->terminalView())
        host_->releaseTerminalView();
}

TerminalPaneHostView* TerminalPaneRenderer::makeView()
{
    TerminalPaneClientCache& cache = store_->paneClients();
    // A cached view is rehosted as it is, without a second adopt.
    if (TerminalEmulatorView* cached = TerminalPaneClients::view(cache, paneID_))
        return new TerminalPaneHostView(cached, this);

    auto* view = new TerminalHistorySearchView(TerminalRendererConfiguration::paneFont(),
                                               TerminalRendererConfiguration::terminalOptions());
    // The cursor shows the keyboard, and the pane's ring which pane it is in.
    view->setProperty(PelorinAppStyle::ownFocusRing, true);
    coordinator_->adopt(view);
    TerminalRendererConfiguration::applyAppearance(*view);
    cache.views[paneID_] = view;
    return new TerminalPaneHostView(view, this);
}

void TerminalPaneRenderer::setPaneVisible(bool visible)
{
    if (isPaneVisible_ == visible)
        return;
    isPaneVisible_ = visible;
    updateHost();
}

void TerminalPaneRenderer::updateHost()
{
    // Hiding takes effect at once, while the sync is queued. Three store changes in one turn lead
    // to a single sync.
    host_->setHidden(!isPaneVisible_);
    // Never inside the update: syncing may change the store, which updates again.
    if (syncPending_)
        return;
    syncPending_ = true;
    QMetaObject::invokeMethod(this, &TerminalPaneRenderer::syncCoordinator, Qt::QueuedConnection);
}

void TerminalPaneRenderer::syncCoordinator()
{
    // Cleared before syncing, so that a store change caused by the sync queues another pass
    // instead of being dropped.
    syncPending_ = false;
    if (store_)
        coordinator_->sync(*store_, paneID_, isPaneVisible_);
}

} // namespace pelorin
