#pragma once

#include "desktop/terminal/TerminalPaneClientCache.h"
#include "desktop/terminal/emulator/TerminalEmulatorView.h"
#include "desktop/terminal/views/TerminalDelegateForwarder.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

namespace pelorin {

struct TerminalPaneState;
class TerminalWorkspaceStore;
class TerminalPaneViewCoordinator;

// The process delegate of one launched tmux client: carries the client's pane and generation, so
// its exit is reported for that client and never for a newer one.
class TerminalProcessLifecycleForwarder final : public TerminalProcessDelegate {
public:
    TerminalProcessLifecycleForwarder(QPointer<TerminalPaneViewCoordinator> coordinator,
                                      QPointer<TerminalWorkspaceStore> store, QUuid paneID, QUuid generation);

    const QUuid& paneID() const { return paneID_; }
    const QUuid& generation() const { return generation_; }
    int terminationInvocationCount() const { return terminationInvocationCount_; }

    void processSizeChanged(TerminalEmulatorView& source, int columns, int rows) override;
    void processTitleChanged(TerminalEmulatorView& source, const QString& title) override;
    void processDirectoryChanged(TerminalEmulatorView& source, const std::optional<QString>& directory) override;
    void processTerminated(TerminalEmulatorView& source, std::optional<int> exitCode) override;

private:
    static QCoro::Task<> reportExit(QPointer<TerminalWorkspaceStore> store, QUuid paneID, QUuid generation);

    QPointer<TerminalPaneViewCoordinator> coordinator_;
    QPointer<TerminalWorkspaceStore> store_;
    QUuid paneID_;
    QUuid generation_;
    int terminationInvocationCount_ = 0;
};

// Whether a pane in this state has a terminal that can take what the owner types: one being
// created, reconnected or attached.
bool terminalPaneTakesKeyboard(const TerminalPaneState& state);

// Binds one pane of the store to its emulator view: starts the pane's tmux client once per
// launch, reports the client's launch, detach and exit with its generation, carries out keyboard
// focus requests and tells the store which pane the owner clicked into. A coordinator runs at
// most one client in its life; a pane that needs another gets a new coordinator.
class TerminalPaneViewCoordinator final : public QObject, public TerminalPaneCoordinator {
    Q_OBJECT
public:
    TerminalPaneViewCoordinator();
    ~TerminalPaneViewCoordinator() override;

    TerminalEmulatorView* view() const { return view_.data(); }
    // The renderer hands over the view it made for the pane; the forwarder becomes its delegate.
    void adopt(TerminalEmulatorView* view);
    const std::shared_ptr<TerminalDelegateForwarder>& forwarder() const { return forwarder_; }
    const std::shared_ptr<TerminalClipboardPolicy>& clipboard() const { return clipboard_; }

    std::optional<QUuid> paneID() const { return paneID_; }
    std::optional<QUuid> activeGeneration() const { return activeGeneration_; }
    bool isRetired() const { return retired_; }
    bool isRegisteredWithStore() const { return registeredWithStore_; }

    // Binds to the pane on the first call and keeps in step on every later one.
    void sync(TerminalWorkspaceStore& store, const QUuid& paneID, bool isVisible);
    // Gives the keyboard to the emulator view when the pane may have it now.
    bool focusTerminal();
    void applyKeyboardFocusRequest();
    // The pane's host left the screen; the client keeps running.
    void dismantle(bool terminateClient);
    void clientExited(const QUuid& generation);
    void terminalResized(int columns, int rows);
    void terminalTitleChanged(const QString& title);
    void terminalDirectoryChanged(const std::optional<QString>& directory);

    // TerminalPaneCoordinator: the store lets the pane go.
    void retire(bool terminateClient) override;
    void cancelHistoryActions() override;

private:
    void consumePendingLaunch();
    void installDetachHandler();
    void detach(const QUuid& generation);
    void recordResponderFocus();
    static QCoro::Task<> reportLaunch(QPointer<TerminalWorkspaceStore> store, QUuid paneID, QUuid generation);

    QPointer<TerminalEmulatorView> view_;
    std::shared_ptr<TerminalClipboardPolicy> clipboard_;
    std::shared_ptr<TerminalDelegateForwarder> forwarder_;
    QPointer<TerminalWorkspaceStore> store_;
    std::optional<QUuid> paneID_;
    std::optional<QUuid> activeGeneration_;
    std::shared_ptr<TerminalProcessLifecycleForwarder> processLifecycle_;
    bool registeredWithStore_ = false;
    bool retired_ = false;
    QMetaObject::Connection focusObserver_;
    bool wasFirstResponder_ = false;
    bool isVisible_ = true;
};

// The cache's coordinators and views as the views layer sees them.
namespace TerminalPaneClients {

// The pane's cached coordinator, or a new one, cached.
std::shared_ptr<TerminalPaneViewCoordinator> coordinator(TerminalPaneClientCache& cache, const QUuid& paneID);
// The pane's cached emulator view, or none.
TerminalEmulatorView* view(const TerminalPaneClientCache& cache, const QUuid& paneID);
// The pane under which this very coordinator is cached, or none.
std::optional<QUuid> boundPaneID(const TerminalPaneClientCache& cache, const TerminalPaneCoordinator* coordinator);

} // namespace TerminalPaneClients

// Holds a pane's emulator view 8 pixels inside its edges, on the terminal's own background.
class TerminalPaneHostView final : public QWidget {
    Q_OBJECT
public:
    explicit TerminalPaneHostView(TerminalEmulatorView* terminalView, QWidget* parent = nullptr);

    TerminalEmulatorView* terminalView() const { return terminalView_.data(); }
    // Gives the view back before the host goes, so a cached view outlives it.
    TerminalEmulatorView* releaseTerminalView();

protected:
    bool event(QEvent* event) override;

private:
    void applyAppearance();
    void scheduleTerminalAppearanceUpdate();

    QPointer<TerminalEmulatorView> terminalView_;
};

// What the pane container places where a pane shows: the pane's host view around its cached
// emulator view, kept in step with the store on the next turn of the event loop after every
// change. Destroying it leaves the pane's client running.
class TerminalPaneRenderer final : public QWidget {
    Q_OBJECT
public:
    TerminalPaneRenderer(TerminalWorkspaceStore& store, const QUuid& paneID, QWidget* parent = nullptr);
    ~TerminalPaneRenderer() override;

    const QUuid& paneID() const { return paneID_; }
    // Whether the pane's tab is the one on screen.
    bool isPaneVisible() const { return isPaneVisible_; }
    void setPaneVisible(bool visible);

    TerminalPaneHostView* host() const { return host_; }
    TerminalPaneViewCoordinator* coordinator() const { return coordinator_.get(); }

private:
    TerminalPaneHostView* makeView();
    void updateHost();
    void syncCoordinator();

    QPointer<TerminalWorkspaceStore> store_;
    QUuid paneID_;
    bool isPaneVisible_ = true;
    std::shared_ptr<TerminalPaneViewCoordinator> coordinator_;
    TerminalPaneHostView* host_ = nullptr;
    bool syncPending_ = false;
};

} // namespace pelorin
