// The summary of unfinished work: the stored date, the notice at quit and the request to open
// the list, with a poster that records what it is handed.

#include "desktop/today/DeskUnfinishedSummary.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTimeZone>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using Request = DeskUnfinishedSummary::Request;

// Taken from the class's own constant, so the tests that reach into the store directly use the
// same entry as the summary does.
const QString key = QString::fromLatin1(DeskUnfinishedSummary::lastShownKey);
// The body is the same for a count of 1 and of 4; only the title follows the count.
const QString body = QStringLiteral("Open Pelorin Desk to see each one and what it needs next.");

// The text must carry a Z or an offset: without one Qt reads it as local time, and the result
// would depend on the machine's time zone.
WallClock::time_point at(const QString& isoUtc)
{
    const QDateTime date = QDateTime::fromString(isoUtc, Qt::ISODateWithMs);
    return WallClock::time_point(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

// The poster captures this, so a Recorder has to stay in place and outlive the use of any summary
// it was handed to. The tests declare it before the summary for that reason: locals are destroyed
// in reverse order.
struct Recorder {
    std::vector<Request> posted;
    // The answer given for each request. With false the request is still recorded, so a test can
    // tell a refused notice from one that was not posted.
    bool takes = true;

    DeskUnfinishedSummary::Poster poster()
    {
        return [this](const Request& request) {
            posted.push_back(request);
            return takes;
        };
    }
};

// The values go straight into the preferences, past storeLastShown, so the reader also meets kinds
// of value that the summary does not write.
TEST(DeskUnfinishedSummary, ReadsOnlyADateAsTheLastShowing)
{
    struct Case {
        const char* name;
        QJsonValue stored;
        std::optional<WallClock::time_point> read;
    };
    // Dates are compared as instants: 19:30 at +01:00 is the same moment as 18:30 UTC. Text that
    // is no date, a number and a flag all read as no date.
    const Case cases[] = {
        {"nothing", QJsonValue(QJsonValue::Undefined), std::nullopt},
        {"a date", QStringLiteral("2026-12-16T18:30:00.250Z"), at(QStringLiteral("2026-12-16T18:30:00.250Z"))},
        {"a date with an offset", QStringLiteral("2026-12-16T19:30:00+01:00"), at(QStringLiteral("2026-12-16T18:30:00Z"))},
        {"words", QStringLiteral("yesterday"), std::nullopt},
        {"empty text", QString(), std::nullopt},
        {"a number", 1765900000000.0, std::nullopt},
        {"a flag", true, std::nullopt},
    };
    for (const Case& c : cases) {
        InMemoryPreferencesStore preferences;
        // Undefined means that the entry was never written, so the store is left empty for that
        // case.
        if (!c.stored.isUndefined())
            preferences.setValue(key, c.stored);
        DeskUnfinishedSummary summary(&preferences);
        EXPECT_EQ(summary.lastShown(), c.read) << c.name;
    }
    // Without preferences there is nowhere to read from, and the answer is the same as for an
    // empty store.
    DeskUnfinishedSummary withoutPreferences;
    EXPECT_EQ(withoutPreferences.lastShown(), std::nullopt);
}

// The time has 123 milliseconds, so a form that kept whole seconds would fail here. The second
// check settles the stored form as UTC text ending in Z.
TEST(DeskUnfinishedSummary, AStoredDateReadsBackToTheMillisecond)
{
    InMemoryPreferencesStore preferences;
    DeskUnfinishedSummary summary(&preferences);
    const auto when = at(QStringLiteral("2026-12-17T06:15:42.123Z"));
    summary.storeLastShown(when);
    EXPECT_EQ(summary.lastShown(), when);
    EXPECT_EQ(preferences.value(key).toString(), QStringLiteral("2026-12-17T06:15:42.123Z"));
}

TEST(DeskUnfinishedSummary, PostsAtQuitOnlyForACountAboveZero)
{
    struct Case {
        std::optional<std::int64_t> count;
        std::optional<QString> title;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {0, std::nullopt},
        {-2, std::nullopt},
        {1, QStringLiteral("1 thing isn\u2019t finished")},
        {4, QStringLiteral("4 things aren\u2019t finished")},
    };
    // An earlier date is stored first so that both effects of a quit can be seen: for no count, 0
    // or -2 the date stays at this value, and for 1 or 4 it moves on to the time of the quit.
    const auto earlier = at(QStringLiteral("2026-12-10T08:00:00Z"));
    const auto quit = at(QStringLiteral("2026-12-17T07:00:00Z"));
    for (const Case& c : cases) {
        InMemoryPreferencesStore preferences;
        Recorder recorder;
        DeskUnfinishedSummary summary(&preferences, recorder.poster());
        summary.storeLastShown(earlier);
        summary.setLatestCount(c.count);
        summary.postAtQuit(quit);
        const auto count = c.count ? std::to_string(*c.count) : std::string("none");
        if (!c.title) {
            EXPECT_TRUE(recorder.posted.empty()) << count;
            EXPECT_EQ(summary.lastShown(), earlier) << count;
            continue;
        }
        EXPECT_THAT(recorder.posted,
                    ::testing::ElementsAre(Request{QStringLiteral("work.unfinished.summary"), *c.title, body}))
            << count;
        EXPECT_EQ(summary.lastShown(), quit) << count;
    }
}

TEST(DeskUnfinishedSummary, ANoticeTheServiceDidNotTakeLeavesTheDateAlone)
{
    InMemoryPreferencesStore preferences;
    Recorder recorder;
    recorder.takes = false;
    DeskUnfinishedSummary summary(&preferences, recorder.poster());
    summary.setLatestCount(3);
    summary.postAtQuit(at(QStringLiteral("2026-12-17T07:00:00Z")));
    // The poster was called once, so it is its refusal, not a skipped post, that keeps the date
    // from being stored.
    EXPECT_EQ(recorder.posted.size(), 1u);
    EXPECT_EQ(summary.lastShown(), std::nullopt);
    EXPECT_FALSE(preferences.value(key).isString());
}

// A date stored by the first quit does not hold back the second one twelve hours later; the date
// then moves on to the later quit.
TEST(DeskUnfinishedSummary, EveryQuitPostsAgainUnderTheSameIdentifier)
{
    InMemoryPreferencesStore preferences;
    Recorder recorder;
    DeskUnfinishedSummary summary(&preferences, recorder.poster());
    summary.setLatestCount(2);
    summary.postAtQuit(at(QStringLiteral("2026-12-17T07:00:00Z")));
    summary.postAtQuit(at(QStringLiteral("2026-12-17T19:00:00Z")));
    ASSERT_EQ(recorder.posted.size(), 2u);
    EXPECT_EQ(recorder.posted[0], recorder.posted[1]);
    EXPECT_EQ(summary.lastShown(), at(QStringLiteral("2026-12-17T19:00:00Z")));
}

// The count alone would call for a notice, but nothing can take it, so the date must stay unset
// too.
TEST(DeskUnfinishedSummary, WithoutAPosterNothingIsPostedOrStored)
{
    InMemoryPreferencesStore preferences;
    DeskUnfinishedSummary summary(&preferences);
    summary.setLatestCount(2);
    summary.postAtQuit(at(QStringLiteral("2026-12-17T07:00:00Z")));
    EXPECT_EQ(summary.lastShown(), std::nullopt);
}

TEST(DeskUnfinishedSummary, ARequestToOpenIsToldOnceUntilItIsTaken)
{
    DeskUnfinishedSummary summary;
    QSignalSpy changes(&summary, &DeskUnfinishedSummary::openRequestedChanged);
    summary.requestOpen();
    summary.requestOpen();
    EXPECT_TRUE(summary.openRequested());
    summary.setOpenRequested(false);
    EXPECT_FALSE(summary.openRequested());
    // Two signals for three calls: the second requestOpen finds the request already standing and
    // tells nothing.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].at(0).toBool(), true);
    EXPECT_EQ(changes[1].at(0).toBool(), false);
}

TEST(DeskUnfinishedSummary, AScreenTakesEachRequestOnce)
{
    DeskUnfinishedSummary summary;
    // A screen that opens its sheet whenever a request comes, as Today does while it shows.
    int opened = 0;
    // Taking the request clears it while the signal is still being delivered. Any further signal
    // this causes finds nothing left to take, so opened rises by one for each request, and the
    // next requestOpen counts as a new change.
    QObject::connect(&summary, &DeskUnfinishedSummary::openRequestedChanged, &summary, [&] {
        if (summary.takeOpenRequest())
            ++opened;
    });
    EXPECT_FALSE(summary.takeOpenRequest());
    summary.requestOpen();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(summary.openRequested());
    summary.requestOpen();
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(summary.openRequested());
}

TEST(DeskUnfinishedSummary, TheSharedInstanceUsesTheDesksPartsOnlyWhileBound)
{
    DeskUnfinishedSummary& shared = DeskUnfinishedSummary::shared();
    EXPECT_EQ(&shared, &DeskUnfinishedSummary::shared());
    InMemoryPreferencesStore preferences;
    Recorder recorder;
    shared.setLatestCount(1);
    {
        // The binding lends the preferences and the poster to the shared instance for the length
        // of this block. Once it is destroyed, defaults() is null and the quit at 08:00 neither
        // posts nor stores.
        DeskUnfinishedSummary::Binding binding(preferences, recorder.poster());
        EXPECT_EQ(shared.defaults(), &preferences);
        shared.postAtQuit(at(QStringLiteral("2026-12-17T07:00:00Z")));
    }
    EXPECT_EQ(shared.defaults(), nullptr);
    shared.postAtQuit(at(QStringLiteral("2026-12-17T08:00:00Z")));
    // The shared instance outlives this test, so its count is cleared for whichever test uses it
    // next.
    shared.setLatestCount(std::nullopt);
    EXPECT_EQ(recorder.posted.size(), 1u);
    EXPECT_EQ(DeskUnfinishedSummary(&preferences).lastShown(), at(QStringLiteral("2026-12-17T07:00:00Z")));
}

} // namespace
} // namespace pelorin
