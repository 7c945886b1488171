/*
 * Draws the identity card from a CodexIdentitySectionState and turns presses into store
 * operations. A change in the store requests a redraw, render derives a new state, and setState
 * returns early if nothing differs or else updates the progress line, notice and account cards. A
 * press goes from an AccountCard to act, which spawns a coroutine holding a guarded pointer to the
 * store, or emits removalRequested. No result comes back along that path: it appears when the
 * store signals its next change.
 */
#include "desktop/accounts/views/CodexIdentitySection.h"

#include "client/core/async/TaskScope.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinLayout.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using IdentityKind = CodexIdentitySectionState::Action::Kind;

// Store operations started by one press each and left to run to their end: the section neither
// waits for them nor cancels them (their token never is), and the store drops what no longer applies.
QCoro::Task<> identityLoad(QPointer<CodexIdentityStore> store)
{
    // The pointer reads null both when no store was given and once the store is destroyed, so one
    // test covers both.
    if (!store)
        co_return;
    const CancellationToken never;
    QCoro::Task<> load = store->load(never);
    co_await std::move(load);
}

using IdentityOperation = QCoro::Task<> (CodexIdentityStore::*)(QString, CancellationToken);

// The review and the account refresh share this body because their store methods have the same
// signature; a pointer to member says which one to run.
QCoro::Task<> identityRun(QPointer<CodexIdentityStore> store, IdentityOperation operation, QString accountID)
{
    if (!store)
        co_return;
    const CancellationToken never;
    // QPointer has no ->* operator, so the raw pointer is taken, after the null test above.
    QCoro::Task<> run = (store.data()->*operation)(accountID, never);
    co_await std::move(run);
}

// Kept apart from identityRun because change takes an extra flag and so does not fit
// IdentityOperation.
QCoro::Task<> identityVerify(QPointer<CodexIdentityStore> store, QString accountID)
{
    if (!store)
        co_return;
    const CancellationToken never;
    QCoro::Task<> change = store->change(accountID, false, never);
    co_await std::move(change);
}

// The account id stands in the middle, so the same button on two cards has two names: "acct-work"
// with review gives "codexIdentity.acct-work.review".
QString identityActionName(const QString& accountID, IdentityKind kind)
{
    switch (kind) {
    case IdentityKind::review:
        return u"codexIdentity."_s + accountID + u".review"_s;
    case IdentityKind::refreshAccount:
        return u"codexIdentity."_s + accountID + u".refreshAccount"_s;
    case IdentityKind::verify:
        return u"codexIdentity."_s + accountID + u".verify"_s;
    case IdentityKind::remove:
        return u"codexIdentity."_s + accountID + u".remove"_s;
    }
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new kind is not handled.
    return {};
}

} // namespace

// ---- one account -------------------------------------------------------------------------------

