#include "desktop/work/views/WorkListView.h"

#include "design/AccessiblePageTab.h"
#include "design/AccessibleList.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinChip.h"
#include "design/PelorinColors.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/PelorinWrapRow.h"
#include "design/RowWindow.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr int workListHeaderHeight = 30;
constexpr int workListItemHeight = 26;
constexpr int workListTwoLineHeight = 40;
constexpr int workListLineRadius = 6;
// Past the viewport's edges, lines keep widgets for this much more, so a wheel notch rarely makes one.
constexpr int workListWindowMargin = 200;

int workListLineHeight(const WorkListViewState::Line& line)
{
    if (line.kind != WorkListViewState::Line::Kind::item)
        return workListHeaderHeight;
    return line.twoLines() ? workListTwoLineHeight : workListItemHeight;
}

QFont workListFont(double size, QFont::Weight weight)
{
    return PelorinTypography::font(size, weight);
}

} // namespace

// A filter chip: a capsule that takes clicks everywhere. Its checked state is the input's filter,
// never toggled by the click itself.
class WorkListChip : public QAbstractButton {
public:
    WorkListChip(WorkFilter filter, QWidget* parent) : QAbstractButton(parent), filter_(filter)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    WorkFilter filter() const { return filter_; }

    void present(const WorkListViewState::Chip& chip)
    {
        // Every input sets every chip: one that did not change is not painted again.
        if (shown_ == chip)
            return;
        shown_ = chip;
        if (text() != chip.label) {
            setText(chip.label);
            updateGeometry();
        }
        setObjectName(chip.identifier);
        setAccessibleName(chip.spoken);
        setChecked(chip.chosen);
        setFont(workListFont(11, chip.chosen ? QFont::DemiBold : QFont::Normal));
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(workListFont(11, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 8};
    }

protected:
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor fill = isChecked() ? withOpacity(PelorinColors::of(this, PelorinColorRole::accent), 0.12)
                                        : PelorinColors::of(this, PelorinColorRole::chipFill);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(PelorinColors::of(this, isChecked() ? PelorinColorRole::accent : PelorinColorRole::textSecondary));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    WorkFilter filter_;
    std::optional<WorkListViewState::Chip> shown_;
};

// One header or item of the list, drawn in one piece; the "Off" chip of a switched-off project
// is its only child.
class WorkListLine : public QWidget {
public:
    explicit WorkListLine(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
    }

    const WorkListViewState::Line& line() const { return line_; }

    void present(const WorkListViewState::Line& line)
    {
        if (line == line_ && !objectName().isEmpty())
            return;
        if (objectName().isEmpty()) {
            // An item of the list, read by its label; the header without a project, which cannot be
            // chosen, reads as a heading.
            if (line.kind == WorkListViewState::Line::Kind::unassignedHeader)
                setAccessibleTreatment(this, AccessibleTreatment::heading);
            else
                setAccessibleListItem(this, parentWidget(), [this] {
                    if (line_.tag && chosen)
                        chosen(*line_.tag);
                });
        }
        line_ = line;
        if (line.kind != WorkListViewState::Line::Kind::unassignedHeader)
            setAccessibleChosen(this, line.selected);
        setObjectName(line.identifier);
        setAccessibleName(line.spoken);
        setToolTip(plainToolTip(line.kind == WorkListViewState::Line::Kind::item ? line.title : QString()));
        setCursor(line.tag ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (line.off && !off_) {
            off_ = new PelorinChip(u"Off"_s, PelorinChip::Tone::neutral, this);
            off_->show();
        } else if (!line.off && off_) {
            delete off_;
            off_ = nullptr;
        }
        placeChip();
        update();
    }

    std::function<void(const WorkItemID&)> chosen;

protected:
    void resizeEvent(QResizeEvent*) override { placeChip(); }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && line_.tag && chosen)
            chosen(*line_.tag);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 1, -2, -1);
        if (line_.selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(PelorinColors::of(this, PelorinColorRole::accent), 0.22));
            painter.drawRoundedRect(box, workListLineRadius, workListLineRadius);
        } else if (line_.tag && underMouse()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PelorinColors::of(this, PelorinColorRole::chipFill));
            painter.drawRoundedRect(box, workListLineRadius, workListLineRadius);
        }
        if (line_.kind == WorkListViewState::Line::Kind::item)
            paintItem(painter);
        else
            paintHeader(painter);
    }

