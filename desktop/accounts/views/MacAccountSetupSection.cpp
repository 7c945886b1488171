/*
 * Draws the account-setup section from one state value and turns presses into store tasks or the
 * setup sheet. A store change requests a redraw; render() derives a state for the current time,
 * and setState() compares it with the last one and adds, updates or removes notices and cards.
 * Account cards hold no store: their buttons call the section with an account id, and the section
 * checks the press against the state last drawn before it starts anything. Usage ages follow a
 * second path, a timed loop in each account card that asks the section for a new row.
 */
#include "desktop/accounts/views/MacAccountSetupSection.h"

#include "client/core/async/TaskScope.h"
#include "design/DesignAccessibility.h"
#include "design/DeskFact.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinLayout.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/accounts/MacAccountSetupStore.h"
#include "desktop/accounts/views/MacAccountSetupAttemptCard.h"
#include "desktop/accounts/views/MacAccountSetupOutstandingCard.h"
#include "desktop/accounts/views/MacAccountSetupSheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using SetupKind = MacAccountSetupSectionState::Action::Kind;
using SetupState = MacAccountSetupSectionState;

// Store operations started by one press each. The admission is taken when the task starts, so
// an action begun after the store was bound anew is dropped by the store.
QCoro::Task<> setupCheck(QPointer<MacAccountSetupStore> store, QString accountId)
{
    // The store may be destroyed between the press and the start of the task; the press then has
    // no effect.
    if (!store)
        co_return;
    // The id is a by-value parameter, so it stays in this coroutine's frame until the awaited run
    // has ended.
    QCoro::Task<> run = store->check(store->admission(), accountId);
    co_await std::move(run);
}

QCoro::Task<> setupDisconnect(QPointer<MacAccountSetupStore> store, ManagedProviderAccount account)
{
    if (!store)
        co_return;
    QCoro::Task<> run = store->disconnect(store->admission(), account);
    co_await std::move(run);
}

QCoro::Task<> setupReconcile(QPointer<MacAccountSetupStore> store, AccountSetupReceipt receipt)
{
    if (!store)
        co_return;
    // The receipt is this coroutine's own copy, so a redraw of the section during the run cannot
    // change what is being reconciled.
    QCoro::Task<> run = store->reconcile(store->admission(), receipt);
    co_await std::move(run);
}

// Builds the object name of an action button: account "a1" with check gives
// "accountSetup.a1.check".
QString setupActionName(const QString& accountId, SetupKind kind)
{
    switch (kind) {
    case SetupKind::check:
        return u"accountSetup."_s + accountId + u".check"_s;
    case SetupKind::reconnect:
        return u"accountSetup."_s + accountId + u".reconnect"_s;
    case SetupKind::disconnect:
        return u"accountSetup."_s + accountId + u".disconnect"_s;
    }
    // Reached only by a value outside the three enumerators; leaving out a default case lets
    // compilers warn when a new kind is not handled.
    return {};
}

// Replaces a notice when its text changes; none when there is no text.
void setupNotice(PelorinNotice*& notice, const std::optional<QString>& text, PelorinNotice::Kind kind,
                 const QString& name, QVBoxLayout& column, int index)
{
    // Returns when both are absent, or when both are present with the same text. A notice "A" with
    // text "A" stays, with text "B" it is replaced, and with no text it is removed.
    if (!notice == !text && (!notice || notice->message() == *text))
        return;
    // Deleting null is harmless, so the first appearance needs no case of its own. The pointer is
    // a reference to the caller's member and must be cleared before the early return below, or it
    // would dangle.
    delete notice;
    notice = nullptr;
    if (!text)
        return;
    notice = new PelorinNotice(*text, kind);
    notice->setObjectName(name);
    column.insertWidget(index, notice);
}

} // namespace

// ---- one account -------------------------------------------------------------------------------

