/*
 * Builds a fixed tree of widgets once, then redraws it from one state value and turns clicks into
 * signals. Data comes in through setState, which shows, hides and fills the parts, hands the
 * captions to showCaptions and ends in applyShown, where the bar's own visibility is set and a
 * change of it is reported. Picks and presses go out as signals and leave the drawn state as it
 * is. Stopping takes two steps: confirmStop stores a target and opens a dialog, and the dialog's
 * stop button sends that target on. The approval strip is swapped in separately from the state.
 */
#include "desktop/conversation/views/MainVurezereztorBar.h"

#include "client/core/async/TaskScope.h"
#include "design/AnnouncementWatch.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinLayout.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/conversation/views/ConversationRowViews.h"
#include "desktop/conversation/views/MainControlChoicesView.h"

#include <QBoxLayout>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr int barSpinnerSize = 14;

QFont barCaptionFont()
{
    return PelorinTypography::font(11, QFont::Normal);
}

PelorinText* barCaptionLine(const QString& text, QWidget* parent)
{
    auto* line = new PelorinText(text, barCaptionFont(), PelorinColorRole::textSecondary, parent);
    line->setWrapping();
    return line;
}

// Top alignment keeps the parts packed together when the place is taller than they need; the spare
// height stays below them.
QVBoxLayout* barColumn(QWidget* place, int spacing)
{
    auto* column = PelorinLayout::column(place, spacing);
    column->setAlignment(Qt::AlignTop);
    return column;
}

} // namespace

