#pragma once

#include <QString>

class QWidget;

namespace pelorin {

// Keeps the keyboard with a group of controls across a change that disables or rebuilds them.
// Qt passes the keyboard of a disabled control to the next one in the window, and of a deleted
// one to nothing, so the owner's next key would press a control of another row, or none. The
// holder, a widget that presses nothing, takes it meanwhile and gives it back to the control of
// the same name once that one can be pressed again.
class KeyboardHold {
public:
    // Before the change: when a control inside `controls` has the keyboard, `holder` takes it.
    void take(QWidget& holder, const QWidget* controls);
    // After it: the keyboard goes back to the enabled, shown control of the same name inside
    // `holder`. Forgotten once the owner moved the keyboard elsewhere.
    void giveBack(QWidget& holder);

private:
    QString control_;
};

} // namespace pelorin
