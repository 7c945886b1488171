#include "desktop/today/views/ActiveWorkBoardView.h"

#include "client/core/async/OncePerTurn.h"
#include "client/core/async/TaskScope.h"
#include "design/ColorScheme.h"
#include "design/KeyedWidgets.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinLayout.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/today/views/ActiveWorkFinishSheet.h"
#include "desktop/today/views/ActiveWorkRowCard.h"
#include "desktop/today/views/ActiveWorkSectionView.h"
#include "desktop/today/views/NeedsYouList.h"
#include "desktop/today/views/ProjectStripView.h"
#include "desktop/today/views/TodayPressable.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <utility>

namespace pelorin {

using namespace Qt::StringLiterals;

// One running session of the band: its title (a button that opens it), how long it has run, and
// its project and runner.
class ActiveWorkSessionRow : public QWidget {
public:
    ActiveWorkSessionRow(const ActiveWorkSessionState& state, std::function<void(const QString&)> open,
                         QWidget* parent)
        : QWidget(parent), open_(std::move(open))
    {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* header = new QWidget(content);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        button_ = new TodayPressable(header);
        title_ =
            new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary);
        title_->setWrapping();
        button_->setContent(title_);
        connect(button_, &QAbstractButton::clicked, this, [this] { open_(state_.id); });
        row->addWidget(button_, 1, Qt::AlignTop);
        chipPlace_ = new QWidget(header);
        auto* chipRow = new QHBoxLayout(chipPlace_);
        chipRow->setContentsMargins(0, 0, 0, 0);
        row->addWidget(chipPlace_, 0, Qt::AlignTop);
        column->addWidget(header);
        detail_ = activeWorkLine(QString(), ActiveWorkTone::secondary, content);
        column->addWidget(detail_);
        outer->addWidget(pelorinCard(content, PelorinCardLevel::surface, 12));
        setState(state);
    }

    void setState(const ActiveWorkSessionState& state)
    {
        if (chip_ && state == state_)
            return;
        state_ = state;
        setObjectName(u"work.session."_s + state_.id);
        button_->setObjectName(u"work.session.open."_s + state_.id);
        button_->setAccessibleName(state_.title);
        title_->setText(state_.title);
        if (!chip_ || chip_->text() != state_.running) {
            delete chip_;
            chip_ = new PelorinChip(state_.running, PelorinChip::Tone::neutral, chipPlace_);
            chipPlace_->layout()->addWidget(chip_);
        }
        detail_->setText(state_.detail);
        detail_->setVisible(!state_.detail.isEmpty());
    }

private:
    ActiveWorkSessionState state_;
    std::function<void(const QString&)> open_;
    TodayPressable* button_;
    PelorinText* title_;
    QWidget* chipPlace_;
    PelorinChip* chip_ = nullptr;
    PelorinText* detail_;
};

class ActiveWorkBoardViewParts {
public:
    ActiveWorkBoardCallbacks callbacks;
    ActiveWorkBoardInputs inputs;
    ActiveWorkBoardLocal local;
    ActiveWorkBoardState state;
    ActiveWorkCardCount count;
    ActiveWorkCardMemo memo;

