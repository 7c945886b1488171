/*
 * Follows one window through an event filter and passes its coming, going and visibility to the
 * coordinator under a single id. attach and detach are paired by attached_, so repeated show
 * events or a close followed by destruction count once.
 */
#include "desktop/shell/DeskWindowRegistration.h"

#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskWindowVisibilityReporter.h"

#include <QEvent>
#include <QWidget>

namespace pelorin {

DeskWindowRegistration::DeskWindowRegistration(QWidget* content, DeskShellCoordinator& coordinator)
    : QObject(content), content_(content), window_(content->window()), coordinator_(&coordinator)
{
    reporter_ = new DeskWindowVisibilityReporter(content);
    // The callback holds a weak pointer and a copy of the id, not this object, so it does nothing
    // once the coordinator is gone.
    const QPointer<DeskShellCoordinator> weak(&coordinator);
    const QUuid id = windowID_;
    reporter_->setChanged([weak, id](bool visible) {
        if (weak)
            weak->setWindowVisible(id, visible);
    });
    window_->installEventFilter(this);
    // Content placed into a window already on screen comes on screen with it.
    if (window_->isVisible())
        attach();
}

DeskWindowRegistration::~DeskWindowRegistration()
{
    detach();
}

bool DeskWindowRegistration::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Show:
        closing_ = false;
        attach();
        break;
    case QEvent::Close:
        // The filter sees the close before the window has accepted or refused it, so detaching
        // waits for the hide.
        closing_ = true;
        break;
    case QEvent::Hide:
        // Minimising hides spontaneously and keeps the window; only a close ends it.
        if (closing_ && !event->spontaneous()) {
            closing_ = false;
            detach();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void DeskWindowRegistration::attach()
{
    // Showing a minimised window again arrives here too and must not attach it twice.
    if (attached_ || !coordinator_)
        return;
    attached_ = true;
    coordinator_->attachWindow(windowID_);
}

void DeskWindowRegistration::detach()
{
    if (!attached_)
        return;
    attached_ = false;
    // A window that closes reports nothing more.
    if (reporter_)
        reporter_->forgetWindow();
    if (coordinator_)
        coordinator_->detachWindow(windowID_);
}

} // namespace pelorin
