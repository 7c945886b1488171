#include "desktop/conversation/views/ConversationViewRowPlace.h"

#include "design/ColorScheme.h"
#include "design/RowWindow.h"
#include "desktop/conversation/views/ConversationRowViews.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QWidgetItem>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace pelorin {

namespace {

// Past the viewport's edges, rows keep widgets for this much more, so a wheel notch rarely makes one.
constexpr int leastWindowMargin = 400;
// Widths a row's height is kept for: a pane dragged back and forth meets them again.
constexpr size_t keptWidths = 12;
// A slice of measuring rows that stand in with another width's height, and the pause between two.
constexpr qint64 catchUpSlice = 8;
constexpr int catchUpPause = 16;
// A row's height at another width stands in only from a width within this fraction of the new one.
constexpr int standInReach = 8;
// What a row never measured stands in with until rows of its kind have been.
constexpr int firstStandIn = 60;

// Gives a row widget its new state; false when the widget is of another kind than the state.
bool updateRowWidget(QWidget* widget, const ConversationViewRow& row)
{
    return std::visit(
        [widget](const auto& state) {
            using State = std::decay_t<decltype(state)>;
            if constexpr (std::is_same_v<State, ConversationMessageRowState>) {
                auto* view = qobject_cast<ConversationMessageRow*>(widget);
                if (view && !(view->state() == state))
                    view->setState(state);
                return view != nullptr;
            } else if constexpr (std::is_same_v<State, LeadToolActivityRowState>) {
                auto* view = qobject_cast<LeadToolActivityRow*>(widget);
                if (view && !(view->state() == state))
                    view->setState(state);
                return view != nullptr;
            } else {
                auto* view = qobject_cast<ConversationActivityRow*>(widget);
                if (view && !(view->state() == state))
                    view->setState(state);
                return view != nullptr;
            }
        },
        row.state);
}

QWidget* makeRowWidget(size_t kind, QWidget* parent)
{
    switch (kind) {
    case 0: return new ConversationMessageRow(parent);
    case 1: return new LeadToolActivityRow(parent);  // collapsed at first
    default: return new ConversationActivityRow(parent);
    }
}

} // namespace

ConversationViewRowPlace::ConversationViewRowPlace(int spacing, QWidget* parent)
    : QWidget(parent), spacing_(spacing), measureBox_(new QWidget(this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Never drawn: its rows are laid out at a width to learn their heights, no more.
    measureBox_->hide();
    catchUp_.setSingleShot(true);
    catchUp_.setInterval(catchUpPause);
    connect(&catchUp_, &QTimer::timeout, this, &ConversationViewRowPlace::catchUp);
}

ConversationViewRowPlace::~ConversationViewRowPlace() = default;

void ConversationViewRowPlace::setViewport(QWidget* viewport)
{
    if (viewport_)
        viewport_->removeEventFilter(this);
    viewport_ = viewport;
    keeping_.reset();
    if (viewport_)
        viewport_->installEventFilter(this);
    refreshWindow();
}

void ConversationViewRowPlace::setRows(const std::vector<ConversationViewRow>& rows)
{
    // Rows coming or going above the one in sight leave it where it is (earlier messages loaded).
    if (width() > 0)
        ensureLayout(width());
    const std::optional<PlaceInSight> inSight = placeInSight();
    const bool atEnd = width() > 0 && followsAtEnd();
    if (!keepOrder(rows)) {
        std::unordered_map<QString, size_t> old = std::move(index_);
        index_.clear();
        index_.reserve(rows.size());
        std::vector<Entry> next;
        next.reserve(rows.size());
        for (const ConversationViewRow& row : rows) {
            Entry entry;
            if (const auto it = old.find(row.id); it != old.end()) {
                Entry& kept = entries_[it->second];
                entry = std::move(kept);
                kept.widget = nullptr;
                old.erase(it);
            }
            takeState(entry, row);
            const auto [slot, first] = index_.emplace(row.id, next.size());
            entry.slot = first ? &slot->second : nullptr;
            next.push_back(std::move(entry));
        }
        for (Entry& gone : entries_)
            delete gone.widget;
        entries_ = std::move(next);
    }
    live_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].widget)
            live_.push_back(i);
    }
    minimumWidth_ = -1;
    if (atEnd)
        measureEnd();
    relayout();
    if (inSight)
        keepInSight(*inSight);
}