    QWidget* unfinishedRow = nullptr;
    QPushButton* unfinished = nullptr;
    QWidget* noticePlace = nullptr;
    std::vector<ActiveWorkNotice> shownNotices;
    std::vector<PelorinNotice*> notices;
    QWidget* needsYou = nullptr;
    PelorinText* waitingLine = nullptr;
    DeskLinkButton* questions = nullptr;
    NeedsYouList* questionList = nullptr;
    ActiveWorkCardColumn* needsYouCards = nullptr;
    ActiveWorkSectionView* stopped = nullptr;
    ActiveWorkSectionView* inProgress = nullptr;
    ActiveWorkSectionView* sessions = nullptr;
    KeyedWidgets<ActiveWorkSessionRow> sessionRows;
    ActiveWorkSectionView* queued = nullptr;
    ActiveWorkSectionView* finished = nullptr;
    QWidget* projects = nullptr;
    ProjectStripView* projectStrip = nullptr;
    QPointer<ActiveWorkFinishSheet> sheet;
    // Builds the rest of a board too large for one turn, a few cards a turn, on turns nothing
    // else asked for: the cards below the fold wait for the reads, not the reads for them.
    std::unique_ptr<OncePerTurn> rest;
    // While another place of the window is shown, a turn of the rest now and then; the first
    // since the board went out of sight is further off.
    QTimer outOfSight;
    bool awayFromStart = true;
    // The scroll area the board is read in, whose scrolling and size it follows.
    QPointer<QAbstractScrollArea> watched;
    bool complete = true;
    // Some cards hidden may stand within reach of what is in sight, and wait to be shown.
    bool hidden = false;
    // Out of sight: the cards far below what was in sight still to be hidden, the last first.
    std::vector<QPointer<ActiveWorkRowCard>> toHide;
    // The first list of cards, counted from "Needs you", that is not built whole.
    int frontier = 0;
    QElapsedTimer turn;
    int turnCards = 0;
    int cardsPerTurn = 4;
    // Whether the state has been placed once; how many renders found it as it was drawn.
    bool drawn = false;
    std::int64_t unchanged = 0;

    // The row of this id wherever it stands on the board.
    std::optional<ActiveWorkRow> row(const QString& rowId) const
    {
        const ActiveWorkBoard& board = inputs.board;
        for (const auto* rows : {&board.needsYou, &board.stopped, &board.inProgress, &board.mergedNotLive,
                                 &board.queued, &board.finished}) {
            for (const ActiveWorkRow& row : *rows) {
                if (row.id() == rowId)
                    return row;
            }
        }
        return std::nullopt;
    }

    static QCoro::Task<> resumeFrom(QPointer<ActiveWorkBoardView> view,
                                    std::function<ActiveWorkBoardCallbacks::Answer(ActiveWorkRow)> resume,
                                    ActiveWorkRow row)
    {
        std::optional<QString> problem = co_await resume(std::move(row));
        // A board gone meanwhile drops the answer with its state.
        if (view)
            view->setProblem(std::move(problem));
    }
};

namespace {

// Enough cards to fill the window in the first turn, and at most what a tall screen shows: no
// card with the space below it is less than `smallestCard` high. On a board shown, each card is
// measured as it is built, from where the first cards will stand down to the window's bottom. The
// rest follow in turns that leave room for a frame: each turn builds as many cards as the turns
// before show fit in `laterTurn`, the layout pass and the paint they caused included.
constexpr int tallScreenCards = 24;
constexpr int smallestCard = 64;
constexpr std::chrono::nanoseconds laterTurn = std::chrono::milliseconds(8);
constexpr int mostCardsInATurn = 64;
// Out of sight, the rest waits out the switch to the place shown, then takes a turn this long
// after the last: the place shown keeps nearly every turn, and the board is whole well before the
// owner is likely to come back.
constexpr std::chrono::milliseconds outOfSightFirst{1000};
constexpr std::chrono::milliseconds outOfSightGap{150};

// How many cards of this cost each fit in a later turn.
int cardsInATurn(std::int64_t nanoseconds, int cards)
{
    const double perCard = double(nanoseconds) / cards;
    return std::clamp(int(double(laterTurn.count()) / std::max(perCard, 1.0)), 1, mostCardsInATurn);
}

ActiveWorkBuildBudget firstTurn(const QWidget& board)
{
    const int most = std::clamp(board.window()->height() / smallestCard + 1, 1, tallScreenCards);
    // A board not shown yet has no width of its own to measure cards at.
    if (!board.isVisible())
        return ActiveWorkBuildBudget::cards(most);
    return ActiveWorkBuildBudget::fillingWindow(board, most);
}

} // namespace

