/*
 * Decides what the sign-in sheet shows and what it may send, without touching a widget or keeping
 * anything between calls. Facts copied from the store and the owner's input go in; make() returns
 * the complete picture and beginRequest() the request to send. Both resolve the chosen identifier
 * through selectedMethod(), so a method that is no longer offered is neither shown as selected nor
 * sent. Readiness is judged in isReady() alone, and beginRequest() does not repeat it, so a caller
 * must check it first.
 */
#include "desktop/accounts/views/MacAccountSetupSheetState.h"

#include "desktop/accounts/MacAccountSetupStore.h"
#include "desktop/accounts/MacAccountUsage.h"

#include <QCoreApplication>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The English text is the lookup key within this context, and also what is shown when no
// translation is found. Rewording a sentence therefore detaches it from its existing translations.
QString sheetTranslated(const char* english)
{
    return QCoreApplication::translate("MacAccountSetupSheet", english);
}

bool sheetBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

} // namespace

// Copies the values out, so one computed state rests on a single moment of the store. Of a
// recovery only its presence is kept.
MacAccountSetupSheetFacts MacAccountSetupSheetFacts::of(const MacAccountSetupStore& store)
{
    MacAccountSetupSheetFacts facts;
    facts.overview = store.overview();
    facts.working = store.working();
    facts.attempt = store.attempt();
    facts.message = store.message();
    facts.recovering = store.recovering().has_value();
    return facts;
}

// Empty both without an overview and with one that supports nothing; make() tells the two apart
// for its notice.
std::vector<AccountSetupMethod> MacAccountSetupSheetState::offered(const std::optional<AccountSetupOverview>& overview)
{
    if (!overview)
        return {};
    return overview->capabilities.supportedMethods();
}

// Matches the identifier exactly, case included, and the first match wins. It returns a copy
// because the list it searches is gone when the function returns.
std::optional<AccountSetupMethod> MacAccountSetupSheetState::selectedMethod(
    const std::optional<AccountSetupOverview>& overview, const QString& method)
{
    for (const AccountSetupMethod& candidate : offered(overview)) {
        if (candidate.method == method)
            return candidate;
    }
    return std::nullopt;
}

// A settled attempt may still be among the facts; it does not count as under way and so does not
// block a new one.
bool MacAccountSetupSheetState::underWay(const std::optional<AccountSetupReceipt>& attempt)
{
    return attempt && !MacAccountSetupStore::settled(*attempt);
}

// Each condition can only refuse, so their order does not affect the result. A method with a
// secret needs a protected connection and a typed key: protected and typed gives true, protected
// but empty gives false, unprotected gives false whatever was typed. A method without a secret
// ignores both.
bool MacAccountSetupSheetState::isReady(bool credentialsProtected, const MacAccountSetupSheetFacts& facts,
                                        const MacAccountSetupSheetInput& input)
{
    const std::optional<AccountSetupMethod> selected = selectedMethod(facts.overview, input.method);
    if (!selected)
        return false;
    if (facts.working)
        return false;
    if (selected->requiresSecret && !credentialsProtected)
        return false;
    if (underWay(facts.attempt))
        return false;
    if (selected->requiresSecret)
        return input.keyTyped;
    return true;
}

MacAccountSetupSheetState MacAccountSetupSheetState::make(const MacAccountSetupRequest& request,
                                                          bool credentialsProtected,
                                                          const MacAccountSetupSheetFacts& facts,
                                                          const MacAccountSetupSheetInput& input)
{
    MacAccountSetupSheetState state;
    state.title = titleFor(request);
    state.explanation = explanationFor(request.intent);
    const std::vector<AccountSetupMethod> methods = offered(facts.overview);
    if (methods.empty()) {
        // An overview that offers nothing explains itself with its own reason; the general
        // sentence stands in when there is no overview at all.
        state.unavailableNotice = facts.overview ? facts.overview->capabilities.reason : noOverviewNotice();
    } else {
        for (const AccountSetupMethod& method : methods)
            state.methods.push_back({method.method, methodLabel(method.method)});
        // An identifier that names nothing leaves the methods listed but sets no reason, key field
        // or protection notice.
        if (const std::optional<AccountSetupMethod> selected = selectedMethod(facts.overview, input.method)) {
            state.selected = selected->method;
            state.selectedReason = selected->reason;
            state.keyField = selected->requiresSecret;
            state.unprotectedNotice = selected->requiresSecret && !credentialsProtected;
        }
        state.identityChangeBox = request.intent == u"reconnect"_s;
    }
    // These are set whether or not a method is offered, so a message or a running change still
    // shows when the form does not.
    state.message = facts.message;
    state.inProgressNotice = underWay(facts.attempt);
    state.confirmTitle = confirmTitleFor(facts.working);
    state.ready = isReady(credentialsProtected, facts, input);
    return state;
}

