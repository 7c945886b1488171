#include "design/PelorinText.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace pelorin {

PelorinText::PelorinText(const QString& text, QFont font, PelorinColorRole color, QWidget* parent)
    : QLabel(parent), color_(color)
{
    makePlainText(this);
    setText(text);
    setFont(font);
    restyle();
}

PelorinText::PelorinText(const QString& text, PelorinTextRole role, PelorinColorRole color, QWidget* parent)
    : PelorinText(text, PelorinTypography::font(role), color, parent)
{
}

void PelorinText::setColorRole(PelorinColorRole color)
{
    color_ = color;
    restyle();
}

void PelorinText::setWrapping()
{
    setWordWrap(true);
    // A size policy set by hand drops the height-for-width that word wrap asks for.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PelorinText::setLineSpacing(int extra)
{
    lineSpacing_ = qMax(0, extra);
    updateGeometry();
    update();
}

bool PelorinText::spacesLines() const
{
    return lineSpacing_ > 0 && !wordWrap() && text().contains(QLatin1Char('\n'));
}

int PelorinText::extraHeight() const
{
    return spacesLines() ? int(text().count(QLatin1Char('\n'))) * lineSpacing_ : 0;
}

QSize PelorinText::minimumSizeHint() const
{
    return QLabel::minimumSizeHint() + QSize(0, extraHeight());
}

void PelorinText::paintEvent(QPaintEvent* event)
{
    if (!spacesLines()) {
        QLabel::paintEvent(event);
        return;
    }
    // QLabel lays plain lines out one font line apart; these get the extra spacing between them.
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetrics metrics(font());
    const QStringList lines = text().split(QLatin1Char('\n'));
    const int block = int(lines.size()) * metrics.lineSpacing() - metrics.leading() + extraHeight();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int top = area.top();
    if (align & Qt::AlignVCenter)
        top += (area.height() - block) / 2;
    else if (align & Qt::AlignBottom)
        top += area.height() - block;
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    for (const QString& line : lines) {
        const QRect lineArea(area.left(), top, area.width(), metrics.height());
        painter.drawText(lineArea, int(align & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextSingleLine, line);
        top += metrics.lineSpacing() + lineSpacing_;
    }
}

bool PelorinText::measuresHold() const
{
    const QMargins margins = contentsMargins() + QMargins(margin(), indent(), margin(), margin());
    if (measuredText_ == text() && measuredFont_ == font() && measuredWrap_ == wordWrap() &&
        measuredMargins_ == margins && measuredMaximum_ == maximumWidth())
        return true;
    measuredText_ = text();
    measuredFont_ = font();
    measuredWrap_ = wordWrap();
    measuredMargins_ = margins;
    measuredMaximum_ = maximumWidth();
    measuredHint_.reset();
    measuredHeights_.clear();
    return false;
}

QSize PelorinText::sizeHint() const
{
    if (!wordWrap())
        return QLabel::sizeHint() + QSize(0, extraHeight());
    if (measuresHold() && measuredHint_)
        return *measuredHint_;
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int extra = margins.left() + margins.right() + 2 * margin();
    // Without a maximum of its own, a paragraph is offered the width of a comfortable line.
    const int cap = maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : metrics.averageCharWidth() * 80 + extra;
    const int natural = metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), Qt::TextExpandTabs, text())
                            .width() + extra;
    const int width = qMin(cap, natural);
    const QSize hint(width, heightForWidth(width));
    measuredHint_ = hint;
    return hint;
}

int PelorinText::heightForWidth(int width) const
{
    const int bounded = qMin(width, maximumWidth());
    if (measuresHold())
        for (const auto& [measuredWidth, height] : measuredHeights_)
            if (measuredWidth == bounded)
                return height;
    const int height = QLabel::heightForWidth(bounded);
    if (measuredHeights_.size() >= 4)
        measuredHeights_.erase(measuredHeights_.begin());
    measuredHeights_.emplace_back(bounded, height);
    return height;
}

bool PelorinText::event(QEvent* event)
{
    if (isRestyleEvent(event))
        restyle();
    return QLabel::event(event);
}

void PelorinText::restyle()
{
    QPalette p = palette();
    const QColor c = PelorinColors::of(this, color_);
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    if (p != palette())
        setPalette(p);
}

void makePlainText(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
}

} // namespace pelorin
