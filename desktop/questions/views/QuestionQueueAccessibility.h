#pragma once

#include <QString>

class QAbstractButton;

namespace pelorin {

// What a button of the questions sheet tells assistive technologies beyond its name: that it is
// the selected row, or the value it shows ("Collapsed", "Expanded").
void setAccessibleSelected(QAbstractButton* button, bool selected);
void setAccessibleValue(QAbstractButton* button, const QString& value);

} // namespace pelorin
