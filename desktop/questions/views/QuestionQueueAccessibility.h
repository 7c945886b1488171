#pragma once

#include <QString>

class QAbstractButton;

namespace pelorin {

// What a button of the questions sheet tells assistive technologies beyond its name: the value it
// shows ("Collapsed", "Expanded"). The queue's rows are items of its list (design/AccessibleList.h).
void setAccessibleValue(QAbstractButton* button, const QString& value);

} // namespace pelorin
