#pragma once

#include <QObject>

namespace pelorin {

// Every dialog of the desk opens centred over the window it belongs to, within the screen's room,
// as a sheet drops over its window. Qt centres a dialog over its parent but leaves the position
// to the window manager, and some place a dialog with no position of its own in a corner of the
// screen, away from the window the owner works in. A dialog with no parent is only fitted.
class PelorinDialogPlacement : public QObject {
    Q_OBJECT
public:
    // An application-wide filter, the application's child; deleting it ends it.
    static PelorinDialogPlacement* install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace pelorin