MainVurezereztorBar::MainVurezereztorBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"main.controlBar"_s);
    setAccessibleName(u"Main conversation controls"_s);
    auto* column = barColumn(this, 8);

    // 1. Controls: the start controls above the actions.
    controls_ = new QWidget(this);
    auto* controls = barColumn(controls_, 8);
    startControls_ = new QWidget(controls_);
    auto* start = barColumn(startControls_, 8);
    grid_ = new MainControlChoiceGrid(startControls_);
    runningEffort_ = new MainControlField(startControls_);
    noAccounts_ = barCaptionLine(QString::fromUtf8(MainControlBarState::noAccounts), startControls_);
    noAccounts_->setObjectName(u"conversation.noAccounts"_s);
    start->addWidget(grid_);
    // Left alignment keeps this picker at its own width instead of stretching it across the bar.
    start->addWidget(runningEffort_, 0, Qt::AlignLeft);
    start->addWidget(noAccounts_);
    controls->addWidget(startControls_);

    actions_ = new QWidget(controls_);
    auto* actions = new QHBoxLayout(actions_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    attach_ = new QPushButton(u"Attach"_s, actions_);
    attach_->setObjectName(u"conversation.attach"_s);
    attach_->setToolTip(u"Show a conversation this computer is already reporting"_s);
    pelorinSecondaryAction(attach_);
    start_ = new QPushButton(u"Start"_s, actions_);
    start_->setObjectName(u"conversation.start"_s);
    start_->setToolTip(u"Start the selected conversation"_s);
    pelorinPrimaryAction(start_);
    stop_ = new QPushButton(u"Stop"_s, actions_);
    pelorinSecondaryAction(stop_);
    for (QPushButton* button : {attach_, start_, stop_})
        actions->addWidget(button, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so whichever buttons are visible stay together on the
    // left.
    actions->addStretch(1);
    controls->addWidget(actions_);
    column->addWidget(controls_);

    connect(grid_, &MainControlChoiceGrid::assistantPicked, this, &MainVurezereztorBar::assistantPicked);
    connect(grid_, &MainControlChoiceGrid::accountPicked, this, &MainVurezereztorBar::accountPicked);
    connect(grid_, &MainControlChoiceGrid::modelPicked, this, &MainVurezereztorBar::modelPicked);
    // The same cell serves two requests, so the choice is made from the state held at the moment
    // of the pick, not when the connection is made.
    connect(grid_, &MainControlChoiceGrid::effortPicked, this, [this](const QString& value) {
        // The grid's effort cell is the running picker while the conversation runs.
        if (state_.choices && state_.choices->effortCell == MainEffortCell::running)
            emit runningEffortPicked(value);
        else
            emit effortPicked(value);
    });
    connect(runningEffort_, &MainControlField::picked, this, &MainVurezereztorBar::runningEffortPicked);
    connect(attach_, &QPushButton::clicked, this, &MainVurezereztorBar::attachRequested);
    connect(start_, &QPushButton::clicked, this, &MainVurezereztorBar::startRequested);
    connect(stop_, &QPushButton::clicked, this, &MainVurezereztorBar::stopRequested);

    // 2. Captions.
    captions_ = new QWidget(this);
    auto* captions = barColumn(captions_, 8);
    // The lines get a widget of their own so that showCaptions can replace them or hide them
    // together without touching the notice or the unconfirmed block.
    auto* lines = new QWidget(captions_);
    lineColumn_ = barColumn(lines, 8);
    captions->addWidget(lines);
    unconfirmed_ = new QWidget(captions_);
    auto* block = barColumn(unconfirmed_, 6);
    neverConfirmed_ = barCaptionLine(QString::fromUtf8(MainControlCaptionsState::neverConfirmed), unconfirmed_);
    block->addWidget(neverConfirmed_);
    auto* checkRow = new QWidget(unconfirmed_);
    auto* row = new QHBoxLayout(checkRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    check_ = new QPushButton(u"Check Status"_s, checkRow);
    check_->setObjectName(u"conversation.checkDecision"_s);
    pelorinSecondaryAction(check_);
    checking_ = new PelorinSpinner(barSpinnerSize, checkRow);
    checking_->setAccessibleName(u"Checking the decision status"_s);
    row->addWidget(check_, 0, Qt::AlignVCenter);
    row->addWidget(checking_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    block->addWidget(checkRow);
    captions->addWidget(unconfirmed_);
    column->addWidget(captions_);
    // The button is also disabled while a check runs; testing the state here keeps a second
    // request from going out however the click came about.
    connect(check_, &QPushButton::clicked, this, [this] {
        if (state_.captions.unconfirmed && !state_.captions.unconfirmed->checking)
            emit checkStatusRequested();
    });

    // 3. The approval strip's place.
    stripPlace_ = new QWidget(this);
    barColumn(stripPlace_, 0);
    stripPlace_->hide();
    column->addWidget(stripPlace_);

    // Settles which parts are visible before the first real state arrives. This state equals the
    // default state_, so it is drawn only because drawn_ is still false.
    setState(MainControlBarState{});
}

// The dialog's parent is the window, so it can outlive the bar. One already closed has deleted
// itself and left the QPointer null.
MainVurezereztorBar::~MainVurezereztorBar()
{
    // A dialog left open must not act for a bar that is gone.
    if (dialog_) {
        // Disconnecting first matters: deleting an open dialog hides it, and its handlers use
        // members of this bar.
        dialog_->disconnect(this);
        delete dialog_.data();
    }
}

void MainVurezereztorBar::setState(const MainControlBarState& state)
{
    // An equal state costs nothing and leaves the widgets alone, except on the first call, when
    // nothing has been drawn yet.
    if (drawn_ && state == state_)
        return;
    drawn_ = true;
    state_ = state;

    // Each group is visible only if something in it is. A hidden group takes no space or spacing
    // in its column, so nothing is left as a gap.
    const bool startControls = state.choices || state.runningEffort || state.noAccountsNotice;
    startControls_->setVisible(startControls);
    // A part without a value is hidden but not cleared: the grid and the running picker keep what
    // they last drew until a new value comes.
    grid_->setVisible(state.choices.has_value());
    if (state.choices)
        grid_->setState(*state.choices);
    runningEffort_->setVisible(state.runningEffort.has_value());
    if (state.runningEffort)
        runningEffort_->setPicker(*state.runningEffort);
    noAccounts_->setVisible(state.noAccountsNotice);

    attach_->setVisible(state.attach);
    start_->setVisible(state.start);
    // Visible and enabled are separate, so Start can stand there greyed out.
    start_->setEnabled(state.startEnabled);
    start_->setText(state.startTitle);
    stop_->setVisible(state.stop);
    const bool actions = state.attach || state.start || state.stop;
    actions_->setVisible(actions);
    controls_->setVisible(startControls || actions);

    showCaptions(state.captions);
    updateGeometry();
    // Last: coming on screen may read the state just drawn.
    applyShown();
}

// Called after each drawn state and after a change of parent. The report at the end repeats
// nothing, because reportOnScreen compares with what it last sent.
void MainVurezereztorBar::applyShown()
{
    // Only a placed bar hides itself: a bar on its own would otherwise open as a window.
    if (parentWidget())
        setVisible(state_.shown);
    reportOnScreen();
}

void MainVurezereztorBar::showCaptions(const MainControlCaptionsState& captions)
{
    // Lines are made again only when they change.
    bool same = lines_.size() == captions.lines.size();
    // The sizes are compared first, so the index is valid in both lists. One changed text or
    // identifier is enough to make the whole list again: with three lines and a new second one,
    // all three are replaced.
    for (size_t i = 0; same && i < lines_.size(); ++i)
        same = lines_[i]->text() == captions.lines[i].text && lines_[i]->objectName() == captions.lines[i].identifier;
    if (!same) {
        // Deleting a widget also takes it out of its layout, so only the vector is left to clear.
        for (PelorinText* line : lines_)
            delete line;
        lines_.clear();
        for (const MainControlCaption& caption : captions.lines) {
            auto* line = barCaptionLine(caption.text, lineColumn_->parentWidget());
            line->setObjectName(caption.identifier);
            lineColumn_->addWidget(line);
            lines_.push_back(line);
        }
    }
    lineColumn_->parentWidget()->setVisible(!lines_.empty());

    auto* column = static_cast<QVBoxLayout*>(captions_->layout());
    // A notice whose message is unchanged is kept. One that is gone or reworded is deleted, and
    // the pointer is cleared so that the next step can make a new one.
    if (notice_ && (!captions.notice || notice_->message() != *captions.notice)) {
        delete notice_;
        notice_ = nullptr;
    }
    if (captions.notice && !notice_) {
        notice_ = new DesktopNotice(*captions.notice, PelorinNotice::Kind::info, captions_);
        notice_->setObjectName(u"conversation.startNotice"_s);
        // Index 1 is just after the caption lines at 0; the unconfirmed block moves from 1 to 2.
        // The lines' widget keeps its index while hidden, so the position holds with no lines too.
        column->insertWidget(1, notice_);
    }

    unconfirmed_->setVisible(captions.unconfirmed.has_value());
    // Without a value the block is hidden as a whole, and its children keep their last settings
    // unseen.
    if (captions.unconfirmed) {
        neverConfirmed_->setVisible(captions.unconfirmed->sentence);
        check_->setEnabled(!captions.unconfirmed->checking);
        checking_->setVisible(captions.unconfirmed->checking);
    }
    captions_->setVisible(!lines_.empty() || notice_ || captions.unconfirmed);
}

// Takes over the given strip and deletes the one before it, so pointers to the old strip end here.
// Null leaves the place empty and hidden.
void MainVurezereztorBar::setApprovalStrip(QWidget* strip)
{
    QLayout* place = stripPlace_->layout();
    // takeAt only detaches the layout item; the widget it held has to be deleted separately.
    while (QLayoutItem* item = place->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    strip_ = strip;
    if (strip)
        place->addWidget(strip);
    stripPlace_->setVisible(strip != nullptr);
}

// While a dialog is open a further call is ignored, so the first target stays the one being
// confirmed. The call returns at once, and the answer arrives later through stopConfirmed.
void MainVurezereztorBar::confirmStop(const StopTarget& target)
{
    if (confirming_)
        return;
    confirmedStopTarget_ = target;
    auto* dialog = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(stopTitle), QString::fromUtf8(stopTitle),
                                   QMessageBox::NoButton, window());
    dialog->setObjectName(u"main.stopConfirmation"_s);
    dialog->setTextFormat(Qt::PlainText);
    QPushButton* stop = dialog->addButton(u"Stop conversation"_s, QMessageBox::DestructiveRole);
    QPushButton* keep = dialog->addButton(u"Keep the conversation"_s, QMessageBox::AcceptRole);
    QPushButton* cancel = dialog->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    // Return keeps the conversation; only an explicit choice stops it.
    dialog->setDefaultButton(keep);
    // Escape, or closing the window, counts as Cancel.
    dialog->setEscapeButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The handler takes the target out whichever button was clicked. Keep and Cancel then drop it,
    // and only the stop button sends it on.
    connect(dialog, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* clicked) {
        // One confirmation sends at most one stop: the target is gone before the stop starts.
        std::optional<StopTarget> captured = std::exchange(confirmedStopTarget_, std::nullopt);
        if (clicked == stop && captured)
            emit stopConfirmed(*captured);
    });
    // Closing it in any way forgets the target.
    connect(dialog, &QDialog::finished, this, [this] {
        confirming_ = false;
        confirmedStopTarget_.reset();
    });
    dialog_ = dialog;
    confirming_ = true;
    dialog->open();
}

// The base class goes first; the visible flag is already set by then, so the report reads the new
// value. Restoring a minimised window also sends this event, but the flag has not changed and
// nothing is reported.
void MainVurezereztorBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reportOnScreen();
}

void MainVurezereztorBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    reportOnScreen();
}

void MainVurezereztorBar::reportOnScreen()
{
    // A minimised window keeps its widgets visible: only a real show or hide counts.
    const bool now = isVisible();
    if (now == onScreen_)
        return;
    // Stored before the signal, so a receiver that calls setState from its handler does not set
    // off the same report again.
    onScreen_ = now;
    emit onScreenChanged(now);
}

bool MainVurezereztorBar::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    // Qt hides a widget when its parent changes, so the wanted visibility is applied again. This
    // is also where a bar made without a parent first follows the shown flag.
    if (event->type() == QEvent::ParentChange) {
        restyleDescendants(this);
        applyShown();
    }
    return result;
}

// ---- Binder ----------------------------------------------------------------------------------

MainVurezereztorBar* makeMainControlBar(LeadConversationStore& store, QWidget* parent, Announcer& announcer,
                                        MainControlBarBinder::MakeApprovalStrip approvalStrip)
{
    auto* bar = new MainVurezereztorBar(parent);
    // The binder is built on a reference to the bar, so the bar has to exist first.
    new MainControlBarBinder(*bar, store, announcer, std::move(approvalStrip));
    return bar;
}

} // namespace pelorin
