/*
 * Builds the start panel's widgets once in the constructor and then refreshes them from a snapshot
 * on each render. The snapshot is worked out from the store, the start form and a given time,
 * without touching a widget. Edits travel the other way: a picker or text field writes into the
 * form, and the new value reaches the screen through a later render. Because rendering also sets
 * widget text, a flag and blocked signals keep those changes from being taken for edits. The panel
 * starts out unrendered, so its owner has to call render before the fields mean anything.
 */
#include "desktop/automation/views/DriverStartPanel.h"

#include "client/core/async/TaskScope.h"
#include "client/store/DriverRuntimeStore.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "desktop/automation/DriverControlPresentation.h"
#include "desktop/automation/DriverStartForm.h"
#include "desktop/automation/views/DriverCopyableID.h"
#include "desktop/automation/views/DriverDisclosure.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QVBoxLayout>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
namespace State = DriverHostControlsState;

QFont startSize12() { return PelorinTypography::font(12, QFont::Normal); }
QFont startSize13() { return PelorinTypography::font(13, QFont::Normal); }

// Wrapping is switched on because these notes hold whole sentences, which would otherwise set a
// minimum width for the panel.
PelorinText* startNote(const QString& text, QWidget* parent)
{
    auto* label = new PelorinText(text, startSize12(), PelorinColorRole::textSecondary, parent);
    label->setWrapping();
    return label;
}

// A picker with its caption above it.
QWidget* startCaptioned(const QString& caption, QWidget* field, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new PelorinText(caption, startSize12(), PelorinColorRole::textSecondary, block);
    // The buddy link ties the caption to its field, so assistive technology can announce the two
    // together.
    label->setBuddy(field);
    column->addWidget(label);
    // The block takes over the field here, whether it came without a parent, as the pickers do, or
    // with the panel as parent, as the task name does. From then on the field is deleted with the
    // block.
    field->setParent(block);
    column->addWidget(field);
    return block;
}

} // namespace

// Reads the store and the form without changing either, so the same inputs at the same time give
// an equal state. Options that have not arrived yet are treated as empty lists, while the draft's
// own project and profile are still passed on.
DriverStartPanelState DriverStartPanelState::make(const DriverRuntimeStore& store, const DriverStartForm& form,
                                                  const QDateTime& now)
{
    DriverStartPanelState state;
    const QString name = store.host().displayName();
    // The time matters here and for the startable profiles below: both are judged at the moment
    // passed in, not at the system clock's.
    if (const auto block = DriverControlPresentation::startBlock(store, now))
        state.block = DriverControlPresentation::explanation(*block, name);
    const DriverRunDraft& draft = form.draft();
    const auto& options = store.options();
    state.projects = State::projectChoices(options ? options->projects : std::vector<DriverRuntimeOptions::Project>{},
                                           draft.project);
    state.project = draft.project;
    const auto selected = form.selectedProfile();
    const auto startable = options ? DriverControlPresentation::startableProfiles(*options, now)
                                   : std::vector<DriverRuntimeOptions::Profile>{};
    // The chosen profile's label comes from the form rather than from the startable list, so it
    // does not depend on that profile being startable now.
    state.profiles = State::profileChoices(
        startable, draft.profileID, selected ? std::optional<QString>(selected->profile.label) : std::nullopt);
    state.profile = draft.profileID;
    if (selected) {
        state.summary = DriverControlPresentation::summary(
                            selected->profile, options ? options->accounts : std::vector<DriverAccountCapability>{})
                            .line();
        // The role alone decides whether the panel asks for a source run. With no profile selected
        // it stays false and the source fields keep their defaults.
        state.reviewer = selected->profile.role == u"reviewer"_s;
    }
    if (state.reviewer) {
        // Only runs for the draft's project are asked for, so changing the project changes what
        // can be reviewed.
        const auto sources = DriverControlPresentation::reviewSources(store.runs(), draft.project);
        state.sources = State::sourceChoices(sources);
        // No chosen source becomes an empty key, which chooseSource turns back into no source when
        // it is picked.
        state.source = draft.sourceRunID.value_or(QString());
        state.sourceNote = State::sourceNote(!sources.empty());
    }
    state.taskName = form.taskName();
    state.taskID = draft.taskID;
    state.prompt = draft.prompt;
    if (!state.block)
        state.validation = form.validationMessage();
    state.submitting = form.submitting();
    // A start the form holds as acknowledged is what brings up the button for another task.
    state.offersNewTask = form.acknowledgedStart().has_value();
    state.canSubmit = form.canSubmit();
    state.outcome = form.outcome();
    return state;
}