private:
    QColor color(PelorinColorRole role) const { return PelorinColors::of(this, role); }

    // Marks or the row count, from the right edge leftwards; gives the left edge they reached.
    int paintCounts(QPainter& painter, int right)
    {
        const QFont strong = workListFont(11, QFont::DemiBold);
        const QFont regular = workListFont(11, QFont::Normal);
        std::vector<WorkListViewState::Mark> marks = line_.marks;
        if (line_.kind == WorkListViewState::Line::Kind::unassignedHeader)
            marks = {{line_.count, PelorinColorRole::textSecondary, false}};
        for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
            painter.setFont(mark->strong ? strong : regular);
            const int width = painter.fontMetrics().horizontalAdvance(mark->text);
            painter.setPen(color(mark->color));
            painter.drawText(QRect(right - width, 0, width, height()), Qt::AlignVCenter | Qt::AlignLeft, mark->text);
            right -= width + 8;
        }
        return right + 8;
    }

    void paintHeader(QPainter& painter)
    {
        const int left = 8;
        const int countsLeft = paintCounts(painter, width() - 8);
        int nameRight = countsLeft - 4;
        if (off_)
            nameRight = off_->x() - 8;
        painter.setFont(workListFont(14, QFont::DemiBold));
        // The chip stands just after the full name; a little slack keeps rounding from cutting it.
        if (off_)
            nameRight += 4;
        painter.setPen(color(line_.kind == WorkListViewState::Line::Kind::unassignedHeader
                                 ? PelorinColorRole::textSecondary
                                 : PelorinColorRole::textPrimary));
        const QString name = painter.fontMetrics().elidedText(line_.title, Qt::ElideRight, std::max(0, nameRight - left));
        painter.drawText(QRect(left, 0, std::max(0, nameRight - left), height()), Qt::AlignVCenter | Qt::AlignLeft,
                         name);
    }

    void paintItem(QPainter& painter)
    {
        const int left = 8 + 16;
        const QFont tagFont = workListFont(11, QFont::DemiBold);
        const QFont titleFont = workListFont(13, QFont::Normal);
        const QFont smallFont = workListFont(11, QFont::Normal);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics smallMetrics(smallFont);
        // Lines up on the title's baseline.
        const int top = line_.detail.isEmpty() ? (height() - titleMetrics.height()) / 2 : 5;
        const int baseline = top + titleMetrics.ascent();

        painter.setFont(tagFont);
        painter.setPen(color(PelorinColorRole::textSecondary));
        painter.drawText(left, baseline, line_.tagText);

        int right = width() - 8;
        if (!line_.badge.isEmpty()) {
            painter.setFont(smallFont);
            const int badgeWidth = smallMetrics.horizontalAdvance(line_.badge);
            painter.setPen(color(line_.badgeColor));
            painter.drawText(right - badgeWidth, baseline, line_.badge);
            right -= badgeWidth + 4;
        }
        const int textLeft = left + 30 + 8;
        const int textWidth = std::max(0, right - textLeft);
        painter.setFont(titleFont);
        painter.setPen(color(PelorinColorRole::textPrimary));
        painter.drawText(textLeft, baseline, titleMetrics.elidedText(line_.title, Qt::ElideRight, textWidth));
        if (!line_.detail.isEmpty()) {
            painter.setFont(smallFont);
            painter.setPen(color(PelorinColorRole::textSecondary));
            painter.drawText(textLeft, top + titleMetrics.height() + 2 + smallMetrics.ascent(),
                             smallMetrics.elidedText(line_.detail, Qt::ElideRight, textWidth));
        }
    }

    void placeChip()
    {
        if (!off_)
            return;
        // Right after the name, kept clear of the counts.
        const QFontMetrics nameMetrics(workListFont(14, QFont::DemiBold), this);
        const QFontMetrics strong(workListFont(11, QFont::DemiBold), this);
        int counts = 0;
        for (const auto& mark : line_.marks)
            counts += strong.horizontalAdvance(mark.text) + 8;
        const QSize chip = off_->sizeHint();
        const int maxX = width() - 8 - counts - 4 - chip.width();
        const int x = std::min(8 + nameMetrics.horizontalAdvance(line_.title) + 8, std::max(8, maxX));
        off_->setGeometry(x, (height() - chip.height()) / 2, chip.width(), chip.height());
    }

    WorkListViewState::Line line_;
    PelorinChip* off_ = nullptr;
};

