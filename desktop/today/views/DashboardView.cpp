/*
 * Lays out the Today screen as one scrolling column and shows the parts that a TodayViewState asks
 * for. The constructor builds the lasting sections and their slots once; setState then shows,
 * hides and fills them, making the loading state and the notices only when needed. User actions go
 * out as signals, and the view changes nothing until a new state arrives. It also reports when it
 * is shown or hidden, and restyles what it holds when it gets a new parent.
 */
#include "desktop/today/views/DashboardView.h"

#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "desktop/today/views/ActiveWorkBoardView.h"
#include "desktop/today/views/ActiveWorkEndOfDayNotice.h"
#include "design/DeskScreenHeader.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinLoadingState.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/today/views/NeedsYouList.h"
#include "desktop/today/views/TodayStatusView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr int maximumColumnWidth = 880;
constexpr int loadingHeight = 220;

// An empty holder with its own column layout. setState hides a slot that has nothing to show,
// because a visible empty one would still take the page column's spacing.
QWidget* slotWidget(const QString& name, QWidget* parent, int spacing = 0)
{
    auto* slot = new QWidget(parent);
    slot->setObjectName(name);
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return slot;
}

// The error case leaves the switch, so a value outside the enum is shown as an error too.
PelorinNotice::Kind noticeKind(TodayViewState::NoticeKind kind)
{
    switch (kind) {
    case TodayViewState::NoticeKind::info:
        return PelorinNotice::Kind::info;
    case TodayViewState::NoticeKind::warning:
        return PelorinNotice::Kind::warning;
    case TodayViewState::NoticeKind::error:
        break;
    }
    return PelorinNotice::Kind::error;
}

} // namespace

DashboardView::DashboardView(ContinuousClock* clock, QWidget* parent) : TodayDashboardContent(parent), clock_(clock)
{
    setObjectName(u"dashboard.screen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The controls it holds take the keyboard; the page itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(u"dashboard.scroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, so text wraps to it; that is why the horizontal bar
    // can be off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always on, so the column keeps its width when the content grows past the viewport.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* holder = new QWidget;
    // Kept for sizeHint, which asks the holder and not the scroll area.
    holder_ = holder;
    holder->setAutoFillBackground(false);
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(32, 28, 32, 28);
    page_ = new QWidget(holder);
    page_->setObjectName(u"dashboard.column"_s);
    page_->setMaximumWidth(maximumColumnWidth);
    // The page takes the width up to its maximum and the stretch gets the rest. In a viewport 1200
    // wide the margins leave 1136, so the page is 880 and 256 stay free at its right.
    holderRow->addWidget(page_, 1, Qt::AlignTop);
    holderRow->addStretch(0);
    scroll->setWidget(holder);

    column_ = new QVBoxLayout(page_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(24);

    picker_ = new QComboBox;
    picker_->setObjectName(u"dashboard.computerPicker"_s);
    picker_->setAccessibleName(u"Computer"_s);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // QComboBox emits activated only for a user's choice, so filling the picker in setState asks
    // for no computer. An entry without a valid id is ignored.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QUuid id = picker_->itemData(index).toUuid();
        if (!id.isNull())
            emit computerChosen(id);
    });
    header_ = new DeskScreenHeader(u"Today"_s, std::nullopt, picker_, page_);
    column_->addWidget(header_);

    status_ = new TodayStatusView(page_);
    column_->addWidget(status_);

    // setState only shows or hides this slot; it never puts anything in it.
    getStartedSlot_ = slotWidget(u"dashboard.getStartedSlot"_s, page_);
    column_->addWidget(getStartedSlot_);

    assistant_ = new QWidget(page_);
    assistant_->setObjectName(u"dashboard.assistantSetup"_s);
    auto* assistantRow = new QHBoxLayout(assistant_);
    assistantRow->setContentsMargins(0, 0, 0, 0);
    assistantRow->setSpacing(12);
    auto* assistantNotice =
        new DesktopNotice(TodayScreen::assistantSetupMessage(), PelorinNotice::Kind::info, assistant_);
    assistantRow->addWidget(assistantNotice, 1, Qt::AlignVCenter);
    auto* assistantButton =
        new DeskLinkButton(TodayScreen::assistantSetupAction(), DeskLinkButton::linkFont(), assistant_);
    assistantButton->setObjectName(u"dashboard.assistantSetup.open"_s);
    connect(assistantButton, &QPushButton::clicked, this, &DashboardView::assistantSetupRequested);
    assistantRow->addWidget(assistantButton, 0, Qt::AlignVCenter);
    column_->addWidget(assistant_);

    loadingSlot_ = slotWidget(u"dashboard.loadingSlot"_s, page_);
    column_->addWidget(loadingSlot_);

    // The button stays in the slot for good, and setProblem inserts the notice above it.
    problemSlot_ = slotWidget(u"dashboard.problem"_s, page_, 8);
    tryAgain_ = new QPushButton(TodayScreen::tryAgainTitle(), problemSlot_);
    tryAgain_->setObjectName(u"dashboard.tryAgain"_s);
    pelorinSecondaryAction(tryAgain_);
    connect(tryAgain_, &QPushButton::clicked, this, &DashboardView::refreshRequested);
    problemSlot_->layout()->addWidget(tryAgain_);
    // Without an alignment the column would stretch the button to its full width.
    problemSlot_->layout()->setAlignment(tryAgain_, Qt::AlignLeft);
    column_->addWidget(problemSlot_);

    placeholderSlot_ = slotWidget(u"dashboard.placeholderSlot"_s, page_);
    column_->addWidget(placeholderSlot_);

    boardSection_ = slotWidget(u"dashboard.work"_s, page_, 16);
    endOfDay_ = new ActiveWorkEndOfDayNotice(boardSection_);
    connect(endOfDay_, &ActiveWorkEndOfDayNotice::showRequested, this, &DashboardView::showUnfinishedRequested);
    connect(endOfDay_, &ActiveWorkEndOfDayNotice::dismissRequested, this, &DashboardView::endOfDayDismissed);
    boardSection_->layout()->addWidget(endOfDay_);
    board_ = new ActiveWorkBoardView({}, boardSection_);
    boardSection_->layout()->addWidget(board_);
    column_->addWidget(boardSection_);

    questionsSection_ = new QWidget(page_);
    questionsSection_->setObjectName(u"dashboard.questions"_s);
    auto* questionsColumn = new QVBoxLayout(questionsSection_);
    questionsColumn->setContentsMargins(0, 0, 0, 0);
    questionsColumn->setSpacing(8);
    auto* heading = new PelorinText(u"Needs you"_s, PelorinTypography::font(17, QFont::DemiBold),
                                    PelorinColorRole::textPrimary, questionsSection_);
    heading->setObjectName(u"today.needsYou"_s);
    setAccessibleTreatment(heading, AccessibleTreatment::heading);
    questionsColumn->addWidget(heading);
    emptyLine_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal),
                                 PelorinColorRole::textSecondary, questionsSection_);
    emptyLine_->setObjectName(u"today.needsYou.empty"_s);
    emptyLine_->setWrapping();
    questionsColumn->addWidget(emptyLine_);
    list_ = new NeedsYouList(questionsSection_);
    connect(list_, &NeedsYouList::openRequested, this, &DashboardView::openQuestionRequested);
    connect(list_, &NeedsYouList::showAllRequested, this, &DashboardView::showAllQuestionsRequested);
    questionsColumn->addWidget(list_);
    // Lies inside the questions section, so a work notice is visible only while that section is.
    workNoticeSlot_ = slotWidget(u"dashboard.workNoticeSlot"_s, questionsSection_);
    questionsColumn->addWidget(workNoticeSlot_);
    column_->addWidget(questionsSection_);
    column_->addStretch(1);

    // Comes last because it touches every part made above.
    setState(TodayViewState{});
}