ActiveWorkBoardView::ActiveWorkBoardView(ActiveWorkBoardCallbacks callbacks, QWidget* parent)
    : QWidget(parent), parts_(std::make_unique<ActiveWorkBoardViewParts>())
{
    setObjectName(u"work.board"_s);
    parts_->callbacks = std::move(callbacks);
    ActiveWorkBoardViewParts& p = *parts_;
    auto* column = PelorinLayout::column(this, 24);

    p.unfinishedRow = new QWidget(this);
    auto* unfinishedRow = new QHBoxLayout(p.unfinishedRow);
    unfinishedRow->setContentsMargins(0, 0, 0, 0);
    unfinishedRow->addStretch(1);
    p.unfinished = new QPushButton(p.unfinishedRow);
    p.unfinished->setObjectName(u"work.unfinished.open"_s);
    pelorinSecondaryAction(p.unfinished);
    connect(p.unfinished, &QPushButton::clicked, this, [this] {
        if (parts_->callbacks.showUnfinished)
            parts_->callbacks.showUnfinished();
    });
    unfinishedRow->addWidget(p.unfinished);
    column->addWidget(p.unfinishedRow);

    p.noticePlace = new QWidget(this);
    PelorinLayout::column(p.noticePlace, 24);
    column->addWidget(p.noticePlace);

    const auto wire = [this](ActiveWorkRowCard& card) {
        connect(&card, &ActiveWorkRowCard::openRequested, this, [this](const QString& rowId) {
            if (const auto row = parts_->row(rowId); row && parts_->callbacks.openRow)
                parts_->callbacks.openRow(*row);
        });
        connect(&card, &ActiveWorkRowCard::actionRequested, this,
                [this](WorkOwnerAction action, const QString& rowId) { perform(action, rowId); });
    };

    p.needsYou = new QWidget(this);
    p.needsYou->setObjectName(u"work.section.needsYou"_s);
    auto* needsYou = PelorinLayout::column(p.needsYou, 8);
    needsYou->addWidget(new ActiveWorkTitleBlock(u"Needs you"_s, u"Questions and decisions waiting for your answer"_s,
                                                 u"today.needsYou"_s, p.needsYou));
    auto* countRow = new QWidget(p.needsYou);
    auto* count = new QHBoxLayout(countRow);
    count->setContentsMargins(0, 0, 0, 0);
    count->setSpacing(12);
    p.waitingLine =
        new PelorinText(QString(), PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textPrimary, countRow);
    p.waitingLine->setWrapping();
    p.waitingLine->setObjectName(u"work.needsYou.count"_s);
    count->addWidget(p.waitingLine, 1);
    p.questions = new DeskLinkButton(QString(), DeskLinkButton::linkFont(), countRow);
    p.questions->setObjectName(u"work.needsYou.questions"_s);
    const auto openQuestions = [this] {
        if (parts_->callbacks.openQuestions)
            parts_->callbacks.openQuestions();
    };
    connect(p.questions, &QPushButton::clicked, this, openQuestions);
    count->addWidget(p.questions);
    needsYou->addWidget(countRow);
    p.questionList = new NeedsYouList(p.needsYou);
    connect(p.questionList, &NeedsYouList::openRequested, this, [this](const NeedsYouItem& item) {
        if (parts_->callbacks.openQuestion)
            parts_->callbacks.openQuestion(item);
    });
    connect(p.questionList, &NeedsYouList::showAllRequested, this, openQuestions);
    needsYou->addWidget(p.questionList);
    p.needsYouCards = new ActiveWorkCardColumn(p.count, wire, p.needsYou);
    needsYou->addWidget(p.needsYouCards);
    column->addWidget(p.needsYou);

    const ActiveWorkBoardState empty = ActiveWorkBoardState::make({}, {});
    p.stopped = new ActiveWorkSectionView(empty.stopped, p.count, wire, this);
    column->addWidget(p.stopped);
    p.inProgress = new ActiveWorkSectionView(empty.inProgress, p.count, wire, this);
    column->addWidget(p.inProgress);
    ActiveWorkBoardInputs withSession;
    withSession.runningSessions.push_back({});
    p.sessions = new ActiveWorkSectionView(*ActiveWorkBoardState::make(withSession, {}).sessionsFrame, p.count, wire,
                                           this);
    connect(p.sessions, &ActiveWorkSectionView::moreRequested, this, [this] {
        parts_->local.sessionsExpanded = !parts_->local.sessionsExpanded;
        render();
    });
    column->addWidget(p.sessions);
    p.queued = new ActiveWorkSectionView(empty.queued, p.count, wire, this);
    connect(p.queued, &ActiveWorkSectionView::moreRequested, this, [this] {
        parts_->local.queuedExpanded = !parts_->local.queuedExpanded;
        render();
    });
    column->addWidget(p.queued);
    p.finished = new ActiveWorkSectionView(empty.finished, p.count, wire, this);
    column->addWidget(p.finished);

    p.projects = new QWidget(this);
    auto* projects = PelorinLayout::column(p.projects, 8);
    auto* projectsHeader = new QWidget(p.projects);
    auto* header = new QHBoxLayout(projectsHeader);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(
        new ActiveWorkTitleBlock(u"Projects"_s, u"How each project is moving today"_s, QString(), projectsHeader), 1);
    auto* seeInWork = new DeskLinkButton(u"See in Work"_s, DeskLinkButton::linkFont(), projectsHeader);
    seeInWork->setObjectName(u"work.projects.open"_s);
    connect(seeInWork, &QPushButton::clicked, this, [this] {
        if (parts_->callbacks.openProjects)
            parts_->callbacks.openProjects();
    });
    header->addWidget(seeInWork, 0, Qt::AlignTop);
    projects->addWidget(projectsHeader);
    p.projectStrip = new ProjectStripView(p.projects);
    connect(p.projectStrip, &ProjectStripView::openRequested, this, [this](const QString& projectID) {
        if (parts_->callbacks.openProject)
            parts_->callbacks.openProject(projectID);
    });
    projects->addWidget(p.projectStrip);
    column->addWidget(p.projects);
    column->addStretch(1);

    p.rest = std::make_unique<OncePerTurn>(this, [this] { buildRest(); }, OncePerTurn::Lane::behindOthers);
    p.outOfSight.setSingleShot(true);
    connect(&p.outOfSight, &QTimer::timeout, this, [this] {
        ActiveWorkBoardViewParts& p = *parts_;
        if (!outOfSight()) {
            buildRest();
        } else if (!p.toHide.empty()) {
            // A step a turn: the next hides more, or builds what is left.
            hideBelowSight();
            if (!p.toHide.empty() || !p.complete)
                p.outOfSight.start(outOfSightGap);
        } else {
            buildOutOfSight();
        }
    });

    render();
}

