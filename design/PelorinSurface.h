#pragma once

#include <QWidget>

namespace pelorin {

// A plain area on the surface colour (a column, a row behind a notice), kept in step with the
// screen's colour scheme.
class PelorinSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    bool event(QEvent* event) override;
};

} // namespace pelorin
