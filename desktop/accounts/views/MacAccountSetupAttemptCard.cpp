/*
 * Shows one account setup attempt and passes the owner's choices to the setup store. The
 * constructor creates every part once; afterwards a change in the store requests a redraw, render
 * asks for the attempt's state, and setState fills, shows or hides the existing parts. Clicks lead
 * straight to act, and the Return, Enter and Escape shortcuts reach it through pressKey and press.
 * act calls the store directly for short actions and spawns a coroutine for resuming, cancelling
 * and reconciling. The state last drawn is kept in state_, which the keys and act depend on.
 */
#include "desktop/accounts/views/MacAccountSetupAttemptCard.h"

#include "client/core/async/TaskScope.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/accounts/MacAccountSetupStore.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using AttemptState = MacAccountSetupAttemptCardState;

// Each runs one store operation to its end with an admission taken when it starts, not when the
// card was drawn; what comes of it reaches the card through the store.
QCoro::Task<> attemptResume(QPointer<MacAccountSetupStore> store)
{
    // Null when the card was given no store or the store has since been destroyed; the operation
    // then ends without doing anything.
    if (!store)
        co_return;
    const MacAccountSetupStore::Admission admission{store->generation()};
    QCoro::Task<> run = store->resumeFollowing(admission);
    co_await std::move(run);
}

QCoro::Task<> attemptCancel(QPointer<MacAccountSetupStore> store)
{
    if (!store)
        co_return;
    const MacAccountSetupStore::Admission admission{store->generation()};
    QCoro::Task<> run = store->cancelAttempt(admission);
    co_await std::move(run);
}

// The receipt is taken by value, so the running check keeps its own copy when a later setState
// replaces the drawn state.
QCoro::Task<> attemptReconcile(QPointer<MacAccountSetupStore> store, AccountSetupReceipt receipt)
{
    if (!store)
        co_return;
    const MacAccountSetupStore::Admission admission{store->generation()};
    QCoro::Task<> run = store->reconcile(admission, receipt);
    co_await std::move(run);
}

// Starts empty: setState fills the texts that depend on the attempt, and the constructor sets the
// fixed ones.
PelorinText* attemptText(double size, QFont::Weight weight, PelorinColorRole color, QWidget* parent)
{
    auto* text = new PelorinText(QString(), PelorinTypography::font(size, weight), color, parent);
    text->setWrapping();
    return text;
}

// Some names differ from their enumerators, for example reconcile gives "checkAgain" and
// stopFollowing gives "stopWatching", so they cannot be derived from the enum. Anything that finds
// the buttons by object name depends on them.
QString attemptActionName(AttemptState::Action action)
{
    switch (action) {
    case AttemptState::Action::openPage:
        return u"accountSetup.attempt.openPage"_s;
    case AttemptState::Action::resumeFollowing:
        return u"accountSetup.attempt.resume"_s;
    case AttemptState::Action::stopFollowing:
        return u"accountSetup.attempt.stopWatching"_s;
    case AttemptState::Action::cancelAttempt:
        return u"accountSetup.attempt.cancel"_s;
    case AttemptState::Action::reconcile:
        return u"accountSetup.attempt.checkAgain"_s;
    case AttemptState::Action::dismiss:
        return u"accountSetup.attempt.dismiss"_s;
    }
    return {};
}

// Sets every property on each call, because a button is reused from state to state. That includes
// setDefault(false), which clears a default left by an earlier state. Hiding buttons that are no
// longer wanted is up to the caller.
void attemptShowButton(QPushButton* button, const AttemptState::Button& shown)
{
    button->setText(shown.title);
    button->setAccessibleName(shown.title);
    button->setAccessibleDescription(shown.hint);
    button->setEnabled(shown.enabled);
    button->setDefault(shown.key == AttemptState::Key::defaultAction);
    button->setVisible(true);
}

} // namespace

