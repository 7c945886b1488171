/*
 * Lays out the launch form and redraws it from one state value. setState() pushes a whole state
 * into the widgets, and the owner's choices leave as signals, whose effects come back as a later
 * state. rendering_ is raised while the view writes to its own fields, so that this isn't sent out
 * as the owner's doing. The sections scroll inside form_, while the status, the start and Done sit
 * in the footer below. The view also keeps the keyboard when a control under it is switched off,
 * works out the size it needs, and signals when it appears and disappears.
 */
#include "desktop/sessions/views/MacManagedLaunchView.h"

#include "design/ColorScheme.h"
#include "design/DeskFact.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinColors.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/SymbolTable.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;
namespace LaunchState = MacManagedLaunchViewState;

namespace {

// Shared by the pickers and the DeskFact rows, so their values start in one column.
constexpr int launchLabelWidth = 130;

QFont launchNoteFont()
{
    return PelorinTypography::font(11, QFont::Normal);
}

QFont launchIntroFont()
{
    return PelorinTypography::font(12, QFont::Normal);
}

PelorinText* launchSecondary(const QString& text, QWidget* parent)
{
    auto* label = new PelorinText(text, PelorinTextRole::body, PelorinColorRole::textSecondary, parent);
    label->setWrapping();
    return label;
}

PelorinText* launchNote(const QString& text, QWidget* parent)
{
    auto* label = new PelorinText(text, launchNoteFont(), PelorinColorRole::textSecondary, parent);
    label->setWrapping();
    return label;
}

// A section of the form: its header, if any, over a card holding a column.
QWidget* launchSection(const QString& header, QVBoxLayout*& column, QWidget* parent)
{
    // The caller's pointer is set to the new section's column, so rows for one section must be
    // added before the same variable is passed for the next. The error and status columns are kept
    // as members instead, because notices are inserted into them later.
    auto* section = new QWidget(parent);
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new PelorinText(header, PelorinTextRole::captionStrong, PelorinColorRole::textSecondary, section);
        title->setContentsMargins(4, 0, 0, 0);
        outer->addWidget(title);
    }
    auto* content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    outer->addWidget(pelorinCard(content, PelorinCardLevel::surface, 12));
    return section;
}

// A picker beside its label, read by assistive technologies under that label.
QWidget* launchPicker(const QString& label, QComboBox* picker, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* caption = new PelorinText(label, PelorinTextRole::body, PelorinColorRole::textPrimary, row);
    caption->setFixedWidth(launchLabelWidth);
    line->addWidget(caption);
    // The pickers are made without a parent and get one here. The size policy stops a long project
    // or model name from widening the row: room is kept for 16 characters, and the stretch gives
    // the rest.
    picker->setParent(row);
    picker->setAccessibleName(label);
    caption->setBuddy(picker);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(16);
    line->addWidget(picker, 1);
    return row;
}

void fillPicker(QComboBox* picker, const std::vector<LaunchState::Choice>& choices, int index)
{
    // The list is rebuilt only when a label or key differs, because clear() drops the selection
    // and would empty a list the owner has open during a redraw. Two rows against two choices with
    // one label changed clears and refills both; three against two differs by count, and no row is
    // compared. An index of -1 leaves nothing selected.
    bool same = picker->count() == static_cast<int>(choices.size());
    for (int i = 0; same && i < picker->count(); ++i) {
        const LaunchState::Choice& choice = choices[static_cast<std::size_t>(i)];
        // A choice without a key is stored as an invalid QVariant, which keeps it apart from an
        // empty key; pickedKey() turns it back into nullopt.
        same = picker->itemText(i) == choice.label &&
               picker->itemData(i) == (choice.key ? QVariant(*choice.key) : QVariant());
    }
    if (!same) {
        picker->clear();
        for (const LaunchState::Choice& choice : choices)
            picker->addItem(choice.label, choice.key ? QVariant(*choice.key) : QVariant());
    }
    if (picker->currentIndex() != index)
        picker->setCurrentIndex(index);
}

