#include "desktop/shell/DeskPlaceStack.h"

#include <QStackedLayout>

namespace pelorin {

DeskPlaceStack::DeskPlaceStack(QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this))
{
    // The layout places and measures the places; which one shows is the stack's own.
    stack_->setStackingMode(QStackedLayout::StackAll);
}

void DeskPlaceStack::addPlace(QWidget* place)
{
    if (current_)
        place->hide();
    stack_->addWidget(place);
    if (!current_)
        current_ = place;
}

namespace {

// Where the keyboard goes in a place it comes to: the control it held there last, if it can
// still take it, else the first in the focus chain after where it was, else the place itself.
void giveKeyboardTo(QWidget& place, QWidget* last, QWidget* from)
{
    if (last && place.isAncestorOf(last) && last->isVisibleTo(&place) && last->isEnabled()) {
        last->setFocus();
        return;
    }
    for (QWidget* next = from ? from->nextInFocusChain() : nullptr; next && next != from;
         next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !next->focusProxy() &&
            next->isVisibleTo(&place) && next->isEnabled() && place.isAncestorOf(next)) {
            next->setFocus();
            return;
        }
    }
    place.setFocus();
}

} // namespace

void DeskPlaceStack::setCurrent(QWidget* place)
{
    if (!place || place == current_ || stack_->indexOf(place) < 0)
        return;
    const QPointer<QWidget> previous = current_;
    const QPointer<QWidget> focus = window()->focusWidget();
    const bool keyboardLeaves = focus && previous && previous->isAncestorOf(focus);
    // Qt's own memory of it, unless letting go on the way out cleared it.
    const QPointer<QWidget> last = place->focusWidget() ? place->focusWidget() : keyboardIn_.value(place).data();
    current_ = place;
    // Let go before the place hides: hiding it would first hand the keyboard to the next control
    // in the window's chain, a walk of the whole chain, and draw its focus ring there on the way
    // into the new place. Letting go forgets where the keyboard was in the place, so the stack
    // keeps that itself.
    if (keyboardLeaves) {
        keyboardIn_.insert(previous, focus);
        focus->clearFocus();
    }
    if (previous)
        previous->hide();
    place->raise();
    place->show();
    if (keyboardLeaves)
        giveKeyboardTo(*place, last, focus);
}

} // namespace pelorin
