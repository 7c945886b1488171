#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace pelorin {

class PelorinText;

// The top of a desk screen: a title (a heading for assistive technologies) with the screen's own
// controls at the trailing end, and an optional subtitle that wraps beneath.
class DeskScreenHeader : public QWidget {
    Q_OBJECT
public:
    // The header takes `trailing` as its child; none leaves the trailing end empty.
    DeskScreenHeader(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
                     QWidget* trailing = nullptr, QWidget* parent = nullptr);

    PelorinText* titleText() const { return title_; }
    // Null without a subtitle.
    PelorinText* subtitleText() const { return subtitle_; }
    QWidget* trailing() const { return trailing_; }

private:
    PelorinText* title_;
    PelorinText* subtitle_ = nullptr;
    QWidget* trailing_;
};

} // namespace pelorin