// A scroll area limits its own hint, so the content's full size is given instead.
QSize DashboardView::sizeHint() const
{
    return holder_->sizeHint();
}

// The slot must already have a layout. Adding the content makes it the slot's child, and it goes
// after whatever is there.
void DashboardView::fill(QWidget* slot, QWidget* content)
{
    slot->layout()->addWidget(content);
}

// An equal state changes nothing, so the picker and the parts are not rebuilt for it. The first
// call passes even with a default state, which would equal the state_ the view starts with.
void DashboardView::setState(const TodayViewState& state)
{
    if (!first_ && state == state_)
        return;
    first_ = false;
    state_ = state;

    {
        // Clearing and filling move the current index; with signals blocked, nobody hears these
        // passing values.
        const QSignalBlocker blocker(picker_);
        picker_->clear();
        for (const TodayViewState::Choice& choice : state_.computers)
            picker_->addItem(choice.name, choice.id);
        // Index -1 shows no choice. findData gives the same for an id not in the list: with
        // computers A, B and C, B selects 1 and an unknown id selects none.
        picker_->setCurrentIndex(state_.selectedComputer ? picker_->findData(*state_.selectedComputer) : -1);
    }

    status_->setState(state_.status);
    getStartedSlot_->setVisible(state_.getStarted);
    assistant_->setVisible(state_.assistantSetup);

    // Made only when loading begins. Further states that are still loading keep the same widget,
    // so what it has counted towards its slow time is not started again.
    if (state_.loading && !loading_) {
        loading_ = new PelorinLoadingState(TodayScreen::readingTitle(), clock_, PelorinLoadingState::defaultSlowAfter,
                                           [this] { emit refreshRequested(); }, loadingSlot_);
        loading_->setObjectName(u"dashboard.loading"_s);
        loading_->setFixedHeight(loadingHeight);
        loadingSlot_->layout()->addWidget(loading_);
    } else if (!state_.loading && loading_) {
        delete loading_;
        loading_ = nullptr;
    }
    loadingSlot_->setVisible(state_.loading);

    setProblem(state_.problem);
    setPlaceholder(state_.placeholder);

    boardSection_->setVisible(state_.board.has_value());
    // The count is passed on only together with a board; without one the notice gets none.
    endOfDay_->setState({state_.board ? state_.endOfDayCount : std::nullopt});
    // Without a board the view keeps its last inputs, hidden along with the section.
    if (state_.board)
        board_->setInputs(*state_.board);

    questionsSection_->setVisible(state_.questions.has_value());
    if (state_.questions) {
        emptyLine_->setText(state_.questions->emptyLine.value_or(QString()));
        emptyLine_->setVisible(state_.questions->emptyLine.has_value());
        list_->setState(state_.questions->list);
        setWorkNotice(state_.questions->notice);
    } else {
        // The list is emptied as well as hidden, so old questions do not stay in it.
        list_->setState({});
        setWorkNotice(std::nullopt);
    }
}

