/*
 * Turns what the account-setup store holds into plain values for drawing, with wording and enabled
 * flags already decided. of() reads the store through facts(), and make() works from that snapshot
 * alone, building one card per account and asking unfinishedChange() whether a card needs a button
 * to finish a change. The store is only read here, and the time comes in as `now`, so no code in
 * this file reads a clock. Status words are matched exactly; an unknown one gets a fallback
 * wording instead of an error.
 */
#include "desktop/accounts/views/MacAccountSetupSectionState.h"

#include "desktop/accounts/MacAccountSetupStore.h"
#include "desktop/accounts/views/MacAccountSetupSheetState.h"

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using SectionKind = MacAccountSetupSectionState::Action::Kind;

// Passes reported text through safeDisplay before it reaches the screen. Absent text goes in as a
// null string, so the fallback appears whenever safeDisplay returns nothing, whether the text was
// missing or turned down.
QString sectionShown(const std::optional<QString>& text, const QString& fallback)
{
    return MacAccountUsage::safeDisplay(text.value_or(QString())).value_or(fallback);
}

QString sectionBilling(const QString& funding)
{
    if (funding == u"chatgpt-subscription")
        return u"ChatGPT subscription"_s;
    if (funding == u"openai-api")
        return u"API billing"_s;
    // An unknown funding value must not read as a billing claim, so it lands here along with an
    // empty one.
    return u"Not verified"_s;
}

QString sectionWork(const QString& status)
{
    if (status == u"eligible")
        return u"Can be chosen for work"_s;
    if (status == u"ineligible")
        return u"Not used to run work"_s;
    return u"Not verified"_s;
}

// Unlike billing and work, an unknown status reads "Required" here, which states the demand
// without saying that it was met.
QString sectionSecureStorage(const QString& status)
{
    if (status == u"verified")
        return u"Stored in this computer's secure store"_s;
    if (status == u"unverified")
        return u"Could not be confirmed"_s;
    if (status == u"refused")
        return u"Refused by this computer"_s;
    return u"Required"_s;
}

// Builds one account's card from the snapshot. `capabilities` belongs to the whole computer, so
// its limits apply alike to each card, while busy, stale, note and affected work are looked up by
// account id.
MacAccountSetupSectionState::AccountCard sectionCard(const MacAccountSetupSectionState::Facts& facts,
                                                     const AccountSetupCapabilities& capabilities,
                                                     const ManagedProviderAccount& account, const QDateTime& now)
{
    using State = MacAccountSetupSectionState;
    State::AccountCard card;
    card.account = account;
    card.busy = facts.busyAccount == account.accountId;
    card.stale = facts.staleAccountIDs.count(account.accountId) > 0;
    card.title = sectionShown(account.label, u"Account"_s);

    // Freshness is judged against the same `now` that managedRow gets below, so the sign-in label
    // and the usage row of one card can't disagree about the time.
    const bool evidenceFresh = MacAccountUsage::loginFresh(account.login.evidence, now);
    card.facts = {
        {u"Account"_s, sectionShown(account.identity.email, u"Not reported"_s)},
        {u"Plan"_s, sectionShown(account.identity.planType, u"Not reported"_s)},
        {u"Billing"_s, sectionBilling(account.funding)},
        {u"Sign-in"_s, MacAccountUsage::signInLabel(account, evidenceFresh, card.stale)},
        {u"Work"_s, sectionWork(account.execution.status)},
        {u"Secure storage"_s, sectionSecureStorage(account.secureStorage.status)},
    };
    card.usage = MacAccountUsage::managedRow(account, facts.usageMemory, card.busy, card.stale, now);

    // Any status but "not_requested" yields a line, and its text comes from the reason, not the
    // status. Without a displayable reason the line still appears, as "Sign-out status unknown".
    if (account.signOut.status != u"not_requested")
        card.signOutLine = sectionShown(account.signOut.reason, u"Sign-out status unknown"_s);
    if (const auto note = facts.accountMessages.find(account.accountId); note != facts.accountMessages.end())
        card.note = note->second;
    if (const auto work = facts.affectedWork.find(account.accountId); work != facts.affectedWork.end()) {
        // An item with neither a displayable title nor state still gets its line, "• Work item ·
        // Unknown", so no running work drops out of the list.
        for (const AccountSetupAffectedWork& item : work->second) {
            card.affectedWork.push_back(u"• "_s + sectionShown(item.title, u"Work item"_s) + u" · "_s +
                                        sectionShown(item.state, u"Unknown"_s));
        }
    }

    // `working` is store-wide: while it is set, the buttons on all cards are disabled, not just
    // those of the busy account.
    const bool held = card.busy || facts.working;
    if (const auto receipt = State::unfinishedChange(facts.overview, account.accountId)) {
        State::UnfinishedChange unfinished;
        unfinished.text = receipt->unresolved ? receipt->unresolved->message : receipt->reason;
        unfinished.buttonTitle =
            receipt->intent == u"disconnect" ? u"Finish disconnecting"_s : u"Check this change again"_s;
        unfinished.enabled = !held;
        // The card keeps its own copy of the receipt, so the button can refer to exactly this
        // change without searching the overview again.
        unfinished.receipt = *receipt;
        card.unfinished = std::move(unfinished);
    }

    const bool retiring = account.state == u"retiring";
    // The order must match the numeric values of Kind, because action() uses the kind as an index.
    // A retiring account can still be checked, but neither reconnected nor disconnected. Reconnect
    // also needs at least one supported sign-in method, and disconnect needs sign-out support.
    card.actions = {
        {SectionKind::check, State::title(SectionKind::check), !held},
        {SectionKind::reconnect, State::title(SectionKind::reconnect),
         !held && !retiring && !capabilities.supportedMethods().empty()},
        {SectionKind::disconnect, State::title(SectionKind::disconnect),
         !held && !retiring && capabilities.signOutSupported},
    };
    card.actionsSpokenLabel = u"Actions for "_s + card.title;
    card.signOutUnsupported = !capabilities.signOutSupported;
    return card;
}

} // namespace

