/*
 * Holds the rules that turn identity store rows into what the card shows, without touching any
 * widget. make walks the rows, leaves out those with nothing to offer, and gives each remaining
 * one its chip text, tone, message and buttons. Those parts are worked out separately from the
 * same row fields, so a change to one rule has to be checked against the others.
 */
#include "desktop/accounts/views/CodexIdentitySectionState.h"

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The driver can schedule on the account now: connected, with nothing holding it back.
bool identityAccountUsable(const DriverAccountCapability& capability)
{
    return capability.connected && !capability.unavailableReason;
}

// Buttons for one row, listed from top to bottom. An uncertain row gets the review alone, a row
// without a status gets none, and any other ends with exactly one of remove and verify.
std::vector<CodexIdentitySectionState::Action> identityActions(const CodexIdentityStore::Row& row, bool busy,
                                                               bool loading)
{
    using Action = CodexIdentitySectionState::Action;
    using Kind = Action::Kind;
    const QString& label = row.capability.label;
    auto action = [](Kind kind, bool enabled, std::optional<QString> spoken) {
        return Action{kind, CodexIdentitySectionState::title(kind), enabled, std::move(spoken)};
    };

    // After an unacknowledged change the binding must be looked at before anything else is offered.
    if (row.uncertain)
        return {action(Kind::review, !busy && !loading, u"Review current verification for "_s + label)};
    // Without a known binding there is no telling whether to offer verify or remove. From here on
    // row.status may be dereferenced.
    if (!row.status)
        return {};

    std::vector<Action> actions;
    const bool enrolled = row.status->enrolled;
    // Offered for a pending refresh whatever the binding, and for an enrolled account that cannot
    // be used. With needsRefresh set and `enrolled` false the row gets refresh, then verify.
    if (row.needsRefresh || (enrolled && !identityAccountUsable(row.capability)))
        actions.push_back(action(Kind::refreshAccount, !busy, std::nullopt));
    // A removal is possible for a disconnected account too, while verifying needs a connected one.
    if (enrolled)
        actions.push_back(action(Kind::remove, !busy, u"Remove verification for "_s + label));
    else
        actions.push_back(action(Kind::verify, !busy && row.capability.connected, u"Verify subscription for "_s + label));
    return actions;
}

} // namespace

CodexIdentitySectionState CodexIdentitySectionState::make(const std::vector<CodexIdentityStore::Row>& rows,
                                                          bool loading, const std::optional<QString>& working,
                                                          const std::optional<QString>& message)
{
    // One working account makes the whole card busy: buttons on every row and the refresh button
    // are disabled together.
    const bool busy = working.has_value();
    CodexIdentitySectionState state;
    state.checking = loading;
    state.notice = message;
    state.refreshEnabled = !loading && !busy;
    for (const CodexIdentityStore::Row& row : rows) {
        // The gateway offers no verification for it, and nothing of it awaits review.
        if (row.unavailable && !row.uncertain)
            continue;
        Account account;
        account.accountId = row.capability.accountId;
        account.label = row.capability.label;
        account.status = statusLabel(row);
        // The success tone goes with the text "Subscription verified" and no other, because
        // countsAsVerified tests the same fields as statusLabel. Change the two together.
        account.tone = countsAsVerified(row) ? PelorinChip::Tone::success : PelorinChip::Tone::neutral;
        account.message = row.message;
        account.actions = identityActions(row, busy, loading);
        state.accounts.push_back(std::move(account));
    }
    return state;
}

CodexIdentitySectionState CodexIdentitySectionState::of(const CodexIdentityStore& store)
{
    return make(store.rows(), store.loading(), store.working(), store.message());
}

QString CodexIdentitySectionState::statusLabel(const CodexIdentityStore::Row& row)
{
    // Tested before `uncertain`, so an uncertain row without a status reads as unknown, although
    // identityActions still offers its review.
    if (!row.status)
        return u"Verification status unknown"_s;
    if (row.uncertain)
        return u"Current binding observed; change unconfirmed"_s;
    // Comes before needsRefresh: after a removal the row reads "Subscription not verified" even
    // while its account refresh is pending.
    if (!row.status->enrolled)
        return u"Subscription not verified"_s;
    if (row.needsRefresh)
        return u"Verification saved; account refresh needed"_s;
    if (identityAccountUsable(row.capability))
        return u"Subscription verified"_s;
    return u"Verification saved; connected identity unknown"_s;
}

bool CodexIdentitySectionState::countsAsVerified(const CodexIdentityStore::Row& row)
{
    // row.status is tested first because the next term dereferences it.
    return row.status && row.status->enrolled && !row.uncertain && !row.needsRefresh &&
           identityAccountUsable(row.capability);
}

QString CodexIdentitySectionState::heading() { return u"Confirm your Codex plan"_s; }

QString CodexIdentitySectionState::explanation()
{
    return u"Bind the currently connected Codex subscription to scheduling usage on this computer."_s;
}

QString CodexIdentitySectionState::progressLine() { return u"Checking verification\u2026"_s; }

QString CodexIdentitySectionState::refreshTitle() { return u"Refresh verification status"_s; }

QString CodexIdentitySectionState::title(Action::Kind kind)
{
    switch (kind) {
    case Action::Kind::review:
        return u"Review current binding"_s;
    case Action::Kind::refreshAccount:
        return u"Refresh connected account"_s;
    case Action::Kind::verify:
        return u"Verify subscription"_s;
    case Action::Kind::remove:
        return u"Remove verification"_s;
    }
    return {};
}

} // namespace pelorin
