/*
 * Builds attention rows from the Today fixtures, turns them into NeedsYouItem values and checks
 * what a card says and where it is placed. Row times are milliseconds held as doubles; make()
 * turns them into optional time points, so a time that cannot be used becomes absent and later
 * drops out of the detail line. The current time is passed in as todayNow, which keeps the results
 * independent of the machine's clock. Wording, spans and detail lines are checked from tables, the
 * order by tests of its own.
 */
#include "desktop/today/NeedsYouItem.h"

#include "tests/desktop/today/TodayFixtures.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// A direction that make() accepts on a row whose source is "owner", with no review time needed for
// this basis. The cases below spoil one part of it at a time.
AttentionDirection ownerDirection(const QString& question)
{
    return AttentionDirection{u"required"_s, u"explicit-request"_s, question, u"The board asks."_s,
                              std::nullopt, std::nullopt, std::nullopt};
}

TEST(NeedsYouItemMake, CopiesTheRowAndItsComputer)
{
    AttentionRow row = todayRow();
    row.project = u"mobile-app"_s;
    row.createdAt = todayMs(todayNow - 12min);
    row.expiresAt = todayMs(todayNow + 65min);
    const HostedAttention hosted = todayHosted(row);

    const NeedsYouItem item = NeedsYouItem::make(hosted, todayMs(todayNow));
    EXPECT_EQ(item.id, hosted.id());
    EXPECT_EQ(item.question, u"Which branch should I merge?"_s);
    EXPECT_EQ(item.project, u"mobile-app"_s);
    EXPECT_EQ(item.askedBy, u"Codex"_s);
    // The times went in as milliseconds and must come back as the exact time points, with no
    // rounding on the way.
    EXPECT_EQ(item.askedAt, todayNow - 12min);
    EXPECT_EQ(item.expiresAt, todayNow + 65min);
    EXPECT_EQ(item.hostID, todayTower.id);
}

struct QuestionCase {
    const char* name;
    std::function<void(AttentionRow&)> change;
    QString question;
};

class NeedsYouItemQuestion : public testing::TestWithParam<QuestionCase> {};

TEST_P(NeedsYouItemQuestion, TakesTheRightWording)
{
    AttentionRow row = todayRow();
    GetParam().change(row);
    EXPECT_EQ(NeedsYouItem::make(todayHosted(row), todayMs(todayNow)).question, GetParam().question);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NeedsYouItemQuestion,
    testing::Values(
        QuestionCase{"blankHeadline",
                     [](AttentionRow& r) {
                         r.kind = u"approval"_s;
                         // Spaces and line breaks alone count as no wording, so the general
                         // sentence takes over and the card is not left blank.
                         r.title = u"  \n \r\n "_s;
                     },
                     u"A question is waiting for your answer."_s},
        QuestionCase{"trimmed", [](AttentionRow& r) { r.summary = u"\n  Merge now?  \n"_s; }, u"Merge now?"_s},
        QuestionCase{"savedRequestValidDirection",
                     [](AttentionRow& r) {
                         r.source = u"owner"_s;
                         r.direction = ownerDirection(u"Ship the beta?"_s);
                     },
                     u"Ship the beta?"_s},
        QuestionCase{"savedRequestInvalidDirection",
                     [](AttentionRow& r) {
                         r.source = u"owner"_s;
                         r.direction = ownerDirection(u"Ship the beta?"_s);
                         // An unknown status is enough to set the whole direction aside, although
                         // its question is still filled in.
                         r.direction->status = u"made-up"_s;
                     },
                     u"Which branch should I merge?"_s},
        QuestionCase{"directionReviewedLater",
                     [](AttentionRow& r) {
                         r.source = u"owner"_s;
                         r.direction = ownerDirection(u"Ship the beta?"_s);
                         r.direction->basis = u"source-review"_s;
                         // The review is dated one minute after the time handed to make(), so it
                         // has not happened yet and the direction's wording is held back.
                         r.direction->reviewedAt = todayMs(todayNow + 1min);
                     },
                     u"Which branch should I merge?"_s},
        QuestionCase{"directionOnAnotherSource",
                     [](AttentionRow& r) { r.direction = ownerDirection(u"Ship the beta?"_s); },
                     u"Which branch should I merge?"_s}),
    [](const testing::TestParamInfo<QuestionCase>& param) { return std::string(param.param.name); });