class MacAccountSetupSection::AccountCard : public PelorinCard {
public:
    // Builds all parts once, including those this account does not need now; present() then fills
    // them in and shows or hides them. A later redraw therefore keeps the same buttons and their
    // connections.
    AccountCard(MacAccountSetupSection& section, const SetupState::AccountCard& card)
        : PelorinCard(PelorinCardLevel::raised, 12), section_(section), accountId_(card.accountId())
    {
        // Cards are kept by account id, so a card's names never change.
        setObjectName(u"accountSetup."_s + accountId_);
        auto* content = new QWidget;
        auto* column = PelorinLayout::column(content, 8);

        title_ = PelorinText::wrapping(QString(), 14, QFont::DemiBold, PelorinColorRole::textPrimary, content);
        column->addWidget(title_);
        for (const SetupState::Fact& fact : card.facts) {
            auto* row = new DeskFact(fact.label, fact.value, SetupState::factLabelWidth, content);
            column->addWidget(row);
            facts_.push_back(row);
        }
        // A fixed place for the usage block: showUsage() replaces the block inside it without
        // having to find its position in the column again.
        usageHolder_ = new QWidget(content);
        usageHolder_->setObjectName(u"accountSetup."_s + accountId_ + u".usage"_s);
        PelorinLayout::column(usageHolder_, 0);
        column->addWidget(usageHolder_);

        signOut_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textSecondary, content);
        column->addWidget(signOut_);
        note_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textPrimary, content);
        note_->setObjectName(u"accountSetup."_s + accountId_ + u".message"_s);
        column->addWidget(note_);

        work_ = new QWidget(content);
        work_->setObjectName(u"accountSetup."_s + accountId_ + u".affectedWork"_s);
        workColumn_ = PelorinLayout::column(work_, 4);
        workColumn_->addWidget(PelorinText::wrapping(SetupState::affectedWorkHeading(), 12, QFont::Medium,
                                         PelorinColorRole::textPrimary, work_));
        setAccessibleTreatment(work_, AccessibleTreatment::combined);
        column->addWidget(work_);

        unfinished_ = new QWidget(content);
        auto* unfinishedColumn = PelorinLayout::column(unfinished_, 6);
        unfinishedText_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textSecondary, unfinished_);
        unfinishedColumn->addWidget(unfinishedText_);
        finish_ = new QPushButton(unfinished_);
        finish_->setObjectName(u"accountSetup."_s + accountId_ + u".finishChange"_s);
        finish_->setAccessibleDescription(SetupState::unfinishedHint());
        finish_->setAutoDefault(false);
        pelorinSecondaryAction(finish_);
        unfinishedColumn->addWidget(finish_, 0, Qt::AlignLeft);
        // Hands over the id rather than the receipt, so the section looks up the change as it is
        // drawn at the time of the press.
        connect(finish_, &QPushButton::clicked, this, [this] { section_.finishChange(accountId_); });
        column->addWidget(unfinished_);

        actions_ = new QWidget(content);
        actions_->setObjectName(u"accountSetup."_s + accountId_ + u".actions"_s);
        auto* row = new QHBoxLayout(actions_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // Also the order on screen. The buttons are stored by enumerator value, so these kinds
        // must keep the values 0 to 2 to fit the array of three.
        for (const SetupKind kind : {SetupKind::check, SetupKind::reconnect, SetupKind::disconnect}) {
            auto* button = new QPushButton(SetupState::title(kind), actions_);
            button->setObjectName(setupActionName(accountId_, kind));
            button->setAutoDefault(false);
            pelorinSecondaryAction(button);
            row->addWidget(button, 0, Qt::AlignVCenter);
            connect(button, &QPushButton::clicked, this, [this, kind] { section_.act(accountId_, kind); });
            buttons_[static_cast<std::size_t>(kind)] = button;
        }
        spinner_ = new PelorinSpinner(14, actions_);
        spinner_->setObjectName(u"accountSetup."_s + accountId_ + u".busy"_s);
        row->addWidget(spinner_, 0, Qt::AlignVCenter);
        row->addStretch(1);
        column->addWidget(actions_);

        noSignOut_ = PelorinText::wrapping(SetupState::noSignOutLine(), 12, QFont::Normal, PelorinColorRole::textSecondary,
                               content);
        column->addWidget(noSignOut_);

        setContent(content);
        // Must follow the building of all parts, since present() writes to them without checking
        // for null.
        present(card);
        // Started last, when the usage block that the loop redraws has been drawn once.
        usageTicks_.spawn(&AccountCard::tickUsage, usageTicks_.token());
    }

    void present(const SetupState::AccountCard& card)
    {
        title_->setText(card.title);
        // Facts are matched with the constructor's rows by position; the bound on both sizes keeps
        // the index valid in either list.
        for (std::size_t i = 0; i < facts_.size() && i < card.facts.size(); ++i)
            facts_[i]->valueText()->setText(card.facts[i].value);
        showUsage(card.usage);

        // The text is cleared as well as hidden, so no old line is left behind in the label.
        signOut_->setText(card.signOutLine.value_or(QString()));
        signOut_->setVisible(card.signOutLine.has_value());
        note_->setText(card.note.value_or(QString()));
        note_->setVisible(card.note.has_value());

        // The lines are built again only when they differ, so an unchanged list keeps its widgets
        // through a redraw.
        if (card.affectedWork != workLines_) {
            // Item 0 is the heading and stays. With a heading and two lines, item 1 is taken twice
            // and the loop stops at a count of 1.
            while (workColumn_->count() > 1) {
                QLayoutItem* item = workColumn_->takeAt(1);
                // takeAt() hands over the layout item, and deleting that item does not delete its
                // widget, so both need a delete.
                delete item->widget();
                delete item;
            }
            for (const QString& line : card.affectedWork) {
                workColumn_->addWidget(
                    PelorinText::wrapping(line, 12, QFont::Normal, PelorinColorRole::textSecondary, work_));
            }
            workLines_ = card.affectedWork;
        }
        work_->setVisible(!card.affectedWork.empty());

        unfinished_->setVisible(card.unfinished.has_value());
        // Without an unfinished change the old text and button title stay in the hidden block;
        // showing it again always passes through here first.
        if (card.unfinished) {
            unfinishedText_->setText(card.unfinished->text);
            finish_->setText(card.unfinished->buttonTitle);
            finish_->setEnabled(card.unfinished->enabled);
        }

        for (const SetupState::Action& action : card.actions) {
            QPushButton* shown = button(action.kind);
            shown->setText(action.title);
            shown->setEnabled(action.enabled);
        }
        // The spoken name goes on the container of the row, so the buttons keep their own titles
        // as names.
        actions_->setAccessibleName(card.actionsSpokenLabel);
        spinner_->setVisible(card.busy);
        noSignOut_->setVisible(card.signOutUnsupported);
    }

    // Draws the usage block again only when its row changed.
    void showUsage(const MacAccountUsage::Row& row)
    {
        // The pointer is tested first because usageRow_ holds a default row until the first
        // drawing, which an incoming row could happen to equal.
        if (usage_ && row == usageRow_)
            return;
        delete usage_;
        // The section's factory makes the block, so a factory set later takes effect here when the
        // row next changes.
        usage_ = section_.usageBlock_(row, usageHolder_);
        usageHolder_->layout()->addWidget(usage_);
        usageRow_ = row;
    }

    QPushButton* button(SetupKind kind) const { return buttons_[static_cast<std::size_t>(kind)]; }

