/*
 * Lays out a label of fixed width beside a value that takes the remaining width, and marks the row
 * to be read as a whole.
 */
#include "design/DeskFact.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"

#include <QHBoxLayout>

namespace pelorin {

DeskFact::DeskFact(const QString& label, const QString& value, int labelWidth, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    label_ = new PelorinText(label, PelorinTextRole::body, PelorinColorRole::textSecondary, this);
    label_->setFixedWidth(labelWidth);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeading | Qt::AlignTop);

    // Created after the label, because the combined reading goes through the children in that
    // order.
    value_ = new PelorinText(value, PelorinTextRole::body, PelorinColorRole::textPrimary, this);
    value_->setWrapping();
    value_->setAlignment(Qt::AlignLeading | Qt::AlignTop);

    // Both texts are the same size and top-aligned, so their first baselines line up.
    row->addWidget(label_, 0, Qt::AlignTop);
    // The stretch gives the value what is left: in a row 400 wide with a label of 120, that is 400
    // - 120 - 16 = 264.
    row->addWidget(value_, 1, Qt::AlignTop);
    setAccessibleTreatment(this, AccessibleTreatment::combined);
}

} // namespace pelorin