ActiveWorkBoardView::~ActiveWorkBoardView() = default;

// In a window shown, with another of its places in front.
bool ActiveWorkBoardView::outOfSight() const
{
    return window()->isVisible() && !isVisible();
}

void ActiveWorkBoardView::buildRest()
{
    ActiveWorkBoardViewParts& p = *parts_;
    if (p.complete && !p.hidden)
        return;
    if (outOfSight()) {
        if (!p.complete && !p.outOfSight.isActive())
            p.outOfSight.start(std::exchange(p.awayFromStart, false) ? outOfSightFirst : outOfSightGap);
        return;
    }
    p.outOfSight.stop();
    p.awayFromStart = true;
    // The time since the last turn began is what its cards cost, all told; with what others ran in
    // between, so the board builds in smaller steps while the desk is busy.
    if (p.turn.isValid() && p.turnCards > 0)
        p.cardsPerTurn = cardsInATurn(p.turn.nsecsElapsed(), p.turnCards);
    p.turn.start();
    const std::int64_t built = p.count.built;
    ActiveWorkBuildBudget budget = ActiveWorkBuildBudget::cards(p.cardsPerTurn);
    // Those hidden within reach first: they stand above the ones still to build, or where the
    // owner reads. A board whose window is not shown yet has nothing in sight to measure against.
    const bool shown = !p.hidden || !isVisible() || showInReach(budget);
    p.hidden = !shown;
    if (shown && !p.complete) {
        // Each is built hidden and shown on a later turn, once placed, if it stands within reach.
        ActiveWorkBuildBudget hidden = budget.outOfSight();
        placeMore(hidden);
    }
    p.turnCards = int(p.count.built - built);
    if (p.turnCards > 0)
        p.hidden = true;
    if (p.hidden)
        p.rest->request();
}

