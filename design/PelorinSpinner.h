#pragma once

#include <QWidget>

namespace pelorin {

// An indeterminate progress spinner in the secondary text colour. It turns only while shown.
class PelorinSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int regularSize = 28;

    explicit PelorinSpinner(int size = regularSize, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {size_, size_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int size_;
    int step_ = 0;
    int timer_ = 0;
};

} // namespace pelorin
