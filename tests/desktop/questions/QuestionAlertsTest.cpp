/*
 * Feeds successive reads of waiting questions to the alerts and checks three effects: a badge
 * count, at most one notice per update, and a request to clear notices. The harness swaps the
 * outside world for callbacks that record, so tests compare lists of what was done. The tracker
 * carries two sets from one update to the next, the seeded computers and the announced keys, so
 * the order of updates within a test matters. Table tests then drive the tracker alone and the
 * notice wording, and the last tests cover the notice identifier and the reveal step.
 */
#include "desktop/questions/QuestionAlerts.h"

#include <gmock/gmock.h>

#include <QRegularExpression>

namespace pelorin {
namespace {

using Waiting = QuestionAlerts::Waiting;
using Keys = std::set<QString>;
using KnownKeys = QSet<QString>;

// A computer is identified by this whole string, both in the set of computers read and as the
// prefix of its question keys, so the same question id on two computers gives two different keys.
const QString mac = QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA|https://mac.example:7443");
const QString studio = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E|https://studio.example:7443");

Waiting waiting(const QString& computer, const char* id, const char* provider = "Zorevu",
                std::optional<QString> project = std::nullopt)
{
    // The key is the computer, a bar and the id: waiting(mac, "a") gets mac followed by "|a". The
    // tracker tables further down build their keys the same way by hand.
    return Waiting{computer, computer + u'|' + QString::fromLatin1(id), QString::fromLatin1(provider),
                   std::move(project)};
}

// Stands for a read that saw everything, where the known keys are exactly the waiting ones. Tests
// of a read problem pass std::nullopt instead, which is not the same as an empty set: an empty set
// forgets every announced key, std::nullopt forgets none.
std::optional<KnownKeys> keysOf(const std::vector<Waiting>& entries)
{
    KnownKeys keys;
    for (const Waiting& entry : entries)
        keys.insert(entry.key);
    return keys;
}

// Everything the alerts did outside, in order.
class AlertsHarness {
public:
    // The callbacks capture this, so the harness has to stay where it was built. They read
    // frontmost at the moment of the call, which lets a test move the desk to the front or back
    // between two updates.
    AlertsHarness()
        : alerts(QuestionAlerts::Output{
              [this] {
                  ++frontmostAsked;
                  return frontmost;
              },
              [this](int count) { badges.push_back(count); },
              [this](const QuestionAlerts::Notice& notice) { notices.push_back(notice); },
              [this] { ++clears; },
          })
    {
    }

    // An update of a complete read: every waiting question is known.
    void update(const std::vector<Waiting>& entries, const Keys& read) { alerts.update(entries, keysOf(entries), true, read); }

    std::vector<QString> titles() const
    {
        // Titles alone let a test compare the number, order and wording of notices at once,
        // leaving out the identifier, which differs for every notice.
        std::vector<QString> out;
        for (const auto& notice : notices)
            out.push_back(notice.title);
        return out;
    }