class CodexIdentitySection::AccountCard : public PelorinCard {
public:
    // Builds every widget once with empty texts and leaves the filling to present, so a new card
    // and an updated one go through the same code.
    AccountCard(CodexIdentitySection& section, const CodexIdentitySectionState::Account& account)
        : PelorinCard(PelorinCardLevel::raised, 12), section_(section), accountId_(account.accountId)
    {
        // Cards are kept by account id, so a card's names never change.
        setObjectName(u"codexIdentity."_s + accountId_);
        auto* content = new QWidget;
        auto* column = PelorinLayout::column(content, 8);
        label_ = PelorinText::wrapping(QString(), 14, QFont::DemiBold, PelorinColorRole::textPrimary, content);
        column->addWidget(label_);
        chipHolder_ = new QWidget(content);
        auto* chipRow = new QHBoxLayout(chipHolder_);
        chipRow->setContentsMargins(0, 0, 0, 0);
        column->addWidget(chipHolder_);
        message_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textPrimary, content);
        column->addWidget(message_);
        // One button per kind, in the order they stand when shown together; a row shows a few.
        for (const IdentityKind kind :
             {IdentityKind::review, IdentityKind::refreshAccount, IdentityKind::remove, IdentityKind::verify}) {
            auto* button = new QPushButton(CodexIdentitySectionState::title(kind), content);
            button->setObjectName(identityActionName(accountId_, kind));
            pelorinSecondaryAction(button);
            column->addWidget(button, 0, Qt::AlignLeft);
            // The kind is captured by value because the loop variable is gone by the time of a
            // click.
            connect(button, &QPushButton::clicked, this, [this, kind] { section_.act(accountId_, kind); });
            // The slot is the enumerator's value (review 0, refreshAccount 1, verify 2, remove 3),
            // independent of the order on screen set by the loop. A fifth kind needs a larger
            // array and a place in the loop.
            buttons_[static_cast<std::size_t>(kind)] = button;
        }
        setContent(content);
        present(account);
    }

    void present(const CodexIdentitySectionState::Account& account)
    {
        label_->setText(account.label);
        // The chip is replaced only when its text or tone changes. chip_ is null on the first
        // call, where the delete does nothing; later, deleting the old chip also takes it out of
        // the row's layout.
        if (!chip_ || chip_->text() != account.status || chip_->tone() != account.tone) {
            delete chip_;
            chip_ = new PelorinChip(account.status, account.tone, chipHolder_);
            chip_->setObjectName(u"codexIdentity."_s + accountId_ + u".status"_s);
            static_cast<QHBoxLayout*>(chipHolder_->layout())->addWidget(chip_, 0, Qt::AlignLeft);
        }
        // An absent message is hidden as well as emptied, so it leaves no gap in the column.
        message_->setText(account.message.value_or(QString()));
        message_->setVisible(account.message.has_value());
        // All buttons are hidden first because the new actions may lack a kind that was showing:
        // once an account is verified, "Remove verification" replaces "Verify subscription". The
        // enabled state and titles of hidden buttons are stale until they are shown again.
        for (QPushButton* shown : buttons_)
            shown->setVisible(false);
        for (const CodexIdentitySectionState::Action& action : account.actions) {
            QPushButton* shown = button(action.kind);
            shown->setText(action.title);
            shown->setEnabled(action.enabled);
            // The spoken label names the account, which tells apart buttons that have the same
            // title on several cards.
            shown->setAccessibleName(action.spokenLabel.value_or(action.title));
            shown->setVisible(true);
        }
    }

    QPushButton* button(IdentityKind kind) const { return buttons_[static_cast<std::size_t>(kind)]; }

private:
    // Clicks call back through this reference, so a card must not outlive the section that made
    // it.
    CodexIdentitySection& section_;
    QString accountId_;
    PelorinText* label_;
    QWidget* chipHolder_;
    PelorinChip* chip_ = nullptr;
    PelorinText* message_;
    std::array<QPushButton*, 4> buttons_{};
};

// ---- the section -------------------------------------------------------------------------------

CodexIdentitySection::CodexIdentitySection(CodexIdentityStore* store, QWidget* parent)
    : QWidget(parent), store_(store), redraw_(this, [this] { render(); })
{
    using State = CodexIdentitySectionState;
    auto* outer = PelorinLayout::column(this, 0);
    auto* content = new QWidget;
    column_ = PelorinLayout::column(content, 12);

    heading_ = new PelorinText(State::heading(), PelorinTypography::font(17, QFont::DemiBold),
                               PelorinColorRole::textPrimary, content);
    setAccessibleTreatment(heading_, AccessibleTreatment::heading);
    column_->addWidget(heading_);
    explanation_ = PelorinText::wrapping(State::explanation(), 12, QFont::Normal, PelorinColorRole::textSecondary, content);
    column_->addWidget(explanation_);

    // The row stays in the column for good and is only shown or hidden, so setState can use it to
    // find the place for the notice.
    progress_ = new QWidget(content);
    progress_->setObjectName(u"codexIdentity.checking"_s);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    progressRow->addWidget(new PelorinSpinner(14, progress_), 0, Qt::AlignVCenter);
    progressRow->addWidget(new PelorinText(State::progressLine(), PelorinTextRole::body,
                                           PelorinColorRole::textPrimary, progress_),
                           0, Qt::AlignVCenter);
    progressRow->addStretch(1);
    setAccessibleTreatment(progress_, AccessibleTreatment::combined);
    column_->addWidget(progress_);

    auto* accounts = new QWidget(content);
    accountsColumn_ = PelorinLayout::column(accounts, 12);
    column_->addWidget(accounts);

    refresh_ = new QPushButton(State::refreshTitle(), content);
    refresh_->setObjectName(u"codexIdentity.refresh"_s);
    refresh_->setAccessibleName(refresh_->text());
    pelorinSecondaryAction(refresh_);
    column_->addWidget(refresh_, 0, Qt::AlignLeft);
    connect(refresh_, &QPushButton::clicked, this, &CodexIdentitySection::refresh);

    outer->addWidget(pelorinCard(content, PelorinCardLevel::surface, 20));

    // Gives the section a defined look even without a store, when render does nothing: progress
    // line and accounts hidden, refresh enabled.
    setState(CodexIdentitySectionState{});
    // Passing `this` as the context ends the connection with the section, so the lambda cannot run
    // on a destroyed one.
    if (store)
        connect(store, &CodexIdentityStore::changed, this, [this] { redraw_.request(); });
    render();
}

