/*
 * Builds fixed pictures of the account section: a list of accounts in different conditions, a
 * computer offering no method, and changes blocked by an unreadable record. One frozen instant
 * ties the samples together: evidence, expiry and reset times are offsets from it, the section's
 * state is computed at it, and the widget's clock stands at it. The account builder gives a
 * healthy account, and the gallery alters the results to get the other conditions. Facts are
 * copied into the factories, which compute the state again whenever they build a widget.
 */
#include "desktop/accounts/views/AccountSetupSectionGallery.h"

#include "desktop/accounts/views/MacAccountSetupSection.h"

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// Gives Unix milliseconds, with negative offsets lying in the past: -60 becomes 1800000000000 -
// 60000 = 1799999940000. A double holds whole numbers of this size exactly.
double sectionMilliseconds(double secondsFromNow)
{
    return static_cast<double>(accountSetupSectionNow().toMSecsSinceEpoch()) + secondsFromNow * 1000;
}

// The two arguments run in opposite directions: the first counts back and is negated here, the
// second counts forward. So (60, 7200) means checked a minute ago and expiring in two hours.
AccountSetupEvidence sectionEvidence(double checkedSecondsAgo, std::optional<double> expiresInSeconds = std::nullopt)
{
    AccountSetupEvidence evidence;
    evidence.source = u"background-service"_s;
    evidence.checkedAt = sectionMilliseconds(-checkedSecondsAgo);
    // Tests whether a value is present, not its size, so an expiry of 0 seconds is still written.
    // Without one, `expiresAt` keeps its default.
    if (expiresInSeconds)
        evidence.expiresAt = sectionMilliseconds(*expiresInSeconds);
    return evidence;
}

// `requiresSecret` also decides funding and completion: true gives openai-api and immediate, false
// gives chatgpt-subscription and interactive. `supported` affects the status alone, so the caller
// must pass a reason that fits it.
AccountSetupMethod sectionMethod(const QString& method, bool supported, bool requiresSecret, const QString& reason)
{
    AccountSetupMethod made;
    made.method = method;
    made.status = supported ? u"supported"_s : u"unsupported"_s;
    made.funding = requiresSecret ? u"openai-api"_s : u"chatgpt-subscription"_s;
    made.requiresSecret = requiresSecret;
    made.completion = requiresSecret ? u"immediate"_s : u"interactive"_s;
    made.reason = reason;
    return made;
}

// The facts are captured by value and turned into a state inside the factory. Since the instant is
// fixed, repeated calls work from the same input. The clock and the time given to `make` must
// agree, or the widget and its state would work from different moments.
GalleryState sectionPicture(const QString& name, const MacAccountSetupSectionState::Facts& facts)
{
    return {name, [facts] {
                auto* section = new MacAccountSetupSection(nullptr, true, accountSetupSectionClock());
                section->setState(MacAccountSetupSectionState::make(facts, accountSetupSectionNow()));
                return section;
            },
            640};
}

} // namespace

// The same number is written again in accountSetupSectionClock; change both together. UTC keeps
// the sample independent of the machine's time zone.
QDateTime accountSetupSectionNow()
{
    return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
}

// The clock is static, so it is built on the first call and lasts until the program ends, which
// keeps the returned reference valid for the sections holding it. They share it: advancing it for
// one picture would advance it for the others.
WallClock& accountSetupSectionClock()
{
    static VirtualClock clock(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'800'000'000'000)));
    return clock.wall();
}

