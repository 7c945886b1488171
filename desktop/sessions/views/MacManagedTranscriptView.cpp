#include "desktop/sessions/views/MacManagedTranscriptView.h"

#include "design/PelorinTypography.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>

namespace pelorin {

MacManagedTranscriptView::MacManagedTranscriptView(QWidget* parent)
    : QAbstractScrollArea(parent), prototype_(new MacManagedMessageRow(viewport()))
{
    setObjectName(QStringLiteral("managed.session.transcript"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    // Drawn into the viewport row by row; never shown itself.
    prototype_->hide();
    prototype_->setAttribute(Qt::WA_DontShowOnScreen);
}

MacManagedTranscriptView::~MacManagedTranscriptView() = default;

int MacManagedTranscriptView::rowWidth() const { return std::max(1, viewport()->width() - 2 * sideMargin); }

int MacManagedTranscriptView::estimate(const Row& row) const
{
    const QFontMetrics metrics(PelorinTypography::font(PelorinTypography::role(14, QFont::Normal)));
    const int perLine = std::max(1, rowWidth() - 24) / std::max(1, metrics.averageCharWidth());
    const qsizetype length = row.message.text.size();
    const int lines = static_cast<int>(row.message.text.count(QLatin1Char('\n')) + 1 + length / std::max(1, perLine));
    // Padding, the speaker line and the gap beneath it, then the text.
    return 12 + 18 + 6 + lines * metrics.lineSpacing() + 12;
}

void MacManagedTranscriptView::setMessages(const std::vector<ManagedMessage>& messages)
{
    const std::optional<QString> anchor = bottom_;
    const int vh = viewport()->height();
    int anchorDelta = 0;
    if (anchor) {
        const std::size_t i = rowAt(verticalScrollBar()->value() + vh - endMargin);
        if (i < rows_.size() && rows_[i].message.id == *anchor)
            anchorDelta = offsets_[i] + rows_[i].height - (verticalScrollBar()->value() + vh);
    }

    // A page in front or behind leaves the old rows as they were: keep what was measured of them.
    std::size_t front = 0;
    if (!rows_.empty()) {
        while (front < messages.size() && messages[front].id != rows_.front().message.id)
            ++front;
        if (front == messages.size())
            front = 0;
    }
    std::vector<Row> next;
    next.reserve(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const std::size_t old = i - front;
        if (i >= front && old < rows_.size() && rows_[old].message == messages[i]) {
            next.push_back(std::move(rows_[old]));
            continue;
        }
        Row row;
        row.message = messages[i];
        row.state = ManagedMessageRowState::make(messages[i]);
        row.height = estimate(row);
        next.push_back(std::move(row));
    }
    rows_ = std::move(next);
    rebuildOffsets();
    updateScrollRange();

    // The message that was at the bottom edge stays there.
    if (anchor)
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].message.id == *anchor) {
                verticalScrollBar()->setValue(offsets_[i] + rows_[i].height - vh - anchorDelta);
                break;
            }
    measureKeepingBottom();
    publishBottom();
    viewport()->update();
}

std::optional<QString> MacManagedTranscriptView::latestMessageID() const
{
    if (rows_.empty())
        return std::nullopt;
    return rows_.back().message.id;
}

std::optional<QString> MacManagedTranscriptView::bottomMessageID() const { return bottom_; }

void MacManagedTranscriptView::scrollToBottomOf(const QString& id)
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].message.id != id)
            continue;
        // Rows measured on the way change the offsets: settle until the row ends at the bottom edge.
        for (int pass = 0; pass < 8; ++pass) {
            const quint64 layout = layouts_;
            const int target = offsets_[i] + rows_[i].height + endMargin - viewport()->height();
            verticalScrollBar()->setValue(target);
            if (measureVisible()) {
                rebuildOffsets();
                updateScrollRange();
            }
            if (layout == layouts_)
                break;
        }
        publishBottom();
        viewport()->update();
        return;
    }
}

std::optional<QRect> MacManagedTranscriptView::rowArea(const QString& id) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].message.id == id)
            return QRect(sideMargin, offsets_[i] - verticalScrollBar()->value(), rowWidth(), rows_[i].height);
    }
    return std::nullopt;
}

bool MacManagedTranscriptView::measureVisible()
{
    if (rows_.empty())
        return false;
    const int width = rowWidth();
    // A viewport's height of rows either side too, so that rows about to come into view, and the
    // first rows of a short transcript, never sit there with an estimated height.
    const int top = verticalScrollBar()->value() - viewport()->height();
    const int bottom = verticalScrollBar()->value() + 2 * viewport()->height();
    bool changed = false;
    for (std::size_t i = rowAt(top); i < rows_.size() && offsets_[i] <= bottom; ++i) {
        Row& row = rows_[i];
        if (row.measuredWidth == width)
            continue;
        prototype_->setState(row.state);
        const int height =
            prototype_->hasHeightForWidth() ? prototype_->heightForWidth(width) : prototype_->sizeHint().height();
        row.measuredWidth = width;
        ++rowsMeasured_;
        if (height != row.height) {
            row.height = height;
            changed = true;
        }
    }
    return changed;
}

