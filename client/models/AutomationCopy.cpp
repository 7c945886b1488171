/*
 * Turns reason codes into sentences an owner can read. The three public functions share one table
 * and one fallback sentence, and differ in what they try around the table: accounts ask a refusal
 * lookup first, runs test a prefix afterwards, and the watchdog uses the table alone. Each first
 * returns no value for an absent code, so a caller can tell "no reason given" from "a reason we
 * have no wording for".
 */
#include "client/models/AutomationCopy.h"

#include <QHash>

namespace pelorin::AutomationCopy {

namespace {

// Some codes are whole phrases: that is how the gateway sends them.
const QHash<QString, QString>& sentences()
{
    // Built on the first call and shared by every later one. Keys are compared whole and
    // case-sensitively, so "Mode_paused" misses the entry for "mode_paused" and ends in the
    // fallback. Since all three functions read this table, a changed sentence shows wherever its
    // code turns up, whether for an account, the watchdog or a run.
    static const QHash<QString, QString> table{
        {"account_identity_unverified", QStringLiteral(u"The computer hasn't confirmed which account this is.")},
        {"account_mismatch", QStringLiteral(u"The account signed in on the computer has changed.")},
        {"catalog_observation_unavailable", QStringLiteral(u"The computer couldn't read this account's available models.")},
        {"zorevu_account_busy", QStringLiteral(u"This Zorevu account is in use right now.")},
        {"zorevu_read_boundary_config_invalid",
         QStringLiteral(u"This computer can't run Zorevu work: its setup didn't pass its check.")},
        {"zorevu_read_boundary_unconfigured", QStringLiteral(u"This computer can't run Zorevu work yet.")},
        {"zorevu_settlement_uncertain",
         QStringLiteral(u"The computer is still finishing its last check of this Zorevu login.")},
        {"provider_unavailable", QStringLiteral(u"The computer can't reach this account's provider.")},
        {"api_adapter_closed", QStringLiteral(u"This account's API connection has been closed on the computer.")},
        {"not set up on this computer", QStringLiteral(u"This account isn't set up on the computer.")},
        {"turned off on this computer", QStringLiteral(u"This account is turned off on the computer.")},
        {"account capacity mapping unavailable", QStringLiteral(u"The computer can't tell how much of this account is left.")},
        {"account capacity refresh needed", QStringLiteral(u"The computer needs to check this account again.")},
        {"account capacity deferred", QStringLiteral(u"The computer is waiting before it checks this account again.")},
        {"account capacity unavailable or exhausted", QStringLiteral(u"This account has no capacity left.")},
        {"subscription capacity refresh needed", QStringLiteral(u"The computer needs to check this account again.")},
        {"metered profile admission required", QStringLiteral(u"This account needs to be allowed to pay per use.")},
        {"metered spend unavailable", QStringLiteral(u"Today's spend for this account couldn't be read.")},
        {"every Zorevu Max seat is cooling or excluded",
         QStringLiteral(u"Every Zorevu account is at its limit or unavailable.")},
        {"every ChatGPT seat is cooling or unauthed",
         QStringLiteral(u"Every ChatGPT account is at its limit or signed out.")},
        {"excluded", QStringLiteral(u"Pelorin Desk isn't using this account right now.")},
        {"mode_manual", QStringLiteral(u"Automation is set to Manual, so nothing starts on its own.")},
        {"mode_paused", QStringLiteral(u"Automation is paused.")},
        {"tick_in_progress", QStringLiteral(u"A check is already running.")},
        {"tick_unwinding", QStringLiteral(u"The previous check is still finishing.")},
        {"tick_failed", QStringLiteral(u"Automation couldn't finish its last run.")},
        {"tick_abandoned", QStringLiteral(u"The last run didn't finish, so its outcome isn't confirmed.")},
        {"uncertain_tick_requires_reconciliation",
         QStringLiteral(u"An earlier run's outcome isn't confirmed. Check it before more work starts.")},
        {"deadline_exceeded", QStringLiteral(u"Automation ran out of time on its last run.")},
        {"step_deadline_exceeded", QStringLiteral(u"One step of the last run took too long.")},
        {"cancelled", QStringLiteral(u"The run was cancelled.")},
        {"zorevu_run_failed", QStringLiteral(u"Zorevu couldn't finish the run.")},
        {"gateway_restarted",
         QStringLiteral(u"The computer's background service restarted while this run was in progress.")},
        {"model_selection_unavailable", QStringLiteral(u"The model this run asked for isn't available on the account.")},
        {"output_limit", QStringLiteral(u"The run produced more output than it was allowed, so it stopped.")},
        {"provider_failed", QStringLiteral(u"The provider couldn't finish the run.")},
        {"verification_failed", QStringLiteral(u"The run finished, but its verification command did not pass.")},
    };
    return table;
}

// Stands in for any code without wording. The code itself is not shown, so a new code reads as
// this sentence until it gets an entry in the table.
QString fallback()
{
    return QStringLiteral("Not available right now. Check the computer, then try again.");
}

// Gives no value for an unknown code instead of the fallback, because runReason still has a prefix
// to try after a miss.
std::optional<QString> tableSentence(const QString& code)
{
    const auto& table = sentences();
    const auto found = table.constFind(code);
    // The end iterator must not be dereferenced, so the miss is decided first. Wrapping the hit in
    // std::optional gives both branches a common type, and the sentence is returned as a copy.
    return found == table.constEnd() ? std::nullopt : std::optional(*found);
}

// An empty string counts as no code. Only true emptiness does: a code of one space goes on to the
// table and ends as the fallback.
bool absent(const std::optional<QString>& code)
{
    return !code || code->isEmpty();
}

} // namespace

std::optional<QString> accountReason(const std::optional<QString>& code, const RefusalSentence& refusalSentence)
{
    if (absent(code))
        return std::nullopt;
    // Calling an empty std::function throws, so a caller may pass one to skip the refusal lookup
    // and go straight to the table.
    if (refusalSentence) {
        // A refusal sentence wins even when the table has the same code; the table's wording shows
        // only after this lookup gives no value.
        if (auto refusal = refusalSentence(*code))
            return refusal;
    }
    return tableSentence(*code).value_or(fallback());
}

// Has no prefix rule, so a code such as "remote_x" gives the fallback here, while runReason gives
// it the other-computer sentence.
std::optional<QString> watchdogReason(const std::optional<QString>& code)
{
    if (absent(code))
        return std::nullopt;
    return tableSentence(*code).value_or(fallback());
}

std::optional<QString> runReason(const std::optional<QString>& code)
{
    if (absent(code))
        return std::nullopt;
    // The table comes before the prefix test, so a "remote_" code given its own entry would show
    // that sentence instead of the general one.
    if (auto sentence = tableSentence(*code))
        return sentence;
    // The underscore is part of the test: "remote_x" matches, "remote" alone falls through to the
    // fallback.
    if (code->startsWith(QLatin1StringView("remote_")))
        return QStringLiteral("This run ran on another computer; its outcome there still needs checking.");
    return fallback();
}

} // namespace pelorin::AutomationCopy
