/*
 * Turns a reading of a computer's unfinished work into display text, and shows that text in a
 * sheet. Data runs one way: the binder fetches the current list, make converts it into a plain
 * comparable state, and setState rebuilds the sheet's notices and content only when that state
 * differs from the one shown. A retry runs beside this path as a coroutine. It only starts the
 * read and guards the button, while its result arrives through the binder like any other change.
 * Widgets below the header are replaced at each rebuild, so pointers to them must not be kept
 * across a state change.
 */
#include "desktop/today/views/ActiveWorkUnfinishedSheet.h"

#include "client/models/ActiveWorkBoard.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/today/DashboardPresentation.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString obligationsOnlyText =
    u"This computer couldn\u2019t read its task board, so only stopped work and merges waiting to go live are listed."_s;
const QString staleText = u"This list is from the computer\u2019s last complete reading of its record of tasks."_s;
const QString nothingLeftText = u"Everything is finished."_s;
const QString unreadableText = u"The unfinished list couldn\u2019t be read."_s;

PelorinText* secondaryLine(const QString& text, QWidget* parent)
{
    auto* line =
        new PelorinText(text, PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textSecondary, parent);
    line->setWrapping();
    return line;
}

// Lays out one row as title and chip, then project line, then next step. The title takes the spare
// width and wraps, while the chip stays at the right on the title's first baseline. The task id
// goes into the card's object name, so one card can be found among many.
QWidget* makeCard(const ActiveWorkUnfinishedSheetState::Row& row, QWidget* parent)
{
    auto* stack = new QWidget;
    auto* lines = new QVBoxLayout(stack);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);

    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* title = new PelorinText(row.title, PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary,
                                  stack);
    title->setObjectName(u"work.unfinished.row.title"_s);
    title->setWrapping();
    head->addWidget(title, 1, Qt::AlignBaseline);
    auto* chip = new PelorinChip(row.chip, row.tone, stack);
    chip->setObjectName(u"work.unfinished.row.state"_s);
    head->addWidget(chip, 0, Qt::AlignBaseline | Qt::AlignRight);
    lines->addLayout(head);

    auto* project = new PelorinText(row.projectLine, PelorinTypography::font(12, QFont::Normal),
                                    PelorinColorRole::textSecondary, stack);
    project->setObjectName(u"work.unfinished.row.project"_s);
    project->setWrapping();
    lines->addWidget(project);
    auto* next = new PelorinText(row.nextStep, PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textPrimary,
                                 stack);
    next->setObjectName(u"work.unfinished.row.next"_s);
    next->setWrapping();
    lines->addWidget(next);

    PelorinCard* card = pelorinCard(stack, PelorinCardLevel::surface, 12);
    card->setParent(parent);
    card->setObjectName(u"work.unfinished."_s + row.taskId);
    setAccessibleTreatment(card, AccessibleTreatment::combined);
    return card;
}

} // namespace

// States not named here, such as queued or mergedNotLive, get the neutral tone, and so will a
// state added later unless it is listed.
PelorinChip::Tone ActiveWorkUnfinishedSheetState::chipTone(WorkBoardState state)
{
    switch (state) {
    case WorkBoardState::waitingOnYou:
    case WorkBoardState::workerStopped:
    case WorkBoardState::stalled:
        return PelorinChip::Tone::attention;
    default:
        return PelorinChip::Tone::neutral;
    }
}