bool ConversationViewRowPlace::keepOrder(const std::vector<ConversationViewRow>& rows)
{
    // The common change, a message arriving while the oldest leaves: the rows kept stay in their
    // order, some left, new ones came. Only the rows leaving and coming are looked up then, not
    // the thousands staying, whose places in the index are set through their entries.
    if (index_.size() != entries_.size())
        return false;  // a repeated id: row by row
    std::vector<qsizetype> from;  // for each row, the entry it keeps, or -1 for a new one
    from.reserve(rows.size());
    std::unordered_set<QString> added;
    size_t next = 0;  // the first old entry not passed yet
    for (const ConversationViewRow& row : rows) {
        if (next < entries_.size() && entries_[next].row.id == row.id) {
            from.push_back(qsizetype(next++));
            continue;
        }
        if (const auto it = index_.find(row.id); it != index_.end()) {
            if (it->second < next)
                return false;  // the kept rows moved among themselves
            next = it->second;
            from.push_back(qsizetype(next++));
        } else if (added.insert(row.id).second) {
            from.push_back(-1);
        } else {
            return false;  // two new rows of one id
        }
    }
    if (added.size() > rows.size() / 2)
        return false;  // mostly new: as cheap row by row

    std::vector<Entry> kept;
    kept.reserve(rows.size());
    std::vector<bool> taken(entries_.size(), false);
    for (size_t i = 0; i < rows.size(); ++i) {
        Entry entry;
        if (from[i] >= 0) {
            taken[size_t(from[i])] = true;
            entry = std::move(entries_[size_t(from[i])]);
            *entry.slot = kept.size();
        } else {
            entry.slot = &index_.emplace(rows[i].id, kept.size()).first->second;
        }
        takeState(entry, rows[i]);
        kept.push_back(std::move(entry));
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (taken[i])
            continue;
        delete entries_[i].widget;
        index_.erase(entries_[i].row.id);
    }
    entries_ = std::move(kept);
    return true;
}

void ConversationViewRowPlace::takeState(Entry& entry, const ConversationViewRow& row)
{
    if (entry.row == row)
        return;
    // Another state: other heights, and the widget drawn for it takes the state in place.
    entry.row = row;
    entry.heights.clear();
    entry.minimumWidth = -1;
    if (entry.widget && !updateRowWidget(entry.widget, row)) {
        delete entry.widget;
        entry.widget = nullptr;
    }
}

std::optional<size_t> ConversationViewRowPlace::indexOf(const QString& id) const
{
    const auto it = index_.find(id);
    if (it == index_.end())
        return std::nullopt;
    return it->second;
}

QWidget* ConversationViewRowPlace::widget(const QString& id) const
{
    const auto index = indexOf(id);
    return index ? entries_[*index].widget : nullptr;
}

std::optional<ConversationRowFrame> ConversationViewRowPlace::frame(const QString& id) const
{
    const auto index = indexOf(id);
    if (!index)
        return std::nullopt;
    ensureLayout(width());
    return ConversationRowFrame{id, double(tops_[*index]), double(laidHeights_[*index])};
}

std::vector<ConversationRowFrame> ConversationViewRowPlace::frames() const
{
    ensureLayout(width());
    std::vector<ConversationRowFrame> frames;
    frames.reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i)
        frames.push_back({entries_[i].row.id, double(tops_[i]), double(laidHeights_[i])});
    return frames;
}

int ConversationViewRowPlace::heightForWidth(int width) const
{
    ensureLayout(width);
    return total_;
}

QSize ConversationViewRowPlace::sizeHint() const
{
    const int least = minimumSizeHint().width();
    return {least, heightForWidth(std::max(least, width()))};
}

QSize ConversationViewRowPlace::minimumSizeHint() const
{
    // As a box of the rows: as wide as its widest row must be. A row not measured yet counts once
    // it is.
    if (minimumWidth_ < 0) {
        int widest = 0;
        for (const Entry& entry : entries_)
            widest = std::max(widest, entry.minimumWidth);
        minimumWidth_ = widest;
    }
    return {minimumWidth_, 0};
}

void ConversationViewRowPlace::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() == event->oldSize().width())
        return refreshWindow();
    ensureLayout(width());
    if (total_ != height())
        updateGeometry();
    for (size_t index : live_)
        placeWidget(index);
    refreshWindow();
    if (framesChanged)
        framesChanged();
}

void ConversationViewRowPlace::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Something above the rows came or went in the same turn as they did.
    if (keeping_)
        keepInSight(*keeping_);
    refreshWindow();
}

bool ConversationViewRowPlace::eventFilter(QObject* watched, QEvent* event)
{
    // Shown: the place kept is where the owner reads now.
    if (watched == viewport_ && event->type() == QEvent::Paint)
        keeping_.reset();
    return QWidget::eventFilter(watched, event);
}

