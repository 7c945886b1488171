#pragma once

#include "client/core/async/TaskScope.h"
#include "desktop/shell/DeskShellCoordinator.h"

#include <QPointer>

#include <memory>

namespace pelorin {

class DesktopCoordinator;
class DeskLoginItem;

// The shell's view of the desk coordinator. What the coordinator answers is passed through; this
// computer's own service computer is read from the coordinator's local-setup journal when the
// shell is made, after the local connection was restored and whenever a connecting operation
// ends, and kept until the next read.
class DesktopCoordinatorShell : public DeskShellCoordinator {
    Q_OBJECT
public:
    // The coordinator must outlive the shell.
    explicit DesktopCoordinatorShell(DesktopCoordinator& coordinator, QObject* parent = nullptr);
    ~DesktopCoordinatorShell() override;

    DesktopCoordinator& coordinator() const { return coordinator_; }
    DesktopCoordinator* desk() const override { return &coordinator_; }
    DeskLoginItem* loginItem() const override { return loginItem_; }
    void setLoginItem(DeskLoginItem* loginItem) { loginItem_ = loginItem; }

    DeskPlace place() const override;
    DeskWorkPane workPane() const override;
    DeskSettingsPane settingsPane() const override;
    std::optional<DeskSheet> deskSheet() const override;
    bool newSessionRequested() const override;
    void setNewSessionRequested(bool requested) override;
    void go(const DeskLocation& location) override;
    void show(const DeskSection& section) override;
    void setSection(const QString& name) override;
    void setQuestionSheetBinding(std::optional<DeskSheet> sheet) override;
    void closeAssistantPanel() override;
    void setAssistantPanelBinding(bool open) override;
    // From the coordinator's conversation store; checking while it has none.
    AssistantPanelStatus assistantPanelStatus() const override;

    std::vector<Host> pairedHosts() const override;
    std::optional<time_point> lastUpdated() const override;
    double connectionFreshness() const override;
    bool isConnected(const Host& host, time_point now) const override;
    std::optional<QUuid> localHostID() const override;

    int confirmedDecisionCount() const override;
    std::optional<QString> runtimePersistenceError() const override;
    std::optional<QString> handoffNotice() const override;
    void setHandoffNotice(std::optional<QString> notice) override;
    std::optional<QUrl> webDeckURL() const override;

    bool refreshing() const override;
    void refreshEverything() override;

    void attachWindow(const QUuid& id) override;
    void detachWindow(const QUuid& id) override;
    void setWindowVisible(const QUuid& id, bool visible) override;

    void receiveHandoff(const DesktopHandoffRoute& route) override;
    void restoreLocalConnection() override;
    void flushPersistenceBeforeTermination() override;

    bool handoffReceived() const;
    // The restore of restoreLocalConnection(), for a caller that waits for it to end.
    QCoro::Task<> restoreLocalConnectionAndWait();

private:
    QCoro::Task<> readEverything(QPointer<DesktopCoordinator> coordinator, CancellationToken token);
    QCoro::Task<> restoreThenReadLocalHost(QPointer<DesktopCoordinator> coordinator);
    QCoro::Task<> readLocalHost(QPointer<DesktopCoordinator> coordinator);
    void coordinatorChanged();

    DesktopCoordinator& coordinator_;
    std::optional<QUuid> localHostID_;
    DeskLoginItem* loginItem_ = nullptr;
    bool wasConnecting_ = false;
    TaskScope<DesktopCoordinatorShell> scope_{this};
};

} // namespace pelorin