private:
    // The ages in the usage block stay current: redrawn on the section's clock from the time the
    // card was built, for as long as it lives.
    QCoro::Task<> tickUsage(CancellationToken token)
    {
        // Taken before the first suspension, while the card surely exists; after a sleep it tells
        // whether the card still does.
        const QPointer self(this);
        WallClock& wall = section_.wall_;
        while (true) {
            const Slept slept = co_await wall.sleepFor(usageRedrawInterval, token);
            // Has to come before any use of a member: the card may have been deleted during the
            // sleep, and then this is no longer valid.
            if (slept == Slept::cancelled || !self)
                co_return;
            // No row, because the store, the overview or the account is gone, leaves the block as
            // drawn; the loop goes on and tries again after the next sleep.
            if (const auto row = section_.usageRow(accountId_))
                showUsage(*row);
        }
    }

    // Used for presses, usage rows, the factory and the clock, so the section has to outlive the
    // card's use of it.
    MacAccountSetupSection& section_;
    QString accountId_;
    PelorinText* title_;
    std::vector<DeskFact*> facts_;
    QWidget* usageHolder_;
    QWidget* usage_ = nullptr;
    // The row that usage_ was drawn from; it means nothing while usage_ is null.
    MacAccountUsage::Row usageRow_;
    PelorinText* signOut_;
    PelorinText* note_;
    QWidget* work_;
    QVBoxLayout* workColumn_;
    // The lines now below the heading in workColumn_, kept to compare with the next state.
    std::vector<QString> workLines_;
    QWidget* unfinished_;
    PelorinText* unfinishedText_;
    QPushButton* finish_;
    QWidget* actions_;
    // Indexed by the action kind's enumerator value.
    std::array<QPushButton*, 3> buttons_{};
    PelorinSpinner* spinner_;
    PelorinText* noSignOut_;
    // Declared last and so destroyed first, while the members its task works on still exist.
    TaskScope<AccountCard> usageTicks_{this};
};

