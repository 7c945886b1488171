/*
 * Lays one content widget out inside a padded margin and paints the rounded face and border behind
 * it, with colours looked up from the card's scheme at each paint.
 */
#include "design/PelorinCard.h"

#include "design/PelorinColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelorin {

PelorinCard::PelorinCard(PelorinCardLevel level, int padding, QWidget* parent)
    : QWidget(parent), level_(level), padding_(padding)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
}

// The card owns what it holds: replaced content is deleted once control returns to the event loop,
// so callers must not keep using it. Null just empties the card.
void PelorinCard::setContent(QWidget* content)
{
    // Without this return, setting the same widget again would schedule it for deletion while it
    // is still shown.
    if (content_ == content)
        return;
    if (content_) {
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content)
        layout()->addWidget(content);
}

void PelorinCard::paintEvent(QPaintEvent*)
{
    const ColorScheme s = colorSchemeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    QPainterPath face;
    face.addRoundedRect(outer, cornerRadius, cornerRadius);
    painter.fillPath(face, level_ == PelorinCardLevel::raised ? PelorinColors::raised(s) : PelorinColors::surface(s));

    // Inset by half the line width, so the whole 1-pixel border stays inside the card.
    QPen pen(PelorinColors::separator(s), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks with the inset, 12 to 11.5, so the border's curve stays concentric with
    // the face.
    painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}

PelorinCard* pelorinCard(QWidget* content, PelorinCardLevel level, int padding)
{
    // The parent is read before setContent, because adding the content to the layout makes it a
    // child of the card.
    auto* card = new PelorinCard(level, padding, content ? content->parentWidget() : nullptr);
    card->setContent(content);
    return card;
}

} // namespace pelorin
