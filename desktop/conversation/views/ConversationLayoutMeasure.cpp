#include "desktop/conversation/views/ConversationLayoutMeasure.h"

#include "desktop/conversation/views/ConversationMeasuredLayoutKey.h"

#include <QEvent>
#include <QScrollArea>

#include <unordered_set>

namespace pelorin {

ConversationLayoutMeasure::ConversationLayoutMeasure(QScrollArea* scrollArea, Measured measured, QObject* parent)
    : QObject(parent), scrollArea_(scrollArea), measured_(std::move(measured))
{
    if (!scrollArea)
        return;
    watch(scrollArea->viewport());
    watch(scrollArea->widget());
    scheduleMeasure();
}

void ConversationLayoutMeasure::setDrawn(qint64 generation, std::optional<QUuid> epoch)
{
    if (generation != generation_)
        framesValid_ = false;
    generation_ = generation;
    epoch_ = std::move(epoch);
    scheduleMeasure();
}

void ConversationLayoutMeasure::setRows(std::vector<Row> rows)
{
    // The content may have been set after this measure was made.
    if (scrollArea_)
        watch(scrollArea_->widget());
    // Rows kept from the last call are watched already; a row deleted since has no address here.
    std::unordered_set<const QObject*> watched;
    watched.reserve(rows_.size());
    for (const Row& row : rows_) {
        if (row.widget)
            watched.insert(row.widget.data());
    }
    for (const Row& row : rows) {
        if (row.widget && !watched.count(row.widget.data()))
            watch(row.widget);
    }
    rows_ = std::move(rows);
    framesValid_ = false;
    scheduleMeasure();
}

void ConversationLayoutMeasure::setFrames(QWidget* place, Frames frames)
{
    if (scrollArea_)
        watch(scrollArea_->widget());
    watch(place);
    frameSource_ = std::move(frames);
    invalidate();
}

void ConversationLayoutMeasure::invalidate()
{
    framesValid_ = false;
    scheduleMeasure();
}

ConversationLayoutReport ConversationLayoutMeasure::measure() const
{
    ConversationLayoutReport report;
    report.epoch = epoch_;
    if (!scrollArea_)
        return report;
    report.viewportHeight = scrollArea_->viewport()->height();
    QWidget* const content = scrollArea_->widget();
    if (!content)
        return report;

    // Merged as the rows arrive, so a content of another generation never joins them.
    ConversationMeasuredLayout layout = ConversationMeasuredLayoutKey::defaultValue();
    ConversationMeasuredLayoutKey::reduce(
        layout, {ConversationContentGeometry{generation_, double(content->height()),
                                             double(content->mapTo(scrollArea_->viewport(), QPoint(0, 0)).y())},
                 std::nullopt});
    // Only shown widgets tell of each move as it happens; hidden ones are measured afresh.
    if (frameSource_ && (!framesValid_ || !scrollArea_->isVisible())) {
        std::vector<ConversationRowFrame> frames = frameSource_();
        if (frames.empty())
            frames_.reset();
        else
            frames_ = ConversationRowLayout{generation_, std::move(frames)};
        framesValid_ = true;
    } else if (!framesValid_ || !scrollArea_->isVisible()) {
        ConversationMeasuredLayout rows = ConversationMeasuredLayoutKey::defaultValue();
        for (const Row& row : rows_) {
            // A hidden row is not drawn, and one elsewhere has no place in this content.
            if (!row.widget || row.widget->isHidden() || !content->isAncestorOf(row.widget))
                continue;
            ConversationRowLayout frame{
                generation_,
                {ConversationRowFrame{row.id, double(row.widget->mapTo(content, QPoint(0, 0)).y()),
                                      double(row.widget->height())}}};
            ConversationMeasuredLayoutKey::reduce(rows, {std::nullopt, std::move(frame)});
        }
        frames_ = std::move(rows.rows);
        framesValid_ = true;
    }
    if (frames_)
        ConversationMeasuredLayoutKey::reduce(layout, {std::nullopt, frames_});
    report.layout = std::move(layout);
    return report;
}

bool ConversationLayoutMeasure::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::Hide:
        // Scrolling moves the content alone; any other change may move rows within it.
        if (!scrollArea_ || (watched != scrollArea_->viewport() &&
                             !(watched == scrollArea_->widget() && event->type() == QEvent::Move)))
            framesValid_ = false;
        scheduleMeasure();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ConversationLayoutMeasure::watch(QObject* object)
{
    if (!object)
        return;
    // Installing twice would only move the filter to the front; remove first to keep one.
    object->removeEventFilter(this);
    object->installEventFilter(this);
}

void ConversationLayoutMeasure::scheduleMeasure()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    // After the layout pass under way has placed every row.
    QMetaObject::invokeMethod(this, &ConversationLayoutMeasure::measureAndReport, Qt::QueuedConnection);
}

void ConversationLayoutMeasure::measureAndReport()
{
    scheduled_ = false;
    // A hidden transcript is not laid out; it is measured again when it shows.
    if (!scrollArea_ || !scrollArea_->widget() || !scrollArea_->isVisible())
        return;
    ConversationLayoutReport report = measure();
    if (reported_ && *reported_ == report)
        return;
    reported_ = report;
    if (measured_)
        measured_(report);
}

} // namespace pelorin