// ---- the section -------------------------------------------------------------------------------

MacAccountSetupSection::MacAccountSetupSection(MacAccountSetupStore* store, bool credentialsProtected,
                                               WallClock& wall, QWidget* parent)
    : QWidget(parent),
      store_(store),
      credentialsProtected_(credentialsProtected),
      wall_(wall),
      usageBlock_(&defaultAccountUsageBlock),
      redraw_(this, [this] { render(); })
{
    auto* outer = PelorinLayout::column(this, 0);
    auto* content = new QWidget;
    column_ = PelorinLayout::column(content, 12);

    auto* header = new QWidget(content);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    heading_ = new PelorinText(SetupState::heading(), PelorinTypography::font(17, QFont::DemiBold),
                               PelorinColorRole::textPrimary, header);
    setAccessibleTreatment(heading_, AccessibleTreatment::heading);
    headerRow->addWidget(heading_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    add_ = new QPushButton(SetupState::addTitle(), header);
    add_->setObjectName(u"accountSetup.add"_s);
    add_->setAccessibleName(SetupState::addSpokenLabel());
    add_->setAutoDefault(false);
    pelorinSecondaryAction(add_);
    headerRow->addWidget(add_, 0, Qt::AlignVCenter);
    connect(add_, &QPushButton::clicked, this, [this] {
        // Goes by the state last drawn, the same value that set the button's enabled flag.
        if (state_.addEnabled)
            openSheet(MacAccountSetupRequest::add());
    });
    column_->addWidget(header);

    progress_ = new QWidget(content);
    progress_->setObjectName(u"accountSetup.progress"_s);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(8);
    // The first reading has a full-size indicator; a refresh of what is shown a small one.
    readingSpinner_ = new PelorinSpinner(PelorinSpinner::regularSize, progress_);
    progressRow->addWidget(readingSpinner_, 0, Qt::AlignVCenter);
    refreshingSpinner_ = new PelorinSpinner(14, progress_);
    progressRow->addWidget(refreshingSpinner_, 0, Qt::AlignVCenter);
    progressText_ = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::textPrimary, progress_);
    progressRow->addWidget(progressText_, 0, Qt::AlignVCenter);
    progressRow->addStretch(1);
    setAccessibleTreatment(progress_, AccessibleTreatment::combined);
    column_->addWidget(progress_);

    // Holds both the obstruction notice and the set-aside button, so one visibility switch covers
    // the two.
    obstruction_ = new QWidget(content);
    auto* obstructionColumn = PelorinLayout::column(obstruction_, 8);
    setAside_ = new QPushButton(SetupState::setAsideTitle(), obstruction_);
    setAside_->setObjectName(u"accountSetup.setAside"_s);
    setAside_->setAccessibleDescription(SetupState::setAsideHint());
    setAside_->setAutoDefault(false);
    pelorinSecondaryAction(setAside_);
    obstructionColumn->addWidget(setAside_, 0, Qt::AlignLeft);
    connect(setAside_, &QPushButton::clicked, this, &MacAccountSetupSection::setAsideRecord);
    column_->addWidget(obstruction_);

    intro_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textSecondary, content);
    intro_->setObjectName(u"accountSetup.intro"_s);
    column_->addWidget(intro_);

    auto* accounts = new QWidget(content);
    accountsColumn_ = PelorinLayout::column(accounts, 12);
    column_->addWidget(accounts);

    unsupported_ = new QWidget(content);
    unsupported_->setObjectName(u"accountSetup.unsupported"_s);
    unsupportedColumn_ = PelorinLayout::column(unsupported_, 6);
    // The heading must stay item 0: setState() clears this column from item 1 on.
    unsupportedColumn_->addWidget(PelorinText::wrapping(SetupState::unsupportedHeading(), 13, QFont::Medium,
                                            PelorinColorRole::textPrimary, unsupported_));
    column_->addWidget(unsupported_);

    outer->addWidget(pelorinCard(content, PelorinCardLevel::surface, 20));

    // Puts the widgets into a defined state before a store is read: without it the optional parts
    // would all be visible. With no store this is the picture until setState() is called from
    // outside.
    setState(SetupState{});
    // The signal reports later changes only, so the render() below is needed to draw what the
    // store holds now.
    if (store)
        connect(store, &MacAccountSetupStore::changed, this, [this] { redraw_.request(); });
    render();
}