// Creates and connects the widgets but reads no values from the store or the form. Visibility,
// text and enabled states are left to render.
DriverStartPanel::DriverStartPanel(DriverRuntimeStore& store, DriverStartForm& form, DesktopServices& services,
                                   QWidget* parent)
    : QWidget(parent), store_(store), form_(form), services_(services)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    blockRow_ = new QWidget(this);
    auto* blockLine = new QHBoxLayout(blockRow_);
    blockLine->setContentsMargins(0, 0, 0, 0);
    blockLine->setSpacing(6);
    blockLine->addWidget(new PelorinSymbol(u"pause.circle"_s, 14, PelorinColorRole::textSecondary, blockRow_), 0,
                         Qt::AlignTop);
    block_ = new PelorinText(QString(), startSize13(), PelorinColorRole::textSecondary, blockRow_);
    block_->setObjectName(u"driver.start.block"_s);
    block_->setWrapping();
    blockLine->addWidget(block_, 1);
    column->addWidget(blockRow_);

    project_ = new QComboBox;
    project_->setObjectName(u"driver.start.project"_s);
    project_->setAccessibleName(u"Project"_s);
    column->addWidget(startCaptioned(u"Project"_s, project_, this));
    // The activated signal comes from a user's pick, not from setCurrentIndex. The form takes
    // project and profile as a pair, so each picker passes its own new value with the other one
    // from the draft.
    connect(project_, &QComboBox::activated, this, [this](int index) {
        if (!rendering_)
            form_.select(project_->itemData(index).toString(), form_.draft().profileID);
    });

    profile_ = new QComboBox;
    profile_->setObjectName(u"driver.start.profile"_s);
    profile_->setAccessibleName(u"Agent profile"_s);
    column->addWidget(startCaptioned(u"Agent profile"_s, profile_, this));
    connect(profile_, &QComboBox::activated, this, [this](int index) {
        if (!rendering_)
            form_.select(form_.draft().project, profile_->itemData(index).toString());
    });

    summary_ = startNote(QString(), this);
    summary_->setObjectName(u"driver.start.summary"_s);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(summary_);

    sourceBlock_ = new QWidget(this);
    auto* sourceColumn = new QVBoxLayout(sourceBlock_);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    sourceColumn->setSpacing(4);
    source_ = new QComboBox;
    source_->setObjectName(u"driver.start.source"_s);
    source_->setAccessibleName(u"Verified implementation"_s);
    sourceColumn->addWidget(startCaptioned(u"Verified implementation"_s, source_, sourceBlock_));
    sourceNote_ = startNote(QString(), sourceBlock_);
    sourceColumn->addWidget(sourceNote_);
    column->addWidget(sourceBlock_);
    connect(source_, &QComboBox::activated, this, [this](int index) {
        if (!rendering_)
            chooseSource(source_->itemData(index).toString());
    });

    taskName_ = new QLineEdit(this);
    taskName_->setObjectName(u"driver.start.taskID"_s);
    taskName_->setAccessibleName(u"Task name (optional)"_s);
    taskName_->setPlaceholderText(u"For example: fix-login-bug"_s);
    column->addWidget(startCaptioned(u"Task name (optional)"_s, taskName_, this));
    // No rendering check is needed here, since textEdited is not emitted when render calls
    // setText.
    connect(taskName_, &QLineEdit::textEdited, this, [this](const QString& text) { form_.setTaskName(text); });

    // This widget holds the column that render later adds the task ID to, so the ID shows inside
    // the disclosure.
    auto* detailsContent = new QWidget;
    detailsColumn_ = new QVBoxLayout(detailsContent);
    detailsColumn_->setContentsMargins(0, 0, 0, 0);
    details_ = new DriverDisclosure(u"Details"_s, detailsContent, this);
    column->addWidget(details_);

    prompt_ = new QPlainTextEdit(this);
    prompt_->setObjectName(u"driver.start.prompt"_s);
    prompt_->setAccessibleName(u"Describe the task, context and expected result"_s);
    prompt_->setPlaceholderText(u"Describe the task, context and expected result"_s);
    // Tab moves to the next field instead of typing a tab character, so the keyboard can leave the
    // prompt.
    prompt_->setTabChangesFocus(true);
    column->addWidget(prompt_);
    // Unlike the line edit, this signal also fires when render sets the text. The height must
    // follow in both cases, but only a user's edit may go back to the form.
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        fitPrompt();
        if (!rendering_)
            editPrompt(prompt_->toPlainText());
    });

    column->addWidget(
        startNote(u"Drafts stay with this computer, project and profile, and are kept whenever a start is not confirmed."_s,
             this));

    validation_ = startNote(QString(), this);
    validation_->setObjectName(u"driver.start.validation"_s);
    column->addWidget(validation_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    spinner_ = new PelorinSpinner(PelorinSpinner::regularSize, this);
    actions->addWidget(spinner_, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    newTask_ = new QPushButton(u"Start another task"_s, this);
    newTask_->setObjectName(u"driver.start.newTask"_s);
    pelorinSecondaryAction(newTask_);
    actions->addWidget(newTask_);
    start_ = new QPushButton(u"Start run"_s, this);
    start_->setObjectName(u"driver.start.button"_s);
    pelorinPrimaryAction(start_);
    actions->addWidget(start_);
    column->addLayout(actions);
    connect(newTask_, &QPushButton::clicked, this, [this] { form_.startAnotherTask(); });
    // The form is asked again at the click, because it may have changed since the button was last
    // enabled by a render.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (form_.canSubmit())
            spawn(&DriverStartPanel::submitTask, QPointer<DriverStartForm>(&form_));
    });

    outcome_ = new PelorinText(QString(), startSize13(), PelorinColorRole::textPrimary, this);
    outcome_->setObjectName(u"driver.start.outcome"_s);
    outcome_->setWrapping();
    outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(outcome_);
    // The prompt has not emitted a change yet, so its first height is set here: four lines for an
    // empty document.
    fitPrompt();
}

