/*
 * Shows the keep-awake switch with its explanation and the last problem, all drawn from the model.
 * A click goes through flipped() to a spawned task that calls the model's set(); the model's
 * changed() then schedules one render() for the next pass of the event loop. render() is the only
 * place that writes model values into the widgets, and it also speaks each new problem
 * announcement once.
 */
#include "desktop/settings/views/KeepAwakeSettingView.h"

#include "client/core/async/TaskScope.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/PelorinCard.h"
#include "design/PelorinSwitch.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// A free function with value parameters, since these are copied into the coroutine frame, while a
// lambda's captures would live only as long as the lambda. The guarded pointer covers a model
// destroyed before the task runs.
QCoro::Task<> keepAwakeChange(QPointer<KeepAwakeModel> model, bool enabled)
{
    if (model)
        co_await model->set(enabled);
}

} // namespace

// Starts from the model's current announcement, so a failure from before this view existed is
// shown but not spoken again.
KeepAwakeSettingView::KeepAwakeSettingView(KeepAwakeModel& model, Announcer* announcer, QWidget* parent)
    : QWidget(parent), model_(&model), announcer_(announcer), announced_(model.problemAnnouncement())
{
    setObjectName(u"connection.keepAwake.card"_s);
    if (!announcer_) {
        ownAnnouncer_ = std::make_unique<AccessibleEventAnnouncer>(this);
        announcer_ = ownAnnouncer_.get();
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    row_ = new QWidget(content);
    auto* line = new QHBoxLayout(row_);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new PelorinText(KeepAwakeModel::title(), PelorinTextRole::emphasis, PelorinColorRole::textPrimary, row_);
    label->setWrapping();
    line->addWidget(label, 1);
    // The switch's own label is the title beside it; it says the title to assistive technologies.
    toggle_ = new PelorinSwitch(KeepAwakeModel::title(), row_);
    toggle_->setObjectName(u"connection.keepAwake"_s);
    toggle_->setAccessibleDescription(KeepAwakeModel::hint());
    line->addWidget(toggle_, 0, Qt::AlignVCenter);
    // Uses clicked and not toggled: setChecked() in render() doesn't emit clicked, so drawing
    // can't start a change.
    connect(toggle_, &QAbstractButton::clicked, this, [this](bool on) { flipped(on); });
    column->addWidget(row_);

    explanation_ = new PelorinText(KeepAwakeModel::explanation(), PelorinTextRole::callout,
                                   PelorinColorRole::textSecondary, content);
    explanation_->setObjectName(u"connection.keepAwake.explanation"_s);
    explanation_->setWrapping();
    column->addWidget(explanation_);
    problem_ = new PelorinText(QString(), PelorinTextRole::callout, PelorinColorRole::textPrimary, content);
    problem_->setObjectName(u"connection.keepAwake.problem"_s);
    problem_->setWrapping();
    column->addWidget(problem_);
    outer->addWidget(pelorinCard(content, PelorinCardLevel::surface, 16));

    connect(&model, &KeepAwakeModel::changed, this, [this] {
        if (redrawPending_)
            return;
        // Further changes before the timer fires are covered by the same draw, which reads the
        // model only then.
        redrawPending_ = true;
        QTimer::singleShot(0, this, [this] { render(); });
    });
    render();
}

KeepAwakeSettingView::~KeepAwakeSettingView() = default;

void KeepAwakeSettingView::flipped(bool on)
{
    if (model_ && !model_->saving())
        spawn(&keepAwakeChange, model_, on);
    // Needed even if no change starts: without a client set() returns without changed(), and the
    // switch would stay in the pressed position.
    render();
}

void KeepAwakeSettingView::render()
{
    // Reset before the early return, so a later change can schedule a draw again.
    redrawPending_ = false;
    if (!model_)
        return;
    // An unknown setting hides the switch, for which enabled() would say true. After a failed
    // first read only the problem line shows.
    const bool known = model_->setting().has_value();
    row_->setVisible(known);
    explanation_->setVisible(known);
    // While a change is in flight the switch keeps the position pressed; then it shows the
    // gateway's answer, or the old position after a failure.
    if (!model_->saving())
        toggle_->setChecked(model_->enabled());
    toggle_->setEnabled(!model_->saving());
    problem_->setText(model_->problem().value_or(QString()));
    problem_->setVisible(model_->problem().has_value());
    const std::optional<DeskAnnouncement>& announcement = model_->problemAnnouncement();
    // A repeated failure has the same text but a higher token, so it differs and is spoken; a
    // redraw for another reason finds them equal and stays silent.
    if (announcement != announced_) {
        announced_ = announcement;
        if (announcement && !announcement->text.isEmpty())
            announcer_->announce(announcement->text);
    }
}

} // namespace pelorin
