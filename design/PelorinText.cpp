/*
 * Shows plain text in one font and one palette colour, leaving the drawing to QLabel except where
 * a wrapped text exceeds its line limit or an unwrapped one has extra line spacing; then
 * paintEvent() passes its own lines to paintLines(). goesOn() and shownLines() both break the text
 * through lineStarts(), so the measured height and the drawn lines agree. Measured sizes are
 * cached in mutable fields, and measuresHold() must run before one is read or stored, because it
 * drops them when the state they belong to has changed. The free functions at the end keep outside
 * text literal elsewhere in the interface.
 */
#include "design/PelorinText.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <climits>

namespace pelorin {

namespace {

// A label's line breaks ("\n") as a text layout takes them.
QString layoutText(QString text)
{
    // QTextLayout breaks at the line separator character, not at "\n". One character replaces one,
    // so positions in the text stay the same.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Where each line begins when the text is laid out at `width`: broken at word boundaries as a
// wrapping label breaks it, a word longer than the line standing alone on its line.
std::vector<int> lineStarts(const QString& text, const QFont& font, bool wrap, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // Under ManualWrap just the text's own breaks end a line, so an unwrapped text gives one start
    // for each of its lines.
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    std::vector<int> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine(), which begins where this line ended.
        // A width of 0 or less counts as 1 pixel.
        line.setLineWidth(qMax(1, width));
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

} // namespace

PelorinText::PelorinText(const QString& text, QFont font, PelorinColorRole color, QWidget* parent)
    : QLabel(parent), color_(color)
{
    // The format is set before the text, so that setText() has no markup to guess at.
    makePlainText(this);
    setText(text);
    setFont(font);
    restyle();
}

PelorinText::PelorinText(const QString& text, PelorinTextRole role, PelorinColorRole color, QWidget* parent)
    : PelorinText(text, PelorinTypography::font(role), color, parent)
{
}

// The size snaps to the type scale: 18 gives the headline font of 17 pixels, in the weight asked
// for. Without a parent, the caller owns the result.
PelorinText* PelorinText::wrapping(const QString& text, double size, QFont::Weight weight, PelorinColorRole color,
                                   QWidget* parent)
{
    auto* made = new PelorinText(text, PelorinTypography::font(size, weight), color, parent);
    made->setWrapping();
    return made;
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

void PelorinText::setMaximumLines(int lines)
{
    // A negative count means no limit, just as 0 does.
    maximumLines_ = qMax(0, lines);
    // Every measured size was for the old limit.
    measuredText_ = QString();
    // Clearing the key text is not enough by itself: a null string equals an empty one, so a label
    // without text would keep its old sizes.
    measuredHint_.reset();
    measuredUnwrapped_.reset();
    measuredHeights_.clear();
    updateGeometry();
    update();
}

QStringList PelorinText::shownLines(int width) const
{
    const QString whole = layoutText(text());
    const std::vector<int> starts = lineStarts(whole, font(), wordWrap(), width);
    // Without a limit this is the number of lines, and then no line counts as cut below.
    const std::size_t kept = maximumLines_ > 0 ? std::size_t(maximumLines_) : starts.size();
    const QFontMetrics metrics(font());
    QStringList lines;
    for (std::size_t i = 0; i < starts.size() && i < kept; ++i) {
        const bool cut = i + 1 == kept && i + 1 < starts.size();
        const bool last = i + 1 == starts.size();
        // Starts of 0, 6 and 12 give the first line a length of 6; -1 takes the last line to the
        // end of the text.
        const qsizetype length = last ? qsizetype(-1) : qsizetype(starts[i + 1] - starts[i]);
        QString line = whole.mid(starts[i], length).replace(QChar::LineSeparator, QLatin1Char(' ')).trimmed();
        if (cut) {
            // What follows runs on after the last line as far as it fits; a line ended by a break
            // of the text's own still says that more follows.
            const QString rest = whole.mid(starts[i]).replace(QChar::LineSeparator, QLatin1Char(' ')).simplified();
            line = metrics.elidedText(rest, Qt::ElideRight, qMax(1, width));
            // An unchanged rest means that all of it fits and no ellipsis was added. With
            // "a\nb\nc" on two lines the rest is "b c"; if that fits, the second line becomes "b"
            // with an ellipsis.
            if (line == rest)
                line = metrics.elidedText(whole.mid(starts[i], length).trimmed() + QChar(0x2026), Qt::ElideRight,
                                          qMax(1, width));
        }
        lines.append(line);
    }
    return lines;
}

bool PelorinText::goesOn(int width) const
{
    return maximumLines_ > 0 &&
           lineStarts(layoutText(text()), font(), wordWrap(), width).size() > std::size_t(maximumLines_);
}

bool PelorinText::cutsLines() const
{
    return maximumLines_ > 0 && wordWrap();
}

// `height` is what QLabel needs for the whole text, and the result is never more than that.
int PelorinText::cappedHeight(int width, int height) const
{
    if (!cutsLines())
        return height;
    const QMargins margins = contentsMargins();
    // The same inner width that paintEvent() breaks the text at. A width of 220 with contents
    // margins of 5 on both sides and a margin() of 5 leaves 200.
    const int textWidth = width - margins.left() - margins.right() - 2 * margin();
    if (!goesOn(textWidth))
        return height;
    const QStringList lines = shownLines(textWidth);
    // As high as a label holding just the lines shown.
    const QRect block = QFontMetrics(font()).boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), 0,
                                                          lines.join(QLatin1Char('\n')));
    return qMin(height, block.height() + margins.top() + margins.bottom() + 2 * margin());
}

// The measured sizes can stay: the spacing enters a size through extraHeight(), which is added
// outside the cache and is 0 for a wrapping text.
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
    // Three lines hold two breaks, so a spacing of 4 adds 8 pixels.
    return spacesLines() ? int(text().count(QLatin1Char('\n'))) * lineSpacing_ : 0;
}

QSize PelorinText::minimumSizeHint() const
{
    return QLabel::minimumSizeHint() + QSize(0, extraHeight());
}

void PelorinText::paintEvent(QPaintEvent* event)
{
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (cutsLines() && goesOn(area.width())) {
        paintLines(shownLines(area.width()), area, 0);
        return;
    }
    if (!spacesLines()) {
        QLabel::paintEvent(event);
        return;
    }
    // QLabel lays plain lines out one font line apart; these get the extra spacing between them.
    paintLines(text().split(QLatin1Char('\n')), area, lineSpacing_);
}

void PelorinText::paintLines(const QStringList& lines, const QRect& area, int extraSpacing)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    // The leading and the extra spacing count between lines, not after the last. Three lines of
    // height 16 with leading 2 and extra 4 take 3 * 18 - 2 + 2 * 4 = 60 pixels.
    const int block = int(lines.size()) * metrics.lineSpacing() - metrics.leading() +
                      int(qMax(qsizetype(0), lines.size() - 1)) * extraSpacing;
    // Swaps left and right for a right-to-left layout. The vertical part is settled here through
    // `top`, so drawText() gets just the horizontal part.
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
        top += metrics.lineSpacing() + extraSpacing;
    }
}

