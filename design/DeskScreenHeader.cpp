#include "design/DeskScreenHeader.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

DeskScreenHeader::DeskScreenHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                                   QWidget* parent)
    : QWidget(parent), trailing_(trailing)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(12);
    title_ = new PelorinText(title, PelorinTextRole::title, PelorinColorRole::textPrimary, this);
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    firstRow->addWidget(title_, 0, Qt::AlignVCenter);
    firstRow->addStretch(1);
    if (trailing) {
        trailing->setParent(this);
        firstRow->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    column->addLayout(firstRow);

    if (subtitle) {
        subtitle_ = new PelorinText(*subtitle, PelorinTextRole::body, PelorinColorRole::textSecondary, this);
        subtitle_->setWrapping();
        column->addWidget(subtitle_);
    }
    // As high as it needs at the width it gets: a height no more than its hint would shorten a
    // subtitle that wraps onto a further line. Any height beyond goes below its lines.
    column->addStretch(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace pelorin
