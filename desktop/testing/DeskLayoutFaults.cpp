#include "desktop/testing/DeskLayoutFaults.h"

#include "design/PelorinAppStyle.h"
#include "design/PelorinText.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTextDocument>

#include <cmath>
#include <functional>

#include <algorithm>

namespace pelorin {

namespace {

// A pixel either way is rounding, not a fault.
constexpr int slack = 1;

bool isScrolledContent(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

// What holds scrolled content wider than its view: the innermost shown widget whose least width,
// from where it stands, reaches past the view's right edge.
QString widestWithin(const QWidget* content, const QWidget* view)
{
    const auto least = [](const QWidget* widget) {
        return std::max(widget->minimumWidth(), widget->minimumSizeHint().width());
    };
    const QWidget* holder = nullptr;
    const std::function<void(const QWidget*)> walk = [&](const QWidget* widget) {
        for (const QObject* child : widget->children()) {
            const auto* shown = qobject_cast<const QWidget*>(child);
            if (!shown || shown->isWindow() || !shown->isVisible())
                continue;
            if (shown->mapTo(view, QPoint()).x() + least(shown) > view->width() + slack) {
                holder = shown;
                walk(shown);
                return;
            }
        }
    };
    walk(content);
    const QString least_ = QStringLiteral(" (it is %1 px wide at least").arg(least(content));
    if (!holder)
        return least_ + QStringLiteral(")");
    return least_ + QStringLiteral(", held by %1 %2 of %3 px at least)")
                        .arg(QLatin1String(holder->metaObject()->className()), holder->objectName())
                        .arg(least(holder));
}

// Where an unnamed widget stands: in its nearest named ancestor.
QString whereNamed(const QWidget* widget)
{
    if (!widget->objectName().isEmpty())
        return {};
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty())
            return QStringLiteral(" (in %1)").arg(up->objectName());
    }
    return {};
}

void placeFaults(const QWidget* widget, QStringList& faults)
{
    const QWidget* parent = widget->parentWidget();
    if (!parent || widget->isWindow())
        return;
    const QRect place = widget->geometry();
    if (isScrolledContent(widget)) {
        // Content scrolls up and down in its view; reaching past it sideways is cut or scrolls.
        const int wider = place.width() - parent->width();
        if (wider > slack)
            faults << QStringLiteral("is %1 px wider than the view it scrolls in%2").arg(wider).arg(widestWithin(widget, parent));
        // Scrolled content has all the height it asks for: less cuts or squeezes what it holds.
        const QLayout* layout = widget->layout();
        const int needed = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(place.width()) : -1;
        if (needed > place.height() + slack)
            faults << QStringLiteral("is %1 px high in the view it scrolls in and needs %2 at its width")
                          .arg(place.height())
                          .arg(needed);
        return;
    }
    const std::pair<int, const char*> past[] = {{-place.left(), "left"},
                                                {place.right() - (parent->width() - 1), "right"},
                                                {-place.top(), "top"},
                                                {place.bottom() - (parent->height() - 1), "bottom"}};
    for (const auto& [pixels, side] : past) {
        if (pixels > slack)
            faults << QStringLiteral("reaches %1 px past the %2 of its parent").arg(pixels).arg(QLatin1String(side));
    }
}

// How wide and high a label's text is drawn whole, at its width when it wraps.
QSize neededForText(const QLabel* label)
{
    const QRect inside = label->contentsRect();
    const int margin = 2 * label->margin();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        if (label->wordWrap())
            document.setTextWidth(inside.width() - margin);
        return QSize(int(std::ceil(document.idealWidth())), int(std::ceil(document.size().height()))) +
               QSize(margin, margin);
    }
    const QFontMetrics metrics = label->fontMetrics();
    if (label->wordWrap()) {
        // Wrapping breaks between words; a single word too long for the width is cut.
        int widest = 0;
        for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word));
        return QSize(widest + margin, label->heightForWidth(label->width()) - (label->height() - inside.height()));
    }
    const QStringList lines = label->text().split(u'\n');
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return QSize(widest + margin, int(lines.size()) * metrics.height() + margin);
}

void textFaults(const QLabel* label, QStringList& faults)
{
    if (label->text().isEmpty())
        return;
    const auto* text = qobject_cast<const PelorinText*>(label);
    // A text shown on a few lines at most shortens its last one with an ellipsis itself.
    const bool elides = text && text->maximumLines() > 0;
    const QSize needed = neededForText(label);
    const QRect inside = label->contentsRect();
    if (!elides && needed.width() > inside.width() + slack)
        faults << QStringLiteral("cuts its text at the side: it needs %1 px and has %2").arg(needed.width()).arg(inside.width());
    if (!elides && needed.height() > inside.height() + slack)
        faults << QStringLiteral("cuts its text at the top or bottom: it needs %1 px and has %2")
                      .arg(needed.height())
                      .arg(inside.height());
    // Even a text that elides needs the height of one line.
    if (elides && label->fontMetrics().height() > inside.height() + slack)
        faults << QStringLiteral("cuts its line at the top or bottom: it needs %1 px and has %2")
                      .arg(label->fontMetrics().height())
                      .arg(inside.height());
}

} // namespace

QStringList DeskLayoutFaults::of(const QWidget* widget)
{
    QStringList faults;
    if (!widget || !widget->isVisible() || widget->objectName() == QLatin1String(PelorinAppStyle::focusRingName))
        return faults;
    placeFaults(widget, faults);
    if (const auto* bar = qobject_cast<const QScrollBar*>(widget)) {
        if (bar->orientation() == Qt::Horizontal && bar->maximum() > bar->minimum())
            faults << QStringLiteral("scrolls sideways");
        return faults;
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        textFaults(label, faults);
        return faults;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty()) {
        const QSize wanted = button->sizeHint();
        if (button->width() + slack < wanted.width() || button->height() + slack < wanted.height())
            faults << QStringLiteral("cuts its label: it needs %1×%2 px and has %3×%4")
                          .arg(wanted.width())
                          .arg(wanted.height())
                          .arg(button->width())
                          .arg(button->height());
        return faults;
    }
    // A widget laid out smaller than its content needs cuts that content.
    if (const QLayout* layout = widget->layout()) {
        const QSize least = layout->totalMinimumSize();
        // The height wrapping content needs is told by its texts themselves.
        // A frame of a fixed height around a text editor is as high as it was made: the editor
        // scrolls what does not fit.
        const bool fixedAroundEditor = widget->minimumHeight() == widget->maximumHeight() &&
                                       widget->findChild<const QAbstractScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        const bool tooLow =
            !layout->hasHeightForWidth() && !fixedAroundEditor && widget->height() + slack < least.height();
        if (widget->width() + slack < least.width() || tooLow)
            faults << QStringLiteral("is squeezed below what its content needs: %1×%2 px for %3×%4%5")
                          .arg(widget->width())
                          .arg(widget->height())
                          .arg(least.width())
                          .arg(least.height())
                          .arg(whereNamed(widget));
    }
    return faults;
}

} // namespace pelorin
