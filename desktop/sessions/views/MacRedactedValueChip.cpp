/*
 * Shows a redacted value as a small rounded chip: a lock symbol beside the value's label, over a
 * faint fill. The constructor builds the row once and also gives the label to accessibility tools,
 * while the fill is painted separately beneath the child widgets.
 */
#include "desktop/sessions/views/MacRedactedValueChip.h"

#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace pelorin {
namespace {

constexpr double cornerRadius = 8;
constexpr double fillOpacity = 0.12;

} // namespace

// `value` is moved from here, so the body must read `value_` instead.
MacRedactedValueChip::MacRedactedValueChip(RedactedValue value, QWidget* parent)
    : QWidget(parent), value_(std::move(value))
{
    setObjectName(QStringLiteral("runtime.redaction"));
    const QFont font = PelorinTypography::font(12, QFont::Normal);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(4);
    // Sized from the label's font, so a change of font size carries the symbol with it.
    auto* symbol = new PelorinSymbol(QStringLiteral("lock.fill"), QFontMetrics(font).height() - 2,
                                     PelorinColorRole::textSecondary, this);
    label_ = new PelorinText(value_.label(), font, PelorinColorRole::textSecondary, this);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    // Keeps its natural size: a chip is never squeezed or cut short.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(value_.label());
}

QString MacRedactedValueChip::text() const { return label_->text(); }

void MacRedactedValueChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The colour is looked up at each paint, using the same role as the label and symbol, so the
    // fill stays a 12% tint of their colour.
    painter.fillPath(path, withOpacity(PelorinColors::of(this, PelorinColorRole::textSecondary), fillOpacity));
}

} // namespace pelorin
