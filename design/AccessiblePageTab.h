#pragma once

class QAbstractButton;
class QWidget;

namespace pelorin {

// A checkable button that stands for a tab or a segment of a segmented control (one of a group, the
// checked one the page or the view shown) reads to assistive technologies as a page tab, the
// checked one selected, its Press the click; Qt reads it as a check box that is ticked. A change of
// the shown tab is heard as the tabs taking and losing the choice. `bar`, when given, is the row
// that holds them, read as their tab list.
void setAccessiblePageTab(QAbstractButton* tab, QWidget* bar = nullptr);

} // namespace pelorin
