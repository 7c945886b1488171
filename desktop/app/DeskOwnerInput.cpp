#include "desktop/app/DeskOwnerInput.h"

#include <QCoreApplication>
#include <QEvent>

namespace pelorin {

DeskOwnerInput::DeskOwnerInput(OwnerRest& rest, QObject* parent) : QObject(parent), rest_(rest)
{
    qApp->installEventFilter(this);
}

bool DeskOwnerInput::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        rest_.acted();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pelorin
