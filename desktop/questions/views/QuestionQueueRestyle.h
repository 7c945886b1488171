#pragma once

#include "design/ColorScheme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace pelorin {

// Only the placed widget hears of a move into another scheme's window; what it holds takes its
// colours again here.
inline void restyleQuestionSheet(QWidget* root)
{
    for (QWidget* child : root->findChildren<QWidget*>()) {
        QEvent changed(colorSchemeChangeEvent());
        QCoreApplication::sendEvent(child, &changed);
    }
}

// Labels inside a button draw in their own text colour, not the button's.
inline void useLabelColours(QWidget* button)
{
    for (QLabel* label : button->findChildren<QLabel*>())
        label->setForegroundRole(QPalette::WindowText);
}

} // namespace pelorin