// Empty text and no value both mean no project, while a single space is kept as it is: unlike the
// question, the project is not trimmed.
TEST(NeedsYouItemMake, ProjectChipNeedsAProject)
{
    AttentionRow row = todayRow();
    row.project = u""_s;
    EXPECT_EQ(NeedsYouItem::make(todayHosted(row), todayMs(todayNow)).project, std::nullopt);
    row.project = u" "_s;
    EXPECT_EQ(NeedsYouItem::make(todayHosted(row), todayMs(todayNow)).project, u" "_s);
    row.project.reset();
    EXPECT_EQ(NeedsYouItem::make(todayHosted(row), todayMs(todayNow)).project, std::nullopt);
}

TEST(NeedsYouItemMake, AskerNamesTheSession)
{
    AttentionRow row = todayRow();
    row.source = u"managed"_s;
    // The asker comes from the session when there is one: "zorevu" is shown as "Zorevu session".
    row.session = RuntimeIdentity{u"tower"_s, u"zorevu"_s, u"n1"_s, u"g1"_s};
    EXPECT_EQ(NeedsYouItem::make(todayHosted(row), todayMs(todayNow)).askedBy, u"Zorevu session"_s);
    // With the session gone, the source decides, and "owner" reads as the project board.
    row.session.reset();
    row.source = u"owner"_s;
    EXPECT_EQ(NeedsYouItem::make(todayHosted(row), todayMs(todayNow)).askedBy, u"Project board"_s);
}

TEST(NeedsYouItemMake, UnusableTimesAreAbsent)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, infinite and NaN values are no usable times. 1e300 is finite but far beyond
    // the range of a time point, where converting the double to an integer would be undefined, so
    // it has to be refused before the conversion.
    for (const double bad : {0.0, -5.0, inf, -inf, std::nan(""), 1e300}) {
        AttentionRow row = todayRow();
        row.createdAt = bad;
        row.expiresAt = bad;
        const NeedsYouItem item = NeedsYouItem::make(todayHosted(row), todayMs(todayNow));
        EXPECT_EQ(item.askedAt, std::nullopt) << bad;
        EXPECT_EQ(item.expiresAt, std::nullopt) << bad;
        EXPECT_EQ(item.detail(todayNow), u"Codex"_s) << bad;
    }
}

struct SpanCase {
    double seconds;
    const char* text;
};

class NeedsYouSpan : public testing::TestWithParam<SpanCase> {};

TEST_P(NeedsYouSpan, Reads)
{
    EXPECT_EQ(NeedsYouItem::span(GetParam().seconds), QString::fromUtf8(GetParam().text)) << GetParam().seconds;
}

// Seconds are cut to whole minutes, with one minute as the least: 119 reads "1 min" and 120 reads
// "2 min". From 60 minutes on the text has hours, leaving out zero minutes, and from 1440 minutes
// whole days only, so 2879 minutes is still "1 day". The last text is the largest 64-bit minute
// count, about 9.22e18, divided by 1440.
INSTANTIATE_TEST_SUITE_P(Table, NeedsYouSpan,
                         testing::Values(SpanCase{-30, "1 min"}, SpanCase{0, "1 min"}, SpanCase{59, "1 min"},
                                         SpanCase{60, "1 min"}, SpanCase{119, "1 min"}, SpanCase{120, "2 min"},
                                         SpanCase{59 * 60, "59 min"}, SpanCase{60 * 60, "1h"},
                                         SpanCase{61 * 60, "1h 1m"}, SpanCase{90 * 60, "1h 30m"},
                                         SpanCase{1439 * 60, "23h 59m"}, SpanCase{1440 * 60, "1 day"},
                                         SpanCase{2879 * 60, "1 day"}, SpanCase{2880 * 60, "2 days"},
                                         SpanCase{10 * 1440 * 60 + 59, "10 days"},
                                         // Far past a 64-bit minute count: clamped, not undefined.
                                         SpanCase{1e300, "6405119470038038 days"}));

struct DetailCase {
    const char* name;
    std::optional<std::chrono::seconds> askedAgo;  // negative: in the future
    // Zero or negative means that the time has come or gone, and the detail then says nothing of
    // expiry.
    std::optional<std::chrono::seconds> expiresIn;
    const char* detail;
};

class NeedsYouDetail : public testing::TestWithParam<DetailCase> {};