// Defined here, where AccountCard is a complete type; the header only declares it.
CodexIdentitySection::~CodexIdentitySection() = default;

// Once the store is gone this does nothing, and the last state stays on screen.
void CodexIdentitySection::render()
{
    if (store_)
        setState(CodexIdentitySectionState::of(*store_));
}

void CodexIdentitySection::setState(const CodexIdentitySectionState& state)
{
    // state_ starts out equal to a default state, so without drawn_ the constructor's first call
    // would return here and leave the progress line visible.
    if (drawn_ && state == state_)
        return;
    drawn_ = true;
    progress_->setVisible(state.checking);

    // True when one side has a notice and the other does not, or when both have one with different
    // text. The second half dereferences state.notice only after the first half has found both
    // present or both absent.
    if (!notice_ != !state.notice || (notice_ && notice_->message() != *state.notice)) {
        delete notice_;
        // Cleared at once, because with no new notice the pointer would dangle, and notice() hands
        // it out.
        notice_ = nullptr;
        if (state.notice) {
            notice_ = new PelorinNotice(*state.notice, PelorinNotice::Kind::warning);
            notice_->setObjectName(u"codexIdentity.message"_s);
            column_->insertWidget(column_->indexOf(progress_) + 1, notice_);
        }
    }

    // The three functions give an account's key, update a card already there and make a missing
    // one. A new card draws the account in its constructor.
    cards_.show(
        state.accounts, [](const CodexIdentitySectionState::Account& account) { return account.accountId; },
        [](AccountCard& card, const CodexIdentitySectionState::Account& account) { card.present(account); },
        [this](const CodexIdentitySectionState::Account& account) { return new AccountCard(*this, account); });
    cards_.placeIn(*accountsColumn_);
    // The holder is hidden when it has no cards, so it adds no spacing above the refresh button.
    accountsColumn_->parentWidget()->setVisible(!state.accounts.empty());

    refresh_->setEnabled(state.refreshEnabled);
    state_ = state;
}

std::vector<QWidget*> CodexIdentitySection::accountCards() const
{
    // Copies the cards into plain QWidget pointers, as AccountCard is private to the section.
    return {cards_.shown().begin(), cards_.shown().end()};
}

void CodexIdentitySection::act(const QString& accountID, CodexIdentitySectionState::Action::Kind kind)
{
    switch (kind) {
    case IdentityKind::remove:
        // Removal is confirmed by the accounts screen, which then asks the store.
        emit removalRequested(accountID);
        return;
    // The coroutines take the id by value. The reference passed in belongs to a card, which a
    // redraw may delete while the operation is still running.
    case IdentityKind::verify:
        spawn(&identityVerify, store_, accountID);
        return;
    case IdentityKind::review:
        spawn(&identityRun, store_, &CodexIdentityStore::reviewUncertain, accountID);
        return;
    case IdentityKind::refreshAccount:
        spawn(&identityRun, store_, &CodexIdentityStore::refreshConnectedAccount, accountID);
        return;
    }
}

void CodexIdentitySection::refresh()
{
    spawn(&identityLoad, store_);
}

} // namespace pelorin
