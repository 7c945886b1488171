#pragma once

#include "design/PelorinColors.h"

#include <QFont>
#include <QPushButton>

namespace pelorin {

// A button drawn as a link: no face, its title (and an optional symbol before it) in a colour
// role, the accent unless told otherwise. The whole title is clickable.
class DeskLinkButton : public QPushButton {
    Q_OBJECT
public:
    DeskLinkButton(const QString& title, QFont font, QWidget* parent = nullptr);
    DeskLinkButton(const QString& title, const QString& symbol, QFont font, QWidget* parent = nullptr);

    const QString& symbolName() const { return symbol_; }

    // The system font at 13 pixels, medium: the desk's link-style controls.
    static QFont linkFont();

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    QString symbol_;
};

} // namespace pelorin