void MacManagedTranscriptView::measureKeepingBottom()
{
    if (rows_.empty() || relayingOut_)
        return;
    QScrollBar* bar = verticalScrollBar();
    const int bottomEdge = bar->value() + viewport()->height();
    const std::size_t anchor = std::min(rowAt(bottomEdge - endMargin), rows_.size() - 1);
    const int delta = offsets_[anchor] + rows_[anchor].height - bottomEdge;
    relayingOut_ = true;
    // Rows coming into view take their measured height; the row at the bottom edge stays put, so
    // rows measured above it never push what the owner reads.
    for (int pass = 0; pass < 8 && measureVisible(); ++pass) {
        rebuildOffsets();
        updateScrollRange();
        bar->setValue(offsets_[anchor] + rows_[anchor].height - viewport()->height() - delta);
    }
    relayingOut_ = false;
}

void MacManagedTranscriptView::rebuildOffsets(std::size_t from)
{
    ++layouts_;
    offsets_.resize(rows_.size());
    int y = from == 0 ? endMargin : offsets_[from - 1] + rows_[from - 1].height + spacing;
    for (std::size_t i = from; i < rows_.size(); ++i) {
        offsets_[i] = y;
        y += rows_[i].height + spacing;
    }
}

int MacManagedTranscriptView::contentHeight() const
{
    if (rows_.empty())
        return 0;
    return offsets_.back() + rows_.back().height + endMargin;
}

void MacManagedTranscriptView::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

std::size_t MacManagedTranscriptView::rowAt(int y) const
{
    // The first row whose bottom reaches y.
    std::size_t low = 0;
    std::size_t high = rows_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (offsets_[middle] + rows_[middle].height < y)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void MacManagedTranscriptView::publishBottom()
{
    std::optional<QString> bottom;
    if (!rows_.empty()) {
        const std::size_t i = rowAt(verticalScrollBar()->value() + viewport()->height() - endMargin);
        bottom = rows_[std::min(i, rows_.size() - 1)].message.id;
        // At the very end of the range the newest message is at the bottom, margins or not.
        if (verticalScrollBar()->value() >= verticalScrollBar()->maximum())
            bottom = rows_.back().message.id;
    }
    if (bottom == bottom_)
        return;
    bottom_ = bottom;
    emit bottomMessageChanged(bottom_);
}

void MacManagedTranscriptView::paintEvent(QPaintEvent*)
{
    // A viewport sized without telling its area (a picture of a widget never shown) is met here.
    if (viewportHeight_ != viewport()->height())
        viewportResized();
    QPainter painter(viewport());
    rowsDrawn_ = 0;
    if (rows_.empty())
        return;
    const int width = rowWidth();
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // Each row is drawn into a picture of its own, then the picture into the viewport: rendering a
    // widget straight through this painter loses the viewport's place in its window whenever the
    // painter is redirected (the backing store, a grab), and draws the rows that far up.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const qreal ratio = target ? target->devicePixelRatioF() : devicePixelRatioF();
    for (std::size_t i = rowAt(top); i < rows_.size() && offsets_[i] <= bottom; ++i) {
        const Row& row = rows_[i];
        prototype_->setState(row.state);
        prototype_->resize(width, row.height);
        QPixmap picture(QSize(width, row.height) * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        prototype_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.drawPixmap(QPoint(sideMargin, offsets_[i] - top), picture);
        ++rowsDrawn_;
    }
}

void MacManagedTranscriptView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    viewportResized();
}

void MacManagedTranscriptView::viewportResized()
{
    const int before = verticalScrollBar()->value();
    const bool atEnd = before >= verticalScrollBar()->maximum();
    const std::optional<QString> anchor = bottom_;
    updateScrollRange();
    // The bottom edge stays where it was: the message the owner reads there does not move.
    if (anchor && (atEnd || anchor == latestMessageID()))
        scrollToBottomOf(*anchor);
    else
        verticalScrollBar()->setValue(before + viewportHeight_ - viewport()->height());
    viewportHeight_ = viewport()->height();
    measureKeepingBottom();
    publishBottom();
}

void MacManagedTranscriptView::scrollContentsBy(int, int)
{
    measureKeepingBottom();
    publishBottom();
    viewport()->update();
}

void MacManagedTranscriptView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        for (Row& row : rows_)
            row.measuredWidth = -1;
        if (measureVisible())
            rebuildOffsets();
        updateScrollRange();
        viewport()->update();
    }
}

} // namespace pelorin
