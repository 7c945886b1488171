#pragma once

#include <QObject>

class QWidget;

namespace pelorin {

// The surface under every desk screen: 13-pixel system text in the primary text colour, the
// accent as the tint of controls, selections and links, and the canvas behind everything,
// kept in step with the screen's colour scheme.
class PelorinScreen : public QObject {
    Q_OBJECT
public:
    explicit PelorinScreen(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QWidget* content_;
};

// Applied at the root of a window's content (or of a view that stands alone). The surface is a
// child of the content.
PelorinScreen* pelorinScreen(QWidget* content);

} // namespace pelorin