// Takes one snapshot first and fills every widget from it, so the fields agree with each other
// even though they are set one by one.
void DriverStartPanel::render(const QDateTime& now)
{
    const DriverStartPanelState state = DriverStartPanelState::make(store_, form_, now);
    // Compared before state_ is overwritten, or the old ID would be lost. A null taskID_ covers
    // the first render, when there is no widget to compare with.
    const bool taskChanged = !taskID_ || state.taskID != state_.taskID;
    state_ = state;
    // Set before any widget changes and cleared after the last one. Without it, setting the prompt
    // below would come back through editPrompt as if the user had typed it.
    rendering_ = true;

    block_->setText(state.block.value_or(QString()));
    blockRow_->setVisible(state.block.has_value());
    fill(project_, state.projects, state.project);
    fill(profile_, state.profiles, state.profile);
    summary_->setText(state.summary.value_or(QString()));
    summary_->setVisible(state.summary.has_value());
    sourceBlock_->setVisible(state.reviewer);
    // For other roles the picker keeps its previous items while hidden; they are brought up to
    // date when a reviewer profile is chosen again.
    if (state.reviewer) {
        fill(source_, state.sources, state.source);
        sourceNote_->setText(state.sourceNote);
    }
    // A field keeps its cursor unless its text really changed under it.
    if (taskName_->text() != state.taskName)
        taskName_->setText(state.taskName);
    taskName_->setEnabled(!state.submitting);
    if (taskChanged) {
        // The ID widget is replaced rather than updated. Deleting it also takes it out of the
        // column, and deleting null on the first render does nothing.
        delete taskID_;
        taskID_ = new DriverCopyableID(u"Task ID"_s, state.taskID, services_, details_->content());
        detailsColumn_->addWidget(taskID_);
    }
    // Setting equal text again would also clear the undo history, so the comparison matters on
    // every render.
    if (prompt_->toPlainText() != state.prompt)
        prompt_->setPlainText(state.prompt);
    prompt_->setReadOnly(state.submitting);
    prompt_->setEnabled(!state.submitting);
    validation_->setText(state.validation.value_or(QString()));
    validation_->setVisible(state.validation.has_value());
    spinner_->setVisible(state.submitting);
    newTask_->setVisible(state.offersNewTask);
    start_->setEnabled(state.canSubmit);
    outcome_->setText(state.outcome.value_or(QString()));
    outcome_->setVisible(state.outcome.has_value());
    rendering_ = false;
}