void ActiveWorkBoardView::buildOutOfSight()
{
    // Nothing is drawn out of sight: a turn costs what its cards cost.
    ActiveWorkBoardViewParts& p = *parts_;
    if (p.complete)
        return;
    p.turn.invalidate();
    QElapsedTimer turn;
    turn.start();
    const std::int64_t built = p.count.built;
    ActiveWorkBuildBudget budget = ActiveWorkBuildBudget::cards(p.cardsPerTurn).outOfSight();
    placeMore(budget);
    const auto cards = int(p.count.built - built);
    if (cards > 0) {
        p.hidden = true;
        p.cardsPerTurn = cardsInATurn(turn.nsecsElapsed(), cards);
    }
}

QAbstractScrollArea* ActiveWorkBoardView::scrollArea() const
{
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up))
            return area;
    }
    return nullptr;
}

std::pair<int, int> ActiveWorkBoardView::reach() const
{
    const QAbstractScrollArea* area = scrollArea();
    const QWidget* sight = area ? area->viewport() : window();
    return {mapFrom(sight, QPoint(0, -sight->height())).y(), mapFrom(sight, QPoint(0, 2 * sight->height())).y()};
}

bool ActiveWorkBoardView::showInReach(ActiveWorkBuildBudget& budget)
{
    const auto [top, bottom] = reach();
    for (ActiveWorkCardColumn* column : columns()) {
        const int offset = column->mapTo(this, QPoint(0, 0)).y();
        if (!column->showWithin(top - offset, bottom - offset, budget))
            return false;
    }
    return true;
}

void ActiveWorkBoardView::followSight()
{
    // Scrolled or resized in sight: every card within reach at once, so what comes into view is
    // drawn with it and the keyboard's next stop down the board is there to take it.
    if (!isVisible())
        return;
    ActiveWorkBuildBudget all = ActiveWorkBuildBudget::unlimited();
    showInReach(all);
}

void ActiveWorkBoardView::watchSight()
{
    ActiveWorkBoardViewParts& p = *parts_;
    QAbstractScrollArea* area = scrollArea();
    if (area == p.watched)
        return;
    if (p.watched) {
        p.watched->verticalScrollBar()->disconnect(this);
        p.watched->viewport()->removeEventFilter(this);
    }
    p.watched = area;
    if (!area)
        return;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ActiveWorkBoardView::followSight);
    area->viewport()->installEventFilter(this);
}

bool ActiveWorkBoardView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && parts_->watched && watched == parts_->watched->viewport())
        followSight();
    return QWidget::eventFilter(watched, event);
}

void ActiveWorkBoardView::noteSight()
{
    // Showing a board shows each of its cards not hidden, a turn of up to 20 ms at fifty computers
    // however few are in sight: those the owner scrolled past, further below than reach, go out of
    // sight with the board, each where it stands, and wait until the owner comes near them again.
    // They are hidden on the board's turns out of sight, not in the switch's own.
    ActiveWorkBoardViewParts& p = *parts_;
    // Only cards placed while in sight: those built since stand where a board never laid out put them.
    const int below = reach().second;
    p.toHide.clear();
    for (const ActiveWorkCardColumn* column : columns()) {
        for (ActiveWorkRowCard* card : column->cardsBelow(column->mapFrom(this, QPoint(0, below)).y()))
            p.toHide.emplace_back(card);
    }
    if (p.toHide.empty())
        return;
    p.awayFromStart = false;
    if (!p.outOfSight.isActive())
        p.outOfSight.start(outOfSightFirst);
}

