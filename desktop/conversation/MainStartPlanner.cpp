/*
 * Checks a start choice against an offer and builds the request for it without sending it. Each of
 * the three start functions returns Refused with a sentence, Confirm with a request that still
 * needs the owner's consent, or Ready with one that does not. They first refuse if something is
 * running, then check the choice, fill the payload and end in planned. Calling again with
 * confirmed set repeats the checks and creates a new operation id.
 */
#include "desktop/conversation/MainStartPlanner.h"

#include "client/models/LeadText.h"
#include "client/models/UuidText.h"
#include "desktop/conversation/MainEffort.h"
#include "desktop/conversation/MainIdentifiers.h"

#include <QLatin1StringView>
#include <QUuid>

#include <algorithm>

namespace pelorin::MainStartPlanner {

namespace {

using Latin1 = QLatin1StringView;

MainStartPlan refused(const char* sentence)
{
    return {MainStartPlan::Refused{QString::fromUtf8(sentence)}};
}

MainStartPlan refused(const QString& sentence)
{
    return {MainStartPlan::Refused{sentence}};
}

// Qt writes UUIDs in lower case, the form submitPreserves demands for "lead.start".
QString lowerOperationID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Confirm and Ready carry the same complete request, so the confirmation sentence is at hand in
// both.
MainStartPlan planned(MainStartRequest request, bool ready)
{
    if (ready)
        return {MainStartPlan::Ready{std::move(request)}};
    return {MainStartPlan::Confirm{std::move(request)}};
}

// The result points into offer.accounts and holds only while that vector is unchanged. Without a
// kind the id alone decides; with one, an account of another kind under the same id is passed
// over.
const MainAccount* firstAccount(const MainOffer& offer, const QString& id, std::optional<MainAccount::Kind> kind)
{
    const auto it = std::find_if(offer.accounts.begin(), offer.accounts.end(), [&](const MainAccount& account) {
        return account.id == id && (!kind || account.kind == *kind);
    });
    return it == offer.accounts.end() ? nullptr : &*it;
}

} // namespace

QString idleReason(const MainOffer& offer)
{
    // The offer's own detail comes before the sentences derived from its state, and an empty
    // detail counts as absent.
    if (offer.detail && !offer.detail->isEmpty())
        return *offer.detail;
    if (offer.state == QStringLiteral("running"))
        return QStringLiteral("This is already running.");
    if (offer.state == QStringLiteral("starting"))
        return QStringLiteral("This is already starting.");
    return QStringLiteral("Start is not offered right now.");
}

MainStartPlan leadStart(const MainOffer& offer, const MainChoice& choice, bool confirmed, bool running)
{
    if (running)
        return refused("A conversation is already running on this computer. Nothing new was started.");
    // No chosen account means "auto". Unless the route is "api", that leaves the payload empty and
    // needs no confirmation, so the plan is Ready even when confirmed is false.
    const QString account = choice.accountID.value_or(QStringLiteral("auto"));
    JSONValue::Object payload;
    std::optional<QString> confirmation;
    // Either sign is enough: account "work" with route "api" takes this branch and skips the seat
    // checks.
    if (account == Latin1("api") || choice.route == QStringLiteral("api")) {
        const auto api = std::find_if(offer.accounts.begin(), offer.accounts.end(),
                                      [](const MainAccount& a) { return a.kind == MainAccount::Kind::api; });
        if (api == offer.accounts.end())
            return refused("API billing is not available. Nothing was started.");
        if (!api->available)
            return refused(api->reason.value_or(QStringLiteral("API billing is not available. Nothing was started.")));
        // The account's name never travels with API billing.
        payload.emplace(QStringLiteral("route"), QStringLiteral("api"));
        confirmation = QStringLiteral("API billing replaces the usual account. The computer decides whether the current "
                                      "conversation is kept.");
    } else if (account != Latin1("auto")) {
        const MainAccount* seat = firstAccount(offer, account, MainAccount::Kind::seat);
        if (!seat)
            return refused("That account is not in the list this computer advertised. Nothing was started.");
        if (!seat->available)
            return refused(seat->reason.value_or(QStringLiteral("That account is not available. Nothing was started.")));
        // A listed account must also fit the narrower shape of this action. An account called
        // "a.b" is refused here because of its dot.
        if (!isLeadStartAccountName(account))
            return refused("That account name cannot be used. Nothing was started.");
        payload.emplace(QStringLiteral("account"), account);
        // With "work" saved, choosing "work" needs no confirmation, but choosing "home" does. An
        // absent saved account differs from every name, so it leads to a confirmation too.
        if (offer.savedAccount != account)
            confirmation = QStringLiteral("Starting on ") + account +
                           QStringLiteral(" can replace the current conversation with a new one. The computer confirms "
                                          "which happened.");
    }
    // This is settled before confirmation is moved into the request on the way to planned.
    const bool ready = !confirmation || confirmed;
    return planned({QStringLiteral("lead.start"), offer.launcher, JSONValue(std::move(payload)), lowerOperationID(),
                    std::move(confirmation), std::nullopt},
                   ready);
}

MainStartPlan velkaStart(const MainOffer& offer, const MainChoice& choice, const QString& prompt, bool confirmed,
                         bool running)
{
    if (running)
        return refused("The assistant is already running. Nothing was started.");
    // chosen guards the dereferences below, which are skipped when account, model or effort is
    // absent.
    const bool chosen = choice.accountID && choice.modelID && choice.effortID;
    // The three values must be offered together. If (a, m1, high) and (b, m2, low) are offered,
    // the mix (a, m2, low) is refused although each part occurs.
    const bool offered =
        chosen && std::find(offer.velkaChoices.begin(), offer.velkaChoices.end(),
                            VelkaChoice{*choice.accountID, *choice.modelID, *choice.effortID}) != offer.velkaChoices.end();
    // An account of either kind will do, and its available flag is not consulted; the confirmation
    // sentence says that availability is not yet verified.
    const bool accountListed = chosen && firstAccount(offer, *choice.accountID, std::nullopt);
    const bool promptUsable = LeadText::isSendable(prompt) && !prompt.contains(QChar(u'\0'));
    if (!offered || !accountListed || !promptUsable)
        return refused("Choose an account, model, and effort this computer offers, then write a first message. "
                       "Nothing was started.");
    JSONValue::Object payload{{QStringLiteral("account"), *choice.accountID},
                              {QStringLiteral("model"), *choice.modelID},
                              {QStringLiteral("effort"), *choice.effortID},
                              {QStringLiteral("prompt"), prompt}};
    // Of the three starts, only this one passes on the offer's hostScope and writes its operation
    // id in upper case. It becomes Ready only once confirmed.
    return planned({QStringLiteral("velka.start"), offer.launcher, JSONValue(std::move(payload)),
                    upperUuidText(QUuid::createUuid()),
                    QStringLiteral("The computer checks this configured choice when starting; availability is not yet "
                                   "verified."),
                    offer.hostScope},
                   confirmed);
}

MainStartPlan otherStart(const MainOffer& offer, const MainChoice& choice, const QString& action,
                         const QString& prompt, bool confirmed, bool running)
{
    if (running)
        return refused("A conversation is already running. Nothing new was started.");
    // Unlike in leadStart, "auto", "api" and an absent account give no seat here and lead to the
    // refusal below.
    const MainAccount* seat = choice.accountID && *choice.accountID != Latin1("auto") && *choice.accountID != Latin1("api")
                                  ? firstAccount(offer, *choice.accountID, MainAccount::Kind::seat)
                                  : nullptr;
    if (!seat || !seat->available)
        return refused("Choose an available account before starting. Nothing was started.");
    const MainModel* model = nullptr;
    if (choice.modelID) {
        const auto it = std::find_if(offer.models.begin(), offer.models.end(),
                                     [&](const MainModel& m) { return m.id == *choice.modelID; });
        if (it != offer.models.end())
            model = &*it;
    }
    // An absent account list lets every account use the model, while a list that is present but
    // empty lets none.
    const bool modelUsable =
        model && model->available &&
        (!model->accountIDs ||
         std::find(model->accountIDs->begin(), model->accountIDs->end(), seat->id) != model->accountIDs->end());
    if (!modelUsable)
        return refused("Choose a model this computer is offering. Nothing was started.");
    if (!LeadText::isSendable(prompt))
        return refused("Write the first message before starting. Nothing was started.");
    JSONValue::Object payload{{QStringLiteral("account"), seat->id},
                              {QStringLiteral("model"), model->id},
                              {QStringLiteral("prompt"), prompt}};
    // Without a chosen effort the key is left out of the payload. A chosen one must be advertised
    // for this very account and model, so an effort known only for another model is refused.
    if (choice.effortID) {
        const auto offered = MainEffort::advertised(&offer, seat->id, model->id);
        if (std::find(offered.begin(), offered.end(), *choice.effortID) == offered.end())
            return refused("That effort is no longer offered for this account and model. Choose Default or another "
                           "effort. Nothing was started.");
        payload.emplace(QStringLiteral("effort"), *choice.effortID);
    }
    // The sentence names the model by its title, while the payload carries its id.
    return planned({action, offer.launcher, JSONValue(std::move(payload)), lowerOperationID(),
                    QStringLiteral("Starting begins a new conversation with ") + model->title + QLatin1Char('.'),
                    std::nullopt},
                   confirmed);
}

// Two actions demand an id in lower-case UUID form. The rest, including "velka.start" with its
// upper-case id, need only text that uuidFromText can read.
bool submitPreserves(const MainStartRequest& request)
{
    if (request.action == Latin1("lead.start") || request.action == Latin1("ondrel.start"))
        return isLowerUuidText(request.operationID);
    return uuidFromText(request.operationID).has_value();
}

} // namespace pelorin::MainStartPlanner
