/*
 * Small helpers the terminal views share: fonts, names for controls, and a filled area that also
 * serves as the divider line. The fill keeps a colour role instead of a colour and looks it up at
 * each paint, so a repaint is enough to follow a new scheme.
 */
#include "desktop/terminal/views/TerminalWorkspaceViewSupport.h"

#include "design/PelorinTypography.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>

namespace pelorin {

QFont terminalRoleFont(double size, QFont::Weight weight)
{
    QFont font = PelorinTypography::font(PelorinTypography::role(size, weight));
    // Set after the lookup, since the role found may carry another weight.
    font.setWeight(weight);
    return font;
}

QFont terminalSystemFont(double size, QFont::Weight weight)
{
    return PelorinTypography::font(size, weight);
}

void terminalIdentify(QWidget* widget, const QString& identifier)
{
    widget->setObjectName(identifier);
}

// An empty help text leaves a tool tip set earlier in place.
void terminalDescribe(QAbstractButton* button, const QString& label, const QString& help)
{
    button->setAccessibleName(label);
    if (!help.isEmpty())
        button->setToolTip(help);
}

TerminalFill::TerminalFill(PelorinColorRole role, double opacity, QWidget* parent)
    : QWidget(parent), role_(role), opacity_(opacity)
{
}

void TerminalFill::setRole(PelorinColorRole role)
{
    if (role_ == role)
        return;
    role_ = role;
    update();
}

void TerminalFill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(PelorinColors::of(this, role_), opacity_));
}

bool TerminalFill::event(QEvent* event)
{
    // The scheme reaches a widget as a palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
    // The base class still gets the event, as its own handling, painting included, depends on it.
    return QWidget::event(event);
}

QWidget* terminalDivider(QWidget* parent)
{
    auto* line = new TerminalFill(PelorinColorRole::separator, 1.0, parent);
    line->setFixedHeight(1);
    // Clicks on the line go to what lies beneath it.
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    return line;
}

} // namespace pelorin