const MacAccountSetupSectionState::Action& MacAccountSetupSectionState::AccountCard::action(Action::Kind kind) const
{
    // at() throws std::out_of_range if a kind has no entry, for example on a card whose actions
    // were never filled.
    return actions.at(static_cast<std::size_t>(kind));
}

MacAccountSetupSectionState MacAccountSetupSectionState::make(const Facts& facts, const QDateTime& now)
{
    MacAccountSetupSectionState state;
    const std::optional<AccountSetupOverview>& overview = facts.overview;
    state.hasOverview = overview.has_value();
    // The overview is tested first because the rest of the condition dereferences it; until one
    // has been read, adding stays disabled.
    state.addEnabled = overview && !overview->capabilities.supportedMethods().empty() && !facts.working;
    // Loading with an overview already at hand counts as refreshing, and without one as reading.
    // When nothing is loading, progress keeps its default.
    if (facts.loading)
        state.progress = overview ? Progress::refreshing : Progress::reading;
    state.message = facts.message;
    if (facts.pendingObstruction)
        state.obstruction = Obstruction{*facts.pendingObstruction, facts.pendingCanSetAside};
    state.attempt = facts.attempt;
    state.cancelSupported = overview && overview->capabilities.cancelSupported;
    state.showsOutstanding = facts.hasOutstanding;
    // All that is set above holds without an overview. Returning here keeps the "No accounts"
    // notice from appearing before the accounts have been read.
    if (!overview)
        return state;

    const AccountSetupCapabilities& capabilities = overview->capabilities;
    if (capabilities.supportedMethods().empty())
        state.noMethodReason = capabilities.reason;
    const QString automation =
        u"Accounts added here are used by Automation. The assistant uses the ChatGPT login from Codex in a terminal "
        u"(codex login)."_s;
    // Exactly one of the two is set, and both carry the automation sentence, so it is shown once
    // whether or not there are accounts.
    if (overview->accounts.empty())
        state.emptyNotice = u"No accounts have been set up here yet. "_s + automation;
    else
        state.introLine = automation;
    for (const ManagedProviderAccount& account : overview->accounts)
        state.accounts.push_back(sectionCard(facts, capabilities, account, now));
    for (const AccountSetupMethod& method : capabilities.methods) {
        // Any status other than "supported" is listed with its reason, including values this code
        // does not know.
        if (method.status != u"supported")
            state.unsupported.push_back(MacAccountSetupSheetState::methodLabel(method.method) + u" — "_s +
                                        method.reason);
    }
    return state;
}