void DriverStartPanel::chooseSource(const QString& runID)
{
    // A start being sent carries the draft it was given; a change now would be lost or mislead.
    if (form_.submitting())
        return;
    form_.setSourceRunID(runID.isEmpty() ? std::nullopt : std::optional<QString>(runID));
}

// Shares chooseSource's rule: text that arrives while a start is being sent is dropped, even if
// the caller is not the prompt field.
void DriverStartPanel::editPrompt(const QString& prompt)
{
    if (form_.submitting())
        return;
    form_.setPrompt(prompt);
}

// Brings a picker in line with the choices and selects the key. Items are rebuilt only if the
// count, a label or a key differs, so a render with unchanged choices leaves the list alone.
void DriverStartPanel::fill(QComboBox* picker, const std::vector<DriverHostControlsState::Choice>& choices,
                            const QString& key)
{
    const QSignalBlocker blocker(picker);
    // Starts from the count, so the loop below stops at the first difference and never indexes
    // past the choices.
    bool same = picker->count() == int(choices.size());
    for (int i = 0; same && i < picker->count(); ++i)
        same = picker->itemText(i) == choices[std::size_t(i)].label &&
               picker->itemData(i).toString() == choices[std::size_t(i)].key;
    if (!same) {
        picker->clear();
        for (const auto& choice : choices)
            picker->addItem(choice.label, choice.key);
    }
    // A key that is not among the items gives -1 and the first row is shown instead. Signals are
    // blocked, so this fallback writes nothing to the form.
    const int index = picker->findData(key);
    picker->setCurrentIndex(index < 0 ? 0 : index);
}

void DriverStartPanel::fitPrompt()
{
    // Grows from 4 to 12 lines with its text.
    const int line = prompt_->fontMetrics().lineSpacing();
    // A plain text document measures its height in lines, not pixels, wrapped lines included. So 2
    // lines give 4, 7 stay 7 and 30 give 12, after which the field scrolls.
    const int lines = std::clamp(int(prompt_->document()->size().height()), 4, 12);
    // Margin and frame count twice, for top and bottom. With a margin of 4, a frame of 1 and a
    // line spacing of 16, 7 lines come to 7 * 16 + 10 = 122 pixels.
    const int frame = int(prompt_->document()->documentMargin() * 2) + prompt_->frameWidth() * 2;
    prompt_->setFixedHeight(lines * line + frame);
}

// Static and given its own pointer to the form, so the coroutine uses nothing of the panel. It
// ends without sending if the form is already gone when it starts.
QCoro::Task<> DriverStartPanel::submitTask(QPointer<DriverStartForm> form)
{
    if (!form)
        co_return;
    co_await form->submit();
}

} // namespace pelorin
