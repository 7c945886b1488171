#include "design/PelorinDialogPlacement.h"

#include "design/WindowRoom.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

namespace pelorin {

PelorinDialogPlacement* PelorinDialogPlacement::install()
{
    auto* placement = new PelorinDialogPlacement(qApp);
    qApp->installEventFilter(placement);
    return placement;
}

bool PelorinDialogPlacement::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the window is mapped: the position goes with the window's
    // first request to the window manager.
    if (event->type() == QEvent::Show) {
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
            if (const QWidget* parent = dialog->parentWidget())
                WindowRoom::centreOver(*dialog, *parent->window());
            else
                WindowRoom::fit(*dialog);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pelorin