// Gathers everything make() needs from the store in one place. Outstanding changes are reduced to
// whether there are any.
MacAccountSetupSectionState::Facts MacAccountSetupSectionState::facts(const MacAccountSetupStore& store)
{
    Facts facts;
    facts.loading = store.loading();
    facts.overview = store.overview();
    facts.message = store.message();
    facts.pendingObstruction = store.pendingObstruction();
    facts.pendingCanSetAside = store.pendingCanSetAside();
    facts.attempt = store.attempt();
    facts.hasOutstanding = !store.outstanding().empty();
    facts.working = store.working();
    facts.busyAccount = store.busyAccount();
    facts.accountMessages = store.accountMessages();
    facts.affectedWork = store.affectedWork();
    facts.staleAccountIDs = store.staleAccountIDs();
    facts.usageMemory = store.usageMemory();
    return facts;
}

MacAccountSetupSectionState MacAccountSetupSectionState::of(const MacAccountSetupStore& store, const QDateTime& now)
{
    return make(facts(store), now);
}

// Finds the account's first attempt, in overview order, that is settled yet still has an
// unresolved part. Later matches are ignored, so a card offers one change at a time. The receipt
// is returned by value and stays valid after the overview is replaced.
std::optional<AccountSetupReceipt>
MacAccountSetupSectionState::unfinishedChange(const std::optional<AccountSetupOverview>& overview,
                                              const QString& accountId)
{
    if (!overview)
        return std::nullopt;
    // `unresolved` is tested before its code is read, since it may be empty. An attempt excluded
    // by its code does not end the search; a later one for the same account can still match.
    const auto fits = [&](const AccountSetupReceipt& attempt) {
        // A sign-in that finished after its cancel is not something to finish from here.
        return attempt.accountId == accountId && MacAccountSetupStore::settled(attempt) && attempt.unresolved &&
               attempt.unresolved->code != u"cancelled_login_completed_later";
    };
    const auto found = std::find_if(overview->attempts.begin(), overview->attempts.end(), fits);
    if (found == overview->attempts.end())
        return std::nullopt;
    return *found;
}

QString MacAccountSetupSectionState::heading()
{
    return u"Accounts this computer set up"_s;
}

QString MacAccountSetupSectionState::addTitle()
{
    return u"Add account"_s;
}

QString MacAccountSetupSectionState::addSpokenLabel()
{
    return u"Add a coding account on this computer"_s;
}

QString MacAccountSetupSectionState::readingLine()
{
    return u"Reading account setup…"_s;
}

QString MacAccountSetupSectionState::refreshingLine()
{
    return u"Refreshing account setup…"_s;
}

QString MacAccountSetupSectionState::setAsideTitle()
{
    return u"Set that record aside"_s;
}

QString MacAccountSetupSectionState::setAsideHint()
{
    return u"Moves the record this app cannot use out of the way, keeping it, so changes can be made again. A "
           u"change it described may no longer be recoverable."_s;
}

QString MacAccountSetupSectionState::affectedWorkHeading()
{
    return u"Still running here — nothing was stopped:"_s;
}

QString MacAccountSetupSectionState::unfinishedHint()
{
    return u"Asks this computer to finish exactly that change. It never starts another one."_s;
}

QString MacAccountSetupSectionState::unsupportedHeading()
{
    return u"Not available here"_s;
}

QString MacAccountSetupSectionState::noSignOutLine()
{
    return u"The Codex on this computer does not offer a local sign-out, so this account cannot be disconnected "
           u"from here."_s;
}

// These titles label the card's action buttons in sectionCard(). The switch has no default, so a
// compiler that checks enum switches can point out a new kind without a title.
QString MacAccountSetupSectionState::title(Action::Kind kind)
{
    switch (kind) {
    case Action::Kind::check:
        return u"Check status"_s;
    case Action::Kind::reconnect:
        return u"Reconnect"_s;
    case Action::Kind::disconnect:
        return u"Disconnect"_s;
    }
    // Reached only for a value outside the listed kinds, which gets a null string.
    return {};
}

} // namespace pelorin