TEST_P(NeedsYouDetail, Reads)
{
    // The item starts with neither time, and only those the case gives are set, so an absent one
    // tests the detail without that part.
    NeedsYouItem item = todayItem(u"a"_s, std::nullopt, std::nullopt);
    item.askedBy = u"Zorevu session"_s;
    if (GetParam().askedAgo)
        item.askedAt = todayNow - *GetParam().askedAgo;
    if (GetParam().expiresIn)
        item.expiresAt = todayNow + *GetParam().expiresIn;
    EXPECT_EQ(item.detail(todayNow), QString::fromUtf8(GetParam().detail));
}

// A part with nothing to say is left out together with its dot. An age under 60 seconds reads
// "just now", where span() would give "1 min"; an expiry 20 seconds away does read "1 min". A
// question asked 5 seconds in the future, as from a computer whose clock runs ahead, shows no age.
INSTANTIATE_TEST_SUITE_P(
    Table, NeedsYouDetail,
    testing::Values(DetailCase{"example", 12min, 65min, "Zorevu session · 12 min ago · expires in 1h 5m"},
                    DetailCase{"asker", std::nullopt, std::nullopt, "Zorevu session"},
                    DetailCase{"justNow", 59s, std::nullopt, "Zorevu session · just now"},
                    DetailCase{"askedNow", 0s, std::nullopt, "Zorevu session · just now"},
                    DetailCase{"minute", 60s, std::nullopt, "Zorevu session · 1 min ago"},
                    DetailCase{"hour", 60min, std::nullopt, "Zorevu session · 1h ago"},
                    DetailCase{"hourMinute", 61min, std::nullopt, "Zorevu session · 1h 1m ago"},
                    DetailCase{"almostDay", 1439min, std::nullopt, "Zorevu session · 23h 59m ago"},
                    DetailCase{"day", 1440min, std::nullopt, "Zorevu session · 1 day ago"},
                    DetailCase{"stillDay", 2879min, std::nullopt, "Zorevu session · 1 day ago"},
                    DetailCase{"days", 2880min, std::nullopt, "Zorevu session · 2 days ago"},
                    DetailCase{"clockSkew", -5s, std::nullopt, "Zorevu session"},
                    DetailCase{"expiresSoon", std::nullopt, 20s, "Zorevu session · expires in 1 min"},
                    DetailCase{"expiredNow", std::nullopt, 0s, "Zorevu session"},
                    DetailCase{"expired", 3min, -1min, "Zorevu session · 3 min ago"}),
    [](const testing::TestParamInfo<DetailCase>& param) { return std::string(param.param.name); });

TEST(NeedsYouItemOrder, ExpiryThenNewestThenID)
{
    // Items that expire come first, soonest first. The three that expire in 10 minutes go by the
    // newest question, which puts in10older (asked 9 minutes ago) last, and then by id, which
    // parts in10 from in10b. Without an expiry, 2 minutes ago comes before 30, and unknown ages
    // come last, by id, although B is listed before A.
    const std::vector<NeedsYouItem> items{
        todayItem(u"noExpiryOld"_s, 30min, std::nullopt),
        todayItem(u"noExpiryUnknownB"_s, std::nullopt, std::nullopt),
        todayItem(u"in10"_s, 1min, 10min),
        todayItem(u"noExpiryNew"_s, 2min, std::nullopt),
        todayItem(u"noExpiryUnknownA"_s, std::nullopt, std::nullopt),
        todayItem(u"in5"_s, 50min, 5min),
        todayItem(u"in10b"_s, 1min, 10min),
        todayItem(u"in10older"_s, 9min, 10min),
    };
    std::vector<QString> ids;
    for (const NeedsYouItem& item : NeedsYouItem::ordered(items))
        ids.push_back(item.id);
    EXPECT_THAT(ids, testing::ElementsAre(u"in5"_s, u"in10"_s, u"in10b"_s, u"in10older"_s, u"noExpiryNew"_s,
                                          u"noExpiryOld"_s, u"noExpiryUnknownA"_s, u"noExpiryUnknownB"_s));
}

TEST(NeedsYouItemOrder, EqualItemsKeepTheirOrder)
{
    NeedsYouItem first = todayItem(u"same"_s, 1min, std::nullopt);
    // The copy shares the id and both times, so no sort key tells the two apart. Only a stable
    // sort is sure to keep them as given, and the differing question shows which is which.
    NeedsYouItem second = first;
    second.question = u"Second"_s;
    const auto ordered = NeedsYouItem::ordered({first, second});
    EXPECT_EQ(ordered[0].question, first.question);
    EXPECT_EQ(ordered[1].question, u"Second"_s);
}

} // namespace
} // namespace pelorin::test
