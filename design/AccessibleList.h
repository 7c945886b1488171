#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace pelorin {

// A list whose rows are widgets of their own, read by assistive technologies as a list: the list
// widget a list with its label, each row an item that can be chosen and pressed, the chosen one
// selected, and a move of the choice heard as the platform's own lists tell it (the new item takes
// the choice and, while the list holds the keyboard, the focus; the old one loses the choice). Qt's
// own accessibility reads such rows as loose texts.
//
// `rows` gives the list's children in the order they are read (which need not be the order the
// widgets were made in); a row that is not an item (a heading) may be among them. `keyboard` is the
// widget that takes the keyboard for the list (a scroll area around it), the list itself when none.
void setAccessibleList(QWidget* list, std::function<std::vector<QWidget*>()> rows, QWidget* keyboard = nullptr);

// The rows are read once and kept until the list's own widgets or their layout change; a list
// whose rows change otherwise (a row moved to another place) says so here.
void setAccessibleListChanged(QWidget* list);

// `row` is an item of `list`; `press` chooses it, as a click does. A row may take the keyboard
// itself (the list's chosen row), or leave it to the list.
void setAccessibleListItem(QWidget* row, QWidget* list, std::function<void()> press);

// Whether `row` is the chosen item; a change is told to assistive technologies.
void setAccessibleChosen(QWidget* row, bool chosen);

} // namespace pelorin