// Returns nothing only when the method is not offered. It does not check the key, the connection
// or a running attempt.
std::optional<MacAccountSetupBeginRequest> MacAccountSetupSheetState::beginRequest(
    const MacAccountSetupRequest& request, const MacAccountSetupSheetFacts& facts, const QString& method,
    const QString& label, const QString& apiKey, bool allowIdentityChange, const QString& operationId)
{
    const std::optional<AccountSetupMethod> selected = selectedMethod(facts.overview, method);
    if (!selected)
        return std::nullopt;
    MacAccountSetupBeginRequest begin;
    begin.operationId = operationId;
    begin.hostId = facts.overview ? facts.overview->hostId : QString();
    begin.intent = request.intent;
    begin.method = selected->method;
    // A blank name is left out instead of being sent as spaces. Any other name goes as typed, so "
    // Work " keeps its outer spaces.
    if (!sheetBlank(label))
        begin.label = label;
    if (request.account) {
        begin.accountId = request.account->accountId;
        // The revision is that of the account the sheet was opened with, not one looked up again
        // in the current overview.
        begin.expectedAccountRevision = request.account->revision;
    }
    // The checkbox is hidden for other intents but can still be read, so its value counts only for
    // a reconnect.
    begin.allowIdentityChange = request.intent == u"reconnect"_s && allowIdentityChange;
    // A key left over from an earlier choice of method is not passed on when the selected one
    // needs no secret.
    if (selected->requiresSecret)
        begin.apiKey = apiKey;
    return begin;
}

// Takes the first method in the order the capabilities list them, or an empty identifier, which
// selects nothing.
QString MacAccountSetupSheetState::initialMethod(const std::optional<AccountSetupOverview>& overview)
{
    const std::vector<AccountSetupMethod> methods = offered(overview);
    return methods.empty() ? QString() : methods.front().method;
}

// A request that carries an account starts with that account's present name; one without starts
// blank.
QString MacAccountSetupSheetState::initialLabel(const MacAccountSetupRequest& request)
{
    return request.account ? request.account->label : QString();
}

// An identifier without wording of its own is shown as it is, so its button still has a label.
QString MacAccountSetupSheetState::methodLabel(const QString& method)
{
    if (method == u"chatgpt-browser"_s)
        return u"Sign in with ChatGPT"_s;
    if (method == u"chatgpt-device-code"_s)
        return u"Sign in with a code on another device"_s;
    if (method == u"api-key"_s)
        return u"Use an API key"_s;
    return method;
}

// Any intent other than reconnect gets the title for adding. The label passes through
// safeDisplay() before it is shown; if that yields nothing, "this account" is tried the same way,
// and "Unknown" is the last resort.
QString MacAccountSetupSheetState::titleFor(const MacAccountSetupRequest& request)
{
    if (request.intent != u"reconnect"_s)
        return u"Add an account"_s;
    const QString label = request.account ? request.account->label : QString();
    std::optional<QString> name = MacAccountUsage::safeDisplay(label);
    if (!name)
        name = MacAccountUsage::safeDisplay(u"this account"_s);
    return u"Reconnect "_s + name.value_or(u"Unknown"_s);
}

// As in titleFor(), every intent but reconnect is treated as adding an account.
QString MacAccountSetupSheetState::explanationFor(const QString& intent)
{
    if (intent == u"reconnect"_s)
        return sheetTranslated("Signing in again keeps this account where it is. Nothing that is running will be "
                               "stopped.");
    return sheetTranslated("Sign in with your ChatGPT subscription, or save an API key. They are not the same: an "
                           "API key is billed separately and is not used to run work here.");
}

QString MacAccountSetupSheetState::pickerTitle()
{
    return sheetTranslated("How to sign in");
}

QString MacAccountSetupSheetState::labelPlaceholder()
{
    return sheetTranslated("Name for this account");
}

QString MacAccountSetupSheetState::keyPlaceholder()
{
    return sheetTranslated("API key");
}

QString MacAccountSetupSheetState::keySmallPrint()
{
    return sheetTranslated("The key is sent to this computer once and stored in its secure store. It is never "
                           "shown again here.");
}

QString MacAccountSetupSheetState::identityChangeTitle()
{
    return sheetTranslated("Allow a different account to sign in");
}

QString MacAccountSetupSheetState::identityChangeHint()
{
    return sheetTranslated("Only turn this on if you mean to replace which account this setup uses.");
}

QString MacAccountSetupSheetState::noOverviewNotice()
{
    return u"This computer has not reported a way to sign in."_s;
}

QString MacAccountSetupSheetState::unprotectedNoticeText()
{
    return u"This connection does not protect an API key. Add this account from the computer itself, or connect "
           u"over a secure address."_s;
}

// make() asks for this notice exactly while underWay() is true, the same test that keeps isReady()
// false, so it explains why Continue is off.
QString MacAccountSetupSheetState::inProgressNoticeText()
{
    return u"A change to an account is already in progress on this computer. Wait for it to finish, or cancel it, "
           u"before starting another."_s;
}

QString MacAccountSetupSheetState::cancelTitle()
{
    return sheetTranslated("Cancel");
}

// The same working flag makes isReady() false, so "Starting…" appears on a button that cannot be
// pressed.
QString MacAccountSetupSheetState::confirmTitleFor(bool working)
{
    return working ? sheetTranslated("Starting…") : sheetTranslated("Continue");
}

} // namespace pelorin