MacAccountSetupAttemptCard::MacAccountSetupAttemptCard(MacAccountSetupStore* store, QWidget* parent)
    : PelorinCard(PelorinCardLevel::raised, 12, parent), store_(store), redraw_(this, [this] { render(); })
{
    setObjectName(u"accountSetup.attempt"_s);
    // One container whose parts stay reachable one by one.
    setAccessibleName(AttemptState::accessibleName());
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    title_ = attemptText(14, QFont::DemiBold, PelorinColorRole::textPrimary, content);
    title_->setObjectName(u"accountSetup.attempt.title"_s);
    column->addWidget(title_);
    reason_ = attemptText(13, QFont::Normal, PelorinColorRole::textPrimary, content);
    reason_->setObjectName(u"accountSetup.attempt.reason"_s);
    column->addWidget(reason_);
    unresolved_ = attemptText(12, QFont::Normal, PelorinColorRole::textPrimary, content);
    unresolved_->setObjectName(u"accountSetup.attempt.unresolved"_s);
    column->addWidget(unresolved_);
    lostReply_ = attemptText(12, QFont::Normal, PelorinColorRole::textSecondary, content);
    lostReply_->setObjectName(u"accountSetup.attempt.lostReply"_s);
    lostReply_->setText(AttemptState::lostReplyText());
    column->addWidget(lostReply_);
    stall_ = attemptText(12, QFont::Normal, PelorinColorRole::textPrimary, content);
    stall_->setObjectName(u"accountSetup.attempt.stall"_s);
    column->addWidget(stall_);

    // Groups the code, the button that opens the page and the note about a failed opening, so
    // setState can hide them as one.
    instruction_ = new QWidget(content);
    instruction_->setObjectName(u"accountSetup.attempt.instruction"_s);
    auto* instruction = new QVBoxLayout(instruction_);
    instruction->setContentsMargins(0, 0, 0, 0);
    instruction->setSpacing(8);
    codeRow_ = new QWidget(instruction_);
    auto* codeRow = new QHBoxLayout(codeRow_);
    codeRow->setContentsMargins(0, 0, 0, 0);
    codeRow->setSpacing(8);
    codeRow->addWidget(new PelorinText(AttemptState::codeCaption(), PelorinTypography::font(12, QFont::Normal),
                                       PelorinColorRole::textSecondary, codeRow_),
                       0, Qt::AlignVCenter);
    QFont codeFont = PelorinTypography::font(PelorinTextRole::mono);
    codeFont.setPixelSize(20);
    code_ = new PelorinText(QString(), codeFont, PelorinColorRole::textPrimary, codeRow_);
    code_->setObjectName(u"accountSetup.attempt.code"_s);
    // Selectable so the owner can copy it; there is no copy button.
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeRow->addWidget(code_, 0, Qt::AlignVCenter);
    codeRow->addStretch(1);
    instruction->addWidget(codeRow_);

    // Created here but added to the layout only after the button loop, which puts it below the
    // open-page button.
    openFailed_ = attemptText(12, QFont::Normal, PelorinColorRole::textPrimary, instruction_);
    openFailed_->setObjectName(u"accountSetup.attempt.openFailed"_s);
    openFailed_->setText(AttemptState::openFailedText());
    column->addWidget(instruction_);

    auto* actions = new QWidget(content);
    actionRow_ = new QHBoxLayout(actions);
    actionRow_->setContentsMargins(0, 0, 0, 0);
    actionRow_->setSpacing(10);
    spinner_ = new PelorinSpinner(14, actions);
    spinner_->setObjectName(u"accountSetup.attempt.progress"_s);
    actionRow_->addWidget(spinner_, 0, Qt::AlignVCenter);
    // One button per action, in the order they stand when shown together.
    for (const Action action : {Action::openPage, Action::reconcile, Action::resumeFollowing, Action::stopFollowing,
                                Action::dismiss, Action::cancelAttempt}) {
        auto* button = new QPushButton(content);
        button->setObjectName(attemptActionName(action));
        // A QPushButton inside a dialog is auto-default and can take Return when focused. Turning
        // that off leaves the choice of default to attemptShowButton.
        button->setAutoDefault(false);
        pelorinSecondaryAction(button);
        connect(button, &QPushButton::clicked, this, [this, action] { act(action); });
        // The slot is the enumerator's value; the order on screen comes from the loop alone.
        buttons_[static_cast<std::size_t>(action)] = button;
        // The open-page button belongs with the code it goes with; the others stand in the action
        // row after the spinner.
        if (action == Action::openPage)
            instruction->addWidget(button, 0, Qt::AlignLeft);
        else
            actionRow_->addWidget(button, 0, Qt::AlignVCenter);
    }
    instruction->addWidget(openFailed_);
    actionRow_->addStretch(1);
    column->addWidget(actions);

    noCancel_ = attemptText(12, QFont::Normal, PelorinColorRole::textSecondary, content);
    noCancel_->setObjectName(u"accountSetup.attempt.noCancel"_s);
    noCancel_->setText(AttemptState::noCancelText());
    column->addWidget(noCancel_);
    setContent(content);

    // Return and Escape reach the card's default and cancel actions while it holds the focus.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // This context limits the shortcut to times when the focus is on the card or something inside
    // it, so the same key elsewhere in the window is left alone.
    returnKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(returnKey, &QShortcut::activated, this, [this] { pressKey(AttemptState::Key::defaultAction); });
    // Qt reports the keypad's Enter as a different key from Return, so it needs a shortcut of its
    // own.
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    enterKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(enterKey, &QShortcut::activated, this, [this] { pressKey(AttemptState::Key::defaultAction); });
    auto* escapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escapeKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escapeKey, &QShortcut::activated, this, [this] { pressKey(AttemptState::Key::cancelAction); });

    // Nothing but the title and reason shows until there is an attempt to draw.
    for (QWidget* part : {static_cast<QWidget*>(unresolved_), static_cast<QWidget*>(lostReply_),
                          static_cast<QWidget*>(stall_), instruction_, static_cast<QWidget*>(spinner_),
                          static_cast<QWidget*>(noCancel_)})
        part->setVisible(false);
    // Without a store or an attempt setState is not called from here, so the buttons have to be
    // hidden from the start.
    for (QPushButton* button : buttons_)
        button->setVisible(false);

    if (store)
        connect(store, &MacAccountSetupStore::changed, this, [this] { redraw_.request(); });
    // Draws an attempt that already exists instead of waiting for the store's next change.
    render();
}

