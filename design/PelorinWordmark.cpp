/*
 * Lays out the mark and the product name in a row and presents them to assistive technologies
 * under a single name. The font is built here rather than taken from a text role, as no role uses
 * its face.
 */
#include "design/PelorinWordmark.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinMark.h"
#include "design/PelorinText.h"

#include <QHBoxLayout>

namespace pelorin {

PelorinWordmark::PelorinWordmark(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    mark_ = new PelorinMark(this);
    mark_->setFixedSize(defaultMarkSize, defaultMarkSize);
    name_ = new PelorinText(productName(), nameFont(), PelorinColorRole::textPrimary, this);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    // The stretch of 1 gives spare width to the name, while the mark keeps its fixed size.
    row->addWidget(name_, 1, Qt::AlignVCenter);

    setAccessibleName(productName());
    setAccessibleTreatment(this, AccessibleTreatment::combined);
}

QString PelorinWordmark::productName()
{
    return QStringLiteral("Pelorin Desk");
}

QFont PelorinWordmark::nameFont()
{
    QFont font(PelorinTypography::installedFamily(QStringLiteral("Unbounded-Regular"))
                   .value_or(PelorinTypography::systemFamily()));
    // Set directly in pixels, outside the type scale, and the same whether or not the face was
    // found.
    font.setPixelSize(17);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace pelorin