QWidget* ConversationViewRowPlace::measurer(const ConversationViewRow& row, bool expanded) const
{
    const size_t kind = row.state.index();
    QWidget*& widget = measurers_[std::min<size_t>(kind, 2)];
    if (!widget)
        widget = makeRowWidget(kind, measureBox_);
    if (auto* tool = qobject_cast<LeadToolActivityRow*>(widget))
        tool->setExpanded(expanded);
    updateRowWidget(widget, row);
    // The layouts of a widget never shown are not told of their parts' changes: forget what they
    // knew, and what they kept of each part's size.
    for (QWidget* part : widget->findChildren<QWidget*>())
        part->updateGeometry();
    for (QLayout* layout : widget->findChildren<QLayout*>())
        layout->invalidate();
    return widget;
}

std::optional<int> ConversationViewRowPlace::knownHeight(const Entry& entry, int width)
{
    for (const auto& [at, height] : entry.heights) {
        if (at == width)
            return height;
    }
    return std::nullopt;
}

int ConversationViewRowPlace::heightOf(Entry& entry, int width, bool exact) const
{
    if (const auto known = knownHeight(entry, width))
        return *known;
    const bool own = width == this->width();
    if (!exact && entry.heights.empty()) {
        // Never measured: as high as the rows of its kind are, until measuring reaches it.
        standIns_ = true;
        const auto& [sum, count] = measuredOfKind_[std::min<size_t>(entry.row.state.index(), 2)];
        return count > 0 ? int(sum / count) : firstStandIn;
    }
    if (!exact && !entry.heights.empty()) {
        // Until it is measured at this width: its exact height at the nearest width it had. A
        // layout's what-if width always takes it; the place's own only from a width close by.
        const auto nearest = std::min_element(entry.heights.begin(), entry.heights.end(), [width](auto a, auto b) {
            return std::abs(a.first - width) < std::abs(b.first - width);
        });
        if (!own || std::abs(nearest->first - width) * standInReach <= width) {
            standIns_ = true;
            return nearest->second;
        }
    }
    return measure(entry, width);
}

int ConversationViewRowPlace::measure(Entry& entry, int width) const
{
    QWidget* const row = measurer(entry.row, entry.expanded);
    // As a box layout asks a row: its height for the whole width, even where the row is narrower.
    QWidgetItem item(row);
    const int height = std::max(0, item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height());
    if (entry.heights.size() >= keptWidths)
        entry.heights.erase(entry.heights.begin());
    entry.heights.emplace_back(width, height);
    auto& [sum, count] = measuredOfKind_[std::min<size_t>(entry.row.state.index(), 2)];
    sum += height;
    ++count;
    // The least width too, while the measuring row holds this state.
    if (entry.minimumWidth < 0)
        entry.minimumWidth = item.minimumSize().width();
    return height;
}

int ConversationViewRowPlace::minimumWidthOf(Entry& entry) const
{
    if (entry.minimumWidth < 0)
        entry.minimumWidth = QWidgetItem(measurer(entry.row, entry.expanded)).minimumSize().width();
    return entry.minimumWidth;
}

void ConversationViewRowPlace::ensureLayout(int width) const
{
    // A layout's what-if for a width the place has since taken may hold stand-ins it may not keep.
    const bool own = width == this->width();
    if (!dirty_ && width == laidWidth_ && !(own && !laidOwn_ && standIns_))
        return;
    tops_.resize(entries_.size());
    laidHeights_.resize(entries_.size());
    standIns_ = false;
    int y = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i > 0)
            y += spacing_;
        tops_[i] = y;
        laidHeights_[i] = heightOf(entries_[i], width, false);
        y += laidHeights_[i];
        if (entries_[i].minimumWidth < 0)
            standIns_ = true;  // its least width is still to be learnt
    }
    total_ = y;
    laidWidth_ = width;
    laidOwn_ = own;
    dirty_ = false;
    // Rows standing in with another width's height are measured a slice at a time, between frames.
    if (standIns_ && own && !catchUp_.isActive())
        catchUp_.start();
}