void ActiveWorkBoardView::hideBelowSight()
{
    // Hiding costs less than building: as many a turn as are built in one.
    ActiveWorkBoardViewParts& p = *parts_;
    int left = p.cardsPerTurn;
    while (left > 0 && !p.toHide.empty()) {
        // Gone or hidden since, it is left as it is.
        if (ActiveWorkRowCard* card = p.toHide.back(); card && !card->isHidden()) {
            card->hide();
            p.hidden = true;
            --left;
        }
        p.toHide.pop_back();
    }
}

std::vector<ActiveWorkCardColumn*> ActiveWorkBoardView::columns() const
{
    const ActiveWorkBoardViewParts& p = *parts_;
    return {p.needsYouCards,       p.stopped->column(), p.inProgress->column(),
            p.sessions->column(), p.queued->column(),  p.finished->column()};
}

bool ActiveWorkBoardView::event(QEvent* event)
{
    if (event->type() == QEvent::Hide && outOfSight())
        noteSight();
    // Shown again, nothing more is hidden, and the cards within reach that waited while another
    // place was shown follow.
    if (event->type() == QEvent::Show) {
        parts_->toHide.clear();
        watchSight();
        parts_->hidden = true;
        parts_->rest->request();
    }
    // The cards stand elsewhere in sight: those now within reach follow on a later turn.
    if (event->type() == QEvent::Resize && isVisible()) {
        parts_->hidden = true;
        parts_->rest->request();
    }
    // Parts built before the board was placed took the colours of no scheme; placed, every part
    // takes the scheme it is now in.
    if (event->type() == QEvent::ParentChange) {
        for (QWidget* child : findChildren<QWidget*>()) {
            QEvent changed(colorSchemeChangeEvent());
            QCoreApplication::sendEvent(child, &changed);
        }
    }
    return QWidget::event(event);
}

void ActiveWorkBoardView::setInputs(const ActiveWorkBoardInputs& inputs)
{
    // Today sets its board once a turn after any store's change, most often with nothing of the
    // board's changed.
    if (parts_->drawn && inputs == parts_->inputs) {
        ++parts_->unchanged;
        return;
    }
    parts_->inputs = inputs;
    render();
}

const ActiveWorkBoardInputs& ActiveWorkBoardView::inputs() const
{
    return parts_->inputs;
}

void ActiveWorkBoardView::setCallbacks(ActiveWorkBoardCallbacks callbacks)
{
    parts_->callbacks = std::move(callbacks);
}

const ActiveWorkBoardState& ActiveWorkBoardView::state() const
{
    return parts_->state;
}

const ActiveWorkBoardLocal& ActiveWorkBoardView::local() const
{
    return parts_->local;
}

void ActiveWorkBoardView::render()
{
    ActiveWorkBoardViewParts& p = *parts_;
    ActiveWorkBoardState state = ActiveWorkBoardState::make(p.inputs, p.local, &p.memo);
    if (p.drawn && state == p.state) {
        // Only the question cards read the time themselves; the rest is drawn as it is, and a
        // board still being built goes on from where it is.
        ++p.unchanged;
        placeTop();
        return;
    }
    p.state = std::move(state);
    p.drawn = true;
    place();
}

void ActiveWorkBoardView::place()
{
    ActiveWorkBoardViewParts& p = *parts_;
    const ActiveWorkBoardState& state = p.state;
    placeTop();
    ActiveWorkBuildBudget budget = firstTurn(*this);

    // Whatever stands below a card still to build waits with it, so the part of the board
    // already shown never moves while the rest arrives.
    const bool reached = p.needsYouCards->setCards(state.needsYou, budget);
    placeSections(reached, budget, false);
}

void ActiveWorkBoardView::placeMore(ActiveWorkBuildBudget& budget)
{
    // The state is the one placed last: only the cards from the first one missing on are new.
    ActiveWorkBoardViewParts& p = *parts_;
    const bool reached = p.frontier > 0 || p.needsYouCards->moreCards(p.state.needsYou, budget);
    placeSections(reached, budget, true);
}