    bool frontmost = false;
    int frontmostAsked = 0;
    std::vector<int> badges;
    std::vector<QuestionAlerts::Notice> notices;
    int clears = 0;
    // Declared last so that the lists and counters its callbacks write to are initialised before
    // it and destroyed after it.
    QuestionAlerts alerts;
};

TEST(QuestionAlertsUpdate, BeforeTheFirstRefreshNothingChanges)
{
    AlertsHarness h;
    const std::vector<Waiting> three{waiting(mac, "a"), waiting(mac, "b"), waiting(mac, "c")};
    // The third argument is false here and true in every other update. With it false even a full
    // read of three questions leaves badge, tracker and count untouched, so the computer is not
    // seeded by it either.
    h.alerts.update(three, keysOf(three), false, {mac});
    EXPECT_TRUE(h.badges.empty());
    EXPECT_TRUE(h.notices.empty());
    EXPECT_EQ(h.alerts.tracker(), QuestionAlertTracker{});
    EXPECT_EQ(h.alerts.lastCount(), 0);
}

TEST(QuestionAlertsUpdate, QuestionsWaitingAtLaunchAreCountedButNeverAnnounced)
{
    AlertsHarness h;
    std::vector<Waiting> entries{waiting(mac, "a"), waiting(mac, "b"), waiting(mac, "c")};
    // The computer is not in the seeded set yet, so its three keys go straight into the announced
    // set without a notice, while the badge still moves from 0 to 3.
    h.update(entries, {mac});
    EXPECT_EQ(h.badges, (std::vector<int>{3}));
    EXPECT_TRUE(h.notices.empty());
    EXPECT_EQ(h.alerts.tracker().announced, (QSet<QString>{entries[0].key, entries[1].key, entries[2].key}));
    EXPECT_EQ(h.alerts.tracker().seeded, (Keys{mac}));

    // A fourth, with the desk in the background: one notice for it alone.
    entries.push_back(waiting(mac, "d", "Codex", QStringLiteral("web")));
    // Only the key of "d" is missing from the announced set, so the notice names its provider and
    // project, although the badge counts all four.
    h.update(entries, {mac});
    EXPECT_EQ(h.badges, (std::vector<int>{3, 4}));
    ASSERT_EQ(h.notices.size(), 1u);
    EXPECT_EQ(h.notices[0].title, QStringLiteral("Codex is waiting for you"));
    EXPECT_EQ(h.notices[0].body, QStringLiteral("web \u00B7 Open Pelorin Desk to answer."));
}

TEST(QuestionAlertsUpdate, WhatArrivesWhileTheDeskIsInFrontIsNeverAnnounced)
{
    AlertsHarness h;
    std::vector<Waiting> entries{waiting(mac, "a")};
    h.update(entries, {mac});
    h.frontmost = true;
    entries.push_back(waiting(mac, "b"));
    // "b" is recorded as announced even though no notice is shown. Without that record it would be
    // announced late, at the update after the desk leaves the front.
    h.update(entries, {mac});
    EXPECT_EQ(h.badges, (std::vector<int>{1, 2}));
    // One, not two: the first update only seeded the computer, had no arrivals and so never asked.
    EXPECT_EQ(h.frontmostAsked, 1);
    h.frontmost = false;
    h.update(entries, {mac});
    EXPECT_TRUE(h.notices.empty());
    // With nothing new the desk's place is not even asked.
    EXPECT_EQ(h.frontmostAsked, 1);
}

TEST(QuestionAlertsUpdate, ArrivalsOfOneUpdateShareOneNotice)
{
    AlertsHarness h;
    std::vector<Waiting> entries{waiting(mac, "a")};
    h.update(entries, {mac});
    entries.push_back(waiting(mac, "b", "Codex"));
    entries.push_back(waiting(mac, "c"));
    h.update(entries, {mac});
    // The title counts the arrivals, not everything waiting: "b" and "c" make 2, while the badge
    // would show 3.
    EXPECT_EQ(h.titles(), (std::vector<QString>{QStringLiteral("2 requests are waiting for you")}));
    EXPECT_EQ(h.notices[0].body, QStringLiteral("Open Pelorin Desk to answer."));
}

TEST(QuestionAlertsUpdate, FallingToZeroClearsTheNoticesOnce)
{
    AlertsHarness h;
    h.update({waiting(mac, "a"), waiting(mac, "b")}, {mac});
    // An empty list with the computer still read is a real zero, so the badge goes from 2 to 0 and
    // the notices are cleared on that change.
    h.update({}, {mac});
    EXPECT_EQ(h.badges, (std::vector<int>{2, 0}));
    EXPECT_EQ(h.clears, 1);
    // Already at zero: nothing more is removed.
    h.update({}, {mac});
    EXPECT_EQ(h.badges, (std::vector<int>{2, 0}));
    EXPECT_EQ(h.clears, 1);
    EXPECT_EQ(h.alerts.lastCount(), 0);
}

TEST(QuestionAlertsUpdate, AFirstUpdateWithNothingWaitingClearsNothing)
{
    AlertsHarness h;
    // The last count starts at 0, so zero waiting questions is no change, and neither the badge
    // nor the clearing callback runs.
    h.update({}, {mac});
    EXPECT_TRUE(h.badges.empty());
    EXPECT_EQ(h.clears, 0);
}

TEST(QuestionAlertsUpdate, TheSameCountWithOtherQuestionsAnnouncesWithoutABadgeCall)
{
    AlertsHarness h;
    h.update({waiting(mac, "a")}, {mac});
    // The badge follows the number and the notice follows the keys. One question replaces another,
    // so the count stays 1 and no badge call is made, yet the key of "b" is new and is announced.
    // An empty project adds nothing to the body.
    h.update({waiting(mac, "b", "Other", QString())}, {mac});
    EXPECT_EQ(h.badges, (std::vector<int>{1}));
    EXPECT_EQ(h.titles(), (std::vector<QString>{QStringLiteral("A session is waiting for you")}));
    EXPECT_EQ(h.notices[0].body, QStringLiteral("Open Pelorin Desk to answer."));
}

// b leaves a read and comes back on the next. A complete read forgets it (answered elsewhere), so it
// is announced again; a read problem (b missing, and no set of known keys with it) forgets nothing
// and announces nothing twice.
TEST(QuestionAlertsUpdate, AQuestionThatLeftAReadIsAnnouncedAgainOnlyIfTheReadWasComplete)
{
    // In both rows "b" has been announced once before it goes missing. The complete read ends with
    // 1 + 1 = 2 notices, the read problem stays at 1.
    const struct {
        const char* name;
        bool completeRead;
        bool stillAnnounced;
        std::size_t noticesAfterReturn;
    } cases[] = {
        {"complete read", true, false, 2},
        {"read problem", false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertsHarness h;
        const Waiting a = waiting(mac, "a");
        const Waiting b = waiting(mac, "b");
        h.update({a}, {mac});
        h.update({a, b}, {mac});
        ASSERT_EQ(h.notices.size(), 1u);
        if (c.completeRead) {
            // The known keys are now only that of "a", which drops "b" from the announced set.
            h.update({a}, {mac});
        } else {
            // Same waiting list as in the other branch; only the absent set of known keys differs,
            // so the outcome can be put down to that alone.
            h.alerts.update({a}, std::nullopt, true, {mac});
        }
        EXPECT_EQ(h.alerts.tracker().announced.contains(b.key), c.stillAnnounced);
        h.update({a, b}, {mac});
        EXPECT_EQ(h.notices.size(), c.noticesAfterReturn);
    }
}

TEST(QuestionAlertsUpdate, AComputerReadAgainIsSeededSilently)
{
    AlertsHarness h;
    const Waiting a = waiting(mac, "a");
    const Waiting s1 = waiting(studio, "s1");
    h.update({a, s1}, {mac, studio});
    // The studio drops out of the read: its questions still count, but are not recorded.
    const Waiting s2 = waiting(studio, "s2");
    // The seeded set is replaced by the computers of this read, not added to. That is what makes
    // the studio count as first seen when it returns.
    h.alerts.update({a, s1, s2}, std::nullopt, true, {mac});
    EXPECT_EQ(h.badges, (std::vector<int>{2, 3}));
    EXPECT_FALSE(h.alerts.tracker().announced.contains(s2.key));
    EXPECT_EQ(h.alerts.tracker().seeded, (Keys{mac}));
    // Read again: what it holds now, s2 included, is recorded without a notice.
    const Waiting s3 = waiting(studio, "s3");
    // The studio is read but not seeded, so "s2" and "s3" are both taken in silently, just as at
    // launch.
    h.update({a, s1, s2, s3}, {mac, studio});
    EXPECT_TRUE(h.notices.empty());
    EXPECT_TRUE(h.alerts.tracker().announced.contains(s3.key));
    // From then on it announces as any other.
    h.update({a, s1, s2, s3, waiting(studio, "s4")}, {mac, studio});
    EXPECT_EQ(h.notices.size(), 1u);
}

TEST(QuestionAlertsUpdate, AnUnreadComputersQuestionsAreNeitherRecordedNorAnnounced)
{
    AlertsHarness h;
    h.update({waiting(mac, "a")}, {mac});
    const Waiting s = waiting(studio, "s");
    // The key of "s" is among the known ones, but its computer is not in the read set. Being known
    // is not enough to be recorded: known keys can only keep an entry, never add one.
    h.alerts.update({waiting(mac, "a"), s}, keysOf({waiting(mac, "a"), s}), true, {mac});
    EXPECT_EQ(h.badges, (std::vector<int>{1, 2}));
    EXPECT_TRUE(h.notices.empty());
    // Not read, so not kept among the known ones either.
    EXPECT_FALSE(h.alerts.tracker().announced.contains(s.key));
}

// One call of the tracker: its state before, the three arguments, the keys it should return in
// order, and its state after.
struct ArrivalCase {
    const char* name;
    QuestionAlertTracker before;
    std::vector<QuestionAlertTracker::Waiting> waiting;
    std::optional<KnownKeys> known;
    Keys read;
    std::vector<QString> arrivals;
    QuestionAlertTracker after;
};

class NewArrivalsTest : public testing::TestWithParam<ArrivalCase> {};

TEST_P(NewArrivalsTest, RecordsAndReturns)
{
    const ArrivalCase& c = GetParam();
    // The parameter is const and the call changes the tracker, so each case works on its own copy.
    QuestionAlertTracker tracker = c.before;
    EXPECT_EQ(tracker.newArrivals(c.waiting, c.known, c.read), c.arrivals);
    EXPECT_EQ(tracker.seeded, c.after.seeded);
    EXPECT_EQ(tracker.announced, c.after.announced);
}

// k1 and k2 belong to mac and k3 to studio, so a case that reads only mac can show what happens to
// a key of an unread computer.
const QString k1 = mac + QStringLiteral("|1");
const QString k2 = mac + QStringLiteral("|2");
const QString k3 = studio + QStringLiteral("|3");

// Arrivals keep the order of the waiting list: k2 before k1 goes in and comes out that way. In
// "knownKeepsItsOwn" k3 is not waiting, yet stays announced because it is still known. The case
// names become part of the test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewArrivalsTest,
    testing::Values(
        ArrivalCase{"firstSeenIsSilent", {}, {{mac, k1}, {mac, k2}}, KnownKeys{k1, k2}, {mac}, {}, {{mac}, {k1, k2}}},
        ArrivalCase{"seededAnnouncesInOrder", {{mac}, {}}, {{mac, k2}, {mac, k1}}, KnownKeys{k1, k2}, {mac}, {k2, k1},
                    {{mac}, {k1, k2}}},
        ArrivalCase{"announcedOnce", {{mac}, {k1}}, {{mac, k1}}, KnownKeys{k1}, {mac}, {}, {{mac}, {k1}}},
        ArrivalCase{"unreadIgnored", {{mac}, {}}, {{studio, k3}}, KnownKeys{k3}, {mac}, {}, {{mac}, {}}},
        ArrivalCase{"seededIsReplaced", {{mac, studio}, {k3}}, {}, std::nullopt, {mac}, {}, {{mac}, {k3}}},
        ArrivalCase{"knownForgetsTheGone", {{mac}, {k1, k2}}, {{mac, k1}}, KnownKeys{k1}, {mac}, {}, {{mac}, {k1}}},
        ArrivalCase{"knownKeepsItsOwn", {{mac}, {k1, k3}}, {{mac, k1}}, KnownKeys{k1, k3}, {mac}, {}, {{mac}, {k1, k3}}},
        ArrivalCase{"noKnownKeepsAll", {{mac}, {k1, k2}}, {}, std::nullopt, {mac}, {}, {{mac}, {k1, k2}}}),
    [](const testing::TestParamInfo<ArrivalCase>& param) { return std::string(param.param.name); });

struct NoticeCase {
    const char* name;
    std::vector<Waiting> entries;
    QString title;
    QString body;
};

class NoticeTextTest : public testing::TestWithParam<NoticeCase> {};

TEST_P(NoticeTextTest, ReadsAsDesigned)
{
    const NoticeCase& c = GetParam();
    // The wording depends on the entries alone; no tracker or harness is needed.
    const auto notice = QuestionAlerts::notice(c.entries);
    EXPECT_EQ(notice.title, c.title);
    EXPECT_EQ(notice.body, c.body);
}

// The whole body when there is no project to show; otherwise it follows the project and a middle
// dot.
const QString open = QStringLiteral("Open Pelorin Desk to answer.");

// A provider is named only on an exact match, so "zorevu" in lower case gets the general title, as
// does a provider without a title of its own. With several entries the title gives their number
// and the body drops the project, even though the first entry has one.
INSTANTIATE_TEST_SUITE_P(
    Texts, NoticeTextTest,
    testing::Values(
        NoticeCase{"zorevuWithProject", {waiting(mac, "a", "Zorevu", QStringLiteral("Mobile App"))},
                   QStringLiteral("Zorevu is waiting for you"), QStringLiteral("Mobile App \u00B7 ") + open},
        NoticeCase{"codexWithoutProject", {waiting(mac, "a", "Codex")}, QStringLiteral("Codex is waiting for you"),
                   open},
        NoticeCase{"otherProviderWithProject", {waiting(mac, "a", "Claude", QStringLiteral("web"))},
                   QStringLiteral("A session is waiting for you"), QStringLiteral("web \u00B7 ") + open},
        NoticeCase{"lowerCaseIsNotTheName", {waiting(mac, "a", "zorevu")},
                   QStringLiteral("A session is waiting for you"), open},
        NoticeCase{"emptyProjectIsNone", {waiting(mac, "a", "Codex", QString())},
                   QStringLiteral("Codex is waiting for you"), open},
        NoticeCase{"severalCountTheAnnounced",
                   {waiting(mac, "a", "Zorevu", QStringLiteral("web")), waiting(mac, "b"), waiting(studio, "c")},
                   QStringLiteral("3 requests are waiting for you"), open}),
    [](const testing::TestParamInfo<NoticeCase>& param) { return std::string(param.param.name); });

TEST(NoticeIdentifier, EveryNoticeHasAFreshQuestionIdentifier)
{
    const auto first = QuestionAlerts::notice({waiting(mac, "a")});
    const auto second = QuestionAlerts::notice({waiting(mac, "a")});
    // Anchored at both ends, with upper-case hex digits only, so a lower-case UUID or one in
    // braces would fail.
    const QRegularExpression form(QStringLiteral(
        "^questions\\.waiting\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(form.match(first.identifier).hasMatch()) << first.identifier.toStdString();
    // Both notices are about the same question, so the identifier cannot be derived from its key.
    EXPECT_NE(first.identifier, second.identifier);
}

TEST(QuestionAlertsReveal, OpensTodayWithTheQuestionsSheetThenActivates)
{
    // Both callbacks write to one list, which is what makes their order visible.
    std::vector<QString> steps;
    std::optional<DeskLocation> went;
    QuestionAlerts::reveal(
        [&](const DeskLocation& location) {
            went = location;
            steps.push_back(QStringLiteral("go"));
        },
        [&] { steps.push_back(QStringLiteral("activate")); });
    EXPECT_EQ(went, (DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions}));
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("go"), QStringLiteral("activate")}));

    // Without a coordinator the app is still brought forward.
    steps.clear();
    // An empty navigation callback has to be skipped rather than called, since calling an empty
    // std::function throws.
    QuestionAlerts::reveal({}, [&] { steps.push_back(QStringLiteral("activate")); });
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("activate")}));
}

} // namespace
} // namespace pelorin
