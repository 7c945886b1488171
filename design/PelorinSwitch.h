#pragma once

#include <QAbstractButton>

namespace pelorin {

// An on/off switch: a capsule in the accent colour with its knob at the trailing end while on, a
// muted capsule with the knob at the leading end while off. It is a checkable button: a click or
// Space flips it, it takes the keyboard focus (drawn as a ring), and assistive technologies read
// it as a check box with its checked state. It draws no words: its label stands beside it, and
// its accessible name says what it switches.
class PelorinSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit PelorinSwitch(QWidget* parent = nullptr);
    explicit PelorinSwitch(const QString& accessibleName, QWidget* parent = nullptr);

    // The capsule, with a little room around it; the app style rings the switch while it holds
    // the keyboard.
    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 20;
    static constexpr int ringRoom = 2;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};

} // namespace pelorin