MacAccountSetupAttemptCard::~MacAccountSetupAttemptCard() = default;

void MacAccountSetupAttemptCard::render()
{
    if (!store_)
        return;
    // When the store yields no state the card is left as it is, still showing the last attempt
    // drawn.
    if (std::optional<MacAccountSetupAttemptCardState> state = MacAccountSetupAttemptCardState::of(*store_))
        setState(*state);
}

void MacAccountSetupAttemptCard::setState(const MacAccountSetupAttemptCardState& state)
{
    // state_ is empty until the first call, so the first state is drawn whatever it holds.
    if (state_ && *state_ == state)
        return;
    title_->setText(state.title);
    reason_->setText(state.reason);
    unresolved_->setText(state.unresolvedMessage.value_or(QString()));
    unresolved_->setVisible(state.unresolvedMessage.has_value());
    lostReply_->setVisible(state.lostReplyNote);
    stall_->setText(state.stall.value_or(QString()));
    stall_->setVisible(state.stall.has_value());

    code_->setText(state.userCode.value_or(QString()));
    // Cleared along with the code, so a code that is gone is not read out.
    code_->setAccessibleName(state.userCode ? AttemptState::codeAccessibleName(*state.userCode) : QString());
    codeRow_->setVisible(state.userCode.has_value());
    openFailed_->setVisible(state.openFailedNote);
    // Shown if at least one of its three parts is: a state with only a failed-opening note still
    // needs the group, and one with none of them leaves no gap.
    instruction_->setVisible(state.userCode || state.openPage || state.openFailedNote);

    // The new state may offer fewer actions than the last, so all buttons are hidden before the
    // wanted ones return.
    for (QPushButton* button : buttons_)
        button->setVisible(false);
    if (state.openPage)
        attemptShowButton(button(Action::openPage), *state.openPage);
    // The order of these actions does not move the buttons, whose places were fixed by the
    // constructor.
    for (const AttemptState::Button& shown : state.actions)
        attemptShowButton(button(shown.action), shown);
    spinner_->setVisible(state.progress);
    noCancel_->setVisible(state.noCancelNote);
    // Kept last, as the basis for the comparison above, for pressKey's search and for the receipt
    // that act sends.
    state_ = state;
}

// Lists the buttons as they stand on screen: the open-page button first, then the action row from
// left to right.
std::vector<QPushButton*> MacAccountSetupAttemptCard::shownButtons() const
{
    std::vector<QPushButton*> shown;
    // isHidden tells whether the button itself was hidden, so the answer also holds while the
    // card's window is not yet shown; isVisible would be false for every button then.
    if (!button(Action::openPage)->isHidden())
        shown.push_back(button(Action::openPage));
    for (int at = 0; at < actionRow_->count(); ++at) {
        // The row also holds the spinner and a stretch. The cast gives null for the spinner, which
        // is no push button, and for the stretch, which has no widget.
        auto* candidate = qobject_cast<QPushButton*>(actionRow_->itemAt(at)->widget());
        if (candidate && !candidate->isHidden())
            shown.push_back(candidate);
    }
    return shown;
}

// Applies the limits a real click has: a hidden or disabled button does nothing.
void MacAccountSetupAttemptCard::press(Action action)
{
    QPushButton* pressed = button(action);
    if (!pressed->isHidden() && pressed->isEnabled())
        act(action);
}

void MacAccountSetupAttemptCard::pressKey(MacAccountSetupAttemptCardState::Key key)
{
    if (!state_)
        return;
    // The first action with the key decides. If its button is disabled nothing happens and no
    // later action is tried. The open-page button is held outside `actions`, so no key reaches it
    // here.
    for (const AttemptState::Button& shown : state_->actions) {
        if (shown.key == key) {
            press(shown.action);
            return;
        }
    }
}

void MacAccountSetupAttemptCard::act(Action action)
{
    // Nothing has been drawn yet, so there is no attempt to act on and no receipt for reconcile to
    // read.
    if (!state_)
        return;
    // Used for the direct calls below, each after a null test. The coroutines get the guarded
    // pointer instead, because the store may go away before they run.
    MacAccountSetupStore* store = store_.data();
    switch (action) {
    case Action::openPage:
        if (store)
            store->reopenInstruction();
        return;
    case Action::resumeFollowing:
        spawn(&attemptResume, store_);
        return;
    case Action::stopFollowing:
        if (store)
            store->stopFollowing();
        return;
    case Action::cancelAttempt:
        spawn(&attemptCancel, store_);
        return;
    case Action::reconcile:
        // The receipt comes from the state last drawn, so the check concerns the attempt the owner
        // sees on the card, even if the store has changed since and the redraw is still to come.
        spawn(&attemptReconcile, store_, state_->receipt);
        return;
    case Action::dismiss:
        if (store)
            store->dismissAttempt();
        return;
    }
}

} // namespace pelorin
