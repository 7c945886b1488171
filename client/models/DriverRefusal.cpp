/*
 * Turns an operation that was not acknowledged into one sentence for the user. message first
 * separates outcomes that are unknown from real rejections, then looks for wording from the most
 * specific source to the most general: the computer's own text for some codes, the fixed table
 * behind sentence, and last a general fallback. The table is the only state kept, and it does not
 * change once built.
 */
#include "client/models/DriverRefusal.h"

#include "client/models/CharacterText.h"

#include <QHash>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QHash<QString, QString>& sentences()
{
    // Built on the first call and kept for the life of the program, so returning a reference is
    // sound. Codes that call for the same action share one text through the two locals, which
    // keeps their wording identical.
    static const QHash<QString, QString> table = [] {
        const QString allowance =
            u"The account's remaining allowance couldn't be checked. Refresh the account, then try again."_s;
        const QString changed = u"This changed on the computer since it was loaded. Refresh, then try again."_s;
        return QHash<QString, QString>{
            {u"driver_busy"_s, u"Automation is running work right now. Wait for it to finish, then try again."_s},
            {u"driver_paused"_s, u"Automation is paused. Set it to Manual or Auto, then try again."_s},
            {u"driver_unavailable"_s,
             u"Automation is not running on this computer right now. Try again in a moment."_s},
            {u"account_busy"_s, u"Every work slot for this account is in use. Try again when a run finishes."_s},
            {u"account_capacity_unverified"_s, allowance},
            {u"account_claims_unverified"_s, allowance},
            {u"subscription_capacity_unverified"_s, allowance},
            {u"subscription_capacity_unavailable"_s,
             u"No subscription account has allowance left for this run right now. Try again after it resets."_s},
            {u"metered_spend_reservation_unavailable"_s,
             u"The spending limit for API billing couldn't be checked, so nothing was started."_s},
            {u"native_capacity_reached"_s,
             u"This computer is already running as many runs as it allows. Try again when one finishes."_s},
            {u"project_concurrency_limit"_s,
             u"This project is already running as many runs as it allows. Try again when one finishes."_s},
            {u"account_unconfigured"_s, u"That account isn't set up on this computer. Choose another account."_s},
            {u"account_disconnected"_s,
             u"That account isn't connected. Connect it and check its models, then try again."_s},
            {u"role_unavailable"_s, u"That account can't be used for this kind of work. Choose another account."_s},
            {u"subscription_auth_required"_s,
             u"That account needs to be signed in with its subscription on the computer first."_s},
            {u"api_auth_required"_s, u"That account needs an API key on the computer first."_s},
            {u"account_cooling"_s, u"The provider asked this account to wait. Try again later."_s},
            {u"model_unavailable"_s,
             u"That model is no longer offered for this account. Check the account's models and choose again."_s},
            {u"effort_unavailable"_s,
             u"That effort level is no longer offered for this model. Check the account's models and choose again."_s},
            {u"velka_owner_active"_s,
             u"This account is in use on this computer, so it wasn't checked. Try again when it's free."_s},
            {u"zorevu_sign_in_required"_s,
             u"Zorevu Code on this computer isn't signed in. Sign in on the computer, then check the account again."_s},
            {u"zorevu_subscription_unverified"_s,
             u"This Zorevu login couldn't be confirmed as a Pro or Max subscription."_s},
            {u"expired"_s, u"The request ran out of time before the computer handled it. Try again."_s},
            {u"stale_generation"_s, changed},
            {u"stale_turn"_s, changed},
            {u"unknown_session"_s, changed},
            {u"admission_closed"_s, u"The computer is restarting. Try again in a moment."_s},
        };
    }();
    return table;
}

// The computer's own words, when they read as a sentence of reasonable length.
std::optional<QString> computerWords(const JSONValue& result)
{
    // A result without a message member, or with one that is not a string, gives no words, and the
    // caller moves on to the table.
    const JSONValue* member = result.member(u"message"_s);
    const QString* text = member ? member->string() : nullptr;
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    // The inner space is what tells a sentence from a bare code: "login_failed" is dropped, "Login
    // failed." is kept. Trimming comes first so that outer blanks can't pass for that space. The
    // length counts graphemes, not UTF-16 units, and exactly 400 still passes.
    if (trimmed.isEmpty() || !trimmed.contains(u' ') || graphemeCount(trimmed) > 400)
        return std::nullopt;
    return trimmed;
}

} // namespace

std::optional<QString> DriverRefusal::sentence(const QString& code)
{
    const auto& table = sentences();
    const auto found = table.constFind(code);
    return found == table.constEnd() ? std::nullopt : std::optional(*found);
}

QString DriverRefusal::message(const SavedRuntimeOperation& operation)
{
    const QString unconfirmed = u"The outcome is unconfirmed. Check the original operation before trying again."_s;
    // Without a receipt there is no refusal code to look up, so the operation's own message is
    // used when it has one.
    if (!operation.receipt)
        return operation.message.value_or(unconfirmed);
    const RuntimeReceipt& receipt = *operation.receipt;
    // Any state but rejected leaves the outcome open here. Wording it as a refusal could lead the
    // user to repeat work that did take effect.
    if (receipt.state != RuntimeOperationState::rejected)
        return unconfirmed;
    // A rejection without a reason becomes an empty code, which misses the table and ends at the
    // general sentence.
    const QString code = receipt.reason.value_or(QString());
    const bool zorevu = code.startsWith(u"zorevu_");
    // For these codes the computer's words come before the table, as they can carry details that a
    // fixed sentence lacks. For other codes the computer's message is ignored, even when it is
    // readable.
    if (zorevu || code == u"account_cooling") {
        if (auto words = computerWords(receipt.result))
            return *words;
    }
    if (auto known = sentence(code))
        return *known;
    // Reached by a code with the zorevu_ prefix that has neither usable words nor a table entry,
    // so a new code of that family still gets a fitting sentence.
    if (zorevu)
        return u"The Zorevu login check didn't finish. Try again."_s;
    return u"The computer refused this action. Refresh to see the current state, then try again."_s;
}

} // namespace pelorin
