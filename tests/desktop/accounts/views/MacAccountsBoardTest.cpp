// The accounts board: what it composes from one reading at one moment (tables of states), and
// how the widget lays the cards out.

#include "desktop/accounts/views/MacAccountsBoard.h"

#include "client/models/ProviderNames.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinNotice.h"
#include "desktop/accounts/MacAccountPresentation.h"
#include "desktop/accounts/views/AccountsBoardGallery.h"
#include "desktop/accounts/views/MacAccountFuelBlock.h"
#include "desktop/accounts/views/MacAccountUsageBlock.h"
#include "tests/desktop/accounts/AccountSamples.h"
#include "tests/design/GalleryPictures.h"

#include <QAccessible>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using accounts_test::providerAccount;
using accounts_test::sampleNow;
using accounts_test::secondsAfter;
using accounts_test::secondsBefore;
using gallery::accountsBoardSampleSnapshot;
using BoardState = MacAccountsBoardState;
using BoardTone = PelorinChip::Tone;
using BoardNoticeKind = PelorinNotice::Kind;

// Joins the parts of one displayed line, as in "Installed", this separator, then "1.2.0". The
// tables below build their expected texts from it, so a change of separator on the board is
// followed here once.
const QString boardDot = QString::fromUtf16(u" \u00B7 ");
// A label with the shape of an API key. Tests use it as an account's label and expect a fallback
// in its place, such as "Codex account" on the account line, the provider id as a row title, or
// "Account" on a provider card.
const QString boardSecret = u"sk-abcdefghijklmnopqrstuvwxyz012345"_s;

// The state text and the connected flag are separate arguments, so a test can make them disagree.
// The board must not report a connection unless both say so.
CodexAccount boardCodexAccount(const QString& id, const QString& label, const QString& state, bool connected)
{
    CodexAccount account;
    account.accountId = id;
    account.label = label;
    account.state = state;
    account.connected = connected;
    return account;
}

// The baseline reading: every list was read and is empty, and the computer is "host-a", which
// becomes the first part of the row ids. It sets no usage limits; the tests that need those fill
// in fuel and fuelNote themselves.
MacAccountsSnapshot boardProviderSnapshot(const std::vector<ProviderAccount>& accounts, bool disconnected = false)
{
    MacAccountsSnapshot snapshot;
    snapshot.runtimeHostID = u"host-a"_s;
    snapshot.access = u"owner"_s;
    // An empty vector and an empty optional mean different things here. The vector gives "No Codex
    // accounts configured yet.", while a reset optional gives "Codex accounts couldn’t be
    // checked."
    snapshot.codex = std::vector<CodexAccount>{};
    snapshot.zorevu = std::vector<ManagedLaunchOptions::Account>{};
    ProviderCatalogResponse providers;
    providers.accounts = accounts;
    snapshot.providers = providers;
    // The presence of disconnectedAt is what makes the board treat a reading as stale. The time
    // counts from sampleNow(), not from a moment the caller chooses.
    if (disconnected)
        snapshot.disconnectedAt = sampleNow().addSecs(-10);
    return snapshot;
}

