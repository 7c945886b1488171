#include "design/KeyboardHold.h"

#include <QApplication>
#include <QWidget>

namespace pelorin {

namespace {

// A control built a moment ago shows on the loop's next turn; one hidden on purpose, or inside a
// hidden part, never takes the keyboard.
bool shownOrAboutTo(const QWidget* control, const QWidget* holder)
{
    for (const QWidget* widget = control; widget && widget != holder; widget = widget->parentWidget()) {
        if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return false;
    }
    return true;
}

} // namespace

void KeyboardHold::take(QWidget& holder, const QWidget* controls)
{
    QWidget* focused = QApplication::focusWidget();
    if (!controls || !focused || focused == controls || !controls->isAncestorOf(focused) ||
        focused->objectName().isEmpty())
        return;
    control_ = focused->objectName();
    holder.setFocus(Qt::OtherFocusReason);
}

void KeyboardHold::giveBack(QWidget& holder)
{
    if (control_.isEmpty())
        return;
    if (!holder.hasFocus()) {
        control_.clear();
        return;
    }
    for (QWidget* control : holder.findChildren<QWidget*>(control_)) {
        if (control->isEnabled() && shownOrAboutTo(control, &holder) && control->focusPolicy() != Qt::NoFocus) {
            control->setFocus(Qt::OtherFocusReason);
            control_.clear();
            return;
        }
    }
}

} // namespace pelorin
