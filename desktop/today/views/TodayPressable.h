#pragma once

#include <QAbstractButton>

namespace pelorin {

// A button whose face is its content: whatever its layout holds, with no chrome of its own, so
// a wrapping text or a whole card is clickable across its rectangle, and pressed by Return or Space
// while it holds the keyboard. Its content takes no mouse
// events of its own and is hidden from assistive technologies: the button's accessible name
// reads for it.
class TodayPressable : public QAbstractButton {
    Q_OBJECT
public:
    explicit TodayPressable(QWidget* parent = nullptr);

    // Takes `content` as its only child, filling the button.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return opens what it shows, as Space does: it reads as a link to the owner, not a button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* content_ = nullptr;
};

} // namespace pelorin