// Keeps the notice while its text and kind are the same, and replaces it otherwise. The button is
// set apart from that: if only tryAgain goes from true to false, the notice stays and the button
// disappears.
void DashboardView::setProblem(const std::optional<TodayViewState::Problem>& problem)
{
    const bool same = problem_ && problem && problem_->message() == problem->message &&
                      problem_->kind() == noticeKind(problem->kind);
    if (!same) {
        // Also reached when there was no problem and still is none; deleting null does nothing.
        delete problem_;
        problem_ = nullptr;
        if (problem) {
            problem_ = new PelorinNotice(problem->message, noticeKind(problem->kind), problemSlot_);
            problem_->setObjectName(u"dashboard.problem.notice"_s);
            // Position 0 puts the notice above the button, which was added first.
            static_cast<QVBoxLayout*>(problemSlot_->layout())->insertWidget(0, problem_);
        }
    }
    tryAgain_->setVisible(problem && problem->tryAgain);
    problemSlot_->setVisible(problem.has_value());
}

// With the same text the notice stays, and the slot is already visible, so the early return has
// nothing left to do. No text deletes the notice and hides the slot.
void DashboardView::setPlaceholder(const std::optional<QString>& text)
{
    if (placeholder_ && text && placeholder_->message() == *text)
        return;
    delete placeholder_;
    placeholder_ = nullptr;
    if (text) {
        placeholder_ = new PelorinNotice(*text, PelorinNotice::Kind::info, placeholderSlot_);
        placeholder_->setObjectName(u"dashboard.placeholder"_s);
        placeholderSlot_->layout()->addWidget(placeholder_);
    }
    placeholderSlot_->setVisible(text.has_value());
}

// Works as setPlaceholder does, for the notice below the question list.
void DashboardView::setWorkNotice(const std::optional<QString>& text)
{
    if (workNotice_ && text && workNotice_->message() == *text)
        return;
    delete workNotice_;
    workNotice_ = nullptr;
    if (text) {
        workNotice_ = new PelorinNotice(*text, PelorinNotice::Kind::info, workNoticeSlot_);
        workNotice_->setObjectName(u"dashboard.workNotice"_s);
        workNoticeSlot_->layout()->addWidget(workNotice_);
    }
    workNoticeSlot_->setVisible(text.has_value());
}

bool DashboardView::event(QEvent* event)
{
    const bool handled = TodayDashboardContent::event(event);
    // Sections shown before the screen had a window took their colours from no scheme; placed
    // under one, every part takes them again.
    if (event->type() == QEvent::ParentChange) {
        // A child may rebuild its parts while it restyles, deleting widgets still on this list.
        // The guarded pointers turn null then, and the loop skips them.
        const QList<QPointer<QWidget>> inside = [this] {
            QList<QPointer<QWidget>> widgets;
            for (QWidget* child : findChildren<QWidget*>())
                widgets.append(child);
            return widgets;
        }();
        for (const QPointer<QWidget>& child : inside) {
            if (!child)
                continue;
            // A fresh event for each child, so the accepted state one leaves behind does not reach
            // the next. sendEvent returns after delivery, so the event may live on the stack.
            QEvent restyle(colorSchemeChangeEvent());
            QCoreApplication::sendEvent(child, &restyle);
        }
    }
    return handled;
}

// Spontaneous events come from the window system, as when the window is minimised or restored.
// They are left out, so shownChanged follows only the program's own showing and hiding.
void DashboardView::showEvent(QShowEvent* event)
{
    TodayDashboardContent::showEvent(event);
    if (!event->spontaneous())
        emit shownChanged(true);
}

// The base class handles the event first, as in showEvent, and the same rule applies: a minimised
// window does not count as hidden.
void DashboardView::hideEvent(QHideEvent* event)
{
    TodayDashboardContent::hideEvent(event);
    if (!event->spontaneous())
        emit shownChanged(false);
}

} // namespace pelorin