void ConversationViewRowPlace::catchUp()
{
    const int width = this->width();
    if (width <= 0)
        return;
    QElapsedTimer spent;
    spent.start();
    ensureLayout(width);
    const std::optional<PlaceInSight> inSight = placeInSight();
    bool measured = false;
    bool widened = false;
    // The newest first: they are read most.
    for (size_t i = entries_.size(); i-- > 0;) {
        Entry& entry = entries_[i];
        const bool known = knownHeight(entry, width).has_value();
        if (known && entry.minimumWidth >= 0)
            continue;
        if (!known)
            heightOf(entry, width, true);
        widened = minimumWidthOf(entry) > minimumWidth_ || widened;
        measured = true;
        if (spent.elapsed() >= catchUpSlice)
            break;
    }
    if (!measured)
        return;
    if (widened)
        minimumWidth_ = -1;
    relayout();
    if (inSight)
        keepInSight(*inSight);
}

bool ConversationViewRowPlace::followsAtEnd() const
{
    if (!viewport_ || !followsLatest || !followsLatest())
        return false;
    auto* const area = qobject_cast<QAbstractScrollArea*>(viewport_->parentWidget());
    const QScrollBar* const bar = area ? area->verticalScrollBar() : nullptr;
    return bar && bar->maximum() > 0 && bar->value() == bar->maximum();
}

void ConversationViewRowPlace::measureEnd()
{
    // The rows the end shows have their exact heights before the view goes there: it then shows
    // them where they stay.
    const int width = this->width();
    const int reach = std::max(leastWindowMargin, viewport_->height()) + viewport_->height();
    int covered = 0;
    for (size_t i = entries_.size(); i-- > 0 && covered <= reach;) {
        if (!knownHeight(entries_[i], width)) {
            heightOf(entries_[i], width, true);
            dirty_ = true;
        }
        covered += *knownHeight(entries_[i], width) + spacing_;
    }
}

std::optional<ConversationViewRowPlace::PlaceInSight> ConversationViewRowPlace::placeInSight() const
{
    // One still to be kept is where the owner was.
    if (keeping_)
        return keeping_;
    if (!viewport_ || entries_.empty() || width() <= 0 || dirty_ || laidWidth_ != width())
        return std::nullopt;
    if (followsAtEnd())
        return std::nullopt;
    const int top = -mapTo(viewport_, QPoint(0, 0)).y();
    // The first row ending below the top of the visible area.
    size_t first = size_t(std::upper_bound(tops_.begin(), tops_.end(), top) - tops_.begin());
    if (first > 0 && tops_[first - 1] + laidHeights_[first - 1] > top)
        --first;
    if (first >= entries_.size())
        return std::nullopt;
    return PlaceInSight{entries_[first].row.id, topInContent() + tops_[first]};
}

int ConversationViewRowPlace::topInContent() const
{
    // Against the scrolled content, the viewport's child: what else moves in it (a notice above
    // the rows) counts, the scrolling does not.
    int top = 0;
    for (const QWidget* widget = this; widget && widget->parentWidget() != viewport_; widget = widget->parentWidget())
        top += widget->y();
    return top;
}

int ConversationViewRowPlace::shiftToKeep() const
{
    return keeping_ ? shiftOf(*keeping_) : 0;
}

void ConversationViewRowPlace::keepInSight(const PlaceInSight& place)
{
    // Rows or places above the one in sight came, went or took their exact heights: the content
    // moves by as much, so what the owner reads stays where it is. Until the next frame shows it,
    // every layout pass that moves the rows moves the content again. The scroll area learns the
    // content's new height in that pass, which runs first; meanwhile the rows drawn are those of
    // the place kept.
    if (!viewport_)
        return;
    if (!keeping_) {
        if (shiftOf(place) == 0)
            return;
        keeping_ = place;
        refreshWindow();
    }
    if (keepScheduled_)
        return;
    keepScheduled_ = true;
    QMetaObject::invokeMethod(this, &ConversationViewRowPlace::moveToKept, Qt::QueuedConnection);
}

void ConversationViewRowPlace::moveToKept()
{
    keepScheduled_ = false;
    const int moved = shiftToKeep();
    auto* const area = viewport_ ? qobject_cast<QAbstractScrollArea*>(viewport_->parentWidget()) : nullptr;
    if (moved == 0 || !area)
        return;
    QScrollBar* const bar = area->verticalScrollBar();
    const int before = bar->value();
    // What the scroll bar cannot take yet (its range is still the old one) waits for the next pass.
    const int target = std::clamp(before + moved, bar->minimum(), bar->maximum());
    if (keeping_)
        keeping_->top += target - before;
    bar->setValue(target);
    if (bar->value() == before)
        refreshWindow();
}

int ConversationViewRowPlace::shiftOf(const PlaceInSight& place) const
{
    const auto index = indexOf(place.id);
    if (!index || width() <= 0)
        return 0;
    ensureLayout(width());
    return topInContent() + tops_[*index] - place.top;
}

