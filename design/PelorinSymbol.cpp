#include "design/PelorinSymbol.h"

#include "design/SymbolTable.h"

#include <QPainter>

namespace pelorin {

PelorinSymbol::PelorinSymbol(const QString& symbolName, int size, PelorinColorRole color, QWidget* parent)
    : QWidget(parent), name_(symbolName), size_(size), color_(color)
{
    setFixedSize(size, size);
}

void PelorinSymbol::setColorRole(PelorinColorRole color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QSize PelorinSymbol::sizeHint() const
{
    return {size_, size_};
}

void PelorinSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn for the device actually painted on, which is sharper than the screen when rendered
    // to an image.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
    const QPixmap picture = SymbolTable::pixmap(name_, QSize(size_, size_), PelorinColors::of(this, color_), ratio);
    if (!picture.isNull())
        painter.drawPixmap(QPoint(0, 0), picture);
}

} // namespace pelorin
