/*
 * Checks how the accounts of several sources in one dashboard snapshot become a single list.
 * Entries are joined by a key made of provider and account, filled in from the catalogue, the
 * Codex and Zorevu lists and the capacity records, and then sorted. The tests build a snapshot
 * with the shared reading helpers and compare the entries, or call the key and label functions
 * directly.
 */
#include "desktop/machines/UsageAccountEntries.h"

#include "tests/desktop/machines/MachineReadings.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using namespace test;

std::vector<QString> ids(const std::vector<UsageAccountEntry>& entries)
{
    std::vector<QString> out;
    for (const UsageAccountEntry& entry : entries)
        out.push_back(entry.id);
    return out;
}

// Each part is preceded by its length in UTF-8 bytes. The last two pairs would both read ab:c:d if
// merely joined with a colon; with lengths they are 2:ab3:c:d and 4:ab:c1:d. The é counts as 2,
// since it takes two bytes although it is one character.
TEST(DashboardAccountEntries, KeysCountUtf8BytesSoNoPairPassesForAnother)
{
    struct Case {
        QString provider;
        QString account;
        QString key;
    } const cases[] = {
        {u"codex"_s, u"acct-7"_s, u"5:codex6:acct-7"_s},
        {u"\u00e9"_s, u"x"_s, u"2:\u00e91:x"_s},
        {QString(), QString(), u"0:0:"_s},
        {u"ab"_s, u"c:d"_s, u"2:ab3:c:d"_s},
        {u"ab:c"_s, u"d"_s, u"4:ab:c1:d"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsageAccountEntries::key(c.provider, c.account), c.key) << c.key.toStdString();
}

// Every word goes through both functions, so a login word must mean nothing as funding and the
// reverse. Case counts as well: ready gives Ready, while Ready gives Not verified.
TEST(DashboardAccountEntries, CatalogueWordsMatchExactly)
{
    struct Case {
        QString word;
        QString funding;
        QString login;
    } const cases[] = {
        {u"subscription"_s, u"Subscription"_s, u"Not verified"_s},
        {u"native-login"_s, u"Provider login"_s, u"Not verified"_s},
        {u"api-key"_s, u"API account"_s, u"Not verified"_s},
        {u"ready"_s, u"Not verified"_s, u"Ready"_s},
        {u"connected"_s, u"Not verified"_s, u"Ready"_s},
        {u"required"_s, u"Not verified"_s, u"Sign in needed"_s},
        {u"Ready"_s, u"Not verified"_s, u"Not verified"_s},
        {u"Subscription"_s, u"Not verified"_s, u"Not verified"_s},
        {QString(), u"Not verified"_s, u"Not verified"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsageAccountEntries::fundingLabel(c.word), c.funding) << c.word.toStdString();
        EXPECT_EQ(UsageAccountEntries::loginLabel(c.word), c.login) << c.word.toStdString();
    }
}

TEST(DashboardAccountEntries, NoSourceGivesNoEntry)
{
    EXPECT_TRUE(UsageAccountEntries::entries(machineSnapshot()).empty());
}

TEST(DashboardAccountEntries, EachAccountIsListedOnceWithWhatEverySourceKnows)
{
    DashboardStore::Snapshot snapshot = machineSnapshot();
    // The catalogue says sign-in is required while the Codex list below calls the same account
    // connected, so the expected Sign in needed shows which source wins.
    ProviderAccount catalogued = catalogueAccount(u"codex"_s, u"acct-1"_s, u"Work"_s, u"native-login"_s, u"required"_s);
    catalogued.login.checkedAt = machineNowMs - 1000;
    catalogued.quota.status = u"known"_s;
    catalogued.quota.remaining = 40;
    addCatalogue(snapshot, catalogued);
    // Also in the catalogue: listed once, as the catalogue has it.
    addCodex(snapshot, codexAccount(u"acct-1"_s, u"Work from Codex"_s, true));
    addCodex(snapshot, codexAccount(u"acct-2"_s, u"Home"_s, false));
    addZorevu(snapshot, u"team"_s);
    // The first of two capacity records of one account is its capacity; the second adds nothing.
    DashboardCapacityAccount first = capacityAccount(u"codex"_s, u"acct-1"_s, machineNowMs, u"exhausted"_s);
    addCapacity(snapshot, first);
    addCapacity(snapshot, capacityAccount(u"codex"_s, u"acct-1"_s, machineNowMs, u"available"_s));
    DashboardCapacityAccount team = capacityAccount(u"zorevu"_s, u"team"_s);
    addCapacity(snapshot, team);
    DashboardCapacityAccount loose = capacityAccount(u"openai-api"_s, u"org-9"_s);
    addCapacity(snapshot, loose);
    addCapacity(snapshot, loose);

    const std::vector<UsageAccountEntry> entries = UsageAccountEntries::entries(snapshot);
    // Also keeps the loop below within the four expected entries.
    ASSERT_EQ(entries.size(), 4u);

    // In list order: Home comes before Work within codex, and the providers follow by name. An
    // account known only from capacity takes its identifier as label, and one without a catalogue
    // entry has no funding label. The team entry joins its list entry with its capacity record.
    const UsageAccountEntry expected[] = {
        {u"5:codex6:acct-2"_s, u"Home"_s, u"codex"_s, std::nullopt, u"Not verified"_s, std::nullopt, std::nullopt,
         std::nullopt},
        {u"5:codex6:acct-1"_s, u"Work"_s, u"codex"_s, u"Provider login"_s, u"Sign in needed"_s, machineNowMs - 1000,
         catalogued.quota, first},
        {u"10:openai-api5:org-9"_s, u"org-9"_s, u"openai-api"_s, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, loose},
        {u"6:zorevu4:team"_s, u"team"_s, u"zorevu"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt, team},
    };
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i], expected[i]) << i;

    // A connected Codex account reads "Ready".
    DashboardStore::Snapshot codexOnly = machineSnapshot();
    addCodex(codexOnly, codexAccount(u"acct-3"_s, u"Ready one"_s, true));
    EXPECT_EQ(UsageAccountEntries::entries(codexOnly).front().login, u"Ready"_s);
}

