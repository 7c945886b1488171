/*
 * Frames one section of a screen as a raised card, with a title marked as a heading for
 * accessibility, an optional detail line and the caller's content below. The constructor always
 * creates the detail line and fills it through setDetail, so later calls only change its text and
 * visibility.
 */
#include "desktop/automation/views/DriverPanel.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinCard.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QVBoxLayout>

namespace pelorin {

DriverPanel::DriverPanel(const QString& title, const std::optional<QString>& detail, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content)
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    title_ = new PelorinText(title, PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary, inner);
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    detail_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                              inner);
    detail_->setWrapping();
    column->addWidget(title_);
    column->addWidget(detail_);
    // A null content is allowed and leaves a card with only the title and detail.
    if (content_)
        column->addWidget(content_);
    column->addStretch(0);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pelorinCard(inner, PelorinCardLevel::raised, 16));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setDetail(detail);
}

void DriverPanel::setDetail(const std::optional<QString>& detail)
{
    // Only presence counts for hiding: a detail that is set but empty still keeps its line.
    detail_->setText(detail.value_or(QString()));
    // Without a detail the content sits right under the title.
    detail_->setHidden(!detail);
}

} // namespace pelorin