// Not a plain question: on a mismatch it takes over the present state as the new key, empties the
// cache and returns false, so the next call returns true. Whatever a caller stores afterwards
// therefore belongs to the present state.
bool PelorinText::measuresHold() const
{
    // Folds margin() and indent() into the contents margins, so that one comparison covers them.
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
    measuredUnwrapped_.reset();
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
    // The width of the longest line with no wrapping. With a cap of 560, a natural width of 900
    // gives a hint 560 wide, and one of 200 gives 200.
    const int natural = metrics.boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), Qt::TextExpandTabs, text())
                            .width() + extra;
    const int width = qMin(cap, natural);
    const QSize hint(width, heightForWidth(width));
    measuredHint_ = hint;
    // As high at its natural width as at its widest, a text is that high at every width between:
    // a wider line never wraps more.
    if (natural <= cap && heightForWidth(QWIDGETSIZE_MAX) == hint.height())
        measuredUnwrapped_ = hint;
    return hint;
}

int PelorinText::heightForWidth(int width) const
{
    // Widths beyond the maximum share one answer, since the label never gets wider than that.
    const int bounded = qMin(width, maximumWidth());
    if (measuresHold()) {
        for (const auto& [measuredWidth, height] : measuredHeights_)
            if (measuredWidth == bounded)
                return height;
        if (measuredUnwrapped_ && bounded >= measuredUnwrapped_->width())
            return measuredUnwrapped_->height();
    }
    const int height = cappedHeight(bounded, QLabel::heightForWidth(bounded));
    // Keeps four widths and drops the one stored first. Finding an entry again does not move it
    // back in the order.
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
    // setPalette() sends a palette change back through event(). Setting it just when it differs
    // ends the round there, should that event count as a restyle.
    if (p != palette())
        setPalette(p);
}

void makePlainText(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
}

void makePlainText(QMessageBox* box)
{
    box->setTextFormat(Qt::PlainText);
    // Found by the object name Qt gives this label. If no child has that name, the loop does
    // nothing and reports nothing.
    for (QLabel* label : box->findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        makePlainText(label);
}

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // The escaped text is now real markup, in which runs of spaces and line breaks would collapse
    // without pre-wrap.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString plainWindowTitle(const QString& text)
{
    QString title = text;
    return title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

} // namespace pelorin
