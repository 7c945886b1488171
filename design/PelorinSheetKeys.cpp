#include "design/PelorinSheetKeys.h"

#include <QDialog>
#include <QEvent>
#include <QPushButton>

namespace pelorin {

PelorinSheetKeys::PelorinSheetKeys(QDialog* sheet) : QObject(sheet), sheet_(sheet)
{
    sheet->installEventFilter(this);
}

bool PelorinSheetKeys::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the dialog picks a default of its own.
    if (watched == sheet_ && event->type() == QEvent::Show)
        for (QPushButton* button : sheet_->findChildren<QPushButton*>())
            if (!button->isDefault())
                button->setAutoDefault(false);
    return QObject::eventFilter(watched, event);
}

PelorinSheetKeys* pelorinSheetKeys(QDialog* sheet)
{
    return new PelorinSheetKeys(sheet);
}

} // namespace pelorin