void ActiveWorkBoardView::placeTop()
{
    ActiveWorkBoardViewParts& p = *parts_;
    const ActiveWorkBoardState& state = p.state;

    p.unfinished->setText(state.unfinishedLabel.value_or(QString()));
    p.unfinishedRow->setVisible(state.unfinishedLabel.has_value());

    if (state.notices != p.shownNotices) {
        for (PelorinNotice* notice : p.notices)
            delete notice;
        p.notices.clear();
        for (const ActiveWorkNotice& shown : state.notices) {
            auto* notice = new PelorinNotice(shown.text,
                                             shown.kind == ActiveWorkNoticeKind::info ? PelorinNotice::Kind::info
                                                                                      : PelorinNotice::Kind::warning,
                                             p.noticePlace);
            p.noticePlace->layout()->addWidget(notice);
            p.notices.push_back(notice);
        }
        p.shownNotices = state.notices;
    }
    p.noticePlace->setVisible(!p.notices.empty());

    p.waitingLine->setText(state.waitingLine);
    p.questions->setText(state.questionsLabel);
    const NeedsYouListState questions{state.questions, p.inputs.now};
    if (!(questions == p.questionList->state()))
        p.questionList->setState(questions);
    p.questionList->setVisible(!state.questions.empty());
}

void ActiveWorkBoardView::placeSections(bool reached, ActiveWorkBuildBudget& budget, bool more)
{
    ActiveWorkBoardViewParts& p = *parts_;
    const ActiveWorkBoardState& state = p.state;
    // "Needs you" is step 0; a list before the frontier is whole and unchanged since last placed.
    int step = 0;
    int firstMissing = reached ? -1 : 0;
    const auto section = [&](ActiveWorkSectionView* view, const ActiveWorkSectionState& shown) {
        ++step;
        if (more && step < p.frontier)
            return;
        view->setVisible(reached);
        const bool complete = more && step == p.frontier ? view->moreCards(budget) : view->setState(shown, budget);
        if (!complete && firstMissing < 0)
            firstMissing = step;
        reached = reached && complete;
    };

    section(p.stopped, state.stopped);
    section(p.inProgress, state.inProgress);
    if (state.sessionsFrame)
        p.sessions->setState(*state.sessionsFrame, budget);
    p.sessions->setVisible(reached && state.sessionsFrame.has_value());
    auto* sessionColumn = static_cast<QBoxLayout*>(p.sessions->extraPlace()->layout());
    p.sessionRows.show(
        state.sessions, [](const ActiveWorkSessionState& session) { return session.id; },
        [](ActiveWorkSessionRow& row, const ActiveWorkSessionState& session) { row.setState(session); },
        [this, &p](const ActiveWorkSessionState& session) {
            return new ActiveWorkSessionRow(
                session,
                [this](const QString& id) {
                    if (parts_->callbacks.openSession)
                        parts_->callbacks.openSession(id);
                },
                p.sessions->extraPlace());
        });
    p.sessionRows.placeIn(*sessionColumn);
    section(p.queued, state.queued);
    section(p.finished, state.finished);

    // Hidden below cards still to build, the projects wait for them.
    if (reached && state.projects && *state.projects != p.projectStrip->entries())
        p.projectStrip->setEntries(*state.projects);
    p.projects->setVisible(reached && state.projects.has_value());

    p.frontier = firstMissing < 0 ? step + 1 : firstMissing;
    p.complete = reached;
    if (p.complete)
        p.turn.invalidate();
    else
        p.rest->request();
}

bool ActiveWorkBoardView::complete() const
{
    return parts_->complete && !parts_->hidden;
}

