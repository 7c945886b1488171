#pragma once

#include <QWidget>

#include <vector>

namespace pelorin {

// Controls side by side at their own widths, in the order added, going on to a further line where
// the width runs out, so a narrow column shows every one of them whole. As high as its lines are
// at the width it gets; lines keep their items vertically centred.
class PelorinWrapRow : public QWidget {
    Q_OBJECT

public:
    explicit PelorinWrapRow(int spacing, int lineSpacing, QWidget* parent = nullptr);

    // The row takes the widget as its child.
    void addWidget(QWidget* widget);
    const std::vector<QWidget*>& widgets() const { return widgets_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the shown widgets in a width (or only measures when `place` is false); the height used.
    int arrange(int width, bool place) const;

    int spacing_;
    int lineSpacing_;
    std::vector<QWidget*> widgets_;
};

} // namespace pelorin
