/*
 * Checks how account records become rows on the usage screen: which availability, reason and
 * attention text each account gets, where its usage, models and expiry come from, and how a row is
 * spoken and looked up. Managed accounts are the richest kind, since managedRow combines the live
 * account, a Memory of earlier readings and the outcome of managedSelection. Codex, Zorevu and
 * provider accounts have simpler rules of their own. Most tests take a valid sample account, apply
 * one small edit and compare the result with literal text, so the order of the rules shows in
 * cases where several would apply. The time is passed in, not read from a clock.
 */
#include "desktop/accounts/MacAccountUsage.h"
#include "tests/desktop/accounts/AccountSamples.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {

namespace {

using namespace MacAccountUsage;
using accounts_test::managedAccount;
using accounts_test::providerAccount;
using accounts_test::sampleNow;
using accounts_test::secondsAfter;
using accounts_test::secondsBefore;

// Attention text shared by several refusals, among them a disconnected account, a required sign-in
// and an ineligible execution. The reason beside it says which one applied.
const QString notSelectedText = QStringLiteral("This account is not selected.");
const QString staleSignIn =
    QStringLiteral("Sign-in was reported earlier. That evidence is stale, so this account is not selected.");
const QString checkStatus = QStringLiteral("Check status before treating the allowance as current.");
const QString apiBilling = QStringLiteral("API billing is reported. It is not selected. Subscription accounts are "
                                          "used first, and this screen does not start an API route.");
// Attention text of the Codex and Zorevu rows, which carry no allowance of their own.
const QString sharedUsage =
    QStringLiteral("Usage, when it is listed, is a shared figure. It is not this account's remaining.");

// Expects no attention at all. That differs from an optional holding an empty string, and
// comparing optionals tells the two apart.
std::optional<QString> none()
{
    return std::nullopt;
}

// One case for managedSelection. The edit is applied to a fresh sample account that would be
// available unchanged, so whatever differs in the result comes from the edit or from the two
// flags.
struct SelectionCase {
    const char* name;
    std::function<void(ManagedProviderAccount&)> edit;
    bool busy;
    bool connectionStale;
    Availability availability;
    QString reason;
    std::optional<QString> attention;
};

// The rules are tried in order: a change in progress, disconnected, API billing, a sign-in that is
// required or failed, stale sign-in evidence, and after these the execution and funding checks.
// Moving one rule changes which reason an account shows when two of them apply, and several cases
// exist to catch just that.
TEST(MacAccountUsageRowsTest, ManagedSelectionTakesTheFirstRuleThatApplies)
{
    const QDateTime now = sampleNow();
    // Builds an edit that sets when the sign-in was checked and when it expires. A negative age
    // gives a time in the future: signedIn(-30) is a check dated 30 seconds from now.
    const auto signedIn = [now](double secondsAgo, std::optional<double> expiresAt = std::nullopt) {
        // Captures by value, because the returned edit runs in the loop below, long after the
        // parameters of this call are gone.
        return [=](ManagedProviderAccount& account) {
            account.login.evidence.checkedAt = secondsBefore(now, secondsAgo);
            account.login.evidence.expiresAt = expiresAt;
        };
    };
    const auto busyText = QStringLiteral("A change is in progress on this account. Its result is not assumed.");
    const auto waitText = QStringLiteral("Wait for this change to finish. Refresh does not start another one.");
    const auto available =
        QStringLiteral("Subscription account. It can be chosen for work. This screen does not start it.");
    const auto notChecked =
        QStringLiteral("Sign-in or allowance has not been checked, so this account is not selected.");
    const auto fundingNotChecked = QStringLiteral("Funding has not been checked, so this account is not selected.");
    const auto signedOut =
        QStringLiteral("Signed out on this computer. Last known allowance is not a current reading.");

    // Evidence checked 240 seconds ago is fresh and 360 seconds ago is stale, so the limit lies in
    // between. Freshness also fails when the connection is stale, the expiry has passed, or the
    // check lies in the future. The expiry 2e9 is a value in seconds; read as milliseconds it
    // falls about 23 days after the epoch, so evidence only two minutes old does not count as
    // fresh.
    const std::vector<SelectionCase> cases{
        {"fresh subscription", [](auto&) {}, false, false, Availability::available, available, none()},
        {"busy beats disconnected and API billing",
         [](ManagedProviderAccount& a) {
             // Both edits match later rules, and the connection is stale too, yet the busy flag
             // decides.
             a.state = QStringLiteral("disconnected");
             a.funding = QStringLiteral("openai-api");
         },
         true, true, Availability::busy, busyText, waitText},
        {"retiring is busy without the flag", [](auto& a) { a.state = QStringLiteral("retiring"); }, false, false,
         Availability::busy, busyText, waitText},
        {"disconnected shows the computer's reason",
         [](ManagedProviderAccount& a) {
             a.state = QStringLiteral("disconnected");
             // API billing would apply here as well, so the expected reason shows that
             // disconnected is tested first.
             a.funding = QStringLiteral("api-key");
             // The spaces around the reason have to be trimmed before it is shown.
             a.signOut.reason = QStringLiteral("  Signed out by the owner.  ");
         },
         false, false, Availability::unavailable, QStringLiteral("Signed out by the owner."), notSelectedText},
        {"disconnected with an address in its reason",
         [](ManagedProviderAccount& a) {
             a.state = QStringLiteral("disconnected");
             // A reason that contains a link is not shown. The row falls back to the same fixed
             // text as an account with no reason.
             a.signOut.reason = QStringLiteral("See https://example.test/why");
         },
         false, false, Availability::unavailable, signedOut, notSelectedText},
        {"disconnected without a reason", [](auto& a) { a.state = QStringLiteral("disconnected"); }, false, false,
         Availability::unavailable, signedOut, notSelectedText},
        {"openai-api is API billing", [](auto& a) { a.funding = QStringLiteral("openai-api"); }, false, false,
         Availability::unavailable, apiBilling,
         QStringLiteral("API billing stays unselected until you choose it elsewhere. Nothing here starts it.")},
        {"api-key is API billing, before a required sign-in",
         [](ManagedProviderAccount& a) {
             // With both edits the account reports API billing, not the required sign-in, so
             // billing is tested first.
             a.funding = QStringLiteral("api-key");
             a.login.status = QStringLiteral("required");
         },
         false, false, Availability::unavailable, apiBilling,
         QStringLiteral("API billing stays unselected until you choose it elsewhere. Nothing here starts it.")},
        {"sign-in required", [](auto& a) { a.login.status = QStringLiteral("required"); }, false, false,
         Availability::unavailable, QStringLiteral("Sign-in is required on this computer."), notSelectedText},
        {"sign-in error", [](auto& a) { a.login.status = QStringLiteral("error"); }, false, false,
         Availability::unavailable, QStringLiteral("Sign-in could not be checked."), notSelectedText},
        {"signed in 4 minutes ago", signedIn(240), false, false, Availability::available, available, none()},
        {"signed in 6 minutes ago", signedIn(360), false, false, Availability::unavailable, staleSignIn, checkStatus},
        {"fresh sign-in on a stale connection", [](auto&) {}, false, true, Availability::unavailable, staleSignIn,
         checkStatus},
        {"checked 2 minutes ago but expired", signedIn(120, secondsBefore(now, 1)), false, false,
         Availability::unavailable, staleSignIn, checkStatus},
        {"an expiry in seconds makes the evidence not fresh", signedIn(120, 2e9), false, false,
         Availability::unavailable, staleSignIn, checkStatus},
        {"sign-in dated in the future", signedIn(-30), false, false, Availability::unavailable, staleSignIn,
         checkStatus},
        {"stale sign-in on any funding",
         [=](ManagedProviderAccount& a) {
             // Reuses the edit builder and then changes the funding. A fresh native login ends as
             // notProbed with the funding sentence, so this pair shows that stale evidence is
             // tested before the funding.
             signedIn(3600)(a);
             a.funding = QStringLiteral("native-login");
         },
         false, false, Availability::unavailable, staleSignIn, checkStatus},
        {"execution neither eligible nor ineligible", [](auto& a) { a.execution.status = QStringLiteral("pending"); },
         false, false, Availability::notProbed, notChecked, none()},
        {"fresh native login goes past the stale rule", [](auto& a) { a.funding = QStringLiteral("native-login"); },
         false, false, Availability::notProbed, fundingNotChecked, none()},
        {"unverified state with ineligible execution",
         [](ManagedProviderAccount& a) {
             // A state of "pending" is neither disconnected nor retiring, so it does not stop the
             // rules. The execution's own reason is shown, as long as it does not look like a key.
             a.state = QStringLiteral("pending");
             a.execution = {QStringLiteral("ineligible"), QStringLiteral("Plan does not allow automation.")};
         },
         false, false, Availability::unavailable, QStringLiteral("Plan does not allow automation."), notSelectedText},
        {"ineligible with a key in its reason",
         [](auto& a) { a.execution = {QStringLiteral("ineligible"), QStringLiteral("sk-live_abc123 revoked")}; },
         false, false, Availability::unavailable, QStringLiteral("This account is not used for work."),
         notSelectedText},
        {"sign-in not checked on a subscription", [](auto& a) { a.login.status = QStringLiteral("unknown"); }, false,
         false, Availability::notProbed, notChecked, none()},
        {"unknown funding, sign-in not checked",
         [](ManagedProviderAccount& a) {
             // Sign-in and funding are both unknown here. The funding sentence wins; the general
             // "not checked" text is for accounts whose funding is a known subscription.
             a.login.status = QStringLiteral("unknown");
             a.funding = QStringLiteral("team-credits");
         },
         false, false, Availability::notProbed, fundingNotChecked, none()},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sample for each case, because edits change the account in place.
        ManagedProviderAccount account = managedAccount(now);
        c.edit(account);
        const Selection selection = managedSelection(account, c.busy, c.connectionStale, now);
        // Comparing raw words is as strict as comparing the values, since the next test pins a
        // different raw word to each value in its table.
        EXPECT_EQ(availabilityRaw(selection.availability), availabilityRaw(c.availability));
        EXPECT_EQ(selection.reason, c.reason);
        EXPECT_EQ(selection.attention, c.attention);
    }
}

TEST(MacAccountUsageRowsTest, AvailabilityWordsAndFundingSentences)
{
    // The word is for display and the raw form is a stable name. They differ by more than a
    // capital letter for notProbed, which people see as "Not selected".
    const std::vector<std::tuple<Availability, const char*, const char*>> words{
        {Availability::busy, "Busy", "busy"},
        {Availability::available, "Available", "available"},
        {Availability::unavailable, "Unavailable", "unavailable"},
        {Availability::notProbed, "Not selected", "notProbed"}};
    for (const auto& [availability, word, raw] : words) {
        EXPECT_EQ(availabilityWord(availability), QString::fromUtf8(word));
        EXPECT_EQ(availabilityRaw(availability), QString::fromUtf8(raw));
    }

    // Values are matched exactly. "subscription" alone is not a known funding and gets the same
    // sentence as an empty value, while both API names share one sentence.
    const std::vector<std::pair<const char*, const char*>> funding{
        {"chatgpt-subscription", "ChatGPT subscription"},
        {"openai-api", "API billing. Not selected automatically."},
        {"api-key", "API billing. Not selected automatically."},
        {"native-login", "Provider login. Subscription eligibility is not verified."},
        {"subscription", "Funding not checked"},
        {"", "Funding not checked"}};
    for (const auto& [value, sentence] : funding)
        EXPECT_EQ(fundingSentence(QString::fromUtf8(value)), QString::fromUtf8(sentence)) << value;
}

TEST(MacAccountUsageRowsTest, ManagedRowOfALiveReading)
{
    const QDateTime now = sampleNow();
    // The comparison at the end covers the whole row, so a field not set here is expected to keep
    // its default. That includes the attention, which stays without a value for an available
    // account.
    Row expected;
    expected.id = QStringLiteral("host-a|managed|acct-1");
    expected.title = QStringLiteral("Work subscription");
    expected.funding = QStringLiteral("ChatGPT subscription");
    expected.requested = QStringLiteral("Not reported");
    // All advertised model ids are listed. The sentence adds that none is confirmed in use,
    // because a list of models does not show which one ran.
    expected.observed = QStringLiteral("gpt-5, gpt-5-mini. Advertised by this account. Not confirmed in use.");
    // A window id is made of the account id, the position and the window's own id. Unlike the row
    // id it has no host in it.
    expected.windows = {{QStringLiteral("acct-1|0|w5h"), QStringLiteral("5-hour"),
                         QStringLiteral("42% used \u00B7 Resets in 1h 30m")}};
    // The summary only points to the windows; the figures themselves are not repeated in it.
    expected.allowanceSummary = QStringLiteral("Reported in the windows below.");
    expected.age = QStringLiteral("1m ago");
    expected.loginExpiry = QStringLiteral("2h left");
    expected.availability = Availability::available;
    expected.reason = QStringLiteral("Subscription account. It can be chosen for work. This screen does not start it.");
    EXPECT_EQ(managedRow(managedAccount(now), Memory::empty(), false, false, now), expected);
}

// One case for managedRow. Only the number of windows is compared, as their text is covered by the
// live reading test.
struct ManagedRowCase {
    const char* name;
    std::function<void(ManagedProviderAccount&)> edit;
    bool remembered;  // the memory holds the sample's reading, taken a minute before now
    bool connectionStale;
    QString observed;
    QString age;
    QString loginExpiry;
    std::size_t windows;
    std::optional<QString> attention;
};

// Live data comes first and the memory fills gaps. A remembered reading is marked stale and brings
// a note, so it cannot pass for a current one. The age of the usage and the state of the sign-in
// are judged apart: usage six minutes old is marked stale but leaves the account available, with
// no attention.
TEST(MacAccountUsageRowsTest, ManagedRowTakesUsageModelsAndExpiryFromTheBestSource)
{
    const QDateTime now = sampleNow();
    const auto advertised = [](const char* ids) {
        return QString::fromUtf8(ids) + QStringLiteral(". Advertised by this account. Not confirmed in use.");
    };
    // Removes the usage figures but leaves models and sign-in as they are, so only the allowance
    // can come from the memory.
    const auto noUsage = [](ManagedProviderAccount& a) {
        a.usage = {QStringLiteral("unknown"), QString(), {}, {}};
    };
    // Removes all three things the memory can supply: usage, models and the sign-in expiry. What
    // the row still shows of them has to be remembered.
    const auto forgotten = [=](ManagedProviderAccount& a) {
        noUsage(a);
        a.models = {QStringLiteral("unknown"), {}, {}};
        a.login.evidence.expiresAt.reset();
    };
    const QString memoryNote = QStringLiteral("Allowance is the last reading, kept after it stopped being reported.");
    const QString noModel = QStringLiteral("No model reported yet");

    // A known but empty model list is an answer, so remembered ids are not used over it. One id
    // that looks like a key hides the complete list, though the "Advertised" sentence stays. In
    // the last case the usage is live and only the expiry is missing: it reads "Unknown" although
    // the memory holds "2h left", so the remembered expiry is used only along with remembered
    // usage.
    const std::vector<ManagedRowCase> cases{
        {"live reading beats the memory",
         [=](ManagedProviderAccount& a) {
             // Gives the live account two windows against one in the memory, so the expected count
             // of 2 shows which source was used.
             a.usage.windows.push_back(accounts_test::usageWindow(QStringLiteral("wk"), QStringLiteral("Weekly"), 10,
                                                                  std::nullopt));
         },
         true, false, advertised("gpt-5, gpt-5-mini"), QStringLiteral("1m ago"), QStringLiteral("2h left"), 2,
         none()},
        {"usage gone: the memory stands in, noted before the selection's attention",
         [=](ManagedProviderAccount& a) {
             forgotten(a);
             // Adds an attention from the selection, to check that the memory note comes first
             // with a single space between the two.
             a.login.status = QStringLiteral("required");
         },
         true, false, advertised("gpt-5, gpt-5-mini"), QStringLiteral("Stale \u00B7 1m ago"),
         QStringLiteral("2h left"), 1, memoryNote + u' ' + notSelectedText},
        {"usage gone on an available account: the note alone", forgotten, true, false,
         advertised("gpt-5, gpt-5-mini"), QStringLiteral("Stale \u00B7 1m ago"), QStringLiteral("2h left"), 1,
         memoryNote},
        {"models known but empty beat remembered ids",
         [=](ManagedProviderAccount& a) {
             noUsage(a);
             // Clears the ids but leaves the status and check time alone, so the list still counts
             // as known.
             a.models.ids.clear();
         },
         true, false, noModel, QStringLiteral("Stale \u00B7 1m ago"), QStringLiteral("2h left"), 1, memoryNote},
        {"models dated in the future are not known",
         [=](auto& a) { a.models.evidence.checkedAt = secondsAfter(now, 60); }, false, false, noModel,
         QStringLiteral("1m ago"), QStringLiteral("2h left"), 1, none()},
        {"a model id that looks like a key hides the list",
         [](auto& a) { a.models.ids = {QStringLiteral("gpt-5"), QStringLiteral("sk-proj-abc")}; }, false, false,
         noModel + QStringLiteral(". Advertised by this account. Not confirmed in use."), QStringLiteral("1m ago"),
         QStringLiteral("2h left"), 1, none()},
        {"no usage and no memory", noUsage, false, false, advertised("gpt-5, gpt-5-mini"), QStringLiteral("Unknown"),
         QStringLiteral("2h left"), 0, none()},
        {"a stale connection makes a fresh reading stale", [](auto&) {}, false, true, advertised("gpt-5, gpt-5-mini"),
         QStringLiteral("Stale \u00B7 1m ago"), QStringLiteral("2h left"), 1, checkStatus},
        {"a disconnected account's reading is stale", [](auto& a) { a.state = QStringLiteral("disconnected"); },
         false, false, advertised("gpt-5, gpt-5-mini"), QStringLiteral("Stale \u00B7 1m ago"),
         QStringLiteral("2h left"), 1, notSelectedText},
        {"a reading six minutes old", [=](auto& a) { a.usage.evidence.checkedAt = secondsBefore(now, 360); }, false,
         false, advertised("gpt-5, gpt-5-mini"), QStringLiteral("Stale \u00B7 6m ago"), QStringLiteral("2h left"), 1,
         none()},
        {"an expired sign-in", [=](auto& a) { a.login.evidence.expiresAt = secondsBefore(now, 1); }, false, false,
         advertised("gpt-5, gpt-5-mini"), QStringLiteral("1m ago"), QStringLiteral("Expired"), 1, checkStatus},
        {"no expiry on a live reading: the memory's is not used",
         [](auto& a) { a.login.evidence.expiresAt.reset(); }, true, false,
         advertised("gpt-5, gpt-5-mini"), QStringLiteral("1m ago"), QStringLiteral("Unknown"), 1, none()},
    };
    for (const ManagedRowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty unless the case asks for a remembered reading.
        Memory memory;
        if (c.remembered)
            memory = Memory::merging(Memory::empty(), {managedAccount(now)}, QStringLiteral("host-a"), now);
        // The memory is filled from an unedited sample and the edits touch only this second one.
        // The memory therefore still holds what the edit removed.
        ManagedProviderAccount account = managedAccount(now);
        c.edit(account);
        const Row row = managedRow(account, memory, false, c.connectionStale, now);
        EXPECT_EQ(row.observed, c.observed);
        EXPECT_EQ(row.age, c.age);
        EXPECT_EQ(row.loginExpiry, c.loginExpiry);
        EXPECT_EQ(row.windows.size(), c.windows);
        // The summary depends on whether there are windows, not on where they came from, so
        // remembered windows get the same sentence as live ones.
        EXPECT_EQ(row.allowanceSummary, c.windows == 0 ? QStringLiteral("Not reported")
                                                       : QStringLiteral("Reported in the windows below."));
        EXPECT_EQ(row.attention, c.attention);
    }
}

// The same account id can exist on two computers. A reading remembered for one must not show up as
// the allowance of the other.
TEST(MacAccountUsageRowsTest, ManagedRowUsesOnlyItsOwnComputersMemory)
{
    const QDateTime now = sampleNow();
    const Memory memory = Memory::merging(Memory::empty(), {managedAccount(now)}, QStringLiteral("host-a"), now);
    // Same account id as the remembered one, different host. With the usage removed below, a
    // lookup by account id alone would find the reading of host-a.
    ManagedProviderAccount elsewhere = managedAccount(now, QStringLiteral("acct-1"), QStringLiteral("host-b"));
    elsewhere.usage = {QStringLiteral("unknown"), QString(), {}, {}};
    // A label that looks like a credential is not shown, and the title becomes "Account".
    elsewhere.label = QStringLiteral("Bearer abc.def");

    const Row row = managedRow(elsewhere, memory, false, false, now);
    EXPECT_EQ(row.id, QStringLiteral("host-b|managed|acct-1"));
    EXPECT_EQ(row.title, QStringLiteral("Account"));
    EXPECT_TRUE(row.windows.empty());
    EXPECT_EQ(row.age, QStringLiteral("Unknown"));
    // No memory note either, since nothing was taken from the memory.
    EXPECT_EQ(row.attention, std::nullopt);
}

TEST(MacAccountUsageRowsTest, SignInLabelTakesTheFirstMatch)
{
    const QDateTime now = sampleNow();
    // A stale connection is tested before any status, so even "ready" with fresh evidence is not
    // verified. After that only "ready" is shown here with both freshness values: fresh gives
    // "Signed in", and otherwise it was signed in earlier. A status that is not known, or empty,
    // reads "Not checked".
    const std::vector<std::tuple<const char*, bool, bool, const char*>> cases{
        {"ready", true, true, "Not verified \u2014 check status"},
        {"ready", true, false, "Signed in"},
        {"ready", false, false, "Signed in earlier \u2014 check status"},
        {"required", true, false, "Signed out on this computer"},
        {"required", false, true, "Not verified \u2014 check status"},
        {"error", false, false, "Could not be checked"},
        {"pending", true, false, "Not checked"},
        {"", false, false, "Not checked"}};
    for (const auto& [status, evidenceFresh, connectionStale, label] : cases) {
        ManagedProviderAccount account = managedAccount(now);
        account.login.status = QString::fromUtf8(status);
        // Freshness is an argument here and not worked out from the account, so the sample's own
        // check time plays no part.
        EXPECT_EQ(signInLabel(account, evidenceFresh, connectionStale), QString::fromUtf8(label))
            << status << ' ' << evidenceFresh << ' ' << connectionStale;
    }
}

// Uses one text for both id and model, so a case that falls back from the display name has a
// single possible result.
CodexModel codexModel(const char* displayName, const char* model, bool isDefault, const char* effort = "medium")
{
    CodexModel entry;
    entry.id = QString::fromUtf8(model);
    entry.model = QString::fromUtf8(model);
    entry.displayName = QString::fromUtf8(displayName);
    entry.isDefault = isDefault;
    entry.defaultReasoningEffort = QString::fromUtf8(effort);
    return entry;
}

// One case for codexRow. Both optionals matter: missing capabilities differ from capabilities that
// are all false, and a missing error code differs from an empty one.
struct CodexCase {
    const char* name;
    std::vector<CodexModel> models;
    std::optional<CodexAccount::Capabilities> capabilities;
    std::optional<QString> errorCode;
    QString observed;
    Availability availability;
    QString reason;
};

// An error code changes the availability and the reason but leaves the observed text alone.
// Without one the account stays notProbed however much the client advertises, because a list of
// models says nothing about sign-in or allowance.
TEST(MacAccountUsageRowsTest, CodexRowNamesOnlyWhatTheClientAdvertises)
{
    using Caps = CodexAccount::Capabilities;
    const QString notChecked = QStringLiteral("Connected only names the coding client. Sign-in, model and allowance "
                                              "for this account have not been checked, so it is not selected.");
    // Both names are worded as advertised, followed by the note that nothing is confirmed in use.
    const auto advertised = [](const char* model, const char* effort, const char* capabilities) {
        return QStringLiteral("Advertised default ") + QString::fromUtf8(model) +
               QStringLiteral(". Advertised effort ") + QString::fromUtf8(effort) +
               QStringLiteral(". Not confirmed in use. ") + QString::fromUtf8(capabilities);
    };
    // The three flags stand for namespace tools, image generation and web search, in that order:
    // Caps{true, false, true} reads "namespace tools, web search". The model marked as default is
    // named wherever it stands, and the first one if none is marked. A display name that is a path
    // gives way to the model name, and if that is a path too the text says "Unknown". An empty
    // effort reads "not checked".
    const std::vector<CodexCase> cases{
        {"no models, capabilities missing", {}, std::nullopt, std::nullopt,
         QStringLiteral("No model reported yet. Capabilities not checked."), Availability::notProbed, notChecked},
        {"no models, no capability true", {}, Caps{}, std::nullopt,
         QStringLiteral("No model reported yet. No extra capabilities reported."), Availability::notProbed,
         notChecked},
        {"three models none default: the first",
         {codexModel("GPT-5", "gpt-5", false), codexModel("GPT-5 mini", "gpt-5-mini", false),
          codexModel("o3", "o3", false)},
         Caps{true, false, true}, std::nullopt,
         advertised("GPT-5", "medium", "Reported capabilities: namespace tools, web search."),
         Availability::notProbed, notChecked},
        {"the default wherever it is",
         {codexModel("GPT-5", "gpt-5", false), codexModel("GPT-5 mini", "gpt-5-mini", true, "low")},
         Caps{true, true, true}, std::nullopt,
         advertised("GPT-5 mini", "low", "Reported capabilities: namespace tools, image generation, web search."),
         Availability::notProbed, notChecked},
        {"an unsafe display name falls back to the model",
         {codexModel("/opt/models/gpt-5", "gpt-5", true, "")}, Caps{false, true, false}, std::nullopt,
         advertised("gpt-5", "not checked", "Reported capabilities: image generation."), Availability::notProbed,
         notChecked},
        {"nothing showable names it Unknown", {codexModel("", "C:\\models\\x", true)}, std::nullopt, std::nullopt,
         advertised("Unknown", "medium", "Capabilities not checked."), Availability::notProbed, notChecked},
        {"an error code", {}, std::nullopt, QStringLiteral("rate_limited"),
         QStringLiteral("No model reported yet. Capabilities not checked."), Availability::unavailable,
         QStringLiteral("The coding client reported rate_limited. This account is not selected.")},
        {"an error code that looks like a credential", {}, std::nullopt, QStringLiteral("token=abc"),
         QStringLiteral("No model reported yet. Capabilities not checked."), Availability::unavailable,
         QStringLiteral("The coding client reported an error. This account is not selected.")},
        {"an empty error code is still an error", {}, std::nullopt, QString(),
         QStringLiteral("No model reported yet. Capabilities not checked."), Availability::unavailable,
         QStringLiteral("The coding client reported an error. This account is not selected.")},
    };
    for (const CodexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The label is the same plain word in each case, so the title plays no part here; the next
        // test covers a label that cannot be shown.
        CodexAccount account;
        account.accountId = QStringLiteral("codex-1");
        account.label = QStringLiteral("Personal");
        account.models = c.models;
        account.capabilities = c.capabilities;
        account.errorCode = c.errorCode;
        const Row row = codexRow(account, QStringLiteral("host-a"), false);
        EXPECT_EQ(row.observed, c.observed);
        EXPECT_EQ(availabilityRaw(row.availability), availabilityRaw(c.availability));
        EXPECT_EQ(row.reason, c.reason);
    }
}

TEST(MacAccountUsageRowsTest, CodexRowClaimsNoSignInOrAllowance)
{
    CodexAccount account;
    account.accountId = QStringLiteral("codex-1");
    // A label that is a link cannot be shown, so the title falls back to "Codex".
    account.label = QStringLiteral("https://accounts.example.test");

    // Compared whole, so the row is also checked for having no windows. Age and expiry are
    // "Unknown" because this kind of account reports neither.
    Row expected;
    expected.id = QStringLiteral("host-a|codex|codex-1");
    expected.title = QStringLiteral("Codex");
    expected.funding = QStringLiteral("Not reported for this connection");
    expected.requested = QStringLiteral("Not reported");
    expected.observed = QStringLiteral("No model reported yet. Capabilities not checked.");
    expected.allowanceSummary = QStringLiteral("Not reported. This connection does not include allowance.");
    expected.age = QStringLiteral("Unknown");
    expected.loginExpiry = QStringLiteral("Unknown");
    expected.availability = Availability::notProbed;
    expected.reason = QStringLiteral("Connected only names the coding client. Sign-in, model and allowance for this "
                                     "account have not been checked, so it is not selected.");
    expected.attention = sharedUsage;
    EXPECT_EQ(codexRow(account, QStringLiteral("host-a"), false), expected);

    // Turning on the last argument may change the summary and nothing else. The rest of the
    // expected row is reused as it stands.
    expected.allowanceSummary =
        QStringLiteral("Allowance for this account is on its setup card. This connection does not include it.");
    EXPECT_EQ(codexRow(account, QStringLiteral("host-a"), true), expected);
}

TEST(MacAccountUsageRowsTest, ZorevuRowIsOnlyAName)
{
    using Models = std::optional<std::vector<QString>>;
    // A missing list means the computer sent none, while an empty list means the account offers no
    // model, and the sentences say so. If one entry is blank or holds a path, the complete list is
    // replaced by "not checked", so "opus" is not shown beside a name that was refused.
    const std::vector<std::tuple<const char*, const char*, Models, const char*>> cases{
        {"models missing", "Team", std::nullopt,
         "No model reported yet. This computer did not send a model list."},
        {"models empty", "Team", std::vector<QString>{},
         "This account advertises no selectable model. Nothing was observed in use."},
        {"models listed", "Team", std::vector<QString>{QStringLiteral("opus"), QStringLiteral("sonnet")},
         "Advertised models: opus, sonnet. Not confirmed in use."},
        {"a model with a path", "Team", std::vector<QString>{QStringLiteral("opus"), QStringLiteral("a\\b")},
         "Advertised models: not checked. Not confirmed in use."},
        {"a blank model list entry", "Team", std::vector<QString>{QStringLiteral("  ")},
         "Advertised models: not checked. Not confirmed in use."}};
    for (const auto& [name, accountName, models, observed] : cases) {
        SCOPED_TRACE(name);
        const Row row = zorevuRow({QString::fromUtf8(accountName), models}, QStringLiteral("host-a"));
        EXPECT_EQ(row.observed, QString::fromUtf8(observed));
    }

    Row expected;
    // The id keeps the two spaces of the raw name, while the title, blank after trimming, falls
    // back to "Zorevu". Trimming the id as well would give accounts with names that differ only in
    // spaces the same id.
    expected.id = QStringLiteral("host-a|zorevu|  ");
    expected.title = QStringLiteral("Zorevu");
    expected.funding = QStringLiteral("Not reported for this configuration");
    expected.requested = QStringLiteral("Not reported");
    expected.observed = QStringLiteral("No model reported yet. This computer did not send a model list.");
    expected.allowanceSummary = QStringLiteral("Not reported");
    expected.age = QStringLiteral("Unknown");
    expected.loginExpiry = QStringLiteral("Unknown");
    expected.availability = Availability::notProbed;
    expected.reason = QStringLiteral(
        "A configured name is not a sign-in, a model observation, or an allowance. This account is not selected.");
    expected.attention = sharedUsage;
    EXPECT_EQ(zorevuRow({QStringLiteral("  "), std::nullopt}, QStringLiteral("host-a")), expected);
    // The title drops the spaces around a usable name.
    EXPECT_EQ(zorevuRow({QStringLiteral(" Team "), std::nullopt}, QStringLiteral("host-a")).title,
              QStringLiteral("Team"));
}

// One case for providerSelection. There is no busy flag, as that function does not take one.
struct ProviderCase {
    const char* name;
    std::function<void(ProviderAccount&)> edit;
    bool connectionStale;
    Availability availability;
    QString reason;
    std::optional<QString> attention;
};

// Even the unedited sample, signed in and available, ends as notProbed, because a reported session
// does not show that a subscription is eligible. No case in the table expects the available value.
TEST(MacAccountUsageRowsTest, ProviderSelectionIsNeverAvailable)
{
    const QDateTime now = sampleNow();
    const QString unverified =
        QStringLiteral("Subscription eligibility has not been verified, so this account is not selected.");
    const QString sessionNote = QStringLiteral("A reported session is not an allowance and is not a selection.");
    const QString required = QStringLiteral("Sign-in is required on this computer.");
    // Builds a required sign-in with a chosen check time. The time is optional so that a sign-in
    // that was not checked can be tried too.
    const auto requiredAt = [](std::optional<double> checkedAt) {
        return [=](ProviderAccount& a) { a.login = {QStringLiteral("required"), checkedAt}; };
    };
    // A required sign-in counts only if its check is recent. Exactly 300 seconds is still recent
    // and 360 is not, and a missing time, a future time or a time in seconds does not count
    // either. In those cases the account falls through to the general notProbed answer. An
    // execution marked unavailable shows its own reason, or a fixed sentence if that is empty or
    // looks like a credential.
    const std::vector<ProviderCase> cases{
        {"signed in and available", [](auto&) {}, false, Availability::notProbed, unverified, sessionNote},
        {"a stale connection comes first",
         [](ProviderAccount& a) {
             // Both edits would give an unavailable account on a live connection. The stale
             // connection is tested first, since neither of them can be confirmed then.
             a.funding = QStringLiteral("api-key");
             a.login.status = QStringLiteral("required");
         },
         true, Availability::notProbed,
         QStringLiteral("This computer could not be refreshed. Sign-in and selection are not verified."),
         QStringLiteral("These are the last account readings, not a current status.")},
        {"api-key", [](auto& a) { a.funding = QStringLiteral("api-key"); }, false, Availability::unavailable,
         apiBilling, QStringLiteral("API billing stays unselected. Nothing here starts it.")},
        {"openai-api is not API billing here", [](auto& a) { a.funding = QStringLiteral("openai-api"); }, false,
         Availability::notProbed, unverified, sessionNote},
        {"openai-api reaches the execution rule",
         [](ProviderAccount& a) {
             // For managed accounts this funding means API billing and ends the search. Here only
             // "api-key" does, so the execution rule is reached and its reason is shown.
             a.funding = QStringLiteral("openai-api");
             a.execution = {QStringLiteral("unavailable"), QStringLiteral("Quota exhausted.")};
         },
         false, Availability::unavailable, QStringLiteral("Quota exhausted."), notSelectedText},
        {"required, checked a minute ago", requiredAt(secondsBefore(now, 60)), false, Availability::unavailable,
         required, notSelectedText},
        {"required, checked exactly five minutes ago", requiredAt(secondsBefore(now, 300)), false,
         Availability::unavailable, required, notSelectedText},
        {"required, checked six minutes ago", requiredAt(secondsBefore(now, 360)), false, Availability::notProbed,
         unverified, sessionNote},
        {"required, never checked", requiredAt(std::nullopt), false, Availability::notProbed, unverified,
         sessionNote},
        {"required, dated in the future", requiredAt(secondsAfter(now, 10)), false, Availability::notProbed,
         unverified, sessionNote},
        {"required in seconds, not milliseconds", requiredAt(1.8e9), false, Availability::notProbed, unverified,
         sessionNote},
        {"unavailable without a reason", [](auto& a) { a.execution = {QStringLiteral("unavailable"), QString()}; },
         false, Availability::unavailable, QStringLiteral("This account is not available for work."),
         notSelectedText},
        {"unavailable with a bearer token as its reason",
         [](auto& a) { a.execution = {QStringLiteral("unavailable"), QStringLiteral("auth: Bearer abc123")}; },
         false, Availability::unavailable, QStringLiteral("This account is not available for work."),
         notSelectedText},
    };
    for (const ProviderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderAccount account = providerAccount(now);
        c.edit(account);
        // Runs on a new sample each time, with the time passed in, so the case at exactly 300
        // seconds cannot drift past the limit while the test runs.
        const Selection selection = providerSelection(account, c.connectionStale, now);
        EXPECT_EQ(availabilityRaw(selection.availability), availabilityRaw(c.availability));
        EXPECT_EQ(selection.reason, c.reason);
        EXPECT_EQ(selection.attention, c.attention);
    }
}

TEST(MacAccountUsageRowsTest, ProviderCapabilitiesAreSortedAndWordedByStatus)
{
    using Map = std::map<QString, ProviderAccount::Capability>;
    // Only the status differs between capabilities; the second member stays empty.
    const auto cap = [](const char* status) { return ProviderAccount::Capability{QString::fromUtf8(status), {}}; };
    // "available" reads as offered, "unavailable" as not offered, and anything else, an empty
    // status included, as not checked. Capitals come first because "Z" has a lower character code
    // than "i". The last case shows that the map's own order is not enough: it compares the plain
    // "e" with "f" and puts the accented name first. Composed, that letter is U+00E9, which sorts
    // after "f", and the name is still printed in its original form.
    const std::vector<std::tuple<const char*, Map, const char*>> cases{
        {"none", {}, "Capabilities not checked."},
        {"one offered", {{QStringLiteral("tools"), cap("available")}}, "tools offered."},
        {"sorted by character, capitals first",
         {{QStringLiteral("web_search"), cap("available")},
          {QStringLiteral("images"), cap("unavailable")},
          {QStringLiteral("Zeta"), cap("pending")}},
         "Zeta not checked. images not offered. web_search offered."},
        {"an unsafe name", {{QStringLiteral("sk-abc"), cap("available")}, {QStringLiteral("vision"), cap("")}},
         "capability offered. vision not checked."},
        {"composed and decomposed accents sort alike",
         {{QStringLiteral("e\u0301tude"), cap("available")}, {QStringLiteral("fable"), cap("available")}},
         "fable offered. e\u0301tude offered."}};
    for (const auto& [name, capabilities, text] : cases) {
        // A capability whose name looks like a key is listed as "capability", so its status is
        // still reported without the name.
        SCOPED_TRACE(name);
        ProviderAccount account = providerAccount(sampleNow());
        account.capabilities = capabilities;
        EXPECT_EQ(providerCapabilities(account), QString::fromUtf8(text));
    }
}

// Unlike the label of a fuel line, this one keeps empty parts, so the separators stay even where a
// field has no text.
TEST(MacAccountUsageRowsTest, SpokenLabelJoinsEveryPart)
{
    Row row;
    row.title = QStringLiteral("Work subscription");
    row.availability = Availability::available;
    // Ends in its own full stop, which gives the two in a row in the expected speech.
    row.reason = QStringLiteral("Subscription account.");
    row.age = QStringLiteral("1m ago");
    row.loginExpiry = QStringLiteral("2h left");
    row.allowanceSummary = QStringLiteral("Not reported");

    const std::vector<std::tuple<const char*, std::function<void(Row&)>, const char*>> cases{
        {"without windows or attention", [](Row&) {},
         "Work subscription. Available. Subscription account.. Checked: 1m ago. Sign-in expires: 2h left. "
         "Allowance: Not reported"},
        {"with windows and attention",
         [](Row& r) {
             // Speech uses the display word "Not selected", not the raw name.
             r.availability = Availability::notProbed;
             // Once there are windows they are spoken in place of the allowance summary, so
             // "Allowance: Not reported" is gone from the expected text.
             r.windows = {{QStringLiteral("a|0|w"), QStringLiteral("5-hour"), QStringLiteral("42% used")},
                          {QStringLiteral("a|1|x"), QStringLiteral("Weekly"), QStringLiteral("Not reported")}};
             r.attention = QStringLiteral("Check status.");
         },
         "Work subscription. Not selected. Subscription account.. Checked: 1m ago. Sign-in expires: 2h left. "
         "5-hour: 42% used. Weekly: Not reported. Check status."},
        {"empty parts are kept",
         [](Row& r) {
             r.title.clear();
             r.reason.clear();
             // Holds an empty string, not a missing value, so it still adds a separator and the
             // expected label ends in a full stop and a space.
             r.attention = QString();
         },
         ". Available. . Checked: 1m ago. Sign-in expires: 2h left. Allowance: Not reported. "}};
    for (const auto& [name, edit, label] : cases) {
        SCOPED_TRACE(name);
        Row edited = row;
        edit(edited);
        EXPECT_EQ(edited.spokenLabel(), QString::fromUtf8(label));
    }
}

TEST(MacAccountUsageRowsTest, BoardRowReturnsTheFirstExactMatch)
{
    const QDateTime now = sampleNow();
    Board board;
    // This row and the next share the id "host-a|zorevu|Team" but differ in their observed text,
    // one with a missing model list and one with an empty one. That difference lets the test tell
    // which of the two was returned.
    board.rows.push_back(zorevuRow({QStringLiteral("Team"), std::nullopt}, QStringLiteral("host-a")));
    board.rows.push_back(zorevuRow({QStringLiteral("Team"), std::vector<QString>{}}, QStringLiteral("host-a")));
    board.rows.push_back(managedRow(managedAccount(now), Memory::empty(), false, false, now));

    // Has to hold before the next line reads through the optional.
    ASSERT_TRUE(board.row(QStringLiteral("host-a|zorevu|Team")));
    EXPECT_EQ(*board.row(QStringLiteral("host-a|zorevu|Team")), board.rows[0]);
    EXPECT_EQ(board.row(QStringLiteral("host-a|managed|acct-1")), board.rows[2]);
    // Ids are compared character by character: another case or a trailing space finds nothing.
    EXPECT_EQ(board.row(QStringLiteral("host-a|zorevu|team")), std::nullopt);
    EXPECT_EQ(board.row(QStringLiteral("host-a|zorevu|Team ")), std::nullopt);
    // An empty board with an empty id returns no value, so callers have to check the result before
    // using it.
    EXPECT_EQ(Board{}.row(QString()), std::nullopt);
}

} // namespace

} // namespace pelorin
