/*
 * Paints a named picture by requesting a pixmap for the widget's size, role colour and the
 * target's pixel ratio at each paint. Name and size are set only at construction, so a row that
 * needs another of either gets a new widget, while a colour change just schedules a repaint.
 */
#include "design/PelorinSymbol.h"

#include "design/DesignAccessibility.h"
#include "design/SymbolTable.h"

#include <QBoxLayout>
#include <QPainter>

namespace pelorin {

PelorinSymbol* PelorinSymbol::place(QBoxLayout& row, PelorinSymbol* current, const QString& name, int size,
                                    PelorinColorRole color, QWidget* parent, Qt::Alignment alignment)
{
    // Size counts too: a 16-pixel symbol asked for at 20 is replaced even under the same name.
    if (current && current->symbolName() == name && current->symbolSize() == size) {
        current->setColorRole(color);
        return current;
    }
    auto* symbol = new PelorinSymbol(name, size, color, parent);
    setAccessibleTreatment(symbol, AccessibleTreatment::hidden);
    if (current) {
        // Callers must keep the returned pointer, since `current` dies here; `alignment` is used
        // only for a first insertion.
        delete row.replaceWidget(current, symbol);  // the old layout item is ours to free
        delete current;
    } else {
        row.insertWidget(0, symbol, 0, alignment);
    }
    return symbol;
}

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

QPixmap PelorinSymbol::picture(qreal devicePixelRatio) const
{
    return SymbolTable::pixmap(name_, QSize(size_, size_), PelorinColors::of(this, color_), devicePixelRatio);
}

void PelorinSymbol::prepare() const
{
    (void)picture(devicePixelRatioF());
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
    const QPixmap shown = picture(ratio);
    // With a null picture the widget stays blank but keeps its fixed size.
    if (!shown.isNull())
        painter.drawPixmap(QPoint(0, 0), shown);
}

} // namespace pelorin
