#include "desktop/conversation/views/ConversationInputWatch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace pelorin {

namespace {

constexpr int responderChainLimit = 64;

} // namespace

ConversationInputWatch::ConversationInputWatch(QObject* parent) : QObject(parent) {}

ConversationInputWatch::~ConversationInputWatch()
{
    detach();
}

void ConversationInputWatch::attach(QScrollArea* scrollArea, Report report)
{
    detach();
    if (!scrollArea)
        return;
    scrollArea_ = scrollArea;
    report_ = std::move(report);
    watchBar(scrollArea->verticalScrollBar());
    watchBar(scrollArea->horizontalScrollBar());
    // The wheel reaches the visible area when nothing inside took it, so the transcript scrolls;
    // keys go to whichever widget has the focus, inside the area or not. One filter sees both.
    viewport_ = scrollArea->viewport();
    if (qApp) {
        qApp->installEventFilter(this);
        filtersApp_ = true;
    }
}

void ConversationInputWatch::detach()
{
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
    connections_.clear();
    viewport_.clear();
    if (filtersApp_ && qApp)
        qApp->removeEventFilter(this);
    filtersApp_ = false;
    scrollArea_.clear();
    report_ = {};
}

bool ConversationInputWatch::isScrollingKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Space:
        return true;
    default:
        return false;
    }
}

bool ConversationInputWatch::holdsKeyboard(const QWidget* focus) const
{
    if (!scrollArea_ || !focus)
        return false;
    const QWidget* widget = focus;
    for (int examined = 0; widget && examined < responderChainLimit; ++examined) {
        if (widget == scrollArea_)
            return true;
        widget = widget->parentWidget();
    }
    return false;
}

bool ConversationInputWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && viewport_ && watched == viewport_) {
        report();
    } else if (event->type() == QEvent::KeyPress && scrollArea_) {
        // A key that no one takes travels up to the parents; count it once, at the focus.
        QWidget* const focus = QApplication::focusWidget();
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == focus && isScrollingKey(key->key()) && holdsKeyboard(focus))
            report();
    }
    return QObject::eventFilter(watched, event);
}

void ConversationInputWatch::watchBar(QWidget* bar)
{
    auto* const scrollBar = qobject_cast<QScrollBar*>(bar);
    if (!scrollBar)
        return;
    // Both are the owner's only: moving the bar from code emits neither.
    const auto fromOwner = [this, bar = QPointer<QScrollBar>(scrollBar)] {
        // A hidden bar cannot be used; whatever it says is not the owner's.
        if (bar && bar->isVisible())
            report();
    };
    connections_.push_back(connect(scrollBar, &QAbstractSlider::actionTriggered, this, fromOwner));
    connections_.push_back(connect(scrollBar, &QAbstractSlider::sliderPressed, this, fromOwner));
}

void ConversationInputWatch::report()
{
    if (!scrollArea_ || !report_)
        return;
    // A copy: the report may detach this watch.
    const Report action = report_;
    action();
}

} // namespace pelorin