// Runs both cards through the same five forms: unreadable, empty, live, stale, and names unfit to
// show. A card has either a text or account lines in each case, so a case with lines expects
// std::nullopt for its text.
TEST(MacAccountsBoardStateTest, CodexAndZorevuCardsShowEachFormOfTheirList)
{
    struct Case {
        const char* name;
        // Applied to a fresh baseline for each case, so a case states only what differs from two
        // lists that were read and are empty.
        std::function<void(MacAccountsSnapshot&)> edit;
        std::optional<QString> codexText;
        std::vector<BoardState::AccountLine> codexLines;
        std::optional<QString> zorevuText;
        std::vector<BoardState::AccountLine> zorevuLines;
    };
    // Three accounts that cover the rule for "Connected": a1 has the flag and the state, a2 has
    // the flag but is signed out, and a3 has the state but not the flag. Only a1 may show the
    // success tone.
    const auto connected = boardCodexAccount(u"a1"_s, u"Work"_s, u"connected"_s, true);
    const auto halfConnected = boardCodexAccount(u"a2"_s, u"Home"_s, u"signed-out"_s, true);
    const auto unconnected = boardCodexAccount(u"a3"_s, u"Spare"_s, u"connected"_s, false);
    const std::vector<Case> cases{
        {"both lists unreadable",
         [](MacAccountsSnapshot& s) {
             // Resets the optionals instead of clearing the vectors, which is what sets this case
             // apart from the next one.
             s.codex.reset();
             s.zorevu.reset();
         },
         u"Codex accounts couldn’t be checked."_s, {}, u"Zorevu accounts couldn’t be checked."_s, {}},
        {"both lists empty",
         [](MacAccountsSnapshot& s) {
             s.codex = std::vector<CodexAccount>{};
             s.zorevu = std::vector<ManagedLaunchOptions::Account>{};
         },
         u"No Codex accounts configured yet."_s, {}, u"No Zorevu accounts configured yet."_s, {}},
        {"connected needs both the flag and the state",
         [&](MacAccountsSnapshot& s) {
             s.codex = std::vector{connected, halfConnected, unconnected};
             s.zorevu = std::vector{ManagedLaunchOptions::Account{u"Team"_s, std::nullopt}};
         },
         std::nullopt,
         {{u"Work"_s, u"Connected"_s, BoardTone::success},
          {u"Home"_s, u"Not connected"_s, BoardTone::neutral},
          {u"Spare"_s, u"Not connected"_s, BoardTone::neutral}},
         std::nullopt,
         {{u"Team"_s, u"Configured"_s, BoardTone::neutral}}},
        {"a stale reading claims no connection",
         [&](MacAccountsSnapshot& s) {
             // These two accounts read differently while live, "Connected" and "Not connected".
             // Once disconnectedAt is set both must give the same neutral line, since neither
             // claim can still be made. The Zorevu line stays "Configured", which never claimed a
             // connection.
             s.codex = std::vector{connected, unconnected};
             s.zorevu = std::vector{ManagedLaunchOptions::Account{u"Team"_s, std::nullopt}};
             s.disconnectedAt = sampleNow().addSecs(-5);
         },
         std::nullopt,
         {{u"Work"_s, u"Last reported connection"_s, BoardTone::neutral},
          {u"Spare"_s, u"Last reported connection"_s, BoardTone::neutral}},
         std::nullopt,
         {{u"Team"_s, u"Configured"_s, BoardTone::neutral}}},
        {"boardSecret-looking names fall back",
         [&](MacAccountsSnapshot& s) {
             // Only the name is replaced. The account keeps its flag and state, so the line still
             // says "Connected" in the success tone. The other list uses a home-directory path as
             // its name, a second kind of text that must not be shown.
             s.codex = std::vector{boardCodexAccount(u"a1"_s, boardSecret, u"connected"_s, true)};
             s.zorevu = std::vector{ManagedLaunchOptions::Account{u"/home/owner/.zorevu"_s, std::nullopt}};
         },
         std::nullopt,
         {{u"Codex account"_s, u"Connected"_s, BoardTone::success}},
         std::nullopt,
         {{u"Zorevu account"_s, u"Configured"_s, BoardTone::neutral}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacAccountsSnapshot snapshot = boardProviderSnapshot({});
        c.edit(snapshot);
        // No setup overview is passed, so nothing here depends on managed accounts;
        // BoardRowsKeepTheirOrderAndMarkOnlyThisComputersManagedAccounts covers that input.
        const BoardState state = BoardState::make(snapshot, std::nullopt, sampleNow());
        EXPECT_EQ(state.codex.title, u"Codex"_s);
        EXPECT_EQ(state.codex.text, c.codexText);
        EXPECT_EQ(state.zorevu.title, u"Zorevu Code"_s);
        EXPECT_EQ(state.zorevu.text, c.zorevuText);
        // The lines are gathered first and compared as whole vectors, so a missing, extra or
        // reordered account fails as well as a wrong text or tone.
        std::vector<BoardState::AccountLine> codexLines, zorevuLines;
        for (const BoardState::Account& account : state.codex.accounts) {
            codexLines.push_back(account.line);
            EXPECT_TRUE(account.row.has_value());  // every listed account has its usage block
        }
        for (const BoardState::Account& account : state.zorevu.accounts) {
            zorevuLines.push_back(account.line);
            EXPECT_TRUE(account.row.has_value());
        }
        EXPECT_EQ(codexLines, c.codexLines);
        EXPECT_EQ(zorevuLines, c.zorevuLines);
        // The setup details stay whatever the list says.
        EXPECT_EQ(state.codex.setup.name, u"Codex"_s);
        // Only the closing sentence is pinned. The instructions before it can be reworded without
        // touching this test, but the caveat must remain last.
        EXPECT_TRUE(state.codex.setup.text.endsWith(u" Installation and funding are not independently reported here."_s));
        EXPECT_EQ(state.codex.setup.spokenLabel(), u"Setup details for Codex"_s);
        EXPECT_EQ(state.zorevu.setup.name, u"Zorevu Code"_s);
        EXPECT_TRUE(state.zorevu.setup.text.endsWith(
            u" Configuration alone does not verify installation, execution or funding."_s));
    }
}

// A reading becomes stale in two independent ways: it is more than 300 s old, or the computer is
// out of reach. A check time that can't be right gives "Unknown", and then no "Stale" is added
// even when disconnected.
TEST(MacAccountsBoardStateTest, ProviderReadingAgeFollowsItsCheckTimeAndTheConnection)
{
    struct Case {
        const char* name;
        // Milliseconds since the epoch. The case that passes 1'700'000'000 is a plausible time in
        // seconds, but read as milliseconds it falls about 20 days into January 1970, so the board
        // must answer "Unknown" instead of an age of decades.
        std::optional<double> checkedAt;
        bool disconnected;
        QString age;
    };
    const QDateTime now = sampleNow();
    // The first two cases fix the limit as inclusive: 300 s is still fresh and 301 s is stale.
    // Both print "5m ago" because the minutes are rounded down, so only the "Stale" prefix tells
    // them apart. The third case is fresh by age and stale only through the lost connection.
    const std::vector<Case> cases{
        {"checked exactly 300 s ago", secondsBefore(now, 300), false, u"5m ago"_s},
        {"checked 301 s ago", secondsBefore(now, 301), false, u"Stale"_s + boardDot + u"5m ago"_s},
        {"checked 300 s ago on a computer out of reach", secondsBefore(now, 300), true,
         u"Stale"_s + boardDot + u"5m ago"_s},
        {"checked just now", secondsBefore(now, 1), false, u"Just now"_s},
        {"seconds instead of milliseconds", 1'700'000'000, false, u"Unknown"_s},
        {"in the future", secondsAfter(now, 5), false, u"Unknown"_s},
        {"never checked", std::nullopt, false, u"Unknown"_s},
        {"never checked, out of reach", std::nullopt, true, u"Unknown"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderAccount account = providerAccount(now);
        // The check time is the only part of the quota that varies, so a difference in the age can
        // come only from it or from the connection.
        account.quota = {u"known"_s, 40, secondsAfter(now, 3600), c.checkedAt, u"requests"_s};
        const BoardState state = BoardState::make(boardProviderSnapshot({account}, c.disconnected), std::nullopt, now);
        // Asserts rather than expects, here and on the next line: front() on an empty vector and
        // reading through an empty optional would both be undefined behaviour.
        ASSERT_EQ(state.providers.size(), 1u);
        ASSERT_TRUE(state.providers.front().row.has_value());
        EXPECT_EQ(state.providers.front().row->age, c.age);
    }
}

// Texts composed by providerRow are compared with literals. Windows, availability, reason and
// attention are compared with what MacAccountUsage returns for the same input, so for those this
// test proves that they are carried over, not that their values are right.
TEST(MacAccountsBoardStateTest, ProviderRowIsBuiltFieldByField)
{
    const QDateTime now = sampleNow();
    // The two accounts differ in their id and in having a quota, which separates the fields that
    // depend on the quota from those that don't.
    ProviderAccount withQuota = providerAccount(now, u"p1"_s);
    withQuota.quota = {u"known"_s, 40, secondsAfter(now, 3600), secondsBefore(now, 60), u"requests"_s};
    const ProviderAccount without = providerAccount(now, u"p2"_s);

    const MacAccountUsage::Row row = BoardState::providerRow(withQuota, u"host-a"_s, false, now);
    // The account, the moment and the live flag must match those given to providerRow above;
    // otherwise the comparisons below would set two different readings against each other.
    const MacAccountUsage::ProviderQuota quota = MacAccountUsage::providerQuota(withQuota, now);
    const MacAccountUsage::Selection selection = MacAccountUsage::providerSelection(withQuota, false, now);
    // The id is built as host, kind and account id, joined by bars. The kind keeps a provider
    // account apart from a Codex or Zorevu account that has the same id on the same host.
    EXPECT_EQ(row.id, u"host-a|provider|p1"_s);
    EXPECT_EQ(row.title, u"Zorevu at home"_s);
    EXPECT_EQ(row.funding, u"Provider login. Subscription eligibility is not verified."_s);
    EXPECT_EQ(row.requested, u"Not reported"_s);
    EXPECT_EQ(row.observed, u"No model reported yet. "_s + MacAccountUsage::providerCapabilities(withQuota));
    // Without this, two empty lists would compare equal on the next line and the test would pass
    // with nothing carried over.
    ASSERT_FALSE(quota.windows.empty());
    EXPECT_EQ(row.windows, quota.windows);
    EXPECT_EQ(row.allowanceSummary, u"Reported in the windows below."_s);
    EXPECT_EQ(row.loginExpiry, u"Unknown"_s);
    EXPECT_EQ(row.availability, selection.availability);
    EXPECT_EQ(row.reason, selection.reason);
    EXPECT_EQ(row.attention, selection.attention);

    // With no quota there are no windows, so the summary must not point to "the windows below" and
    // says "Not reported" instead.
    const MacAccountUsage::Row bare = BoardState::providerRow(without, u"host-a"_s, false, now);
    EXPECT_TRUE(bare.windows.empty());
    EXPECT_EQ(bare.allowanceSummary, u"Not reported"_s);

    // The title falls back to the provider id, then to "Unknown".
    ProviderAccount unnamed = without;
    // The first step spoils only the label, so the title becomes the provider id, "zorevu". The
    // label stays spoiled when the provider becomes a web address in the second step, which leaves
    // neither usable and gives "Unknown".
    unnamed.label = boardSecret;
    EXPECT_EQ(BoardState::providerRow(unnamed, u"h"_s, false, now).title, u"zorevu"_s);
    unnamed.provider = u"https://example.com"_s;
    EXPECT_EQ(BoardState::providerRow(unnamed, u"h"_s, false, now).title, u"Unknown"_s);
}

// Checks the small text lookups directly, each with a value that almost matches, so that loosening
// a comparison is noticed.
TEST(MacAccountsBoardStateTest, ProviderTextsFollowTheirTables)
{
    // Matching is exact and case-sensitive: "subscription" is recognised, while "Subscription"
    // falls through to "Funding not checked", as the empty string does. An unrecognised value must
    // never read as a subscription.
    const std::vector<std::pair<QString, QString>> funding{
        {u"subscription"_s, u"Subscription reported. Eligibility is separate."_s},
        {u"chatgpt-subscription"_s, u"Subscription reported. Eligibility is separate."_s},
        {u"api-key"_s, u"API billing. Not selected automatically."_s},
        {u"openai-api"_s, u"API billing. Not selected automatically."_s},
        {u"native-login"_s, u"Provider login. Subscription eligibility is not verified."_s},
        {u"Subscription"_s, u"Funding not checked"_s},
        {QString(), u"Funding not checked"_s},
    };
    for (const auto& [value, text] : funding)
        EXPECT_EQ(BoardState::providerFunding(value), text) << value.toStdString();

    // "acp-v2" is here to show that the version counts: a test for the "acp" prefix alone would
    // wrongly give it the text of "acp-v1".
    const std::vector<std::pair<QString, QString>> adapters{
        {u"existing"_s, u"Supported integration"_s},
        {u"acp-v1"_s, u"Existing account setup"_s},
        {u"catalog-only"_s, u"Listed here, but not connected"_s},
        {u"acp-v2"_s, u"Not verified"_s},
        {QString(), u"Not verified"_s},
    };
    for (const auto& [adapter, text] : adapters)
        EXPECT_EQ(BoardState::supportValue(adapter), text) << adapter.toStdString();

    struct Installation {
        QString status;
        // An absent version and an unusable one are told apart. With std::nullopt the text is just
        // "Installed"; with an empty string or a file path it adds "Version not reported". The
        // version is ignored unless the status is "installed", so "missing" with "1.0" is still
        // "Not found".
        std::optional<QString> version;
        QString text;
    };
    const std::vector<Installation> installations{
        {u"installed"_s, u"1.2.0"_s, u"Installed"_s + boardDot + u"1.2.0"_s},
        {u"installed"_s, std::nullopt, u"Installed"_s},
        {u"installed"_s, u"/usr/local/bin/tool"_s, u"Installed"_s + boardDot + u"Version not reported"_s},
        {u"installed"_s, QString(), u"Installed"_s + boardDot + u"Version not reported"_s},
        {u"missing"_s, u"1.0"_s, u"Not found"_s},
        {u"unknown"_s, std::nullopt, u"Not checked"_s},
    };
    for (const Installation& c : installations) {
        ProviderAccount account = providerAccount(sampleNow());
        account.installation = {c.status, c.version};
        EXPECT_EQ(BoardState::installationLabel(account), c.text) << c.status.toStdString();
    }
}

// Takes one catalogue through four readings: complete, stale, without accounts, and unreadable.
// The provider cards come from the accounts and the support list from the catalogue entries, so
// one can be empty while the other is not.
TEST(MacAccountsBoardStateTest, ProviderCardsAndSupportListFollowTheCatalogue)
{
    const QDateTime now = sampleNow();
    ProviderAccount first = providerAccount(now, u"p1"_s);
    ProviderAccount second = providerAccount(now, u"p2"_s);
    // Changed from the sample so that the second card needs its own provider name and, because of
    // the label, the fallback "Account".
    second.provider = u"qwen"_s;
    second.label = boardSecret;

    MacAccountsSnapshot snapshot = boardProviderSnapshot({first, second});
    // The second entry is unusable on purpose: its name is a Windows path and its adapter is not a
    // known one. It must still be listed, as "Provider" with "Not verified", instead of being
    // dropped.
    snapshot.providers->catalog = {ProviderCatalogEntry{u"qwen"_s, u"Qwen Code"_s, {}, u"acp-v1"_s, {}, {}},
                                   ProviderCatalogEntry{u"x"_s, u"C:\\tools"_s, {}, u"other"_s, {}, {}}};
    BoardState state = BoardState::make(snapshot, std::nullopt, now);
    EXPECT_EQ(state.providersNotice, std::nullopt);
    ASSERT_EQ(state.providers.size(), 2u);
    // Refers into state, which is assigned again further down. Use card only before that
    // assignment; afterwards the reference dangles.
    const BoardState::ProviderCard& card = state.providers.front();
    EXPECT_EQ(card.id, u"p1"_s);
    EXPECT_EQ(card.title, ProviderNames::name(u"zorevu"_s) + boardDot + u"Zorevu at home"_s);
    EXPECT_EQ(card.installedClient, u"Installed"_s + boardDot + u"1.2.0"_s);
    // The last argument says whether the reading is stale. It is false here and true for the stale
    // board below, so the same account is checked both ways.
    EXPECT_EQ(card.signIn, MacAccountPresentation::login(first, now, false));
    EXPECT_EQ(card.session, MacAccountPresentation::session(first, now, false));
    ASSERT_TRUE(card.row.has_value());
    EXPECT_EQ(card.row->id, u"host-a|provider|p1"_s);
    // The details are three pieces in a fixed order: the provider's setup text, the billing
    // caveat, and the card's own session line closed with a full stop. Taking card.session here
    // also proves that the two places agree.
    EXPECT_EQ(card.setup.text, MacAccountPresentation::setup(u"zorevu"_s) +
                                   u" A reported billing route does not verify subscription eligibility. "_s +
                                   card.session + u"."_s);
    // A card falls back to "Account" where the usage row falls back to the provider id, because
    // the card's title already begins with the provider's name.
    EXPECT_EQ(state.providers.back().title, ProviderNames::name(u"qwen"_s) + boardDot + u"Account"_s);

    EXPECT_TRUE(state.showsSupport);
    ASSERT_EQ(state.support.size(), 2u);
    EXPECT_EQ(state.support[0].name, u"Qwen Code"_s);
    EXPECT_EQ(state.support[0].value, u"Existing account setup"_s);
    EXPECT_EQ(state.support[0].setup.text, MacAccountPresentation::setup(u"qwen"_s));
    EXPECT_EQ(state.support[0].setup.spokenLabel(), u"Setup details for Qwen Code"_s);
    EXPECT_EQ(state.support[1].name, u"Provider"_s);
    EXPECT_EQ(state.support[1].value, u"Not verified"_s);

    // Stale: sign-in and session are the last readings' lines.
    const BoardState stale = BoardState::make(boardProviderSnapshot({first}, true), std::nullopt, now);
    EXPECT_EQ(stale.providers.front().signIn, MacAccountPresentation::login(first, now, true));
    EXPECT_EQ(stale.providers.front().session, MacAccountPresentation::session(first, now, true));

    // No account: a notice, and the list of integrations still.
    MacAccountsSnapshot none = snapshot;
    // Clears the accounts in a copy and leaves the catalogue entries, which is why two
    // integrations are still expected.
    none.providers->accounts.clear();
    state = BoardState::make(none, std::nullopt, now);
    EXPECT_EQ(state.providersNotice,
              (BoardState::Notice{u"No additional provider accounts are configured yet."_s, BoardNoticeKind::info}));
    EXPECT_TRUE(state.providers.empty());
    EXPECT_TRUE(state.showsSupport);
    EXPECT_EQ(state.support.size(), 2u);

    // An unreadable catalogue: a warning instead of cards and list.
    MacAccountsSnapshot unread = snapshot;
    // Drops the whole response, accounts and catalogue together. That is a failed reading rather
    // than an empty one, hence the warning kind and no support list.
    unread.providers.reset();
    state = BoardState::make(unread, std::nullopt, now);
    EXPECT_EQ(state.providersNotice,
              (BoardState::Notice{u"Additional accounts couldn’t be checked. Refresh to try again."_s, BoardNoticeKind::warning}));
    EXPECT_TRUE(state.providers.empty());
    EXPECT_FALSE(state.showsSupport);
    EXPECT_TRUE(state.support.empty());
}

// The notice follows a priority: a note is shown if there is one; otherwise a reading that gives
// no line gets the "no sources" text; otherwise there is no notice. A note doesn't hide lines that
// could be drawn.
TEST(MacAccountsBoardStateTest, UsageLimitsNoticeComesFromTheNoteOrAnEmptyReading)
{
    const QDateTime now = sampleNow();
    FuelLane lane = accounts_test::fuelLane(u"plan"_s, FuelLaneKind::subscription, FuelLaneStatus::ok,
                                            secondsBefore(now, 60));
    // A lane that still needs its key gives no line on the board. On its own it must therefore
    // count as an empty reading, although the snapshot's list of lanes is not empty.
    FuelLane hidden = accounts_test::fuelLane(u"key"_s, FuelLaneKind::metered, FuelLaneStatus::needsKey,
                                              secondsBefore(now, 60));
    struct Case {
        const char* name;
        // std::nullopt means that no reading was taken, which is not the same as a reading without
        // lanes. Without a note it produces no notice at all, since nothing is known about the
        // sources.
        std::optional<FuelSnapshot> fuel;
        std::optional<QString> note;
        std::optional<QString> notice;
        std::size_t lines;
    };
    const QString empty = u"No usage sources on this computer yet"_s;
    const QString note = u"Usage limits couldn’t be read."_s;
    const std::vector<Case> cases{
        {"no lane", FuelSnapshot{{}, 0}, std::nullopt, empty, 0},
        {"only lanes that give no line", FuelSnapshot{{hidden}, 0}, std::nullopt, empty, 0},
        {"a lane", FuelSnapshot{{lane, hidden}, 0}, std::nullopt, std::nullopt, 1},
        {"no lane, and a note", FuelSnapshot{{}, 0}, note, note, 0},
        {"a lane and a note", FuelSnapshot{{lane}, 0}, note, note, 1},
        {"no reading, a note", std::nullopt, note, note, 0},
        {"no reading, no note", std::nullopt, std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacAccountsSnapshot snapshot = boardProviderSnapshot({});
        snapshot.fuel = c.fuel;
        snapshot.fuelNote = c.note;
        const BoardState state = BoardState::make(snapshot, std::nullopt, now);
        // Presence is compared first, so the block below can skip the cases that expect no notice
        // without hiding one that is missing or unexpected.
        EXPECT_EQ(state.fuelNotice.has_value(), c.notice.has_value());
        if (state.fuelNotice && c.notice) {
            EXPECT_EQ(state.fuelNotice->message, *c.notice);
            EXPECT_EQ(state.fuelNotice->kind, BoardNoticeKind::info);
        }
        EXPECT_EQ(state.fuel.size(), c.lines);
    }
}

// Pins the row order, which is Codex, then Zorevu, then providers, and the rule for the managed
// mark: the overview must be of this same host and must contain the account's id.
TEST(MacAccountsBoardStateTest, BoardRowsKeepTheirOrderAndMarkOnlyThisComputersManagedAccounts)
{
    const QDateTime now = sampleNow();
    MacAccountsSnapshot snapshot = boardProviderSnapshot({providerAccount(now, u"p1"_s)});
    const CodexAccount managed = boardCodexAccount(u"acct-1"_s, u"Work"_s, u"connected"_s, true);
    const CodexAccount other = boardCodexAccount(u"acct-2"_s, u"Home"_s, u"connected"_s, true);
    snapshot.codex = std::vector{managed, other};
    snapshot.zorevu = std::vector{ManagedLaunchOptions::Account{u"Team"_s, std::nullopt}};

    struct Case {
        const char* name;
        // Also decides whether an overview exists at all. Hosts are compared exactly, so "HOST-A"
        // does not match "host-a" and marks nothing.
        std::optional<QString> overviewHost;
        bool firstManaged;
    };
    const std::vector<Case> cases{
        {"no overview", std::nullopt, false},
        {"overview of this computer", u"host-a"_s, true},
        {"overview of another computer", u"host-b"_s, false},
        {"overview whose host differs in case", u"HOST-A"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<AccountSetupOverview> overview;
        if (c.overviewHost) {
            overview = AccountSetupOverview{};
            overview->hostId = *c.overviewHost;
            // Holds acct-1 only. The second account, acct-2, must stay unmarked in each case,
            // which shows that a matching host alone is not enough.
            overview->accounts = {accounts_test::managedAccount(now, u"acct-1"_s, *c.overviewHost)};
        }
        const MacAccountUsage::Board board = BoardState::usageBoard(snapshot, overview, now);
        // Two Codex accounts, one Zorevu and one provider. It asserts because the lines below
        // index all four.
        ASSERT_EQ(board.rows.size(), 4u);
        EXPECT_EQ(board.rows[0], MacAccountUsage::codexRow(managed, u"host-a"_s, c.firstManaged));
        EXPECT_EQ(board.rows[1], MacAccountUsage::codexRow(other, u"host-a"_s, false));
        EXPECT_EQ(board.rows[2].id, u"host-a|zorevu|Team"_s);
        EXPECT_EQ(board.rows[3].id, u"host-a|provider|p1"_s);
        // The cards find their rows by the same ids.
        EXPECT_EQ(board.rows[0].id, BoardState::codexRowID(u"host-a"_s, managed));
        const BoardState state = BoardState::make(snapshot, overview, now);
        // The left side is an optional, so this also fails when the card found no row. A card
        // looks up its row by id; if codexRowID and codexRow ever built different ids, the card
        // would lose its usage block.
        EXPECT_EQ(state.codex.accounts.front().row, board.rows[0]);
    }
}

// ---- The widget ----

TEST(MacAccountsBoardTest, LaysOutEveryCardOfALiveReading)
{
    // The gallery has its own fixed moment. The snapshot and the state must both use it, as ages
    // and staleness depend on the distance between them.
    const QDateTime now = gallery::accountsBoardSampleNow();
    const MacAccountsSnapshot snapshot = accountsBoardSampleSnapshot(now);
    const BoardState state = BoardState::make(snapshot, std::nullopt, now);
    MacAccountsBoard board(state);

    for (const char* name : {"accounts.board.codex", "accounts.board.zorevu", "accounts.board.provider.prov-qwen",
                             "accounts.board.provider.prov-zai", "accounts.board.support", "accounts.board.fuel"})
        EXPECT_NE(board.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(board.findChild<QWidget*>(u"accounts.board.providersNotice"_s), nullptr);

    // Codex 2 + Zorevu 1 + providers 2 usage blocks; one fuel block per line, each on a raised card.
    EXPECT_EQ(board.findChildren<MacAccountUsageBlock*>().size(), 5);
    const auto fuel = board.findChildren<MacAccountFuelBlock*>();
    // Stops here on a mismatch. The cast is needed because Qt counts with a signed type and the
    // standard vector with an unsigned one.
    ASSERT_EQ(fuel.size(), static_cast<qsizetype>(state.fuel.size()));
    for (MacAccountFuelBlock* block : fuel) {
        // The cast gives null for any other kind of parent, so the raised card must be the block's
        // direct parent, with no plain container between them.
        auto* card = qobject_cast<PelorinCard*>(block->parentWidget());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->level(), PelorinCardLevel::raised);
        EXPECT_EQ(card->padding(), 12);
    }
    auto* codex = board.findChild<PelorinCard*>(u"accounts.board.codex"_s);
    EXPECT_EQ(codex->level(), PelorinCardLevel::surface);
    EXPECT_EQ(codex->padding(), 20);

    // Setup details: one per account card and integration, each told apart by what it reads as.
    QStringList spoken;
    for (PelorinDisclosure* details : board.findChildren<PelorinDisclosure*>()) {
        // Disclosures with other titles are passed over, so that only setup details count towards
        // the total below.
        if (details->title() == u"Setup details"_s) {
            EXPECT_FALSE(details->isOpen());
            spoken << details->toggle()->accessibleName();
        }
    }
    EXPECT_TRUE(spoken.contains(u"Setup details for Codex"_s));
    EXPECT_TRUE(spoken.contains(u"Setup details for Zorevu Code"_s));
    EXPECT_TRUE(spoken.contains(u"Setup details for Qwen Code"_s));
    // Eight in all: the Codex and Zorevu cards, the two provider cards, and four integrations in
    // the support list. They share one visible title, so the spoken name is what tells them apart.
    EXPECT_EQ(spoken.size(), 2 + 2 + 4);

    // An account line reads as its name and status together.
    const auto chips = board.findChildren<PelorinChip*>();
    ASSERT_FALSE(chips.empty());
    // The chip's parent is the whole account line. Qt owns the returned interface, so the test
    // must not delete it.
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(chips.front()->parentWidget());
    ASSERT_NE(line, nullptr);
    // No accessible children means that a screen reader meets the line as one item, instead of
    // stopping at the name and then at the chip.
    EXPECT_EQ(line->childCount(), 0);
    EXPECT_TRUE(line->text(QAccessible::Name).contains(u"Work (ChatGPT Pro)"_s));
    EXPECT_TRUE(line->text(QAccessible::Name).contains(u"Connected"_s));
}

// Only the provider and usage readings are taken away. The Codex and Zorevu lists keep their
// sample content.
TEST(MacAccountsBoardTest, AnUnreadableReadingShowsItsNoticesAndNoProviderCards)
{
    const QDateTime now = gallery::accountsBoardSampleNow();
    MacAccountsSnapshot snapshot = accountsBoardSampleSnapshot(now);
    snapshot.providers.reset();
    snapshot.fuel.reset();
    snapshot.fuelNote = u"Usage limits couldn’t be read."_s;
    MacAccountsBoard board(BoardState::make(snapshot, std::nullopt, now));

    QStringList notices;
    for (PelorinNotice* notice : board.findChildren<PelorinNotice*>())
        notices << notice->message();
    // Compares the complete list, so a third notice or a different order fails too.
    EXPECT_EQ(notices, (QStringList{u"Additional accounts couldn’t be checked. Refresh to try again."_s,
                                    u"Usage limits couldn’t be read."_s}));
    EXPECT_EQ(board.findChild<QWidget*>(u"accounts.board.support"_s), nullptr);
    EXPECT_TRUE(board.findChildren<MacAccountFuelBlock*>().empty());
    // The usage card remains without any blocks, because it still has to carry its notice.
    EXPECT_NE(board.findChild<QWidget*>(u"accounts.board.fuel"_s), nullptr);
}

// Opening a disclosure changes only the widget, not the board's state, so it serves as a marker:
// it survives if setState keeps the widgets and is lost if they are rebuilt.
TEST(MacAccountsBoardTest, ANewStateRedrawsAndTheSameStateKeepsTheWidgets)
{
    const QDateTime now = gallery::accountsBoardSampleNow();
    const BoardState live = BoardState::make(accountsBoardSampleSnapshot(now), std::nullopt, now);
    MacAccountsBoard board(live);
    // Not to be used after the board is given a different state, since the redraw may destroy the
    // widget. The check below looks the disclosure up again for the same reason.
    auto* details = board.findChildren<PelorinDisclosure*>().front();
    details->setOpen(true);

    board.setState(live);  // a tick that changed nothing
    EXPECT_TRUE(board.findChildren<PelorinDisclosure*>().front()->isOpen());

    // Differs from the live state in two ways, a lost connection and a moment 600 s later, so it
    // can't compare equal and setState has to redraw.
    const BoardState stale = BoardState::make(accountsBoardSampleSnapshot(now, true), std::nullopt, now.addSecs(600));
    board.setState(stale);
    EXPECT_EQ(board.state(), stale);
    // No event loop runs between setState and this search, so the old chips must already have left
    // the board; one that was still a child awaiting deletion would be found here. The list
    // compares whole strings, so "Not connected" would not count as "Connected".
    QStringList values;
    for (PelorinChip* chip : board.findChildren<PelorinChip*>())
        values << chip->text();
    EXPECT_TRUE(values.contains(u"Last reported connection"_s));
    EXPECT_FALSE(values.contains(u"Connected"_s));
}

// Expects eight names, four states in two schemes, such as "MacAccountsBoard.live.dark.png".
// Further pictures in the gallery don't fail the test, but renaming or dropping one of these does.
TEST(AccountsBoardGalleryTest, EveryPictureShowsSomething)
{
    const QStringList names = drawGalleryPictures(gallery::accountsBoardGallery(), "PELORIN_ACCOUNTS_GALLERY_OUT");
    for (const char* state : {"live", "stale", "unreadable", "empty"}) {
        for (const char* scheme : {"dark", "light"}) {
            const QString name = u"MacAccountsBoard.%1.%2.png"_s.arg(QLatin1String(state), QLatin1String(scheme));
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        }
    }
}

} // namespace
} // namespace pelorin::test
