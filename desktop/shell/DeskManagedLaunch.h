#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "client/models/RuntimeIdentity.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/sessions/PendingCreatedSession.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class QPushButton;
class QWidget;

namespace pelorin {

class Announcer;
class DesktopCoordinator;
class DesktopEmpty;
class MacManagedLaunchView;

// Where a desk window starts managed Zorevu sessions: it answers File › New Zorevu Session (the
// coordinator's one-shot request) with the launch sheet, window-modal on its window, and after
// the owner opens a created session it waits for that session to be reported, then selects it.
// The waiting pane says so meanwhile, and after 30 seconds offers to try again.
class DeskManagedLaunch : public QObject {
    Q_OBJECT
public:
    using LocalHostID = std::function<std::optional<QUuid>()>;
    using OnCreated = std::function<void(const Host&, const RuntimeIdentity&)>;

    static constexpr std::chrono::seconds createdWait{30};

    // `window` is the desk window's content; the announcer must outlive it.
    DeskManagedLaunch(DesktopCoordinator& coordinator, LocalHostID localHostID, Announcer& announcer,
                      QWidget& window);
    ~DeskManagedLaunch() override;

    // The launch sheet over the desk's own stores, with the desktop's folder dialog and its own
    // announcements, or none when the desk has no live runtime.
    static MacManagedLaunchView* makeSheet(DesktopCoordinator& coordinator, const LocalHostID& localHostID,
                                           std::optional<QUuid> hostID, OnCreated onCreated,
                                           std::function<void()> dismiss, QWidget* parent);
    // The one of the desk window that holds `widget`, if any.
    static DeskManagedLaunch* of(const QWidget* widget);

    // Opens the sheet window-modal, with the computer chosen as the presenters choose it; an open
    // sheet stays as it is.
    void present();
    // The open sheet came from File › New Zorevu Session, which moved the window from `origin` to
    // Work's sessions: closed without starting anything while the window is still there, the sheet
    // brings it back, and the keyboard with it (a terminal's shell).
    void cameFrom(const DeskLocation& origin);
    QDialog* sheet() const { return sheet_; }

    // The sheet's hand-over: wait for this session, then select it.
    void created(const Host& host, const RuntimeIdentity& target);
    const std::optional<PendingCreatedSession>& waitingFor() const { return waitingFor_; }
    // Shown in the window while waiting; it hides itself otherwise. The Work place takes it into
    // its detail pane.
    QWidget* waitingPane() const { return pane_; }
    // Gives up the wait (the owner chose something else): no time-out and no selection follows.
    void stopWaiting();

    static QString waitingTitle();
    static QString timedOutTitle();
    static QString timedOutAnnouncement();

signals:
    void changed();

private:
    void consumeRequest();
    void closed();
    void selectWaitingIfNeeded();
    void renderPane();
    QCoro::Task<> wait(CancellationToken token);

    DesktopCoordinator& coordinator_;
    LocalHostID localHostID_;
    Announcer& announcer_;
    QWidget& window_;
    QPointer<QDialog> sheet_;
    std::optional<DeskLocation> origin_;
    bool started_ = false;
    std::optional<PendingCreatedSession> waitingFor_;
    std::optional<CancellationSource> waiting_;
    qint64 revision_ = 0;
    QWidget* pane_;
    QPointer<DesktopEmpty> empty_;
    TaskScope<DeskManagedLaunch> scope_{this};
};

} // namespace pelorin