// The baseline that the gallery's accounts start from. Whatever a caller does not override stays
// healthy, so a new condition has to change every field that should show it.
ManagedProviderAccount accountSetupSectionAccount(const QString& accountId, const QString& label)
{
    ManagedProviderAccount account;
    account.accountId = accountId;
    account.provider = u"codex"_s;
    account.label = label;
    account.hostId = u"host-a"_s;
    account.revision = u"r1"_s;
    account.state = u"verified"_s;
    account.managed = true;
    account.funding = u"chatgpt-subscription"_s;
    // These groups are filled by position, with the status first. Of the evidence given here, the
    // login's alone has an expiry, 7200 s after the sample moment.
    account.identity = {u"verified"_s, u"dana@example.com"_s, u"pro"_s, QString(), sectionEvidence(60)};
    account.login = {u"ready"_s, QString(), sectionEvidence(60, 7200)};
    account.secureStorage = {u"verified"_s, QString(), sectionEvidence(60)};
    account.execution = {u"eligible"_s, QString()};
    account.models = {u"known"_s, {u"gpt-5"_s}, sectionEvidence(60)};
    AccountSetupUsageWindow window;
    window.id = u"w5h"_s;
    window.label = u"5-hour"_s;
    window.unit = u"percent"_s;
    window.usedPercent = 42;
    // 5400 s ahead, so the 42 percent window resets 90 minutes after the sample moment, at
    // 1800005400000.
    window.resetsAt = sectionMilliseconds(5400);
    account.usage = {u"known"_s, QString(), {window}, sectionEvidence(60)};
    account.signOut = {u"not_requested"_s, QString(), std::nullopt};
    account.createdAt = sectionMilliseconds(-86'400);
    return account;
}

// One flag switches the overall status, its reason and both ChatGPT methods together, so they
// can't contradict each other. The API key method is unsupported either way, so false leaves no
// usable method, while the cancel, sign-out and usage flags stay true.
AccountSetupCapabilities accountSetupSectionCapabilities(bool methodsOffered)
{
    AccountSetupCapabilities capabilities;
    capabilities.provider = u"codex"_s;
    capabilities.status = methodsOffered ? u"supported"_s : u"unsupported"_s;
    capabilities.reason = methodsOffered ? QString()
                                         : u"The Codex on this computer is too old to add accounts from here."_s;
    capabilities.cancelSupported = true;
    capabilities.signOutSupported = true;
    capabilities.usageSupported = true;
    capabilities.secureStore = u"keychain"_s;
    const QString old = u"Needs a newer Codex on this computer."_s;
    capabilities.methods = {
        sectionMethod(u"chatgpt-browser"_s, methodsOffered, false,
                     methodsOffered ? u"Opens ChatGPT in your browser."_s : old),
        sectionMethod(u"chatgpt-device-code"_s, methodsOffered, false,
                     methodsOffered ? u"Shows a code to type on another device."_s : old),
        sectionMethod(u"api-key"_s, false, true, u"Keys are added on the computer itself."_s),
    };
    return capabilities;
}

// Both lists are taken by value and moved in, and may be empty. Nothing here matches attempts to
// accounts, so the caller has to use the same account ids in both.
AccountSetupOverview accountSetupSectionOverview(std::vector<ManagedProviderAccount> accounts,
                                                std::vector<AccountSetupReceipt> attempts, bool methodsOffered)
{
    AccountSetupOverview overview;
    overview.protocolVersion = 1;
    overview.hostId = u"host-a"_s;
    overview.capabilities = accountSetupSectionCapabilities(methodsOffered);
    overview.accounts = std::move(accounts);
    overview.attempts = std::move(attempts);
    return overview;
}

// The label is fixed to that of the acct-laptop sample; with another id, the receipt's label and
// its account would no longer match.
AccountSetupReceipt accountSetupSectionUnfinished(const QString& accountId)
{
    AccountSetupReceipt receipt;
    receipt.operationId = u"00000001-aaaa-4bbb-8ccc-0123456789ab"_s;
    receipt.attemptId = u"attempt-1"_s;
    receipt.hostId = u"host-a"_s;
    receipt.provider = u"codex"_s;
    receipt.intent = u"disconnect"_s;
    receipt.accountId = accountId;
    receipt.label = u"Laptop login"_s;
    receipt.state = u"outcome_unknown"_s;
    receipt.reason = u"The computer lost track of this sign-out."_s;
    receipt.unresolved = AccountSetupReceipt::Unresolved{
        u"signout_unconfirmed"_s, u"The sign-out was asked for, but the computer could not confirm it finished."_s};
    return receipt;
}

std::vector<GalleryEntry> accountSetupSectionGallery()
{
    using Facts = MacAccountSetupSectionState::Facts;

    const ManagedProviderAccount verified = accountSetupSectionAccount(u"acct-work"_s, u"Work (ChatGPT Pro)"_s);

    // The sign-out shows in three places: login required, execution ineligible and sign-out
    // completed. The receipt added to the overview below names this same account, so it also has
    // an unsettled disconnect.
    ManagedProviderAccount signedOut = accountSetupSectionAccount(u"acct-laptop"_s, u"Laptop login"_s);
    signedOut.identity.email = u"dana.laptop@example.com"_s;
    signedOut.identity.planType = u"plus"_s;
    signedOut.login.status = u"required"_s;
    signedOut.execution.status = u"ineligible"_s;
    signedOut.signOut = {u"completed"_s, u"Signed out on this computer by its owner."_s, std::nullopt};

    // `busyAccount`, `accountMessages` and `affectedWork` below refer to this account by its id,
    // so a renamed id has to change there too.
    ManagedProviderAccount retiring = accountSetupSectionAccount(u"acct-team"_s, u"Old team account"_s);
    retiring.state = u"retiring"_s;
    retiring.identity.email = u"team@example.com"_s;
    retiring.identity.planType = u"team"_s;
    retiring.signOut = {u"requested"_s, u"Signing out after the running work ends."_s, std::nullopt};

    // Email and plan are reset to no value, which differs from an empty string. Usage is replaced
    // as a whole, so the baseline's 42 percent window goes with it.
    ManagedProviderAccount api = accountSetupSectionAccount(u"acct-api"_s, u"API key"_s);
    api.funding = u"openai-api"_s;
    api.identity.email.reset();
    api.identity.planType.reset();
    api.secureStorage.status = u"unverified"_s;
    api.execution.status = u"ineligible"_s;
    api.usage = {u"unsupported"_s, QString(), {}, AccountSetupEvidence{}};

    // Its evidence is as fresh as that of the others; what marks it stale is its id in
    // `staleAccountIDs`.
    ManagedProviderAccount stale = accountSetupSectionAccount(u"acct-personal"_s, u"Personal"_s);
    stale.identity.email = u"dana.home@example.com"_s;
    stale.identity.planType = u"plus"_s;

    Facts accounts;
    accounts.overview = accountSetupSectionOverview({verified, signedOut, retiring, api, stale},
                                                   {accountSetupSectionUnfinished(u"acct-laptop"_s)});
    accounts.busyAccount = u"acct-team"_s;
    accounts.accountMessages[u"acct-team"_s] = u"This computer is disconnecting the account."_s;
    // The first piece of work carries a title and the second has none, so both forms reach the
    // section.
    accounts.affectedWork[u"acct-team"_s] = {
        AccountSetupAffectedWork{u"thread-1"_s, u"running"_s, u"Refactor the billing module"_s, std::nullopt},
        AccountSetupAffectedWork{u"thread-2"_s, u"waiting"_s, std::nullopt, std::nullopt}};
    accounts.staleAccountIDs = {u"acct-personal"_s};
    // Has to follow the assignment of `overview`, which is dereferenced here. The memory starts
    // empty and takes in this one reading, under the host id that the accounts carry.
    accounts.usageMemory = MacAccountUsage::Memory::merging(MacAccountUsage::Memory::empty(),
                                                            accounts.overview->accounts, u"host-a"_s,
                                                            accountSetupSectionNow());

    Facts noMethod;
    noMethod.overview = accountSetupSectionOverview({}, {}, false);

    // The last reading stays in place while loading, a message and the obstruction are set, so the
    // section has to show the account and the trouble together.
    Facts obstruction;
    obstruction.overview = accountSetupSectionOverview({verified});
    obstruction.loading = true;
    obstruction.message = u"This computer could not be reached. What is shown is from the last reading."_s;
    obstruction.pendingObstruction =
        u"This app cannot read its record of changes it was making, so no new change can be made here until "
        u"that record is set aside."_s;
    obstruction.pendingCanSetAside = true;

    GalleryEntry entry{u"AccountSetupSection"_s, {}};
    entry.states.push_back(sectionPicture(u"accounts"_s, accounts));
    entry.states.push_back(sectionPicture(u"noMethod"_s, noMethod));
    entry.states.push_back(sectionPicture(u"obstruction"_s, obstruction));
    return {entry};
}

} // namespace pelorin::gallery
