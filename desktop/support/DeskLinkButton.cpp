/*
 * A flat push button that looks like a link in the accent colour, with an optional symbol as its
 * icon. Construction ends in restyle, and event runs it again on each restyle event, so text and
 * icon keep to the current colours.
 */
#include "desktop/support/DeskLinkButton.h"

#include "design/ColorScheme.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"

#include <QEvent>
#include <QPalette>

namespace pelorin {

DeskLinkButton::DeskLinkButton(const QString& title, QFont font, QWidget* parent)
    : DeskLinkButton(title, QString(), std::move(font), parent)
{
}

DeskLinkButton::DeskLinkButton(const QString& title, const QString& symbol, QFont font, QWidget* parent)
    : QPushButton(title, parent), symbol_(symbol)
{
    setFlat(true);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Comes after setFont because restyle sizes the icon by the font's height.
    restyle();
}

QFont DeskLinkButton::linkFont()
{
    static const QFont font = PelorinTypography::font(13, QFont::Medium);
    return font;
}

bool DeskLinkButton::event(QEvent* event)
{
    if (isRestyleEvent(event))
        restyle();
    return QPushButton::event(event);
}

void DeskLinkButton::restyle()
{
    const QColor accent = PelorinColors::of(this, PelorinColorRole::accent);
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, accent);
    // The call before this sets the colour for every group, Disabled included, so this one has to
    // follow it.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, PelorinColors::of(this, PelorinColorRole::textSecondary));
    // A flat button draws no face, so the screen shows through.
    p.setColor(QPalette::Button, Qt::transparent);
    setPalette(p);
    if (!symbol_.isEmpty()) {
        const int size = QFontMetrics(font()).height();
        setIconSize({size, size});
        // The accent is drawn into the pixmap, so a new palette alone would leave the icon in its
        // old colour.
        setIcon(QIcon(SymbolTable::pixmap(symbol_, {size, size}, accent, devicePixelRatioF())));
    }
}

} // namespace pelorin
