#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QToolButton;

namespace pelorin {

class PelorinSymbol;

// A titled group, closed at first: a chevron toggle with the title, and below it the content once
// opened. The toggle is the group's one control; it reads as the title, or as the accessible name
// given, so several disclosures on a page can be told apart.
class PelorinDisclosure : public QWidget {
    Q_OBJECT
public:
    // Takes `content` as its child; `spacing` is the room between the title and the content.
    PelorinDisclosure(const QString& title, QWidget* content, int spacing = 8, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void setOpen(bool open);

    // The font of the title; content that keeps its own font is left alone.
    void setTitleFont(const QFont& font);
    void setSpokenTitle(const QString& spoken);

    QToolButton* toggle() const { return toggle_; }
    QWidget* content() const { return content_; }
    QString title() const;

signals:
    void openChanged(bool open);

private:
    bool open_ = false;
    QToolButton* toggle_;
    QWidget* content_;
};

} // namespace pelorin
