#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;

namespace pelorin {

class MacManagedSessionStore;

// The "Interrupt" button of a managed session window and its confirmation. A press records the
// turn running at that moment in the store; confirming hands exactly that turn to the store,
// every other way out forgets it.
class ManagedSessionInterruptControl : public QWidget {
    Q_OBJECT

public:
    struct State {
        bool enabled = false;
        QString help;

        bool operator==(const State&) const = default;
        static State make(bool idle, bool canInterrupt);
    };

    explicit ManagedSessionInterruptControl(MacManagedSessionStore& store, QWidget* parent = nullptr);
    ~ManagedSessionInterruptControl() override;

    QPushButton* button() const { return button_; }
    // The confirmation while it shows.
    QMessageBox* dialog() const { return dialog_; }

private:
    void update();
    void press();
    void showDialog();

    QPointer<MacManagedSessionStore> store_;
    QPushButton* button_ = nullptr;
    QPointer<QMessageBox> dialog_;
};

} // namespace pelorin
