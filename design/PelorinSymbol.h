#pragma once

#include "design/PelorinColors.h"

#include <QWidget>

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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int size_;
    PelorinColorRole color_;
};

} // namespace pelorin
