/*
 * Stacks a heading, an optional detail and a content widget in one column and makes that column
 * the card's content.
 */
#include "desktop/routing/views/RoutingSection.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"

#include <QVBoxLayout>

namespace pelorin {

RoutingSection::RoutingSection(const QString& title, const std::optional<QString>& detail, QWidget* content,
                               QWidget* parent)
    : PelorinCard(PelorinCardLevel::surface, 16, parent), body_(content)
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    title_ = new PelorinText(title, PelorinTextRole::headline, PelorinColorRole::textPrimary, column);
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    layout->addWidget(title_);
    // Without a detail no label is made, so no empty line or extra spacing is left under the
    // title.
    if (detail) {
        detail_ = new PelorinText(*detail, PelorinTextRole::callout, PelorinColorRole::textSecondary, column);
        detail_->setWrapping();
        layout->addWidget(detail_);
    }
    // Content may be null: the card then shows its heading and any detail, and body() returns
    // null.
    if (content) {
        content->setParent(column);
        layout->addWidget(content);
    }
    setContent(column);
    // Minimum makes the height hint a floor: the card may grow but is not squeezed below it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace pelorin
