#include "design/PelorinSheetKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>

namespace pelorin {

namespace {

// Return, or Enter on the keypad, with no other modifier: a key with one belongs to a shortcut.
bool plainReturn(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

} // namespace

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
        auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !plainReturn(*key) || !inSheet(button) || sheet_->focusWidget() != button)
            break;
        // Claimed before a Return shortcut of the sheet, then pressed as Space would press it: once
        // for a held key, and only while the button takes presses.
        key->accept();
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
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