std::optional<QString> pickedKey(const QComboBox* picker, int index)
{
    const QVariant data = picker->itemData(index);
    if (!data.isValid())
        return std::nullopt;
    return data.toString();
}

// Return on a sheet is never an action of its own: no button of it is a default one.
QPushButton* launchButton(const QString& text, const QString& identifier, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(identifier);
    button->setAutoDefault(false);
    return button;
}

} // namespace

MacManagedLaunchView::MacManagedLaunchView(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"managed.launch"_s);
    // The width's floor is the minimum size hint's: at least 480, and as wide as the sections.
    setMinimumHeight(440);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = scroll_ = new QScrollArea(this);
    // The controls it holds take the keyboard; the page itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setObjectName(u"managed.launch.sections"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* form = form_ = new QWidget;
    auto* sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 20, 20, 20);
    sections->setSpacing(16);
    scroll->setWidget(form);

    // 1. The computer.
    QVBoxLayout* column = nullptr;
    sections->addWidget(launchSection(QString(), column, form));
    auto* computerRow = new QHBoxLayout;
    computerRow->setSpacing(10);
    computer_ = new QComboBox;
    computer_->setObjectName(u"managed.launch.computer"_s);
    computerRow->addWidget(launchPicker(u"Computer"_s, computer_, form), 1);
    refresh_ = launchButton(u"Refresh"_s, u"managed.launch.refresh"_s, form);
    pelorinSecondaryAction(refresh_);
    computerRow->addWidget(refresh_, 0, Qt::AlignVCenter);
    column->addLayout(computerRow);
    noComputers_ = launchSecondary(LaunchState::noComputersText(), form);
    noComputers_->setObjectName(u"managed.launch.noComputers"_s);
    column->addWidget(noComputers_);
    auto* intro = new PelorinText(LaunchState::intro(), launchIntroFont(), PelorinColorRole::textSecondary, form);
    intro->setWrapping();
    column->addWidget(intro);
    // activated reports the owner's choice and not setCurrentIndex(), so a redraw doesn't return
    // as a choice; rendering_ guards it as well. The key is the computer's id as text, and a row
    // without one is sent as no computer.
    connect(computer_, &QComboBox::activated, this, [this](int index) {
        if (rendering_)
            return;
        const std::optional<QString> key = pickedKey(computer_, index);
        emit computerChosen(key ? std::optional(QUuid::fromString(*key)) : std::nullopt);
    });
    connect(refresh_, &QPushButton::clicked, this, &MacManagedLaunchView::refreshRequested);

    // 2. The error.
    errorSection_ = launchSection(QString(), errorColumn_, form);
    sections->addWidget(errorSection_);

    // 3. Loading.
    loadingSection_ = launchSection(QString(), column, form);
    auto* loadingRow = new QHBoxLayout;
    loadingRow->setSpacing(8);
    auto* loadingSpinner = new PelorinSpinner(16, form);
    loadingSpinner->setAccessibleName(LaunchState::contactingTitle());
    loadingRow->addWidget(loadingSpinner);
    auto* loadingText = new PelorinText(LaunchState::contactingTitle(), PelorinTextRole::body,
                                        PelorinColorRole::textSecondary, form);
    loadingText->setObjectName(u"managed.launch.loading"_s);
    loadingRow->addWidget(loadingText, 1);
    column->addLayout(loadingRow);
    sections->addWidget(loadingSection_);

    // 4a. Account and project.
    accountSection_ = launchSection(u"Account and project"_s, column, form);
    account_ = new QComboBox;
    account_->setObjectName(u"managed.launch.account"_s);
    column->addWidget(launchPicker(u"Zorevu account"_s, account_, form));
    project_ = new QComboBox;
    project_->setObjectName(u"managed.launch.project"_s);
    column->addWidget(launchPicker(u"Project"_s, project_, form));
    connect(account_, &QComboBox::activated, this, [this](int index) {
        if (!rendering_)
            emit accountPicked(pickedKey(account_, index));
    });
    connect(project_, &QComboBox::activated, this, [this](int index) {
        if (!rendering_)
            emit projectPicked(pickedKey(project_, index));
    });

    noticeBlock_ = new QWidget(form);
    auto* noticeBlock = noticeBlock_;
    noticeColumn_ = new QVBoxLayout(noticeBlock);
    noticeColumn_->setContentsMargins(0, 0, 0, 0);
    noticeColumn_->setSpacing(8);
    accountsNotice_ = launchSecondary(QString(), noticeBlock);
    accountsNotice_->setObjectName(u"managed.launch.accountsNotice"_s);
    noticeColumn_->addWidget(accountsNotice_);
    column->addWidget(noticeBlock);

    // Belongs to no layout yet: placeVerify() puts it under the accounts notice or in the status
    // column. Until then it has to stay hidden, or it would be drawn over the form's corner.
    verifyRow_ = new QWidget(form);
    auto* verifyLine = new QHBoxLayout(verifyRow_);
    verifyLine->setContentsMargins(0, 0, 0, 0);
    verifyLine->setSpacing(8);
    verify_ = launchButton(u"Verify now"_s, u"managed.launch.verify"_s, verifyRow_);
    pelorinSecondaryAction(verify_);
    verifyLine->addWidget(verify_);
    verifySpinner_ = new PelorinSpinner(16, verifyRow_);
    verifySpinner_->setAccessibleName(u"Verifying Zorevu login"_s);
    verifyLine->addWidget(verifySpinner_);
    verifyLine->addStretch(1);
    verifyRow_->hide();
    connect(verify_, &QPushButton::clicked, this, &MacManagedLaunchView::verifyRequested);

    verification_ = launchSecondary(QString(), form);
    verification_->setObjectName(u"managed.launch.verify.result"_s);
    // Lets Tab reach the result, which as a plain label would be passed over.
    verification_->setFocusPolicy(Qt::TabFocus);
    column->addWidget(verification_);
    sharedPlan_ = launchNote(LaunchState::sharedPlanNote(), form);
    sharedPlan_->setObjectName(u"managed.launch.sharedPlan"_s);
    column->addWidget(sharedPlan_);

    folderBlock_ = new QWidget(form);
    auto* folderColumn = new QVBoxLayout(folderBlock_);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(6);
    noProjects_ = launchSecondary(LaunchState::noProjectsText(), folderBlock_);
    noProjects_->setObjectName(u"managed.launch.noProjects"_s);
    folderColumn->addWidget(noProjects_);
    folderSlot_ = new QWidget(folderBlock_);
    // The slot needs its layout from the start, as the binder adds the project-folder control
    // through folderSlot()->layout().
    auto* slotColumn = new QVBoxLayout(folderSlot_);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->addWidget(folderSlot_);
    column->addWidget(folderBlock_);

    model_ = new QComboBox;
    model_->setObjectName(u"managed.launch.model"_s);
    modelRow_ = launchPicker(u"Model"_s, model_, form);
    column->addWidget(modelRow_);
    connect(model_, &QComboBox::activated, this, [this](int index) {
        if (!rendering_)
            emit modelPicked(pickedKey(model_, index));
    });
    // Stands in for the picker when the state offers no model to pick; setState() shows one of the
    // two and hides the other.
    modelDefault_ = new QWidget(form);
    auto* defaultColumn = new QVBoxLayout(modelDefault_);
    defaultColumn->setContentsMargins(0, 0, 0, 0);
    defaultColumn->setSpacing(4);
    defaultColumn->addWidget(new DeskFact(u"Model"_s, LaunchState::accountDefault(), launchLabelWidth, modelDefault_));
    defaultColumn->addWidget(launchNote(LaunchState::modelNote(), modelDefault_));
    column->addWidget(modelDefault_);
    sections->addWidget(accountSection_);

    // 4b. The first message.
    messageSection_ = launchSection(u"First message"_s, column, form);
    prompt_ = new QPlainTextEdit(form);
    prompt_->setObjectName(u"managed.launch.prompt"_s);
    prompt_->setAccessibleName(u"First message"_s);
    prompt_->setPlaceholderText(LaunchState::promptPlaceholder());
    prompt_->setTabChangesFocus(true);
    column->addWidget(prompt_);
    column->addWidget(launchNote(LaunchState::draftsNote(), form));
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        // The height follows the text whoever wrote it, but only typing is reported; setPrompt()
        // raises rendering_ for its own change.
        fitPrompt();
        if (!rendering_)
            emit promptEdited(prompt_->toPlainText());
    });
    sections->addWidget(messageSection_);

    // 4c. Status.
    statusSection_ = launchSection(QString(), statusColumn_, form);
    unavailable_ = launchSecondary(QString(), form);
    unavailable_->setObjectName(u"managed.launch.unavailable"_s);
    statusColumn_->addWidget(unavailable_);
    stillConfirming_ = new DesktopNotice(LaunchState::stillConfirmingText(), PelorinNotice::Kind::info, form);
    stillConfirming_->setObjectName(u"managed.launch.confirming"_s);
    statusColumn_->addWidget(stillConfirming_);
    // The outcome notice goes here (index 2), then the login check when it belongs to a refusal.
    check_ = launchButton(u"Check status"_s, u"managed.launch.check"_s, form);
    pelorinSecondaryAction(check_);
    statusColumn_->addWidget(check_, 0, Qt::AlignLeft);
    connect(check_, &QPushButton::clicked, this, &MacManagedLaunchView::checkRequested);
    startRow_ = new QWidget(form);
    auto* startLine = new QHBoxLayout(startRow_);
    startLine->setContentsMargins(0, 0, 0, 0);
    startLine->setSpacing(8);
    start_ = launchButton(u"Start Zorevu session"_s, u"managed.launch.start"_s, startRow_);
    start_->setToolTip(u"Ctrl+Return"_s);
    pelorinPrimaryAction(start_);
    startLine->addWidget(start_);
    startSpinner_ = new PelorinSpinner(16, startRow_);
    startSpinner_->setAccessibleName(u"Contacting the computer"_s);
    startLine->addWidget(startSpinner_);
    startLine->addStretch(1);
    statusColumn_->addWidget(startRow_);
    connect(start_, &QPushButton::clicked, this, &MacManagedLaunchView::startRequested);
    auto* startShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Works while the keyboard is on this view or a control in it, and not from elsewhere in the
    // window.
    startShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(startShortcut, &QShortcut::activated, this, [this] {
        // A shortcut isn't stopped by the button being off or hidden, so both conditions are asked
        // of the state.
        if (state_.showsLaunch && state_.startEnabled)
            emit startRequested();
    });

    createdGroup_ = new QWidget(form);
    createdColumn_ = new QVBoxLayout(createdGroup_);
    createdColumn_->setContentsMargins(0, 0, 0, 0);
    createdColumn_->setSpacing(6);
    requested_ = new DeskFact(u"Model you asked for"_s, LaunchState::accountDefault(), launchLabelWidth, createdGroup_);
    requested_->setObjectName(u"managed.launch.requestedModel"_s);
    createdColumn_->addWidget(requested_);
    createdColumn_->addWidget(launchNote(LaunchState::createdNote(), createdGroup_));
    open_ = launchButton(u"Open created session"_s, u"managed.launch.open"_s, createdGroup_);
    pelorinPrimaryAction(open_);
    createdColumn_->addWidget(open_, 0, Qt::AlignLeft);
    connect(open_, &QPushButton::clicked, this, &MacManagedLaunchView::openRequested);
    statusColumn_->addWidget(createdGroup_);
    sections->addStretch(1);

    // The status (with the start) and the closing section stand below the scrolling sections, in
    // the same order, so the sheet's own actions are always in view however tall the rest grows.
    auto* footer = footer_ = new QWidget(this);
    footer->setObjectName(u"managed.launch.actions"_s);
    auto* actions = new QVBoxLayout(footer);
    actions->setContentsMargins(20, 12, 20, 20);
    actions->setSpacing(16);
    actions->addWidget(statusSection_);

    // 5. Closing.
    auto* closing = new QHBoxLayout;
    closing->addStretch(1);
    done_ = launchButton(u"Done"_s, u"managed.launch.done"_s, footer);
    pelorinSecondaryAction(done_);
    closing->addWidget(done_);
    actions->addLayout(closing);
    outer->addWidget(footer);
    connect(done_, &QPushButton::clicked, this, &MacManagedLaunchView::doneRequested);
    form->installEventFilter(this);

    // These come last because they use the widgets made above; setState() with the initial state
    // also hides the sections that have nothing to show yet.
    recolour();
    fitPrompt();
    setState(state_);
}

