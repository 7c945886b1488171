#include "desktop/shell/DeskFocusKeeper.h"

#include <QApplication>
#include <QWidget>

namespace pelorin {

namespace {

bool canHoldKeyboard(const QWidget* widget)
{
    return widget && widget->isVisible() && widget->isEnabled();
}

} // namespace

DeskFocusKeeper::DeskFocusKeeper(QWidget* scope, std::function<void()> refocus)
    : QObject(scope), scope_(scope), refocus_(std::move(refocus))
{
    connect(qApp, &QApplication::focusChanged, this, &DeskFocusKeeper::focusChanged);
}

void DeskFocusKeeper::focusChanged(QWidget* old, QWidget* now)
{
    if (!scope_)
        return;
    if (now && scope_->isAncestorOf(now)) {
        // Qt's own pick: the first focus of the window, or the next control after the holder went.
        const bool picked = !refocusing_ && (!held_ || (holder_ != now && !canHoldKeyboard(holder_)));
        holder_ = now;
        held_ = true;
        if (picked)
            refocusLater();
        return;
    }
    // The holder was destroyed and nothing of the window holds the keyboard now (the window
    // itself still being active: not the whole desk going behind another program).
    if (!now && old && scope_->isAncestorOf(old))
        refocusLater();
}

void DeskFocusKeeper::refocusLater()
{
    if (pending_)
        return;
    pending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending_ = false;
            if (!scope_)
                return;
            // Moved on meanwhile to another window or by the owner within this one: left there.
            QWidget* focused = QApplication::focusWidget();
            if (focused && (!scope_->isAncestorOf(focused) || focused != holder_))
                return;
            if (!focused && !scope_->isActiveWindow())
                return;
            refocusing_ = true;
            refocus_();
            refocusing_ = false;
        },
        Qt::QueuedConnection);
}

} // namespace pelorin
