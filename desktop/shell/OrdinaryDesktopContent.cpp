/*
 * Switches a desk window from the start-up screen to its real content and decides when the
 * workspace preparation begins. Showing the window either starts the start-up task at once or
 * holds it until a first paint or a timer, both of which end in firstFrameShown. Changes in the
 * start-up come back through update, which refreshes the start-up screen and, once there is a
 * coordinator, builds the desk or the Settings place a single time. The start-up object is held
 * weakly and may disappear, so it is checked before use, also after a coroutine resumes.
 */
#include "desktop/shell/OrdinaryDesktopContent.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/PelorinAppearanceModifier.h"
#include "design/PelorinScreen.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskStartup.h"
#include "desktop/shell/DeskWindowRegistration.h"
#include "desktop/shell/DesktopRootView.h"
#include "desktop/shell/DesktopStartupView.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportLinks.h"

#include <QApplication>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <utility>

namespace pelorin {

OrdinaryDesktopContent::OrdinaryDesktopContent(DeskStartup& startup, const DeskShellContext& context,
                                               Appearance appearance, bool settings, QWidget* parent)
    : QWidget(parent), startup_(&startup), context_(context), settings_(settings)
{
    setObjectName(settings ? QStringLiteral("desktop.settingsContent") : QStringLiteral("desktop.content"));
    // Settled before the start-up view is built, because that view takes the announcer by
    // reference. Only this object's copy of the context is changed.
    if (!context_.announcer) {
        ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
        context_.announcer = ownAnnouncer_.get();
    }
    faces_ = new QStackedLayout(this);
    faces_->setContentsMargins(0, 0, 0, 0);
    startupView_ = new DesktopStartupView(context_.services, *context_.announcer, this);
    faces_->addWidget(startupView_);
    connect(startupView_, &DesktopStartupView::retryRequested, this, &OrdinaryDesktopContent::retry);
    DesktopServices& services = context_.services;
    connect(startupView_, &DesktopStartupView::contactSupportRequested, this,
            [&services] { services.openUrl(SupportLinks::support()); });
    connect(startupView_, &DesktopStartupView::showFolderRequested, this, [this, &services] {
        if (startup_)
            services.showFolder(startup_->stateFolder());
    });

    pelorinScreen(this);
    pelorinAppearance(this, &appearance.setting, &appearance.system);

    // A window that never paints (shown minimised, say) still has its workspace prepared.
    frameWait_.setSingleShot(true);
    frameWait_.setInterval(firstFrameWait);
    connect(&frameWait_, &QTimer::timeout, this, &OrdinaryDesktopContent::firstFrameShown);

    connect(&startup, &DeskStartup::changed, this, &OrdinaryDesktopContent::update);
    // The coordinator may already exist, for instance when Settings is opened later, and then no
    // further change need come; the content is shown from here. All members that update uses must
    // be set up by now.
    update();
}

OrdinaryDesktopContent::~OrdinaryDesktopContent() = default;

void OrdinaryDesktopContent::update()
{
    if (!startup_)
        return;
    startupView_->setState(DesktopStartupScreen::make(startup_->state()));
    if (startup_->coordinator())
        showDesk();
}

void OrdinaryDesktopContent::showDesk()
{
    // The start-up may announce changes repeatedly, and only one desk may be built. building_
    // covers the time before the root view is whole.
    if (rootView_ || building_ || settingsPlace_)
        return;
    DeskShellCoordinator& coordinator = *startup_->coordinator();
    if (settings_) {
        auto* place = new QWidget(this);
        auto* layout = new QVBoxLayout(place);
        layout->setContentsMargins(0, 0, 0, 0);
        settingsPlace_ = context_.screens.settings(coordinator, place);
        layout->addWidget(settingsPlace_);
        pelorinScreen(place);
        faces_->addWidget(place);
        faces_->setCurrentWidget(place);
        settingsRegistration_ = new DeskWindowRegistration(place, coordinator);
        emit deskShown();
        return;
    }
    // The start-up screen stays until the desk is whole.
    building_ = new DesktopRootView(coordinator, context_, this, DesktopRootView::Build::inTurns);
    // Moves the pointer from building_ to rootView_, so rootView() is null until the desk is
    // complete and the guard above holds throughout.
    connect(building_, &DesktopRootView::built, this, [this] {
        rootView_ = std::exchange(building_, nullptr);
        faces_->addWidget(rootView_);
        faces_->setCurrentWidget(rootView_);
        emit deskShown();
    });
}

void OrdinaryDesktopContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Coming back from minimised is not coming on screen anew.
    if (event->spontaneous())
        return;
    // Waits only if nothing has been painted and nobody has begun preparing. A window shown while
    // another one's preparation is running goes straight to the task, which then skips preparing.
    if (!painted_ && startup_ && startup_->state() == DesktopStartupState::idle()) {
        if (!startsAfterFrame_) {
            startsAfterFrame_ = true;
            // Installed on the application because the first paint may go to a child widget rather
            // than to this one. The flag keeps a second show from restarting the wait.
            qApp->installEventFilter(this);
            frameWait_.start();
        }
        return;
    }
    scope_.spawn(&OrdinaryDesktopContent::startupTask, startup_);
}

bool OrdinaryDesktopContent::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !painted_ && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == this || isAncestorOf(widget)) {
            painted_ = true;
            qApp->removeEventFilter(this);
            // The frame reaches the display at the end of this repaint; the work starts after it.
            QMetaObject::invokeMethod(this, &OrdinaryDesktopContent::firstFrameShown, Qt::QueuedConnection);
        }
    }
    // Reached for every event, matched or not, so the filter observes painting and leaves delivery
    // to the base class.
    return QWidget::eventFilter(watched, event);
}

void OrdinaryDesktopContent::firstFrameShown()
{
    qApp->removeEventFilter(this);
    frameWait_.stop();
    // The queued call after a paint and the timer can both arrive here. Whichever is first clears
    // the flag and starts the task; the other finds it false and does nothing.
    if (std::exchange(startsAfterFrame_, false))
        scope_.spawn(&OrdinaryDesktopContent::startupTask, startup_);
}

QCoro::Task<> OrdinaryDesktopContent::startupTask(QPointer<DeskStartup> startup)
{
    if (!startup)
        co_return;
    // Only the first window to come on screen prepares; the others find it under way or done.
    if (startup->state() == DesktopStartupState::idle())
        co_await startup->prepareWorkspace();
    // The start-up may have been destroyed while the preparation was suspended, so the weak
    // pointer is tested again.
    if (!startup)
        co_return;
    // A blocked run leaves no coordinator, and then there is nothing to restore.
    if (DeskShellCoordinator* coordinator = startup->coordinator())
        coordinator->restoreLocalConnection();
}

void OrdinaryDesktopContent::retry()
{
    scope_.spawn(&OrdinaryDesktopContent::retryTask, startup_);
}

// The state is tested when the task runs, so a further press after the start-up has left the
// blocked state does not prepare again.
QCoro::Task<> OrdinaryDesktopContent::retryTask(QPointer<DeskStartup> startup)
{
    if (startup && startup->state().isBlocked())
        co_await startup->prepareWorkspace();
}

} // namespace pelorin
