#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QPushButton;

namespace pelorin {

class MacManagedSessionStore;

// The "End session" button of a managed session window and its confirmation; it takes no space
// while ending is neither offered nor asked for.
class ManagedSessionEndControl : public QWidget {
    Q_OBJECT

public:
    struct State {
        bool visible = false;
        bool enabled = false;

        bool operator==(const State&) const = default;
        static State make(bool idle, bool offersEnd, bool endRequested);
    };

    explicit ManagedSessionEndControl(MacManagedSessionStore& store, QWidget* parent = nullptr);
    ~ManagedSessionEndControl() override;

    QPushButton* button() const { return button_; }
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