MacAccountSetupSection::~MacAccountSetupSection()
{
    // The sheet's parent is the window, not this section, so it would not be deleted along with
    // the section's children.
    delete sheet_;
}

void MacAccountSetupSection::setUsageBlockFactory(AccountUsageBlockFactory factory)
{
    // An empty factory brings back the default one, so usageBlock_ can be called without a check.
    // Blocks already drawn stay until their row changes.
    usageBlock_ = factory ? std::move(factory) : AccountUsageBlockFactory(&defaultAccountUsageBlock);
}

void MacAccountSetupSection::render()
{
    // Without a store the last state given to setState() stays on screen.
    if (store_)
        setState(SetupState::of(*store_, now()));
}

QDateTime MacAccountSetupSection::now() const
{
    // Goes through whole milliseconds, dropping any finer part, and yields UTC. Reading wall_
    // rather than the system time keeps the ages on the same clock that times their redraws.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(wall_.now().time_since_epoch()).count(), Qt::UTC);
}

void MacAccountSetupSection::setState(const SetupState& state)
{
    // state_ starts out as a default value, so the constructor's first call would compare equal
    // and draw nothing without the drawn_ flag.
    if (drawn_ && state == state_)
        return;
    drawn_ = true;

    add_->setEnabled(state.addEnabled);
    progress_->setVisible(state.progress != SetupState::Progress::none);
    // For no progress this picks the refreshing line, and the small spinner is switched on below
    // too; neither is seen, as the whole row is hidden then.
    progressText_->setText(state.progress == SetupState::Progress::reading ? SetupState::readingLine()
                                                                             : SetupState::refreshingLine());
    readingSpinner_->setVisible(state.progress == SetupState::Progress::reading);
    refreshingSpinner_->setVisible(state.progress != SetupState::Progress::reading);

    // The index puts the message directly below the progress row.
    setupNotice(message_, state.message, PelorinNotice::Kind::warning, u"accountSetup.message"_s, *column_,
                column_->indexOf(progress_) + 1);

    auto* obstructionColumn = static_cast<QVBoxLayout*>(obstruction_->layout());
    // Index 0 keeps the notice above the set-aside button, which is already in this column.
    setupNotice(obstructionNotice_, state.obstruction ? std::optional(state.obstruction->text) : std::nullopt,
                PelorinNotice::Kind::warning, u"accountSetup.obstruction"_s, *obstructionColumn, 0);
    obstruction_->setVisible(state.obstruction.has_value());
    setAside_->setVisible(state.obstruction && state.obstruction->canSetAside);

    // The attempt and outstanding cards sit between the obstruction and the accounts.
    // Over a store the attempt card follows the store itself; without one it shows the receipt.
    if (!attemptCard_ != !state.attempt) {
        // Reached when the card and the attempt disagree on being there. If one receipt follows
        // another, the card stays and brings itself up to date from the store.
        delete attemptCard_;
        attemptCard_ = nullptr;
        if (state.attempt) {
            attemptCard_ = new MacAccountSetupAttemptCard(store_);
            attemptCard_->setObjectName(u"accountSetup.attempt"_s);
            column_->insertWidget(column_->indexOf(obstruction_) + 1, attemptCard_);
        }
    }
    // The attempt can be dereferenced because the block above has just made the card exist exactly
    // when there is one. The empty facts mean no instruction, no recovery, no stall and no work in
    // hand.
    if (attemptCard_ && !store_)
        attemptCard_->setState(MacAccountSetupAttemptCardState::make(*state.attempt, state.cancelSupported, {}));
    // Only the card's presence is settled here; it reads its entries from the store by itself.
    if (state.showsOutstanding != (outstandingCard_ != nullptr)) {
        delete outstandingCard_;
        outstandingCard_ = nullptr;
        if (state.showsOutstanding) {
            outstandingCard_ = new MacAccountSetupOutstandingCard(store_);
            // Relies on the attempt card having been settled first: the order is obstruction,
            // attempt, outstanding, or obstruction, outstanding when there is no attempt. An
            // attempt card added later goes in right after the obstruction and pushes this one
            // down.
            const int after = attemptCard_ ? column_->indexOf(attemptCard_) : column_->indexOf(obstruction_);
            column_->insertWidget(after + 1, outstandingCard_);
        }
    }

    setupNotice(noMethod_, state.noMethodReason, PelorinNotice::Kind::info, u"accountSetup.noMethod"_s, *column_,
                column_->indexOf(intro_));
    setupNotice(emptyNotice_, state.emptyNotice, PelorinNotice::Kind::info, u"accountSetup.empty"_s, *column_,
                column_->indexOf(intro_));
    intro_->setText(state.introLine.value_or(QString()));
    intro_->setVisible(state.introLine.has_value());

    // The three functions give the key of a card, update a widget that exists and build one that
    // is missing. Keeping widgets by key spares their usage loops and keyboard focus on a redraw.
    cards_.show(
        state.accounts, [](const SetupState::AccountCard& card) { return card.accountId(); },
        [](AccountCard& widget, const SetupState::AccountCard& card) { widget.present(card); },
        [this](const SetupState::AccountCard& card) { return new AccountCard(*this, card); });
    cards_.placeIn(*accountsColumn_);
    // A hidden widget takes no spacing in a Qt box layout, so an empty list leaves no gap.
    accountsColumn_->parentWidget()->setVisible(!state.accounts.empty());

    // Compares with the previous state, which state_ still holds at this point.
    if (state.unsupported != state_.unsupported || !drawnUnsupported_) {
        while (unsupportedColumn_->count() > 1) {
            QLayoutItem* item = unsupportedColumn_->takeAt(1);
            delete item->widget();
            delete item;
        }
        for (const QString& line : state.unsupported) {
            unsupportedColumn_->addWidget(
                PelorinText::wrapping(line, 12, QFont::Normal, PelorinColorRole::textSecondary, unsupported_));
        }
        drawnUnsupported_ = true;
    }
    unsupported_->setVisible(!state.unsupported.empty());
    // Assigned last because the comparison above needs the old value. From here on presses are
    // checked against the new state.
    state_ = state;
}

