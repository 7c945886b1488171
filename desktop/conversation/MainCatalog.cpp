/*
 * Turns the loosely typed metadata of launcher sessions into start offers, and tells main sessions
 * and launchers apart from other runtime sessions. Control runs from offers through offer for each
 * row: offer drops rows that are not launchers, settles the session provider, then picks an
 * account reader by the launcher's own provider. Models come from the velka choices when there are
 * some, otherwise from the metadata's model list. The readers share no state; the account and
 * model readers hand back an unlisted count beside their entries. The small helpers answer null or
 * none for a missing or wrongly typed member, so a reader needs one test before skipping it.
 */
#include "desktop/conversation/MainCatalog.h"

#include "client/models/CharacterText.h"
#include "client/models/MainModelLabel.h"
#include "client/models/NaturalOrder.h"
#include "client/models/NonBlank.h"
#include "client/models/UuidText.h"
#include "desktop/conversation/MainEffort.h"
#include "desktop/conversation/MainIdentifiers.h"
#include "desktop/conversation/MainRefusal.h"

#include <QLatin1StringView>

#include <algorithm>
#include <set>

namespace pelorin::MainCatalog {

namespace {

// The limits are applied in two ways. The capability and velka limits bound how many raw entries
// are looked at, so a malformed entry uses up a place. The seat and model limits bound how many
// usable entries are kept, so a malformed entry costs nothing.
constexpr qsizetype capabilityLimit = 32;
constexpr qsizetype seatLimit = 32;
constexpr qsizetype velkaAccountLimit = 32;
constexpr qsizetype velkaChoiceLimit = 128;
constexpr qsizetype modelLimit = 32;
constexpr qsizetype modelIdentifierCharacters = 128;

using Latin1 = QLatin1StringView;

// Takes a null pointer so that the result of member can be passed straight in. Absent, not a
// boolean and false all come out as false, so callers that treat absence differently must test the
// pointer themselves.
bool isTrue(const JSONValue* value)
{
    return value && value->boolean() && *value->boolean();
}

const JSONValue::Array* arrayOf(const JSONValue& metadata, const char* key)
{
    const JSONValue* entry = metadata.member(QString::fromLatin1(key));
    return entry ? entry->array() : nullptr;
}

// A string member trimmed, none when missing, not a string or blank.
std::optional<QString> trimmedMember(const JSONValue& object, const char* key)
{
    const JSONValue* entry = object.member(QString::fromLatin1(key));
    if (!entry || !entry->string())
        return std::nullopt;
    return nonBlank(*entry->string());
}

// Unlike trimmedMember this keeps the text exactly as stored. Surrounding spaces reach the
// identifier check instead of being removed first, and an empty label stays empty rather than
// falling back to the id.
std::optional<QString> storedString(const JSONValue& object, const char* key)
{
    const JSONValue* entry = object.member(QString::fromLatin1(key));
    if (!entry || !entry->string())
        return std::nullopt;
    return *entry->string();
}

bool isNonEmptyObject(const JSONValue& value)
{
    return value.object() && !value.object()->empty();
}

// Compares ids exactly and looks at every kind of account, so once the automatic entry is in the
// list, an entry of the accounts array with the id "auto" counts as a duplicate.
bool listed(const std::vector<MainAccount>& accounts, const QString& id)
{
    return std::any_of(accounts.begin(), accounts.end(), [&](const MainAccount& a) { return a.id == id; });
}

// Checks UTF-16 units, so a tab (0x09) or a delete (0x7F) matches and a plain space (0x20) does
// not.
bool hasControlScalar(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

} // namespace

// The rules run from specific to general and the first one that applies decides, so their order
// matters. Exclusion from the inventory overrides every later sign of a main session.
bool isMainSession(const RuntimeSession& session)
{
    if (session.excludedFromSessionInventory())
        return false;
    const QString& provider = session.identity.provider;
    const QString state = session.value(QStringLiteral("state")).value_or(QString());
    // This provider is settled here: with another native id or state the answer is false, and the
    // kind, role and main members are not consulted.
    if (provider == Latin1("velka-main"))
        return session.identity.nativeId == Latin1("main") &&
               (state == Latin1("running") || state == Latin1("unresolved") || state == Latin1("starting"));
    // Must stand before the suffix test, because "ondrel-lead" also ends in "-lead" and would
    // count as a main session in any state.
    if (provider == Latin1("ondrel-lead") && state != Latin1("running"))
        return false;
    if (provider == Latin1("ravlin-lead") || provider.endsWith(Latin1("-lead")))
        return true;
    const auto kind = session.value(QStringLiteral("kind"));
    // The hyphen is part of the suffix, so "team-main" matches and "domain" does not.
    if (kind && (*kind == Latin1("main") || kind->endsWith(Latin1("-main"))))
        return true;
    if (session.value(QStringLiteral("role")) == QStringLiteral("main"))
        return true;
    return isTrue(session.metadata.member(QStringLiteral("main")));
}

// One sign is enough. Neither the state nor the exclusion from the inventory is considered here,
// unlike in isMainSession.
bool isMainLauncher(const RuntimeSession& session)
{
    const QString& provider = session.identity.provider;
    if (provider == Latin1("velka-main-control") && session.identity.nativeId == Latin1("launcher"))
        return true;
    if (provider.endsWith(Latin1("-lead-launcher")))
        return true;
    const auto actions = session.actions();
    // Offering this action makes a session a launcher whatever its provider is called.
    if (std::find(actions.begin(), actions.end(), QStringLiteral("lead.start")) != actions.end())
        return true;
    if (session.value(QStringLiteral("role")) == QStringLiteral("main"))
        return true;
    return isTrue(session.metadata.member(QStringLiteral("main")));
}

// Names the provider that sessions started by this launcher will carry. A name given in the lead
// texts beats one derived from the launcher's provider, except for the velka launcher, whose
// answer is fixed.
QString sessionProvider(const RuntimeSession& launcher)
{
    const QString& provider = launcher.identity.provider;
    if (provider == Latin1("velka-main-control"))
        return QStringLiteral("velka-main");
    if (auto named = launcher.leadText(QStringLiteral("sessionProvider")))
        return *named;
    if (auto named = launcher.leadText(QStringLiteral("leadProvider")))
        return *named;
    // sizeof counts the terminating zero, hence the minus one: "-launcher" gives 10 - 1 = 9, and
    // "ravlin-lead-launcher" becomes "ravlin-lead".
    if (provider.endsWith(Latin1("-lead-launcher")))
        return provider.chopped(qsizetype(sizeof("-launcher") - 1));
    return provider;
}

// An action is returned only when exactly one fits. None gives no action and not ambiguous; two or
// more give no action and ambiguous, even if they are the same text twice. For example "lead.stop"
// with "team.start" yields "team.start", while "restart" does not fit because it lacks the dot.
StartAction startAction(const std::vector<QString>& actions)
{
    std::vector<QString> candidates;
    for (const QString& action : actions)
        if (action == Latin1("lead.start") || action.endsWith(Latin1(".start")) || action == Latin1("start"))
            candidates.push_back(action);
    if (candidates.size() == 1)
        return {candidates.front(), false};
    return {std::nullopt, candidates.size() > 1};
}

// The account is available only when the route says so and today's spend is a number. The other
// three combinations give an unavailable account with a reason, or no account at all.
std::optional<MainAccount> apiAccount(const JSONValue::Object& route)
{
    if (route.empty())
        return std::nullopt;
    // The route is wrapped to get member lookup. The spent pointer refers into this local, so it
    // must not outlive the function.
    const JSONValue object(route);
    const JSONValue* spent = object.member(QStringLiteral("spentTodayUsd"));
    const bool spendKnown = spent && spent->number();
    const bool available = isTrue(object.member(QStringLiteral("available")));
    const auto reason = trimmedMember(object, "reason");
    MainAccount account{QStringLiteral("api"), MainAccount::Kind::api, QStringLiteral("API billing"), false, {}};
    if (available && spendKnown) {
        account.available = true;
    } else if (available) {
        // The route claims to be available but its spend is missing or not a number, so it is
        // refused, with "api_spend_unknown" standing in when no reason was given.
        account.reason = MainRefusal::api(reason.value_or(QStringLiteral("api_spend_unknown")));
    } else if (spendKnown) {
        account.reason = MainRefusal::api(reason);
    } else {
        // Billing that was never set up says nothing worth showing.
        if (!reason || *reason == Latin1("api_model_unverified"))
            return std::nullopt;
        account.reason = MainRefusal::api(reason);
    }
    return account;
}

// Gathers candidates from the seats and accounts arrays first and cuts them afterwards, so the
// limit applies to usable seats from both together. The result is ordered automatic, seats, API.
Listed<MainAccount> readAccounts(const RuntimeSession& session, const QDateTime& now)
{
    std::vector<MainAccount> accounts;
    const auto actions = session.actions();
    if (std::find(actions.begin(), actions.end(), QStringLiteral("lead.start")) != actions.end() ||
        session.identity.provider == Latin1("ravlin-lead-launcher"))
        accounts.push_back({QStringLiteral("auto"), MainAccount::Kind::automatic, QStringLiteral("Automatic"), true, {}});

    const JSONValue& metadata = session.metadata;
    if (const auto* seats = arrayOf(metadata, "seats"))
        for (const JSONValue& seat : *seats) {
            if (!isNonEmptyObject(seat))
                continue;
            const JSONValue* nameEntry = seat.member(QStringLiteral("name"));
            if (!nameEntry || !nameEntry->string())
                continue;
            const QString name = nameEntry->string()->trimmed();
            // "api" is the id of the API billing account appended at the end, so a seat may not
            // take it.
            if (name.isEmpty() || !isLeadStartAccountName(name) || name == Latin1("api"))
                continue;
            const JSONValue* eligible = seat.member(QStringLiteral("eligible"));
            MainAccount account{name, MainAccount::Kind::seat, name, true, {}};
            // A seat must be marked eligible; a missing flag makes it unavailable. The accounts
            // array below works the other way round when its flags are missing.
            if (!isTrue(eligible)) {
                const JSONValue* cooldown = seat.member(QStringLiteral("cooldownUntil"));
                // Without a numeric cooldown the refusal is worded from the reason alone.
                const std::optional<double> until =
                    cooldown && cooldown->number() ? std::optional(*cooldown->number()) : std::nullopt;
                account.available = false;
                account.reason = MainRefusal::seat(trimmedMember(seat, "reason"), until, now);
            }
            accounts.push_back(std::move(account));
        }

    if (const auto* listedAccounts = arrayOf(metadata, "accounts"))
        for (const JSONValue& entry : *listedAccounts) {
            // An entry may be a bare string, which serves as both id and name and is taken as
            // available.
            if (const QString* text = entry.string()) {
                const QString id = text->trimmed();
                // The first account with an id wins, so a seat read above keeps its availability
                // and reason when the accounts array repeats it.
                if (!id.isEmpty() && !listed(accounts, id) && isAccountIdentifier(id))
                    accounts.push_back({id, MainAccount::Kind::seat, id, true, {}});
                continue;
            }
            if (!isNonEmptyObject(entry))
                continue;
            auto id = trimmedMember(entry, "id");
            if (!id)
                id = trimmedMember(entry, "name");
            if (!id)
                continue;
            const JSONValue* availableEntry = entry.member(QStringLiteral("available"));
            const JSONValue* eligibleEntry = entry.member(QStringLiteral("eligible"));
            // No flag at all means available; otherwise one true flag is enough. So {available:
            // false} is unavailable, but {available: false, eligible: true} is available.
            const bool available = (!availableEntry && !eligibleEntry) || isTrue(availableEntry) || isTrue(eligibleEntry);
            MainAccount account{*id, MainAccount::Kind::seat, trimmedMember(entry, "label").value_or(*id), available, {}};
            if (!available)
                account.reason = MainRefusal::seat(trimmedMember(entry, "reason"), std::nullopt, now);
            // The check comes after the account is built, but a rejected one is simply dropped
            // without being counted.
            if (listed(accounts, *id) || !isAccountIdentifier(*id))
                continue;
            accounts.push_back(std::move(account));
        }

    std::optional<MainAccount> api;
    if (const JSONValue* route = metadata.member(QStringLiteral("apiRoute")); route && route->object())
        api = apiAccount(*route->object());

    Listed<MainAccount> result;
    qint64 seatsSeen = 0;
    for (MainAccount& account : accounts) {
        if (account.kind == MainAccount::Kind::automatic)
            result.listed.push_back(std::move(account));
    }
    for (MainAccount& account : accounts) {
        // Reading kind is still valid for an automatic account moved out by the loop before, since
        // moving leaves an enum value as it was.
        if (account.kind != MainAccount::Kind::seat)
            continue;
        // The counter goes on past the limit so that the rest can be reported: 35 seats give 32
        // listed and 35 - 32 = 3 unlisted.
        if (++seatsSeen <= seatLimit)
            result.listed.push_back(std::move(account));
    }
    result.unlisted = std::max<qint64>(0, seatsSeen - seatLimit);
    // Added after the cut, so API billing stays listed however many seats there are.
    if (api)
        result.listed.push_back(std::move(*api));
    return result;
}

// Looks at the first 32 raw entries only. With 40 entries, 8 are reported as unlisted, and a
// malformed one among the first 32 is skipped without being counted.
Listed<MainAccount> readVelkaAccounts(const JSONValue& metadata)
{
    Listed<MainAccount> result;
    const auto* accounts = arrayOf(metadata, "accounts");
    if (!accounts)
        return result;
    const qsizetype looked = std::min<qsizetype>(qsizetype(accounts->size()), velkaAccountLimit);
    for (qsizetype i = 0; i < looked; ++i) {
        const JSONValue& entry = (*accounts)[size_t(i)];
        if (!isNonEmptyObject(entry))
            continue;
        const auto id = storedString(entry, "id");
        if (!id || !isAccountIdentifier(*id))
            continue;
        // The account is available and still has a reason, which is a note here. A reason alone
        // therefore does not mean a refusal.
        result.listed.push_back({*id, MainAccount::Kind::seat, storedString(entry, "label").value_or(*id), true,
                                 QStringLiteral("Availability is checked when starting.")});
    }
    result.unlisted = std::max<qint64>(0, qint64(accounts->size()) - velkaAccountLimit);
    return result;
}

// Entries past the limit are dropped without a count, since the return type has no place for one.
std::vector<VelkaChoice> readVelkaChoices(const JSONValue& metadata)
{
    std::vector<VelkaChoice> choices;
    const auto* entries = arrayOf(metadata, "choices");
    if (!entries)
        return choices;
    const qsizetype looked = std::min<qsizetype>(qsizetype(entries->size()), velkaChoiceLimit);
    for (qsizetype i = 0; i < looked; ++i) {
        const JSONValue& entry = (*entries)[size_t(i)];
        if (!entry.object())
            continue;
        // Only a choice the computer has not verified yet is offered; it checks it when starting.
        const JSONValue* verified = entry.member(QStringLiteral("verified"));
        // The flag must be present and false; a missing or non-boolean flag skips the entry just
        // as true does.
        if (!verified || !verified->boolean() || *verified->boolean())
            continue;
        const auto account = storedString(entry, "account");
        const auto model = storedString(entry, "model");
        const auto effort = storedString(entry, "effort");
        // A choice is useful only as a whole, so one missing or invalid part drops all three.
        if (account && model && effort && isAccountIdentifier(*account) && isConversationIdentifier(*model) &&
            isVelkaEffort(*effort))
            choices.push_back({*account, *model, *effort});
    }
    return choices;
}

bool appendModel(std::vector<MainModel>& models, const QString& id, const std::optional<QString>& name, bool available,
                 const std::optional<QString>& reason, const std::optional<std::vector<QString>>& accountIDs,
                 const std::map<QString, std::vector<QString>>& efforts)
{
    // Tested before the limit so that a repeat of a listed id is not reported as unlisted, even
    // when the list is full. The first entry stays as it is; the later name, availability and
    // efforts are ignored.
    if (std::any_of(models.begin(), models.end(), [&](const MainModel& m) { return m.id == id; }))
        return true;
    if (qsizetype(models.size()) >= modelLimit)
        return false;
    if (hasControlScalar(id) || graphemeCount(id) > modelIdentifierCharacters)
        return false;
    const QString label = MainModelLabel::menu(id, name);
    // The id is appended only when the label differs from it, which keeps two models with the same
    // label distinguishable.
    const QString title = label == id ? id : label + QStringLiteral(" · ") + id;
    models.push_back({id, title, available, reason, accountIDs, efforts});
    return true;
}

Listed<MainModel> readModels(const JSONValue& metadata)
{
    Listed<MainModel> result;
    // Offers a bare id as available, with no account restriction and no efforts.
    const auto offerPlain = [&](const QString& id) {
        if (!appendModel(result.listed, id, std::nullopt, true, std::nullopt, std::nullopt, {}))
            ++result.unlisted;
    };
    if (const auto* entries = arrayOf(metadata, "models"))
        for (const JSONValue& entry : *entries) {
            if (const QString* text = entry.string()) {
                if (const auto id = nonBlank(*text))
                    offerPlain(*id);
                continue;
            }
            if (!isNonEmptyObject(entry))
                continue;
            auto id = trimmedMember(entry, "id");
            if (!id)
                id = trimmedMember(entry, "model");
            if (!id)
                continue;
            const JSONValue* availableEntry = entry.member(QStringLiteral("available"));
            // A missing flag means available, but a flag that is present and not true means
            // unavailable.
            const bool available = !availableEntry || isTrue(availableEntry);
            std::optional<QString> reason;
            if (!available)
                reason = trimmedMember(entry, "reason").value_or(QStringLiteral("This model is not available."));
            // No value means the entry gave no accounts array; an empty list means it gave one
            // without any strings. The two must stay distinct for whoever reads the model.
            std::optional<std::vector<QString>> accountIDs;
            if (const JSONValue* accounts = entry.member(QStringLiteral("accounts")); accounts && accounts->array()) {
                accountIDs.emplace();
                for (const JSONValue& account : *accounts->array())
                    if (const QString* text = account.string())
                        accountIDs->push_back(*text);
            }
            const auto efforts = MainEffort::read(entry.member(QStringLiteral("efforts")));
            if (!appendModel(result.listed, *id, trimmedMember(entry, "name"), available, reason, accountIDs, efforts))
                ++result.unlisted;
        }
    // The single model is a fallback for when nothing was listed. Entries refused above remain in
    // the unlisted count.
    if (result.listed.empty())
        if (const auto single = trimmedMember(metadata, "model"))
            offerPlain(*single);
    return result;
}

// The row's session must not be null, as it is dereferenced before any check. A row that is no
// launcher, or whose provider name is not a valid identifier, gives no offer.
std::optional<MainOffer> offer(const HostedRuntimeSession& row, const QDateTime& now)
{
    const RuntimeSession& session = *row.session;
    if (!isMainLauncher(session))
        return std::nullopt;
    const QString provider = sessionProvider(session);
    if (!isAccountIdentifier(provider))
        return std::nullopt;

    MainOffer result;
    result.hostID = row.host.id;
    result.hostName = row.host.name;
    // Joins host id and base URL, so the same host id under another URL gets a different scope.
    result.hostScope = upperUuidText(row.host.id) + QLatin1Char('|') + row.host.baseURL;
    result.launcher = session.identity;
    result.sessionProvider = provider;
    result.title = session.leadText(QStringLiteral("title")).value_or(provider);
    result.state = session.value(QStringLiteral("state"));
    result.detail = session.leadText(QStringLiteral("detail"));
    if (!result.detail)
        result.detail = session.leadText(QStringLiteral("unavailableReason"));
    result.stale = row.stale;
    result.savedAccount = session.leadText(QStringLiteral("account"));

    Listed<MainAccount> accounts;
    // Tests the launcher's own provider, because sessionProvider has already turned it into
    // "velka-main" in the local above.
    if (session.identity.provider == Latin1("velka-main-control")) {
        accounts = readVelkaAccounts(session.metadata);
        result.velkaChoices = readVelkaChoices(session.metadata);
    } else {
        accounts = readAccounts(session, now);
    }
    result.accounts = std::move(accounts.listed);
    result.unlistedAccounts = accounts.unlisted;

    if (!result.velkaChoices.empty()) {
        // Several choices can share a model, and the set reduces them to one entry each in sorted
        // order: m2/low, m1/low and m1/high give m1, m2.
        std::set<QString> models;
        for (const VelkaChoice& choice : result.velkaChoices)
            models.insert(choice.model);
        for (const QString& model : models)
            result.models.push_back({model, model, true, QStringLiteral("Checked when starting"), std::nullopt, {}});
    } else {
        // Also reached by a velka launcher without usable choices, which then offers its plain
        // model list.
        Listed<MainModel> models = readModels(session.metadata);
        result.models = std::move(models.listed);
        result.unlistedModels = models.unlisted;
    }

    const StartAction start = startAction(session.actions());
    result.startAction = start.action;
    result.startAmbiguous = start.ambiguous;

    if (const auto* capabilities = arrayOf(session.metadata, "capabilities")) {
        // The cut counts raw entries, so one that is not a string uses up a place.
        const qsizetype looked = std::min<qsizetype>(qsizetype(capabilities->size()), capabilityLimit);
        for (qsizetype i = 0; i < looked; ++i)
            if (const QString* text = (*capabilities)[size_t(i)].string())
                result.capabilities.push_back(*text);
    }
    return result;
}

std::vector<MainOffer> offers(const std::vector<HostedRuntimeSession>& rows, const QDateTime& now)
{
    std::vector<MainOffer> result;
    for (const HostedRuntimeSession& row : rows)
        if (auto made = offer(row, now))
            result.push_back(std::move(*made));
    const NaturalOrder order;
    // A nonzero comparison of the computer names decides; only equal names go on to the title. The
    // stable sort keeps rows equal in both in their incoming order.
    std::stable_sort(result.begin(), result.end(), [&](const MainOffer& a, const MainOffer& b) {
        if (const int byComputer = order.compare(a.hostName, b.hostName))
            return byComputer < 0;
        return order.compare(a.title, b.title) < 0;
    });
    return result;
}

} // namespace pelorin::MainCatalog
