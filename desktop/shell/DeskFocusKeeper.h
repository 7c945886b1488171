#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace pelorin {

// Keeps the keyboard where the owner acts next when what held it goes away. When the focused
// control of a window's content is hidden, disabled or destroyed (a button replaced by what it
// made, the opener of a sheet that closed with it), Qt hands the keyboard to the next control in
// the window's chain, which is often an unrelated button of the toolbar, and a typed line then
// presses it. The same happens when the window first takes the keyboard. In both cases the keeper
// asks its owner, on the next turn, to give the keyboard to what the owner acts on next instead.
// A focus the owner moved (a click, Tab) is left where it went.
class DeskFocusKeeper : public QObject {
    Q_OBJECT
public:
    // `scope` is the window content watched; `refocus` gives the keyboard to its natural control.
    DeskFocusKeeper(QWidget* scope, std::function<void()> refocus);

private:
    void focusChanged(QWidget* old, QWidget* now);
    void refocusLater();

    QPointer<QWidget> scope_;
    std::function<void()> refocus_;
    // The control of the scope that last held the keyboard; held_ tells a control since destroyed
    // from none having held it.
    QPointer<QWidget> holder_;
    bool held_ = false;
    bool pending_ = false;
    bool refocusing_ = false;
};

} // namespace pelorin