TEST(DashboardAccountEntries, SortsByProviderThenLabelInCodePointOrderKeepingSourceOrderForTies)
{
    DashboardStore::Snapshot snapshot = machineSnapshot();
    addZorevu(snapshot, u"alpha"_s);
    // c-1 and c-3 share the label same, and c-1 must come first because catalogue accounts are
    // taken before the Codex ones.
    addCatalogue(snapshot, catalogueAccount(u"codex"_s, u"c-1"_s, u"same"_s));
    addCatalogue(snapshot, catalogueAccount(u"codex"_s, u"c-2"_s, u"pear"_s));
    addCodex(snapshot, codexAccount(u"c-3"_s, u"same"_s));
    addCodex(snapshot, codexAccount(u"c-4"_s, u"Walnut"_s));
    // Past U+FFFF sorts after U+FFFD by code point, though not by UTF-16 unit.
    addCodex(snapshot, codexAccount(u"c-5"_s, u"\U0001F600"_s));
    addCodex(snapshot, codexAccount(u"c-6"_s, u"\uFFFD"_s));
    // Composed and decomposed é are the same text.
    addCodex(snapshot, codexAccount(u"c-7"_s, u"e\u0301b"_s));
    addCodex(snapshot, codexAccount(u"c-8"_s, u"\u00e9a"_s));

    // Walnut leads because capitals precede small letters by code point. The decomposed label is
    // compared as éb, so it follows éa; taken as it is stored, its plain e would put it before
    // pear.
    EXPECT_EQ(ids(UsageAccountEntries::entries(snapshot)),
              (std::vector<QString>{u"5:codex3:c-4"_s, u"5:codex3:c-2"_s, u"5:codex3:c-1"_s, u"5:codex3:c-3"_s,
                                    u"5:codex3:c-8"_s, u"5:codex3:c-7"_s, u"5:codex3:c-6"_s, u"5:codex3:c-5"_s,
                                    u"6:zorevu5:alpha"_s}));
}

} // namespace
} // namespace pelorin
