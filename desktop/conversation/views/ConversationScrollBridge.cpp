/*
 * Keeps a controller tied to the scroll area around a hidden marker widget and moves that area on
 * request. Showing or reparenting the bridge queues a search up the parent chain, whose result
 * goes to `attach`; hiding it detaches at once. Both paths end in `setPrecise`, which emits only
 * on a real change, so repeated attaching stays silent.
 */
#include "desktop/conversation/views/ConversationScrollBridge.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace pelorin {

ConversationScrollController::ConversationScrollController(QObject* parent) : QObject(parent) {}

void ConversationScrollController::attach(QScrollArea* scrollArea)
{
    if (scrollArea_ == scrollArea)
        return;
    inputWatch_.detach();
    scrollArea_ = scrollArea;
    if (scrollArea) {
        // The guard covers a callback that outlives the controller. `onUserInput` is looked up at
        // call time, so setting a new handler needs no second attach.
        const QPointer self(this);
        inputWatch_.attach(scrollArea, [self] {
            if (self && self->onUserInput)
                self->onUserInput();
        });
    }
    setPrecise(scrollArea != nullptr);
}

void ConversationScrollController::detach()
{
    inputWatch_.detach();
    scrollArea_.clear();
    setPrecise(false);
}

bool ConversationScrollController::moveToLatest()
{
    if (!scrollArea_ || !scrollArea_->widget())
        return false;
    QScrollBar* const bar = scrollArea_->verticalScrollBar();
    bar->setValue(bar->maximum());
    return true;
}

bool ConversationScrollController::shift(double amount)
{
    // A NaN or infinite amount is refused here, since rounding it to an integer has no defined
    // result.
    if (!scrollArea_ || !scrollArea_->widget() || !std::isfinite(amount))
        return false;
    QScrollBar* const bar = scrollArea_->verticalScrollBar();
    // With the bar at 950 of 1000, a shift of 120 stops at 1000, and the call still returns true.
    const double target = std::clamp(double(bar->value()) + amount, double(bar->minimum()), double(bar->maximum()));
    bar->setValue(int(std::lround(target)));
    return true;
}

void ConversationScrollController::setPrecise(bool precise)
{
    if (precise_ == precise)
        return;
    precise_ = precise;
    emit preciseChanged(precise);
}

ConversationScrollBridge::ConversationScrollBridge(ConversationScrollController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller)
{
    setObjectName(QStringLiteral("conversation.scrollBridge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
}

void ConversationScrollBridge::setController(ConversationScrollController* controller)
{
    controller_ = controller;
    scheduleAttach();
}

bool ConversationScrollBridge::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        scheduleAttach();
        break;
    case QEvent::Hide:
        // Leaving the screen: no exact scrolling until it is back.
        if (controller_)
            controller_->detach();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void ConversationScrollBridge::scheduleAttach()
{
    QMetaObject::invokeMethod(this, &ConversationScrollBridge::attachNow, Qt::QueuedConnection);
}

void ConversationScrollBridge::attachNow()
{
    // A hide may come between queueing and this call; attaching then would undo its detach.
    if (!controller_ || !isVisible())
        return;
    controller_->attach(enclosingScrollArea());
}

QScrollArea* ConversationScrollBridge::enclosingScrollArea() const
{
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* const scrollArea = qobject_cast<QScrollArea*>(widget))
            return scrollArea;
    }
    return nullptr;
}

} // namespace pelorin
