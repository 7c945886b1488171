/*
 * Flows child widgets into lines without using a QLayout. arrange() does both measuring and
 * placing, so the height reported by heightForWidth() matches what a resize then lays out. Placing
 * happens on a resize and on a layout request, which Qt posts to this widget when a child's size
 * hint or visibility changes.
 */
#include "design/PelorinWrapRow.h"

#include <QEvent>

#include <algorithm>

namespace pelorin {

PelorinWrapRow::PelorinWrapRow(int spacing, int lineSpacing, QWidget* parent)
    : QWidget(parent), spacing_(spacing), lineSpacing_(lineSpacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PelorinWrapRow::addWidget(QWidget* widget)
{
    widget->setParent(this);
    // A raw pointer that nothing here takes out again, so an added widget must live as long as the
    // row is in use.
    widgets_.push_back(widget);
    // Qt does not show a child added to a parent that is already visible.
    if (isVisible())
        widget->show();
    updateGeometry();
}

int PelorinWrapRow::arrange(int width, bool place) const
{
    const QMargins margins = contentsMargins();
    const int left = margins.left();
    // At least 1, so that a width smaller than the margins still gives a usable line.
    const int room = std::max(1, width - margins.left() - margins.right());
    int x = left;
    int top = margins.top();
    int lineHeight = 0;
    std::vector<std::pair<QWidget*, QSize>> line;
    const auto endLine = [&] {
        if (place) {
            for (const auto& [widget, size] : line)
                widget->setGeometry(widget->x(), top + (lineHeight - size.height()) / 2, size.width(), size.height());
        }
        line.clear();
    };
    for (QWidget* widget : widgets_) {
        // isHidden() rather than !isVisible(), so that measuring also works before the row itself
        // is shown.
        if (widget->isHidden())
            continue;
        QSize size = widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
        size.setWidth(std::min(size.width(), room));
        // With room for 200 and spacing 10, widths of 80 and 70 end at 160; a third of 60 would
        // end at 230 and starts a new line. The first widget of a line always stays, cut to the
        // room above.
        if (!line.empty() && x + size.width() > left + room) {
            endLine();
            top += lineHeight + lineSpacing_;
            x = left;
            lineHeight = 0;
        }
        if (place)
            widget->move(x, widget->y());
        line.emplace_back(widget, size);
        x += size.width() + spacing_;
        lineHeight = std::max(lineHeight, size.height());
    }
    endLine();
    return top + lineHeight + margins.bottom();
}

int PelorinWrapRow::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize PelorinWrapRow::sizeHint() const
{
    // Everything on one line.
    const QMargins margins = contentsMargins();
    int width = 0;
    int height = 0;
    for (QWidget* widget : widgets_) {
        if (widget->isHidden())
            continue;
        const QSize size = widget->sizeHint();
        width += (width > 0 ? spacing_ : 0) + size.width();
        height = std::max(height, size.height());
    }
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize PelorinWrapRow::minimumSizeHint() const
{
    // As narrow as its widest widget, one to a line.
    int widest = 0;
    for (QWidget* widget : widgets_) {
        if (!widget->isHidden())
            widest = std::max(widest, widget->sizeHint().width());
    }
    const QMargins margins = contentsMargins();
    const int width = widest + margins.left() + margins.right();
    // Narrow widgets may still share a line at this width: with widths of 100, 40 and 50 and
    // spacing 10, the last two fit together exactly.
    return {width, heightForWidth(width)};
}

bool PelorinWrapRow::event(QEvent* event)
{
    // A widget's new text or a shown or hidden one changes the lines.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // Places at once, because a change that leaves the row's size as it was brings no resize
        // event.
        arrange(width(), true);
    }
    return QWidget::event(event);
}

void PelorinWrapRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

} // namespace pelorin
