#pragma once

#include "design/PelorinColors.h"

#include <QFont>
#include <QWidget>

class QAbstractButton;

namespace pelorin {

// The design system's text role nearest a size, in exactly the weight asked for.
QFont terminalRoleFont(double size, QFont::Weight weight);
// The system face at a size, for the small print the design system has no role for.
QFont terminalSystemFont(double size, QFont::Weight weight = QFont::Normal);

// Names a control for tests and assistive technology the way the desk's other views do.
void terminalIdentify(QWidget* widget, const QString& identifier);
// A button's spoken label and its tool tip (the help tip).
void terminalDescribe(QAbstractButton* button, const QString& label, const QString& help = {});

// A plain area on one colour of the palette, at an opacity, following the scheme.
class TerminalFill : public QWidget {
public:
    TerminalFill(PelorinColorRole role, double opacity, QWidget* parent = nullptr);
    void setRole(PelorinColorRole role);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    PelorinColorRole role_;
    double opacity_;
};

// A line between sections, in the separator colour.
QWidget* terminalDivider(QWidget* parent);

} // namespace pelorin
