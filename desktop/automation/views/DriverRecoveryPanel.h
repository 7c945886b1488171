#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QCheckBox;

namespace pelorin {

// The recovery-after-restarts switch. It always shows the store's value; turning it on only asks,
// in a confirmation whose Return keeps it off; turning it off asks for the change at once.
class DriverRecoveryPanel : public QWidget {
    Q_OBJECT

public:
    explicit DriverRecoveryPanel(QWidget* parent = nullptr);

    // The computer's value, and whether it may be changed now (a current reading, nothing in flight).
    void setState(bool value, bool enabled);

    QCheckBox* toggle() const { return switch_; }
    // The open confirmation, if any.
    QMessageBox* confirmation() const { return confirmation_; }
    QPushButton* allowButton() const { return allow_; }
    QPushButton* keepOffButton() const { return keepOff_; }

signals:
    void changeRequested(bool enabled);

private:
    void confirm();

    bool value_ = false;
    QCheckBox* switch_;
    QPointer<QMessageBox> confirmation_;
    QPointer<QPushButton> allow_;
    QPointer<QPushButton> keepOff_;
};

} // namespace pelorin
