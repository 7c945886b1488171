#pragma once

#include "design/PelorinCard.h"

#include <QString>

#include <optional>

namespace pelorin {

class PelorinText;

// A titled card of the routing page: the title (a heading), an optional detail that wraps
// beneath it, then the section's content, on a surface card padded 16.
class RoutingSection : public PelorinCard {
    Q_OBJECT

public:
    // The section takes `content` as its child.
    RoutingSection(const QString& title, const std::optional<QString>& detail, QWidget* content,
                   QWidget* parent = nullptr);

    PelorinText* titleText() const { return title_; }
    // Null without a detail.
    PelorinText* detailText() const { return detail_; }
    QWidget* body() const { return body_; }

private:
    PelorinText* title_;
    PelorinText* detail_ = nullptr;
    QWidget* body_;
};

} // namespace pelorin
