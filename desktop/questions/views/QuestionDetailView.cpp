/*
 * Joins the pane's controls to the question workspace: bind() wires the pane's signals to
 * workspace calls or to edits of its draft and step, and the workspace's changed signal to a
 * redraw. The pane's state is set in update() alone, from facts read off the workspace and the
 * time on its clock; the edits write to the workspace and leave the pane to that redraw. Beside
 * this, tick() sleeps to the next deadline and calls update() again, and update() restarts it when
 * the deadlines differ.
 */
#include "desktop/questions/views/QuestionDetailView.h"

#include "design/AccessibleEventAnnouncer.h"
#include "design/PelorinScreen.h"
#include "desktop/coordinator/DeskDeadlineSchedule.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/questions/views/QuestionDetailPane.h"
#include "desktop/questions/views/QuestionStepAnnouncement.h"

#include <QBoxLayout>

namespace pelorin {

namespace {

// The workspace's operations, each started by one press and left to run to its end: the pane
// neither waits for them nor keeps them.
QCoro::Task<> reconcileFromDetail(QPointer<QuestionWorkspace> workspace)
{
    // A null pointer makes this do nothing, and nothing of the workspace is touched here after the
    // wait.
    if (workspace)
        co_await workspace->reconcile();
}

QCoro::Task<> requestAdviceFromDetail(QPointer<QuestionWorkspace> workspace)
{
    if (workspace)
        co_await workspace->requestAdvice();
}

QCoro::Task<> reloadFromDetail(QPointer<QuestionWorkspace> workspace)
{
    if (workspace)
        co_await workspace->reload();
}

QCoro::Task<> submitFromDetail(QPointer<QuestionWorkspace> workspace)
{
    if (workspace)
        co_await workspace->submit();
}

} // namespace

QuestionDetailView::QuestionDetailView(QuestionWorkspace& workspace, QWidget* parent)
    : QWidget(parent), workspace_(&workspace)
{
    // update() speaks through announcer_ whichever constructor ran; here it points at the object
    // the view owns.
    ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
    announcer_ = ownAnnouncer_.get();
    bind();
}

QuestionDetailView::QuestionDetailView(QuestionWorkspace& workspace, Announcer& announcer, QWidget* parent)
    : QWidget(parent), workspace_(&workspace), announcer_(&announcer)
{
    bind();
}

QuestionDetailView::~QuestionDetailView() = default;

void QuestionDetailView::bind()
{
    setObjectName(QStringLiteral("question.detailView"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    pane_ = new QuestionDetailPane(this);
    box->addWidget(pane_);
    pelorinScreen(pane_);

    QuestionWorkspace& workspace = *workspace_;
    // Goes through the once-per-turn request, so several changes in one turn cost one redraw.
    connect(&workspace, &QuestionWorkspace::changed, this, &QuestionDetailView::scheduleUpdate);
    connect(pane_, &QuestionDetailPane::optionChosen, this, &QuestionDetailView::choose);
    connect(pane_, &QuestionDetailPane::suggestionChosen, this, &QuestionDetailView::chooseSuggestion);
    connect(pane_, &QuestionDetailPane::answerEdited, this, &QuestionDetailView::write);
    connect(pane_, &QuestionDetailPane::previousRequested, this, [this] { moveStep(-1); });
    connect(pane_, &QuestionDetailPane::nextRequested, this, [this] { moveStep(1); });
    connect(pane_, &QuestionDetailPane::deliveryCheckRequested, this,
            [this] { spawn(&reconcileFromDetail, workspace_); });
    connect(pane_, &QuestionDetailPane::adviceRequested, this,
            [this] { spawn(&requestAdviceFromDetail, workspace_); });
    connect(pane_, &QuestionDetailPane::reloadRequested, this, [this] { spawn(&reloadFromDetail, workspace_); });
    connect(pane_, &QuestionDetailPane::sendRequested, this, [this] {
        // Read the gate now: a second activation within this turn finds the first send started.
        if (workspace_ && workspace_->canSend())
            spawn(&submitFromDetail, workspace_);
    });
    // Comes last and runs at once: pane_ must exist, the pane has its state before the constructor
    // returns, and this first run fills shownStep_ without an announcement.
    update();
}

void QuestionDetailView::scheduleUpdate()
{
    updates_.request();
}

double QuestionDetailView::nowMs() const
{
    using namespace std::chrono;
    // Cut to whole milliseconds: 1.2349 s after the epoch gives 1234. The caller must have tested
    // workspace_.
    return double(duration_cast<milliseconds>(workspace_->clock().now().time_since_epoch()).count());
}

void QuestionDetailView::update()
{
    if (!workspace_)
        return;
    const QuestionDetailFacts facts = QuestionDetailFacts::of(*workspace_);
    const QuestionDetailState state = QuestionDetailState::make(facts, nowMs());
    pane_->setState(state);

    // An empty shownStep_ means the first showing, which is silent. With three questions a move
    // from step 0 to 1 is spoken; with a single question nothing is.
    if (shownStep_ && *shownStep_ != state.step && state.questionCount >= 2) {
        const QString text = QuestionStepAnnouncement::text(state.step, state.questionCount);
        if (!text.isEmpty())
            announcer_->announce(text);
    }
    shownStep_ = state.step;

    // Equal deadlines leave the running ticks alone; a restart at each change of the workspace
    // would keep pushing the backstop redraw further off.
    auto deadlines = QuestionDetailState::deadlines(facts.row, facts.detail);
    if (!armed_ || *armed_ != deadlines)
        restartTicks(deadlines);
}

void QuestionDetailView::restartTicks(const std::vector<std::optional<QuestionDetailState::time_point>>& deadlines)
{
    armed_ = deadlines;
    // update() can be called from tick() itself. The cancelled token then ends that loop at its
    // next check, so it does not go on beside the new one.
    if (ticks_)
        ticks_->cancel();
    ticks_.emplace(scope_.token());
    scope_.spawn(&QuestionDetailView::tick, workspace_->clock().now(), deadlines, ticks_->token());
}

QCoro::Task<> QuestionDetailView::tick(QuestionDetailState::time_point from,
                                       std::vector<std::optional<QuestionDetailState::time_point>> deadlines,
                                       CancellationToken token)
{
    // The view can be destroyed during the sleep. After it, self is tested before workspace_,
    // which is a member and must not be read on a dead view; wall comes from the workspace, so it
    // is used again only once that has passed too.
    const QPointer self(this);
    if (!workspace_)
        co_return;
    WallClock& wall = workspace_->clock();
    DeskDeadlineTicks ticks = DeskDeadlineSchedule{std::move(deadlines), backstopSeconds}.entries(from);
    // The first date is the start, already shown.
    ticks.next();
    for (;;) {
        const auto next = ticks.next();
        const Slept slept = co_await wall.sleepUntil(next, token);
        if (!self || slept == Slept::cancelled || token.isCancelled() || !workspace_)
            co_return;
        update();
    }
}

void QuestionDetailView::choose(const QString& choiceId)
{
    if (!workspace_ || !workspace_->current() || workspace_->sending())
        return;
    const auto question = workspace_->question();
    if (!question)
        return;
    // The edit is made on a copy, and saveDraft() follows setDraft() so that the edited draft is
    // the one saved.
    AttentionDraft draft = workspace_->draft();
    draft.select(choiceId, *question);
    workspace_->setDraft(std::move(draft));
    workspace_->saveDraft();
}

void QuestionDetailView::chooseSuggestion(const QString& suggestionId)
{
    if (!workspace_ || !workspace_->current() || workspace_->sending())
        return;
    const auto question = workspace_->question();
    const auto advice = workspace_->verifiedAdvice();
    if (!question || !advice || !advice->suggestedAnswers)
        return;
    // The id is looked up in the advice as it stands now; an id that is no longer there changes
    // nothing.
    for (const DecisionSuggestedAnswer& suggestion : *advice->suggestedAnswers) {
        if (suggestion.id != suggestionId)
            continue;
        AttentionDraft draft = workspace_->draft();
        // The suggestion becomes the written answer and the choices are cleared, as in write(), so
        // an earlier choice does not stand beside it.
        draft.text[question->id] = suggestion.text;
        draft.choices[question->id] = {};
        workspace_->setDraft(std::move(draft));
        workspace_->saveDraft();
        return;
    }
}

void QuestionDetailView::write(const QString& text)
{
    if (!workspace_)
        return;
    const auto question = workspace_->question();
    if (!workspace_->current() || workspace_->sending() || !question) {
        // The write is refused: the editor goes back to what the draft holds.
        scheduleUpdate();
        return;
    }
    AttentionDraft draft = workspace_->draft();
    // A written answer replaces any option chosen for this question; an empty text stays written.
    draft.text[question->id] = text;
    draft.choices[question->id] = {};
    workspace_->setDraft(std::move(draft));
    workspace_->saveDraft();
}

void QuestionDetailView::moveStep(int by)
{
    if (!workspace_ || !workspace_->detail())
        return;
    const int count = int(workspace_->detail()->questions.size());
    // With three questions the steps are 0 to 2: next at 2 gives 3 and previous at 0 gives -1, and
    // both are dropped. With no questions no step passes.
    const int step = workspace_->step() + by;
    if (step < 0 || step >= count)
        return;
    workspace_->setStep(step);
}

} // namespace pelorin