// The list's lines, laid out by hand, with widgets only for the lines in and near the viewport: a
// list of ten thousand sessions would otherwise make, lay out and move a widget for each. A line's
// widget is kept by its key across inputs, so a new input touches only the lines that changed.
class WorkListRows : public QWidget {
public:
    explicit WorkListRows(QWidget* parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(u"Work"_s);
        setObjectName(u"workplace.list"_s);
        setAccessibleList(this, [this] {
            std::vector<QWidget*> lines;
            lines.reserve(live_.size());
            for (const auto& [at, widget] : live_)
                lines.push_back(widget);
            return lines;
        });
    }

    ~WorkListRows() override
    {
        // The lines go after the map that lists them.
        setAccessibleList(this, {});
    }

    std::function<void(std::optional<WorkItemID>)> chosen;

    // The scroll area's viewport, this widget's parent: the lines near what it shows get widgets.
    void setViewport(QWidget* viewport)
    {
        viewport_ = viewport;
        viewport_->installEventFilter(this);
    }

    // A repeated key shows its first line only: the state's `repeats` names those lines. The state
    // is read where it is, and must stay there until the next call: ten thousand lines copied were a
    // good part of a drawing.
    void present(const WorkListViewState& state)
    {
        state_ = &state;
        const std::vector<WorkListViewState::Line>& lines = state.lines;
        const std::vector<std::size_t>& repeats = state.repeats;
        shown_.clear();
        shown_.reserve(lines.size());
        tops_.clear();
        tops_.reserve(lines.size());
        heights_.clear();
        heights_.reserve(lines.size());
        int y = 0;
        auto repeat = repeats.begin();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (repeat != repeats.end() && *repeat == i) {
                ++repeat;
                continue;
            }
            shown_.push_back(i);
            tops_.push_back(y);
            heights_.push_back(workListLineHeight(lines[i]));
            y += heights_.back();
        }
        // The widgets drawn so far are handed over by key to the lines now where they were.
        std::unordered_map<QString, WorkListLine*> drawn;
        drawn.reserve(live_.size());
        for (const auto& [at, widget] : live_)
            drawn.emplace(widget->line().key, widget);
        live_.clear();
        const RowWindow window = windowNow();
        for (std::size_t at = window.keptFirst; at < std::max(window.keptLast, window.last); ++at) {
            const auto found = drawn.find(lineAt(at).key);
            if (found == drawn.end() || !window.keeps(at))
                continue;
            found->second->present(wholeLineAt(at));
            live_.emplace(at, found->second);
            drawn.erase(found);
        }
        setAccessibleListChanged(this);
        for (auto& [key, widget] : drawn)
            delete widget;
        if (y != total_) {
            total_ = y;
            setMinimumHeight(total_);
            updateGeometry();
        }
        place();
        refreshWindow();
    }

    QWidget* line(const QString& identifier) const
    {
        for (const auto& [at, widget] : live_) {
            if (widget->objectName() == identifier)
                return widget;
        }
        return nullptr;
    }

    QSize sizeHint() const override { return {240, total_}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        place();
        refreshWindow();
    }
    // The scroll area scrolls by moving this widget.
    void moveEvent(QMoveEvent*) override { refreshWindow(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == viewport_ && event->type() == QEvent::Resize)
            refreshWindow();
        return QWidget::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
        if (step == 0) {
            QWidget::keyPressEvent(event);
            return;
        }
        // The platform list's arrows: the next line that can be chosen.
        int at = -1;
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            if (lineAt(i).selected)
                at = static_cast<int>(i);
        }
        for (int i = at + step; i >= 0 && i < static_cast<int>(shown_.size()); i += step) {
            const auto next = static_cast<std::size_t>(i);
            if (!lineAt(next).tag)
                continue;
            if (chosen)
                chosen(lineAt(next).tag);
            if (auto* area = qobject_cast<QScrollArea*>(viewport_ ? viewport_->parentWidget() : nullptr)) {
                const int half = heights_[next] / 2;
                area->ensureVisible(0, tops_[next] + half, 0, half);
            }
            break;
        }
    }