std::vector<QWidget*> MacAccountSetupSection::accountCards() const
{
    return {cards_.shown().begin(), cards_.shown().end()};
}

// The pointer leads into state_ and is good until the next setState(); callers copy what a task
// needs from it.
const SetupState::AccountCard* MacAccountSetupSection::shownCard(const QString& accountId) const
{
    for (const SetupState::AccountCard& card : state_.accounts) {
        if (card.accountId() == accountId)
            return &card;
    }
    return nullptr;
}

// Works out one account's row from the store's present values and the current time, so its ages
// advance even when no store change triggers a redraw. Nothing comes back without a store, without
// an overview or for an account the overview no longer lists.
std::optional<MacAccountUsage::Row> MacAccountSetupSection::usageRow(const QString& accountId) const
{
    if (!store_)
        return std::nullopt;
    const std::optional<AccountSetupOverview>& overview = store_->overview();
    if (!overview)
        return std::nullopt;
    for (const ManagedProviderAccount& account : overview->accounts) {
        if (account.accountId != accountId)
            continue;
        const bool busy = store_->busyAccount() == accountId;
        const bool stale = store_->staleAccountIDs().count(accountId) > 0;
        return MacAccountUsage::managedRow(account, store_->usageMemory(), busy, stale, now());
    }
    return std::nullopt;
}