int MacManagedLaunchView::besideScrollBar(int sections) const
{
    // The vertical bar's width counts even while the bar is hidden, so its appearing doesn't
    // narrow the sections below what they need; the horizontal bar is off and couldn't make up for
    // it. Sections of 470 beside a bar 16 wide with no frame need 486.
    return sections + scroll_->verticalScrollBar()->sizeHint().width() + 2 * scroll_->frameWidth();
}

QSize MacManagedLaunchView::minimumSizeHint() const
{
    // The sections never reach sideways past the view (a field taking the keyboard would scroll
    // them by the scroll bar's width), however wide what they show makes them.
    if (!footer_)
        return QWidget::minimumSizeHint();
    // A need of 486 sets the floor at 486, while a need of 416 leaves it at 480.
    return {std::max(480, besideScrollBar(form_->minimumSizeHint().width())), minimumHeight()};
}

QSize MacManagedLaunchView::sizeHint() const
{
    // Tall enough for every section without scrolling; whoever shows the sheet keeps it within
    // its window.
    if (!footer_)
        return QWidget::sizeHint();
    // Sections of 700 over a footer of 120 ask for 820; 200 over 120 would be 320, so the minimum
    // height of 440 is used.
    const QSize sections = form_->sizeHint();
    return {std::max(minimumSizeHint().width(), besideScrollBar(sections.width())),
            std::max(minimumHeight(), sections.height() + footer_->sizeHint().height())};
}

