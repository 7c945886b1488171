#pragma once

#include <QWidget>

class QPushButton;

namespace pelorin {

// The content of the sheet over the desk window: a close bar on top of the questions queue.
// "Done" and the Escape key both ask to close it.
class DeskSheetView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumSheetSize{700, 440};
    static constexpr QSize idealSheetSize{820, 520};

    // The sheet takes the queue as its child.
    explicit DeskSheetView(QWidget* questionQueue, QWidget* parent = nullptr);

    QPushButton* doneButton() const { return done_; }
    QWidget* questionQueue() const { return queue_; }

    QSize sizeHint() const override { return idealSheetSize; }
    QSize minimumSizeHint() const override { return minimumSheetSize; }

signals:
    void doneRequested();

private:
    QPushButton* done_;
    QWidget* queue_;
};

} // namespace pelorin