void ActiveWorkBoardView::perform(WorkOwnerAction action, const QString& rowId)
{
    const std::optional<ActiveWorkRow> row = parts_->row(rowId);
    if (!row)
        return;
    parts_->local.problem.reset();
    switch (action) {
    case WorkOwnerAction::markDone:
        openSheet(*row, true);
        break;
    case WorkOwnerAction::drop:
        openSheet(*row, false);
        break;
    case WorkOwnerAction::resume:
    case WorkOwnerAction::reopen:
        if (parts_->callbacks.resume)
            spawn(&ActiveWorkBoardViewParts::resumeFrom, QPointer(this), parts_->callbacks.resume, *row);
        break;
    }
    render();
}

void ActiveWorkBoardView::openSheet(const ActiveWorkRow& row, bool markDone)
{
    if (parts_->sheet)
        parts_->sheet->reject();
    const auto action = markDone ? parts_->callbacks.markDone : parts_->callbacks.drop;
    ActiveWorkFinishSheet::Submit submit = [action, row](QString text) -> ActiveWorkBoardCallbacks::Answer {
        return action(row, std::move(text));
    };
    if (!action)
        return;
    auto* sheet = new ActiveWorkFinishSheet(
        row, markDone ? ActiveWorkFinishSheet::Kind::markDone : ActiveWorkFinishSheet::Kind::drop, std::move(submit),
        this);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    parts_->sheet = sheet;
    sheet->open();
}

void ActiveWorkBoardView::setProblem(std::optional<QString> problem)
{
    parts_->local.problem = std::move(problem);
    render();
}

QPushButton* ActiveWorkBoardView::unfinishedButton() const
{
    return parts_->unfinishedRow->isHidden() ? nullptr : parts_->unfinished;
}

std::vector<PelorinNotice*> ActiveWorkBoardView::notices() const
{
    return parts_->notices;
}

PelorinText* ActiveWorkBoardView::waitingLine() const
{
    return parts_->waitingLine;
}

DeskLinkButton* ActiveWorkBoardView::questionsButton() const
{
    return parts_->questions;
}

NeedsYouList* ActiveWorkBoardView::questionList() const
{
    return parts_->questionList;
}

std::vector<ActiveWorkRowCard*> ActiveWorkBoardView::needsYouCards() const
{
    return parts_->needsYouCards->cards();
}

ActiveWorkSectionView* ActiveWorkBoardView::stoppedSection() const
{
    return parts_->stopped;
}

ActiveWorkSectionView* ActiveWorkBoardView::inProgressSection() const
{
    return parts_->inProgress;
}

ActiveWorkSectionView* ActiveWorkBoardView::sessionsSection() const
{
    return parts_->sessions;
}

ActiveWorkSectionView* ActiveWorkBoardView::queuedSection() const
{
    return parts_->queued;
}

ActiveWorkSectionView* ActiveWorkBoardView::finishedSection() const
{
    return parts_->finished;
}

QWidget* ActiveWorkBoardView::projects() const
{
    return parts_->projects;
}

ProjectStripView* ActiveWorkBoardView::projectStrip() const
{
    return parts_->projectStrip;
}

ActiveWorkFinishSheet* ActiveWorkBoardView::finishSheet() const
{
    return parts_->sheet.data();
}

ActiveWorkRowCard* ActiveWorkBoardView::card(const QString& rowId) const
{
    const ActiveWorkBoardViewParts& p = *parts_;
    for (const auto* column : {p.needsYouCards, p.stopped->column(), p.inProgress->column(), p.queued->column(),
                               p.finished->column()}) {
        for (ActiveWorkRowCard* card : column->cards()) {
            if (card->state().rowId == rowId)
                return card;
        }
    }
    return nullptr;
}

std::int64_t ActiveWorkBoardView::cardsBuilt() const
{
    return parts_->count.built;
}

std::int64_t ActiveWorkBoardView::cardsUpdated() const
{
    return parts_->count.updated;
}

std::int64_t ActiveWorkBoardView::cardPlacings() const
{
    return parts_->count.placed;
}

std::int64_t ActiveWorkBoardView::rendersUnchanged() const
{
    return parts_->unchanged;
}

} // namespace pelorin