bool MacManagedLaunchView::turnsOffUnderKeyboard(const LaunchState::State& state) const
{
    const QWidget* focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused))
        return false;
    // The controls that are off only while the computer is read or a start runs, and come back;
    // and the start, which the session it started takes away: the sheet keeps the keyboard then,
    // and what is typed presses nothing else.
    const std::pair<const QWidget*, bool> controls[] = {
        {computer_, state.computerEnabled}, {refresh_, state.refreshEnabled}, {account_, state.pickersEnabled},
        {project_, state.pickersEnabled},   {model_, state.pickersEnabled},   {verify_, state.verifyEnabled},
        {check_, state.checkEnabled},       {start_, state.startEnabled && state.showsLaunch},
    };
    // Judged from the new state before it is applied: with the account picker focused,
    // pickersEnabled false gives true. A focused widget outside the list gives false.
    for (const auto& [control, enabled] : controls)
        if (control == focused)
            return !enabled;
    return false;
}

void MacManagedLaunchView::setState(const LaunchState::State& state)
{
    // The sheet holds the keyboard while the control under it is off: Qt would pass it on to the
    // next control that takes it, several rows down.
    if (turnsOffUnderKeyboard(state))
        keyboard_.take(*this, this);
    // Kept before anything is drawn, because the start shortcut and Escape read state_ for what is
    // allowed now.
    state_ = state;
    rendering_ = true;

    fillPicker(computer_, state.computers, state.computerIndex);
    computer_->setEnabled(state.computerEnabled);
    refresh_->setEnabled(state.refreshEnabled);
    noComputers_->setVisible(state.noComputers);

    error_ = renotice(error_, state.error, errorColumn_, 0, u"managed.launch.error"_s);
    errorSection_->setVisible(state.error.has_value());
    loadingSection_->setVisible(state.loading);

    accountSection_->setVisible(state.showsHost);
    messageSection_->setVisible(state.showsHost);
    statusSection_->setVisible(state.showsHost);

    fillPicker(account_, state.accounts, state.accountIndex);
    fillPicker(project_, state.projects, state.projectIndex);
    account_->setEnabled(state.pickersEnabled);
    project_->setEnabled(state.pickersEnabled);
    accountsNotice_->setText(state.accountsNotice.value_or(QString()));
    accountsNotice_->setVisible(state.accountsNotice.has_value());
    placeVerify(state.verifyPlace);
    // The block is needed for either part: the login check can stand in it without a notice text.
    noticeBlock_->setVisible(state.accountsNotice || state.verifyPlace == LaunchState::VerifyPlace::accountsNotice);
    verify_->setEnabled(state.verifyEnabled);
    verifySpinner_->setVisible(state.verifyProgress);
    verification_->setText(state.verification.value_or(QString()));
    // The spoken name follows the text, since focusVerification() sends a screen reader to this
    // label.
    verification_->setAccessibleName(state.verification.value_or(QString()));
    verification_->setVisible(state.verification.has_value());
    sharedPlan_->setVisible(state.sharedPlan);
    folderBlock_->setVisible(state.showsFolder);
    noProjects_->setVisible(state.noProjects);
    modelRow_->setVisible(state.showsModelPicker);
    modelDefault_->setVisible(!state.showsModelPicker);
    fillPicker(model_, state.models, state.modelIndex);
    model_->setEnabled(state.pickersEnabled);

    prompt_->setEnabled(state.promptEnabled);
    if (prompt_->placeholderText() != state.promptPlaceholder)
        prompt_->setPlaceholderText(state.promptPlaceholder);

    unavailable_->setText(state.unavailable.value_or(QString()));
    unavailable_->setVisible(state.unavailable.has_value());
    stillConfirming_->setVisible(state.stillConfirming);
    outcome_ = renotice(outcome_, state.outcome, statusColumn_, 2, u"managed.launch.outcome"_s);
    check_->setVisible(state.showsCheck);
    check_->setEnabled(state.checkEnabled);
    startRow_->setVisible(state.showsLaunch);
    start_->setEnabled(state.startEnabled);
    startSpinner_->setVisible(state.startProgress);
    const bool newlyCreated = state.showsCreated && !createdGroup_->isVisibleTo(this);
    createdGroup_->setVisible(state.showsCreated);
    requested_->valueText()->setText(state.requestedModel);

    done_->setEnabled(state.doneEnabled);
    rendering_ = false;
    // Comes after the controls have their new enabled state, as a control still switched off
    // couldn't take the keyboard back.
    keyboard_.giveBack(*this);
    // The created session's group comes at the very end: bring "Open created session" into view.
    if (newlyCreated)
        QTimer::singleShot(0, this, [this] { scroll_->ensureWidgetVisible(open_); });
}