void ConversationViewRowPlace::relayout()
{
    dirty_ = true;
    updateGeometry();
    if (width() > 0) {
        ensureLayout(width());
        for (size_t index : live_)
            placeWidget(index);
    }
    refreshWindow();
    if (framesChanged)
        framesChanged();
}

void ConversationViewRowPlace::placeWidget(size_t index)
{
    QWidget* const widget = entries_[index].widget;
    const int wide = std::min(width(), widget->maximumWidth());
    const int high = std::min(laidHeights_[index], widget->maximumHeight());
    // Where a box layout puts a row narrower than the box: in the middle.
    const QRect frame((width() - wide) / 2, tops_[index], wide, high);
    if (widget->geometry() != frame)
        widget->setGeometry(frame);
}

void ConversationViewRowPlace::materialize(size_t index)
{
    Entry& entry = entries_[index];
    QWidget* const widget = makeRowWidget(entry.row.state.index(), this);
    if (auto* tool = qobject_cast<LeadToolActivityRow*>(widget)) {
        tool->setExpanded(entry.expanded);
        const QString id = entry.row.id;
        // After the row's own handler: the preview opened or closed, and the row's height with it.
        connect(tool->toggle(), &QAbstractButton::clicked, this, [this, tool, id] {
            const auto at = indexOf(id);
            if (!at || entries_[*at].widget != tool)
                return;
            Entry& toggled = entries_[*at];
            toggled.expanded = tool->expanded();
            toggled.heights.clear();
            toggled.minimumWidth = -1;
            minimumWidth_ = -1;
            relayout();
        });
    }
    updateRowWidget(widget, entry.row);
    widget->setObjectName(QStringLiteral("conversation.row.") + entry.row.id);
    entry.widget = widget;
    ensureLayout(width());
    placeWidget(index);
    widget->show();
    // A new row takes its colours; the kept ones have them.
    QEvent restyle(colorSchemeChangeEvent());
    QCoreApplication::sendEvent(widget, &restyle);
    restyleDescendants(widget);
}

void ConversationViewRowPlace::refreshWindow()
{
    RowWindow window;
    bool remeasured = false;
    if (viewport_ && width() > 0 && !entries_.empty()) {
        const int top = -mapTo(viewport_, QPoint(0, 0)).y() + shiftToKeep();
        // Drawn rows take their exact heights at this width first; measuring them may move the window.
        for (int pass = 0; pass < 4; ++pass) {
            ensureLayout(width());
            window = RowWindow::around(tops_, laidHeights_, top, viewport_->height(), leastWindowMargin);
            bool measured = false;
            for (size_t i = window.first; i < window.last; ++i) {
                if (!knownHeight(entries_[i], width())) {
                    heightOf(entries_[i], width(), true);
                    measured = true;
                }
            }
            if (!measured)
                break;
            dirty_ = true;
            remeasured = true;
        }
        ensureLayout(width());
        // A row drawn keeps its widget until it is a margin further away: a view that moves back
        // and forth by less, or a row just past the edge as the view goes to the end, makes none anew.
        const RowWindow settled = RowWindow::around(tops_, laidHeights_, top, viewport_->height(), leastWindowMargin);
        window.keptFirst = settled.keptFirst;
        window.keptLast = settled.keptLast;
    }
    std::vector<size_t> live;
    for (size_t index : live_) {
        if (window.keeps(index)) {
            live.push_back(index);
            continue;
        }
        delete entries_[index].widget;
        entries_[index].widget = nullptr;
    }
    bool made = false;
    for (size_t i = window.first; i < window.last; ++i) {
        if (!entries_[i].widget) {
            materialize(i);
            live.push_back(i);
            made = true;
        }
    }
    // A row shown here tells this place its size may have changed; it was placed at its size already.
    if (made)
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    live_ = std::move(live);
    if (remeasured) {
        for (size_t index : live_)
            placeWidget(index);
        updateGeometry();
        if (framesChanged)
            framesChanged();
    }
}

bool ConversationViewRowPlace::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // A drawn row's own size rules changed: it is measured as it stands.
        const int width = this->width();
        bool changed = false;
        for (size_t index : live_) {
            Entry& entry = entries_[index];
            QWidgetItem item(entry.widget);
            const int height = item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
            if (knownHeight(entry, width) == height)
                continue;
            entry.heights.clear();
            entry.heights.emplace_back(width, std::max(0, height));
            changed = true;
        }
        if (changed)
            relayout();
    }
    return QWidget::event(event);
}

} // namespace pelorin
