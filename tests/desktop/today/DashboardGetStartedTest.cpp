/*
 * Checks how the get-started card judges its three steps, when it shows, and how hiding it is
 * remembered. gather turns raw state into Facts, progress turns Facts into one status per step,
 * and showsCard decides from those statuses and the hidden flag. Each stage gets literal inputs,
 * so a failure points at one stage. The hiding test is a single sequence on one preferences store,
 * in which later checks depend on earlier writes.
 */
#include "desktop/today/DashboardGetStarted.h"

#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace DashboardGetStarted;
using namespace Qt::StringLiterals;
constexpr Status done = Status::done;
constexpr Status todo = Status::todo;
constexpr Status unknown = Status::unknown;

// Facts is filled by position: paired computers, projects, whether a Zorevu session was found,
// whether an inventory was read, and paired phones. An absent project or phone count means not
// known yet, which is judged differently from a known zero.
struct GetStartedProgressCase {
    const char* name;
    Facts facts;
    Progress expected;
};

class GetStartedProgressTest : public ::testing::TestWithParam<GetStartedProgressCase> {};

TEST_P(GetStartedProgressTest, JudgesEachStep)
{
    EXPECT_EQ(progress(GetParam().facts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetStartedProgressTest,
    ::testing::Values(
        // Nothing paired: nothing will be read, so every step not proven done is to do.
        GetStartedProgressCase{"NothingPaired", Facts{}, {todo, todo, todo}},
        GetStartedProgressCase{"NothingPairedButAPhone", Facts{0, std::nullopt, false, false, 2}, {todo, todo, done}},
        // One computer before any reading: nothing is known yet.
        GetStartedProgressCase{"PairedBeforeAnyReading", Facts{1, std::nullopt, false, false, std::nullopt},
                     {unknown, unknown, unknown}},
        GetStartedProgressCase{"LaunchOptionsWithoutProjects", Facts{1, 0, false, false, std::nullopt},
                     {todo, unknown, unknown}},
        GetStartedProgressCase{"LaunchOptionsWithOneProject", Facts{1, 1, false, false, std::nullopt},
                     {done, unknown, unknown}},
        GetStartedProgressCase{"InventoryReadWithoutZorevuSession", Facts{2, std::nullopt, false, true, std::nullopt},
                     {unknown, todo, unknown}},
        GetStartedProgressCase{"ZorevuSessionBeforeAnyInventoryMark", Facts{1, std::nullopt, true, false, std::nullopt},
                     {unknown, done, unknown}},
        GetStartedProgressCase{"NoPairedPhone", Facts{1, std::nullopt, false, false, 0}, {unknown, unknown, todo}},
        GetStartedProgressCase{"APairedPhone", Facts{1, std::nullopt, false, false, 1}, {unknown, unknown, done}},
        GetStartedProgressCase{"EverythingDone", Facts{1, 3, true, true, 2}, {done, done, done}}),
    [](const ::testing::TestParamInfo<GetStartedProgressCase>& param) { return std::string(param.param.name); });

struct ShowCase {
    const char* name;
    Progress progress;
    bool hidden;
    bool shows;
};

class GetStartedShowsTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(GetStartedShowsTest, ShowsWhileAStepIsToDoAndNotHidden)
{
    EXPECT_EQ(showsCard(GetParam().progress, GetParam().hidden), GetParam().shows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetStartedShowsTest,
    ::testing::Values(ShowCase{"AllToDo", {todo, todo, todo}, false, true},
                      ShowCase{"AllToDoButHidden", {todo, todo, todo}, true, false},
                      ShowCase{"OpenStepsAllUnknown", {done, unknown, unknown}, false, false},
                      ShowCase{"OneToDoAmongUnknown", {unknown, todo, unknown}, false, true},
                      ShowCase{"AllDone", {done, done, done}, false, false}),
    [](const ::testing::TestParamInfo<ShowCase>& param) { return std::string(param.param.name); });

TEST(GetStartedProgress, CountsDoneStepsInTheCardsOrder)
{
    const Progress progress{done, unknown, done};
    EXPECT_EQ(progress.doneCount(), 2);
    EXPECT_EQ(progress.of(Step::addFolder), done);
    EXPECT_EQ(progress.of(Step::startSession), unknown);
    EXPECT_EQ(progress.of(Step::connectPhone), done);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(allSteps, (std::array{Step::addFolder, Step::startSession, Step::connectPhone}));
}

Host pairedComputer(const char* name, const char* address)
{
    // Each call draws a new id, so equal names and addresses still give different computers. Reuse
    // one Host wherever ids have to match.
    return Host{QUuid::createUuid(), QString::fromLatin1(name), QString::fromLatin1(address)};
}

UnifiedSession runtimeSession(const Host& host, const char* provider)
{
    UnifiedSession session;
    session.host = host;
    RuntimeSession record;
    record.identity = RuntimeIdentity{QStringLiteral("h"), QString::fromLatin1(provider), QStringLiteral("n"),
                                      QStringLiteral("g")};
    record.active = true;
    session.runtimeRecords.push_back(record);
    return session;
}

// Adds no runtime record, so such a session can count only through its inventory row;
// runtimeSession does the reverse.
UnifiedSession inventorySession(const Host& host, InventoryKind kind, EngineId engine, const char* label)
{
    UnifiedSession session;
    session.host = host;
    InventorySession row;
    row.id = QStringLiteral("s1");
    row.kind = kind;
    row.engine.id = engine;
    row.engine.label = QString::fromLatin1(label);
    session.inventory.push_back(row);
    return session;
}

TEST(GetStartedProgress, OnlyARealZorevuSessionOfAPairedComputerCounts)
{
    const Host studio = pairedComputer("Studio", "https://studio.example:8443");
    const Host other = pairedComputer("Other", "https://other.example:8443");
    const std::vector<Host> paired{studio};
    struct Case {
        const char* name;
        UnifiedSession session;
        bool counts;
    };
    // Rows four to six each change one thing in a row that counts: the fourth differs from the
    // second only in its kind, the fifth from the first only in its computer, and the sixth from
    // the first only in its provider.
    const std::vector<Case> cases{
        {"managed Zorevu session", runtimeSession(studio, "managed-zorevu"), true},
        {"Zorevu command line", inventorySession(studio, InventoryKind::zorevuCLI, EngineId::zorevu, "Zorevu"), true},
        {"provider in lower case", inventorySession(studio, InventoryKind::worker, EngineId::unknown, "zorevu"), false},
        {"only a detected process",
         inventorySession(studio, InventoryKind::detectedProcess, EngineId::zorevu, "Zorevu"), false},
        {"a computer not paired", runtimeSession(other, "managed-zorevu"), false},
        {"another provider", runtimeSession(studio, "codex-native"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasZorevuSession({c.session}, paired), c.counts) << c.name;
    }
    EXPECT_FALSE(hasZorevuSession({}, paired));
    EXPECT_FALSE(hasZorevuSession({runtimeSession(studio, "managed-zorevu")}, {}));
}

TEST(GetStartedProgress, InventoryCountsOnlyWhenAPairedComputerWasRead)
{
    const Host studio = pairedComputer("Studio", "https://studio.example:8443");
    const Host other = pairedComputer("Other", "https://other.example:8443");
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());
    EXPECT_TRUE(anyInventoryRead({{studio.id, when}}, {studio}));
    // There is a reading, but its id belongs to a computer outside the paired list, so it does not
    // count.
    EXPECT_FALSE(anyInventoryRead({{other.id, when}}, {studio}));
    EXPECT_FALSE(anyInventoryRead({}, {studio}));
    EXPECT_FALSE(anyInventoryRead({{studio.id, when}}, {}));
}

TEST(GetStartedProgress, GathersItsFactsFromWhatTheDeskHolds)
{
    const Host studio = pairedComputer("Studio", "https://studio.example:8443");
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());
    ManagedLaunchOptions options;
    EXPECT_EQ(gather(std::nullopt, {}, {}, {}, std::nullopt), Facts{});
    EXPECT_EQ(gather(options, {studio}, {}, {}, 0), (Facts{1, 0, false, false, 0}));
    options.projects.push_back({u"site"_s, u"Site"_s});
    options.projects.push_back({u"api"_s, u"API"_s});
    EXPECT_EQ(gather(options, {studio}, {runtimeSession(studio, "managed-zorevu")}, {{studio.id, when}}, 3),
              (Facts{1, 2, true, true, 3}));
}

TEST(GetStartedHiding, IsRememberedOnThisComputerButNeverInFixtureMode)
{
    InMemoryPreferencesStore defaults;
    EXPECT_FALSE(startsHidden(defaults, false));
    // This write must come while the store is still empty; after a real write, the emptiness check
    // below could not show that fixture mode stores nothing.
    rememberHidden(defaults, true);
    EXPECT_TRUE(defaults.values().isEmpty()) << "fixture mode hides for the screen only";
    rememberHidden(defaults, false);
    // The key is spelled out instead of using hiddenKey, so changing the constant fails here
    // rather than silently losing stored choices.
    EXPECT_EQ(defaults.value(u"desktop.dashboard.get-started-hidden.v1"_s), QJsonValue(true));
    EXPECT_TRUE(startsHidden(defaults, false));
    EXPECT_FALSE(startsHidden(defaults, true)) << "fixture mode does not read the key";

    // Only a stored true hides it.
    InMemoryPreferencesStore odd(QJsonObject{{hiddenKey, QStringLiteral("true")}});
    EXPECT_FALSE(startsHidden(odd, false));
}

TEST(GetStartedTexts, TheSecondStepNamesTheInstallPageWithoutItsScheme)
{
    const QUrl page = installPage();
    ASSERT_TRUE(page.isValid());
    EXPECT_EQ(page.scheme(), QLatin1String("https"));
    EXPECT_FALSE(installPageText().startsWith(QLatin1String("https:")));
    EXPECT_FALSE(installPageText().startsWith(QLatin1String("//")));
    // With the two checks above, this makes the text a tail of the real URL, with both the scheme
    // and its slashes cut off.
    EXPECT_TRUE(page.toString().endsWith(installPageText()));
    EXPECT_EQ(startSessionDetail(), u"Needs Zorevu Code on this computer (install it from "_s + installPageText() +
                                        u"), signed in with a Zorevu Pro or Max plan."_s);
}

} // namespace
} // namespace pelorin
