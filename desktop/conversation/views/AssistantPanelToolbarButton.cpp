/*
 * Paints the status dot into the button's icon and turns a click or the shortcut into one signal,
 * toggleRequested. A new status comes in through setStatus, which stores it, rewrites the help and
 * the accessible description, and has recolour paint the dot again.
 */
#include "desktop/conversation/views/AssistantPanelToolbarButton.h"

#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "desktop/conversation/views/AssistantPanel.h"

#include <QPainter>
#include <QPixmap>
#include <QShortcut>

namespace pelorin {

namespace {

// The dot and the 6 pixels between it and the text.
constexpr QSize dotIconSize{AssistantStatusDot::diameter + 6, AssistantStatusDot::diameter};

} // namespace

QKeySequence AssistantPanelToolbarButton::shortcutKeys()
{
    // Ctrl+K is the terminal shell's kill-line.
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K);
}

QString AssistantPanelToolbarButton::helpText(AssistantPanelStatus status)
{
    return QStringLiteral("Ask the assistant (Ctrl+Shift+K) · ") + statusWord(status);
}

AssistantPanelToolbarButton::AssistantPanelToolbarButton(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("desk.assistant.open"));
    setText(QStringLiteral("Ask the assistant"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(dotIconSize);
    setAccessibleName(QStringLiteral("Ask the assistant"));
    // Not the button's own shortcut: that one clicks only after a visible press delay.
    shortcut_ = new QShortcut(shortcutKeys(), this);
    // Works wherever the keyboard is in the window, not only on the button.
    shortcut_->setContext(Qt::WindowShortcut);
    connect(shortcut_, &QShortcut::activated, this, &AssistantPanelToolbarButton::toggleRequested);
    connect(this, &QToolButton::clicked, this, &AssistantPanelToolbarButton::toggleRequested);
    // Fills the tooltip, description and icon from the starting status, so the button is complete
    // before the first outside call.
    setStatus(status_);
}

void AssistantPanelToolbarButton::setStatus(AssistantPanelStatus status)
{
    status_ = status;
    setToolTip(helpText(status));
    // Read as the button's value.
    setAccessibleDescription(statusWord(status));
    recolour();
}

bool AssistantPanelToolbarButton::event(QEvent* event)
{
    // The icon holds painted pixels, not a colour role, so a restyle needs a new one.
    if (isRestyleEvent(event))
        recolour();
    return QToolButton::event(event);
}

void AssistantPanelToolbarButton::recolour()
{
    // The pixmap is sized in device pixels but painted in logical ones: at ratio 2 it has twice
    // the pixels each way, and the ellipse keeps its coordinates.
    const qreal ratio = devicePixelRatioF();
    const int side = AssistantStatusDot::diameter;
    QPixmap dot(dotIconSize * ratio);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PelorinColors::of(this, dotColor(status_)));
    painter.drawEllipse(QRectF(0, 0, side, side));
    // Painting has to end before the icon takes the pixmap.
    painter.end();
    setIcon(QIcon(dot));
}

} // namespace pelorin
