#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace pelorin {

// The window-modal confirmation of a managed session window's control: the explicit choice, a
// harmless one that Return picks, and Cancel, which Escape picks.
struct ManagedSessionConfirmation {
    QString question;     // the title and the text
    QString explanation;
    QString confirmLabel;
    QString keepLabel;
    QString identifier;   // the box is "<identifier>.confirmation", its buttons ".confirm", ".keep", ".cancel"

    // The box over the control's window, for the caller to open; deleted once closed. `answered`
    // hears whether a pressed button was the explicit choice, `closed` hears the box go by any way,
    // both only while the control lives.
    QMessageBox* make(QWidget* control, std::function<void(bool confirmed)> answered,
                      std::function<void()> closed) const;
};

} // namespace pelorin