QString ActiveWorkUnfinishedSheetState::age(const WorkUnfinishedTask& task, WallClock::time_point now)
{
    // Missing, NaN, infinite and negative ages all count as unknown; zero is a usable age. The
    // finite check matters because NaN < 0 is false and would slip through the last test.
    if (!task.ageSec || !std::isfinite(*task.ageSec) || *task.ageSec < 0)
        return u"No sign of when it last moved"_s;
    const double nowMs = double(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
    // An age too large for any date lands before the phrase's own range, which answers for it.
    const double movedMs = nowMs - *task.ageSec * 1000.0;
    return u"Last moved "_s + DashboardPresentation::age(movedMs, now).toLower();
}

// No reading at all and a reading without tasks are kept apart: the first is unreadable, the
// second means nothing is left. Only the first can offer a retry.
ActiveWorkUnfinishedSheetState ActiveWorkUnfinishedSheetState::make(const std::optional<WorkUnfinished>& unfinished,
                                                                    WallClock::time_point now, bool retryGiven)
{
    ActiveWorkUnfinishedSheetState s;
    s.title = ActiveWorkCopy::unfinishedTitle(unfinished ? std::int64_t(unfinished->tasks.size()) : 0);
    // Returns before the notices and rows are filled, so an unreadable list carries no warnings
    // about a source it doesn't have.
    if (!unfinished) {
        s.content = Content::unreadable;
        s.offersRetry = retryGiven;
        return s;
    }
    // The two warnings are independent of each other and of the task count, so both may show, even
    // above "Everything is finished."
    s.obligationsOnlyNotice = unfinished->source == WorkUnfinishedSource::obligationsOnly;
    s.staleNotice = unfinished->obligations == WorkObligationsStatus::stale;
    s.content = unfinished->tasks.empty() ? Content::nothingLeft : Content::tasks;
    s.rows.reserve(unfinished->tasks.size());
    for (const WorkUnfinishedTask& task : unfinished->tasks) {
        Row row;
        row.taskId = task.taskId;
        // A missing title and an empty one are treated alike, so no card is left without a
        // heading.
        row.title = task.title && !task.title->isEmpty() ? *task.title : u"Untitled task"_s;
        row.chip = ActiveWorkCopy::stateWord(task.state);
        row.tone = chipTone(task.state);
        row.projectLine = task.projectName.value_or(task.projectId) + u" \u00b7 "_s + age(task, now);
        row.nextStep = task.nextStep;
        s.rows.push_back(std::move(row));
    }
    return s;
}

ActiveWorkUnfinishedSheet::ActiveWorkUnfinishedSheet(std::function<void()> dismiss, Retry retry, QWidget* parent)
    : QWidget(parent), dismiss_(std::move(dismiss)), retry_(std::move(retry))
{
    setObjectName(u"work.unfinished.sheet"_s);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    title_ =
        new PelorinText(QString(), PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary, this);
    title_->setObjectName(u"work.unfinished.title"_s);
    title_->setWrapping();
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    header->addWidget(title_, 1, Qt::AlignBaseline);
    done_ = new QPushButton(u"Done"_s, this);
    done_->setObjectName(u"work.unfinished.done"_s);
    done_->setDefault(true);
    pelorinPrimaryAction(done_);
    connect(done_, &QPushButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    header->addWidget(done_, 0, Qt::AlignBaseline);
    stack->addLayout(header);

    notices_ = new QWidget(this);
    noticesLayout_ = new QVBoxLayout(notices_);
    noticesLayout_->setContentsMargins(0, 0, 0, 0);
    noticesLayout_->setSpacing(12);
    stack->addWidget(notices_);

    content_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(12);
    stack->addWidget(content_, 1);

    // Shows the default state, which is unreadable without a retry button, until the first
    // setState. It must come last, since rebuild uses the title and both layouts made above.
    rebuild();
}

// An equal state must stop here: a rebuild makes a new scroll area, which would send the reader
// back to the top of the list. A changed age phrase is enough to make the states differ.
void ActiveWorkUnfinishedSheet::setState(const ActiveWorkUnfinishedSheetState& state)
{
    if (built_ && state == state_)
        return;
    state_ = state;
    rebuild();
}

void ActiveWorkUnfinishedSheet::rebuild()
{
    built_ = true;
    title_->setText(state_.title);

    // takeAt hands over the layout item but not its widget, so both are deleted. Deleting only the
    // item would leave the old notice on screen as a child of notices_.
    while (QLayoutItem* item = noticesLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (state_.obligationsOnlyNotice) {
        auto* notice = new PelorinNotice(obligationsOnlyText, PelorinNotice::Kind::warning, notices_);
        notice->setObjectName(u"work.unfinished.boardNotice"_s);
        noticesLayout_->addWidget(notice);
    }
    if (state_.staleNotice) {
        auto* notice = new PelorinNotice(staleText, PelorinNotice::Kind::warning, notices_);
        notice->setObjectName(u"work.unfinished.staleNotice"_s);
        noticesLayout_->addWidget(notice);
    }
    // Hidden when empty, because a visible empty widget would still cost the outer layout an extra
    // 12 pixels of spacing.
    notices_->setHidden(noticesLayout_->count() == 0);

    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        // Stretches have no widget; deleting the null pointer they return does nothing.
        delete item->widget();
        delete item;
    }
    // These pointers refer to widgets just deleted, so they are cleared before the switch fills in
    // what the new content has.
    cards_.clear();
    tryAgain_ = nullptr;
    switch (state_.content) {
    case ActiveWorkUnfinishedSheetState::Content::tasks: {
        auto* scroll = new QScrollArea(content_);
        scroll->setObjectName(u"work.unfinished.list"_s);
        // Lets the list follow the viewport's width, so long titles wrap instead of running out of
        // sight with the horizontal bar off.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget;
        list->setAutoFillBackground(false);
        auto* cards = new QVBoxLayout(list);
        cards->setContentsMargins(0, 0, 0, 0);
        cards->setSpacing(8);
        for (const auto& row : state_.rows) {
            QWidget* card = makeCard(row, list);
            cards->addWidget(card);
            cards_.push_back(card);
        }
        // Takes up the spare height, so a few cards stay at the top at their own size.
        cards->addStretch(1);
        scroll->setWidget(list);
        scroll->viewport()->setAutoFillBackground(false);
        contentLayout_->addWidget(scroll, 1);
        break;
    }
    case ActiveWorkUnfinishedSheetState::Content::nothingLeft: {
        auto* line = secondaryLine(nothingLeftText, content_);
        line->setObjectName(u"work.unfinished.empty"_s);
        contentLayout_->addWidget(line);
        contentLayout_->addStretch(1);
        break;
    }
    case ActiveWorkUnfinishedSheetState::Content::unreadable: {
        auto* line = secondaryLine(unreadableText, content_);
        line->setObjectName(u"work.unfinished.unreadable"_s);
        contentLayout_->addWidget(line);
        if (state_.offersRetry && retry_) {
            tryAgain_ = new QPushButton(u"Try again"_s, content_);
            tryAgain_->setObjectName(u"work.unfinished.retry"_s);
            pelorinSecondaryAction(tryAgain_);
            // A state may arrive while a read is running. The new button then starts disabled, and
            // runRetry enables it when the read ends.
            tryAgain_->setEnabled(!retrying_);
            connect(tryAgain_, &QPushButton::clicked, this, &ActiveWorkUnfinishedSheet::startRetry);
            contentLayout_->addWidget(tryAgain_, 0, Qt::AlignLeft);
        }
        contentLayout_->addStretch(1);
        break;
    }
    }
}

// Gives null past the end, and for any index when the content is not a task list.
QWidget* ActiveWorkUnfinishedSheet::card(std::size_t index) const
{
    return index < cards_.size() ? cards_[index] : nullptr;
}

// One read at a time: retrying_ is set before the coroutine starts, so even a read that finishes
// at once leaves the flag cleared.
void ActiveWorkUnfinishedSheet::startRetry()
{
    if (retrying_ || !retry_)
        return;
    retrying_ = true;
    if (tryAgain_)
        tryAgain_->setEnabled(false);
    scope_.spawn(&ActiveWorkUnfinishedSheet::runRetry, retry_);
}

// Takes the function by value, so the coroutine frame keeps its own copy and whatever it captured,
// even after the sheet and its retry_ are gone.
QCoro::Task<> ActiveWorkUnfinishedSheet::runRetry(Retry retry)
{
    const QPointer self(this);
    QCoro::Task<> reading = retry();
    co_await std::move(reading);
    // The sheet may have been closed during the wait; past that point no member may be touched.
    if (!self)
        co_return;
    retrying_ = false;
    // Read afresh from the member, since a rebuild during the wait may have replaced the button or
    // removed it.
    if (tryAgain_)
        tryAgain_->setEnabled(true);
}

void ActiveWorkUnfinishedSheet::keyPressEvent(QKeyEvent* event)
{
    // Done is the default action; outside a dialog Return reaches it only through here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Goes through the button, so the key and the mouse share one path. The dismiss action may
        // destroy the sheet, so nothing here touches it afterwards.
        done_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

ActiveWorkUnfinishedSheetBinder::ActiveWorkUnfinishedSheetBinder(
    ActiveWorkUnfinishedSheet& sheet, std::function<std::optional<WorkUnfinished>()> unfinished, bool retryGiven,
    WallClock& wall)
    : QObject(&sheet), sheet_(sheet), unfinished_(std::move(unfinished)), retryGiven_(retryGiven), wall_(wall)
{
    // Fills the sheet right away, so it doesn't wait for the first change to show its list.
    update();
}

void ActiveWorkUnfinishedSheetBinder::scheduleUpdate()
{
    updates_.request();
}

// Can be called directly at any time; it reads the list and the clock afresh, and setState drops
// the result if nothing visible changed.
void ActiveWorkUnfinishedSheetBinder::update()
{
    // Without a source function the list counts as unread, not as empty, so the sheet doesn't
    // claim that everything is finished.
    const std::optional<WorkUnfinished> list = unfinished_ ? unfinished_() : std::nullopt;
    sheet_.setState(ActiveWorkUnfinishedSheetState::make(list, wall_.now(), retryGiven_));
}

} // namespace pelorin