void MacAccountSetupSection::act(const QString& accountId, SetupKind kind)
{
    const SetupState::AccountCard* card = shownCard(accountId);
    // The account may have left the state, or the action may have been disabled, since the button
    // was made; such a press does nothing.
    if (!card || !card->action(kind).enabled)
        return;
    switch (kind) {
    case SetupKind::check:
        spawn(&setupCheck, store_, accountId);
        return;
    case SetupKind::reconnect:
        // Reconnecting starts no store task here: the sheet gets the account as drawn and takes
        // over.
        openSheet(MacAccountSetupRequest::reconnect(card->account));
        return;
    case SetupKind::disconnect:
        // The press itself disconnects: the computer's receipt and the unfinished-change card
        // carry what follows.
        spawn(&setupDisconnect, store_, card->account);
        return;
    }
}

void MacAccountSetupSection::finishChange(const QString& accountId)
{
    const SetupState::AccountCard* card = shownCard(accountId);
    // The change may have been settled by a redraw since, in which case there is no receipt left
    // to act on.
    if (!card || !card->unfinished || !card->unfinished->enabled)
        return;
    // Passes the receipt that was drawn, so the store is asked about the very change the card
    // described.
    spawn(&setupReconcile, store_, card->unfinished->receipt);
}

void MacAccountSetupSection::openSheet(MacAccountSetupRequest request)
{
    // Keeps to one sheet at a time. Disconnecting first stops the old sheet's finished signal from
    // reaching this section while it closes.
    if (sheet_) {
        sheet_->disconnect(this);
        sheet_->close();
    }
    // Set before the new sheet opens, so its finished handler finds the request it belongs to.
    request_ = request;
    // Parented to the window so that the sheet belongs to the whole window rather than to this
    // section's area.
    auto* sheet = new MacAccountSetupSheet(store_, request, credentialsProtected_, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet's own dismissal and the owner's both end the request it was opened for.
    connect(sheet, &QDialog::finished, this, [this, id = request.id] {
        // The id check lets a sheet end only its own request: if request 2 has replaced request 1,
        // a finish for 1 leaves 2 in place.
        if (request_ && request_->id == id)
            request_.reset();
    });
    sheet_ = sheet;
    // open() shows the dialog window-modal and returns at once, so its end is learned through the
    // finished signal above.
    sheet->open();
}

void MacAccountSetupSection::setAsideRecord()
{
    // Nothing is redrawn here; a changed obstruction arrives through the store's change signal.
    if (store_)
        store_->setAsideUnreadableRecord();
}

} // namespace pelorin
