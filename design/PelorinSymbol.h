#pragma once

#include "design/PelorinColors.h"

#include <QPixmap>
#include <QWidget>

class QBoxLayout;

namespace pelorin {

// A named symbol drawn in a colour role at a square size. The name stays on the widget (property
// "symbolName") whatever picture this desktop has for it.
class PelorinSymbol : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)
public:
    PelorinSymbol(const QString& symbolName, int size, PelorinColorRole color, QWidget* parent = nullptr);

    const QString& symbolName() const { return name_; }
    PelorinColorRole colorRole() const { return color_; }
    void setColorRole(PelorinColorRole color);
    int symbolSize() const { return size_; }

    // The symbol of a row that shows one state at a time: `current` recoloured when it already
    // has `name`, else a new symbol (hidden from accessibility, as the row's text says it) in its
    // place, or at the row's start when there was none. A symbol keeps its name for life, so
    // another name is another widget; `current` is deleted when replaced.
    static PelorinSymbol* place(QBoxLayout& row, PelorinSymbol* current, const QString& name, int size,
                                PelorinColorRole color, QWidget* parent, Qt::Alignment alignment = Qt::AlignVCenter);

    // Draws its picture ahead into the cache its paint reads, so that a window's first paint does
    // not draw every symbol anew.
    void prepare() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Its picture for a device of that pixel ratio, from the cache when drawn before.
    QPixmap picture(qreal devicePixelRatio) const;

    QString name_;
    int size_;
    PelorinColorRole color_;
};

} // namespace pelorin
