#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

namespace pelorin {

// Keeps the keyboard in the pane the owner is working in when what held it goes away. When the
// focused control of a window's content is hidden, disabled or destroyed (a composer disabled
// while its message is sent, a button replaced by what it made), Qt hands the keyboard to the
// next control in the window's chain, which is often one of another pane (the terminal's shell,
// the toolbar), and a typed line then lands there. The keeper, on the next turn:
// - a control only disabled, still shown, leaves the keyboard with its own pane, which presses
//   nothing, and gets it back once it is enabled again (unless the owner moved it meanwhile);
// - a control hidden or destroyed and drawn anew under its name (a list drawn from a computer's
//   next read) gets it back as drawn now; else it leaves it with the next control of the same
//   pane, when Qt's pick is one, or else with what the owner acts on next in that pane.
// When the window first takes the keyboard, it goes to what the owner acts on next in the place.
// A sheet that takes the keyboard meanwhile (a button disabled as it opens its sheet) changes none
// of this: the window's own holder is set, and the window gives it the keyboard as the sheet closes.
// A focus the owner moved (a click, Tab) is left where it went. A key typed before the keeper's
// turn waits for it, so that it never lands on Qt's pick (a space would press its button); and
// while what the owner acts on next cannot take the keyboard yet, the pane itself holds it.
// What the owner types while the pane holds the keyboard for a control disabled for a moment
// waits for that control and reaches it, in order, once it can take it (a composer disabled while
// its message is sent takes the words typed straight after Send), also when the owner moved the
// keyboard or closed the pane meanwhile; it never reaches another control. Each window of the
// desk (the desk window, the assistant's own window) has a keeper of its own.
class DeskFocusKeeper : public QObject {
    Q_OBJECT
public:
    // Keys held for a control at most; what is typed past them is not kept.
    static constexpr std::size_t maximumHeldKeys = 1000;

    // `scope` is the window content watched (a whole window, such as a dialog, too);
    // `refocus(pane)` gives the keyboard to what the owner acts on next in that pane, or in the
    // place shown when the pane is none or cannot hold it.
    DeskFocusKeeper(QWidget* scope, std::function<void(QWidget* pane)> refocus);
    ~DeskFocusKeeper() override;

    // Marks a part of the scope as a pane: the keyboard stays inside it unless the owner moves it.
    static void markPane(QWidget* pane);
    // The innermost marked pane holding `widget` (the widget itself when marked), or none.
    static QWidget* paneOf(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusChanged(QWidget* old, QWidget* now);
    // The holder went; Qt's pick is `now` (none when nothing took the keyboard).
    void holderWent(QWidget* now);
    void hold(QWidget* now);
    // Runs `step` on the next turn, or before a key typed meanwhile reaches the window.
    void later(std::function<void()> step);
    void takeStep();
    bool keyBeforeStep(QObject* watched, QKeyEvent* event);
    // A key reaching the pane while it holds the keyboard for `returning_`: kept for it.
    bool keyForReturning(QObject* watched, QKeyEvent* event);
    void awaitReturn(QWidget* control, QWidget* pane);
    void giveBackLater();
    // The keyboard back to the control, and what was typed for it meanwhile, in order.
    void giveBack();
    QWidget* windowHolder() const;
    // A control of `within` named `name` that can take the keyboard now or once shown.
    static QWidget* drawnAgain(QWidget* within, const QString& name);

    QPointer<QWidget> scope_;
    std::function<void(QWidget*)> refocus_;
    // The control of the scope that last held the keyboard, and its pane; held_ tells a control
    // since destroyed from none having held it.
    QPointer<QWidget> holder_;
    QString holderName_;
    QPointer<QWidget> pane_;
    bool held_ = false;
    std::function<void()> step_;
    bool refocusing_ = false;
    // A control disabled for a moment, while its pane holds the keyboard for it.
    QPointer<QWidget> returning_;
    QPointer<QWidget> returnPane_;
    // What the owner typed for a control while its pane held the keyboard for it, until the
    // control can take it.
    QPointer<QWidget> keysFor_;
    std::vector<std::unique_ptr<QKeyEvent>> heldKeys_;
};

} // namespace pelorin