private:
    const WorkListViewState::Line& lineAt(std::size_t at) const { return state_->lines[shown_[at]]; }
    WorkListViewState::Line wholeLineAt(std::size_t at) const { return state_->line(shown_[at]); }

    RowWindow windowNow() const
    {
        if (!viewport_ || width() <= 0)
            return {};
        return RowWindow::around(tops_, heights_, -y(), viewport_->height(), workListWindowMargin);
    }

    // Widgets for the lines near the viewport as it stands now, none for the others.
    void refreshWindow()
    {
        const RowWindow window = windowNow();
        for (auto it = live_.begin(); it != live_.end();) {
            if (window.keeps(it->first)) {
                ++it;
                continue;
            }
            // Out of the list before it goes: its going is told, and the list may be read meanwhile.
            WorkListLine* gone = it->second;
            it = live_.erase(it);
            setAccessibleListChanged(this);
            delete gone;
        }
        for (std::size_t at = window.first; at < window.last; ++at) {
            if (live_.contains(at))
                continue;
            auto* widget = new WorkListLine(this);
            widget->chosen = [this](const WorkItemID& id) {
                setFocus(Qt::MouseFocusReason);
                if (chosen)
                    chosen(id);
            };
            widget->present(wholeLineAt(at));
            widget->setGeometry(0, tops_[at], width(), heights_[at]);
            widget->show();
            live_.emplace(at, widget);
            setAccessibleListChanged(this);
        }
    }

    void place()
    {
        for (const auto& [at, widget] : live_) {
            const QRect frame(0, tops_[at], width(), heights_[at]);
            if (widget->geometry() != frame)
                widget->setGeometry(frame);
        }
    }

    QPointer<QWidget> viewport_;
    // The list's own.
    const WorkListViewState* state_ = nullptr;
    // The lines drawn (their places in the state's lines), each one's top and height.
    std::vector<std::size_t> shown_;
    std::vector<int> tops_;
    std::vector<int> heights_;
    // The widgets, by the place of their line in `shown_`.
    std::map<std::size_t, WorkListLine*> live_;
    int total_ = 0;
};

WorkListView::WorkListView(QWidget* parent) : QWidget(parent)
{
    qRegisterMetaType<pelorin::WorkFilter>();
    qRegisterMetaType<std::optional<pelorin::WorkItemID>>();
    setObjectName(u"workplace.list.column"_s);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 0);
    column->setSpacing(8);

    search_ = new QLineEdit(this);
    search_->setObjectName(u"workplace.search"_s);
    search_->setPlaceholderText(u"Search projects, sessions, tasks"_s);
    search_->setAccessibleName(u"Search projects, sessions and tasks"_s);
    search_->setClearButtonEnabled(false);
    connect(search_, &QLineEdit::textEdited, this, &WorkListView::queryEdited);
    column->addWidget(search_);

    // A column too narrow for the five chips side by side takes them on two lines.
    auto* chipRow = new PelorinWrapRow(4, 4, this);
    chipRow_ = chipRow;
    for (const WorkFilter filter : allWorkFilters) {
        auto* chip = new WorkListChip(filter, chipRow);
        setAccessiblePageTab(chip, chipRow);
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { emit filterChosen(filter); });
        chipRow->addWidget(chip);
        chips_.push_back(chip);
    }
    column->addWidget(chipRow);

    empty_ = new PelorinText(QString(), workListFont(12, QFont::Normal), PelorinColorRole::textSecondary, this);
    empty_->setObjectName(u"workplace.list.empty"_s);
    empty_->setWrapping();
    column->addWidget(empty_);

    scroll_ = new QScrollArea(this);
    // The lines take the keyboard; the area scrolling them stands where they do, and a stop of its
    // own would move the keyboard with nothing seen to move.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    rows_ = new WorkListRows(scroll_);
    rows_->chosen = [this](std::optional<WorkItemID> id) { emit selectionChosen(std::move(id)); };
    scroll_->setWidget(rows_);
    rows_->setViewport(scroll_->viewport());
    column->addWidget(scroll_, 1);
    // Holds the empty sentence at the top while there is no list.
    column->addStretch(0);
    column_ = column;

    setInput({});
}