void MacManagedLaunchView::setPrompt(const QString& text)
{
    // What the owner types returns here through the sheet on the next redraw. Writing the same
    // text again would clear the undo history and move the cursor in the middle of typing, so
    // equal text is left alone.
    if (prompt_->toPlainText() == text)
        return;
    rendering_ = true;
    prompt_->setPlainText(text);
    prompt_->moveCursor(QTextCursor::End);
    rendering_ = false;
}

void MacManagedLaunchView::focusVerification()
{
    // A hidden label can't take the keyboard, so the state holding the result must be drawn first.
    if (!verification_->isVisible())
        return;
    verification_->setFocus(Qt::OtherFocusReason);
    // If the label already has the focus, as after a second check in a row, setFocus() changes
    // nothing and no focus event follows. Sending one by hand lets the new result be read out.
    QAccessibleEvent focus(verification_, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

DesktopNotice* MacManagedLaunchView::renotice(DesktopNotice* current, const std::optional<QString>& text,
                                              QVBoxLayout* column, int index, const QString& identifier)
{
    // An unchanged message keeps its widget, so repeated redraws don't rebuild it. Otherwise the
    // old notice is deleted, which also takes it out of its column, and a new one is inserted at
    // index; the caller must store the returned pointer, which is null when there is no text.
    if (current && text && current->message() == *text)
        return current;
    delete current;
    if (!text)
        return nullptr;
    auto* notice = new DesktopNotice(*text, PelorinNotice::Kind::info);
    notice->setObjectName(identifier);
    column->insertWidget(index, notice);
    return notice;
}

void MacManagedLaunchView::placeVerify(LaunchState::VerifyPlace place)
{
    using Place = LaunchState::VerifyPlace;
    if (place == Place::none) {
        verifyRow_->hide();
        return;
    }
    QVBoxLayout* column = place == Place::accountsNotice ? noticeColumn_ : statusColumn_;
    // Moved only when it is in the other column or in none yet. insertWidget() takes it out of its
    // old layout and gives it the new column's parent.
    if (column->indexOf(verifyRow_) < 0) {
        // Under the accounts notice, or under the refusal (after the outcome notice).
        const int index = place == Place::accountsNotice ? column->count() : column->indexOf(check_);
        // Traced for a first refusal: the status column starts with unavailable, confirming and
        // check, so check is at 2 and the row goes in at 2. setState() then inserts the outcome at
        // 2, which leaves outcome, row and check in that order. With an outcome already there,
        // check is at 3 and the row goes in at 3.
        column->insertWidget(index, verifyRow_, 0, Qt::AlignLeft);
    }
    verifyRow_->show();
}

void MacManagedLaunchView::fitPrompt()
{
    // Four lines at least, twelve at most; beyond that the field scrolls.
    const int line = prompt_->fontMetrics().lineSpacing();
    const int frame = static_cast<int>(prompt_->document()->documentMargin() * 2) + prompt_->frameWidth() * 2;
    const int lines = std::clamp(prompt_->document()->lineCount(), 4, 12);
    // With a line of 16 and margins and frame of 10 together, two lines of text give 4 * 16 + 10 =
    // 74 and twenty give 12 * 16 + 10 = 202.
    prompt_->setFixedHeight(lines * line + frame);
}

void MacManagedLaunchView::recolour()
{
    // The icon is a pixmap painted in one colour at one pixel ratio, so it doesn't follow a change
    // of theme by itself; event() calls this again on a restyle.
    refresh_->setIcon(QIcon(SymbolTable::pixmap(u"arrow.clockwise"_s, {14, 14},
                                                PelorinColors::of(this, PelorinColorRole::textPrimary),
                                                devicePixelRatioF())));
}

bool MacManagedLaunchView::event(QEvent* event)
{
    if (isRestyleEvent(event))
        recolour();
    return QWidget::event(event);
}

bool MacManagedLaunchView::eventFilter(QObject* watched, QEvent* event)
{
    // What the sections show changes how wide they must be: the sheet measures itself again.
    if (watched == form_ && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    // Two objects are watched: form_ for its layout requests, and the window, from showEvent() to
    // hideEvent(), for Escape. Layout requests are still passed on after the measuring.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only a bare Escape is taken; with Shift or another modifier it goes on as usual.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        // The window's own Escape would close the sheet even while a start runs.
        if (state_.doneEnabled)
            emit doneRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MacManagedLaunchView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    // shown_ pairs the two signals: appeared is sent once until disappeared has been sent, however
    // many show events come. The window is filtered from here because only now is the view sure to
    // be in the window it is shown in.
    shown_ = true;
    window()->installEventFilter(this);
    emit appeared();
}

void MacManagedLaunchView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only the sheet going away counts, not a window that was minimised.
    if (!shown_ || (event->spontaneous() && window()->isVisible()))
        return;
    // A minimised window hides the view from outside while the window itself still counts as
    // visible, so shown_ stays set and restoring it sends no second appeared. Closing the sheet
    // hides it from within the program and reaches this line.
    shown_ = false;
    window()->removeEventFilter(this);
    emit disappeared();
}

} // namespace pelorin
