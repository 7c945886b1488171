/*
 * Measures and draws push buttons that carry an action kind, and leaves other widgets to the
 * Fusion style. The two functions at the end store the kind as a property and put the one shared
 * style on the button; Qt then calls the overrides, and those for size, metrics and drawing look
 * the kind up through kindOf. Colours are fetched during drawing, so a repaint is enough to follow
 * a new scheme.
 */
#include "design/PelorinActionStyle.h"

#include "design/PelorinAppStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinTypography.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionButton>

namespace pelorin {
namespace {

constexpr const char* kindProperty = "pelorinAction";

struct Padding {
    int horizontal;
    int vertical;
};

Padding paddingOf(PelorinActionKind kind)
{
    return kind == PelorinActionKind::primary ? Padding{16, 10} : Padding{14, 8};
}

void applyKind(QAbstractButton* button, PelorinActionKind kind)
{
    // Stored before the style is set, so the style finds the kind from its first call for this
    // button.
    button->setProperty(kindProperty, static_cast<int>(kind));
    button->setFont(PelorinTypography::font(PelorinTextRole::body));
    button->setStyle(PelorinActionStyle::shared());
    button->setAttribute(Qt::WA_Hover);
    // The padding differs between kinds, so a button that changes kind needs its layout to ask for
    // its size again.
    button->updateGeometry();
    button->update();
}

} // namespace

PelorinActionStyle::PelorinActionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

PelorinActionStyle* PelorinActionStyle::shared()
{
    // The application owns the style and deletes it at its end. The guarded pointer is null from
    // then on, so a further application in the same process gets a new style instead of a dangling
    // one.
    static QPointer<PelorinActionStyle> style;
    if (!style) {
        style = new PelorinActionStyle;
        style->setParent(qApp);
    }
    return style;
}

std::optional<PelorinActionKind> PelorinActionStyle::kindOf(const QWidget* button)
{
    if (!button)
        return std::nullopt;
    const QVariant value = button->property(kindProperty);
    if (!value.isValid())
        return std::nullopt;
    return static_cast<PelorinActionKind>(value.toInt());
}

void PelorinActionStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const auto kind = kindOf(widget);
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    // CE_PushButton stands for the whole button, so the code below has to draw face, border and
    // label itself. A missing widget or an option of another type goes to the base style.
    if (element != CE_PushButton || !kind || !buttonOption) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }

    const ColorScheme s = colorSchemeOf(widget);
    const bool enabled = option->state & State_Enabled;
    const bool pressed = option->state & State_Sunken;
    const bool primary = *kind == PelorinActionKind::primary;

    // Paired with the restore at the end, so opacity, pen and font do not leak into what is drawn
    // next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Pressed dims the whole button at once: face, border and label.
    painter->setOpacity(pressed ? pressedOpacity : 1.0);

    // A disabled primary button keeps this raised face and, unlike a secondary one, has no border.
    QColor face = PelorinColors::raised(s);
    if (primary && enabled)
        face = PelorinColors::accent(s);
    const QRectF faceRect = QRectF(option->rect);
    QPainterPath facePath;
    facePath.addRoundedRect(faceRect, cornerRadius, cornerRadius);
    painter->fillPath(facePath, face);

    if (!primary) {
        // The border lies inside the face's edge, half a pixel in for a crisp 1-pixel line.
        QPen pen(PelorinColors::separator(s), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // In a face 100 by 36 at the origin the line runs from 0.5 to 99.5 across, so a pen 1 wide
        // covers 0 to 1 at the left edge. The radius shrinks by the same half to keep the corners
        // parallel.
        const QRectF inset = faceRect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter->drawRoundedRect(inset, cornerRadius - 0.5, cornerRadius - 0.5);
    }

    QColor text = PelorinColors::textSecondary(s);
    if (enabled)
        text = primary ? PelorinColors::onAccent(s) : PelorinColors::textPrimary(s);
    painter->setPen(text);
    painter->setFont(widget->font());
    const Padding padding = paddingOf(*kind);
    // Takes off the padding that sizeFromContents added, so both must use paddingOf.
    const QRect labelRect = option->rect.adjusted(padding.horizontal, padding.vertical, -padding.horizontal,
                                                  -padding.vertical);
    // The mnemonic flag hides the "&" of a text such as "&Save" and underlines the letter after
    // it.
    painter->drawText(labelRect, Qt::AlignCenter | Qt::TextShowMnemonic, buttonOption->text);
    painter->restore();
}

QSize PelorinActionStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                           const QWidget* widget) const
{
    const auto kind = kindOf(widget);
    if (type != CT_PushButton || !kind)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const Padding padding = paddingOf(*kind);
    // Contents of 60 by 16 give 88 by 32 for a secondary button and 92 by 36 for a primary one.
    return contentsSize + QSize(2 * padding.horizontal, 2 * padding.vertical);
}

int PelorinActionStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // Keeps the label in place while the button is held down, where dimming alone shows the press.
    if (kindOf(widget) && (metric == PM_ButtonShiftHorizontal || metric == PM_ButtonShiftVertical))
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void PelorinActionStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // The filter goes on with the style and comes off in unpolish, so a button given another style
    // is no longer watched.
    if (qobject_cast<QAbstractButton*>(widget))
        widget->installEventFilter(this);
}

void PelorinActionStyle::unpolish(QWidget* widget)
{
    if (qobject_cast<QAbstractButton*>(widget))
        widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool PelorinActionStyle::eventFilter(QObject* watched, QEvent* event)
{
    // Limited to the button that has the focus. An event pressedByReturn accepts stops here and
    // does not reach the button's own handling.
    if (auto* button = qobject_cast<QAbstractButton*>(watched);
        button && button->hasFocus() && PelorinAppStyle::pressedByReturn(*button, *event))
        return true;
    return QProxyStyle::eventFilter(watched, event);
}

// May be called on a button that is already secondary: the stored kind is overwritten, and size
// and look follow.
void pelorinPrimaryAction(QAbstractButton* button)
{
    applyKind(button, PelorinActionKind::primary);
}

void pelorinSecondaryAction(QAbstractButton* button)
{
    applyKind(button, PelorinActionKind::secondary);
}

} // namespace pelorin
