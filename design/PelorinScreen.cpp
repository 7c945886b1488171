#include "design/PelorinScreen.h"

#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "design/PelorinTypography.h"

#include <QEvent>
#include <QPalette>
#include <QWidget>

namespace pelorin {

PelorinScreen::PelorinScreen(QWidget* content) : QObject(content), content_(content)
{
    // Popups and dialogs that belong to the screen take its look too.
    content->setAttribute(Qt::WA_WindowPropagation);
    content->setAutoFillBackground(true);
    content->setFont(PelorinTypography::font(PelorinTextRole::body));
    content->installEventFilter(this);
    apply();
}

bool PelorinScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_ && isRestyleEvent(event))
        apply();
    return QObject::eventFilter(watched, event);
}

void PelorinScreen::apply()
{
    const ColorScheme s = colorSchemeOf(content_);
    const QColor canvas = PelorinColors::canvas(s);
    const QColor primary = PelorinColors::textPrimary(s);
    const QColor secondary = PelorinColors::textSecondary(s);
    const QColor accent = PelorinColors::accent(s);
    const QColor separator = PelorinColors::separator(s);

    QPalette p;
    p.setColor(QPalette::Window, canvas);
    p.setColor(QPalette::WindowText, primary);
    // Lists and forms show the screen behind them: their base is the canvas itself.
    p.setColor(QPalette::Base, canvas);
    p.setColor(QPalette::AlternateBase, PelorinColors::surface(s));
    p.setColor(QPalette::Text, primary);
    p.setColor(QPalette::Button, PelorinColors::raised(s));
    p.setColor(QPalette::ButtonText, primary);
    p.setColor(QPalette::BrightText, PelorinColors::onAccent(s));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, PelorinColors::onAccent(s));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent);
    p.setColor(QPalette::PlaceholderText, secondary);
    p.setColor(QPalette::ToolTipBase, PelorinColors::raised(s));
    p.setColor(QPalette::ToolTipText, primary);
    p.setColor(QPalette::Light, separator.lighter(130));
    p.setColor(QPalette::Midlight, separator);
    p.setColor(QPalette::Mid, separator);
    p.setColor(QPalette::Dark, separator.darker(130));
    p.setColor(QPalette::Shadow, separator.darker(160));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, secondary);
    content_->setPalette(p);
}

PelorinScreen* pelorinScreen(QWidget* content)
{
    return new PelorinScreen(content);
}

} // namespace pelorin