WorkListView::~WorkListView() = default;

void WorkListView::setInput(Input input)
{
    std::shared_ptr<const std::vector<WorkList::Group>> groups =
        input.shownGroups ? std::move(input.shownGroups)
                          : std::make_shared<const std::vector<WorkList::Group>>(std::move(input.groups));
    setState(WorkListViewState::make(std::move(groups), input.query, input.filter, input.selection,
                                     input.unreadComputers),
             input.query);
}

WorkListViewState WorkListView::setState(WorkListViewState state, const QString& query)
{
    WorkListViewState replaced = std::exchange(state_, std::move(state));
    // At once: the rows read the state's lines, which were just replaced.
    rows_->present(state_);
    // The owner may be typing: the same text coming back leaves the field and its cursor alone.
    if (search_->text() != query)
        search_->setText(query);
    for (std::size_t i = 0; i < chips_.size() && i < state_.chips.size(); ++i)
        chips_[i]->present(state_.chips[i]);
    if (state_.empty) {
        empty_->setText(*state_.empty);
        empty_->setColorRole(state_.emptyColor);
        empty_->show();
        scroll_->hide();
    } else {
        empty_->hide();
        scroll_->show();
    }
    column_->setStretch(column_->count() - 1, state_.empty ? 1 : 0);
    return replaced;
}

void WorkListView::showSelection(const std::optional<WorkItemID>& selection)
{
    bool changed = false;
    for (WorkListViewState::Line& line : state_.lines) {
        const bool selected = line.tag && selection && *line.tag == *selection;
        changed = changed || line.selected != selected;
        line.selected = selected;
    }
    if (changed)
        rows_->present(state_);
}

int WorkListView::fittingWidth() const
{
    const QMargins margins = layout()->contentsMargins();
    return chipRow_->sizeHint().width() + margins.left() + margins.right();
}

QString WorkListView::spoken(const WorkList::Group& group)
{
    QStringList parts;
    parts << (group.project ? group.project->name : QString(WorkList::unassignedTitle));
    const int running = group.running();
    const int stalled = group.stalled();
    const qint64 needsYou = group.needsYou();
    if (running > 0)
        parts << QString::number(running) + u" running"_s;
    if (stalled > 0)
        parts << QString::number(stalled) + u" stalled"_s;
    if (needsYou > 0)
        parts << QString::number(needsYou) + (needsYou == 1 ? u" needs you"_s : u" need you"_s);
    if (running == 0 && stalled == 0 && needsYou == 0) {
        const int upNext = group.upNext();
        parts << (upNext >= 1 ? u"idle, "_s + QString::number(upNext) + u" up next"_s : u"idle"_s);
    }
    if (group.project && !group.project->enabled)
        parts << u"switched off"_s;
    return parts.join(u", "_s);
}

QString WorkListView::spoken(const WorkList::Row& row)
{
    QStringList parts;
    parts << WorkListViewState::kindWord(row.kind) << row.title;
    if (!row.detail.isEmpty())
        parts << row.detail;
    if (row.percent) {
        parts << QString::number(wholePercent(*row.percent)) + u" percent"_s;
    } else if (const QString word = WorkListViewState::activityWord(row.activity); !word.isEmpty()) {
        parts << word;
    }
    if (!row.canControl)
        parts << u"read-only"_s;
    return parts.join(u", "_s);
}

int WorkListView::wholePercent(double percent)
{
    // NaN fails the comparison and counts as nothing done.
    if (!(percent > 0))
        return 0;
    return static_cast<int>(std::lround(std::min(percent, 100.0)));
}

QString WorkListView::percentText(double percent)
{
    return QString::number(wholePercent(percent)) + u"%"_s;
}

QWidget* WorkListView::line(const QString& identifier) const
{
    return rows_->line(identifier);
}

} // namespace pelorin
