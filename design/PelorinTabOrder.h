#pragma once

#include <QObject>

#include <vector>

class QWidget;

namespace pelorin {

// Tab and Shift+Tab follow the screen in every window, as a key-view loop computed from geometry
// does: just before the keyboard moves, the window's chain is laid in reading order, whatever
// order its controls were made or remade in. Each part keeps its controls together (a card, a
// pane, a sheet's column), and within it they come top to bottom, a row left to right. What Tab
// then does is still Qt's: a control that takes Tab itself (a terminal, a text editor) keeps it,
// and hidden, disabled and click-only controls are passed over. A part that passes the keyboard on
// to a control inside it (a composer to its editor) is no stop of its own: its controls are.
class PelorinTabOrder : public QObject {
    Q_OBJECT
public:
    // An application-wide filter, the application's child.
    static void install();

    // The controls of `window` that Tab stops at, in reading order.
    static std::vector<QWidget*> readingOrder(QWidget* window);
    // Lays the window's chain in that order, as a loop from the control that holds the keyboard.
    static void arrange(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace pelorin
