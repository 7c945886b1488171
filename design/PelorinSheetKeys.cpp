#include "design/PelorinSheetKeys.h"

#include "design/PelorinAppStyle.h"
#include "design/WindowRoom.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace pelorin {

PelorinSheetKeys::PelorinSheetKeys(QDialog* sheet) : QObject(sheet), sheet_(sheet)
{
    sheet->installEventFilter(this);
}

void PelorinSheetKeys::noAutomaticDefault(QObject* object)
{
    if (auto* button = qobject_cast<QPushButton*>(object); button && !button->isDefault())
        button->setAutoDefault(false);
}

bool PelorinSheetKeys::inSheet(QObject* object) const
{
    const auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->window() == sheet_;
}

bool PelorinSheetKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sheet_) {
        // The show event comes before the dialog picks a default of its own. While the sheet shows,
        // the keys and the controls it draws anew are watched where the application delivers them.
        if (event->type() == QEvent::Show) {
            for (QPushButton* button : sheet_->findChildren<QPushButton*>())
                noAutomaticDefault(button);
            WindowRoom::fit(*sheet_);
            qApp->installEventFilter(this);
        } else if (event->type() == QEvent::Hide) {
            qApp->removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Polish:
        if (inSheet(watched))
            noAutomaticDefault(watched);
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        // The window's close key closes a sheet as Escape does, so a sheet that holds Escape while
        // it works holds this key too.
        if (inSheet(watched) && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Close)) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(watched, &escape);
            return true;
        }
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && inSheet(button) && sheet_->focusWidget() == button &&
            PelorinAppStyle::pressedByReturn(*button, *event))
            return true;
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

PelorinSheetKeys* pelorinSheetKeys(QDialog* sheet)
{
    return new PelorinSheetKeys(sheet);
}

} // namespace pelorin
