#pragma once

#include <QString>
#include <QWidget>

class QToolButton;

namespace pelorin {

// A titled group, closed at first, whose content shows below the title when opened.
class DriverDisclosure : public QWidget {
    Q_OBJECT

public:
    // Takes `content` as its child.
    DriverDisclosure(const QString& title, QWidget* content, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    QToolButton* toggle() const { return toggle_; }
    QWidget* content() const { return content_; }

private:
    bool open_ = false;
    QToolButton* toggle_;
    QWidget* content_;
};

} // namespace pelorin
