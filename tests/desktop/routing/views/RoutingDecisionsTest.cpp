// "Recent decisions": the section's states, one entry per decision with its title, picks,
// reasons and time, and the refresh that reads them again.

#include "desktop/routing/views/RoutingDecisions.h"

#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "tests/desktop/routing/views/RoutingSectionFixture.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace pelorin::routing_test {
namespace {

// Every row gets the same timestamp, so tests that care about time overwrite ts afterwards. The
// braces fill the row in its field order: time, class, risk, urgency, picks, reasons. Leaving out
// the last two arguments gives a row with no picks and no reasons, which the section treats as a
// case of its own.
RoutingDecisionRow decision(JobClass klass, Risk risk, bool urgent, std::vector<RoutingDecisionPick> picks = {},
                            std::vector<QString> reasons = {})
{
    return {u"2026-12-17T09:30:00Z"_s, klass, risk, urgent, std::move(picks), std::move(reasons)};
}

// The search goes through nested children too and takes hidden texts as well as shown ones.
// Callers compare the result by position, so the order in which an entry creates its texts
// matters: title, time, picks, then reasons.
QStringList entryTexts(const QWidget* entry)
{
    QStringList texts;
    for (const PelorinText* text : entry->findChildren<PelorinText*>())
        texts << text->text();
    return texts;
}

// The guarded pointer is taken by value so that the coroutine keeps its own copy rather than a
// reference into the caller. A store already destroyed when the body starts reads as null, and
// then nothing is read.
QCoro::Task<> sectionDecisions(QPointer<RoutingStore> store)
{
    if (store)
        co_await store->loadDecisions();
}

// Urgency adds a third part only when it is true; a decision that is not urgent says nothing about
// it. Unknown values still give a full title, with "Other" for the class and "other risk" for the
// risk.
TEST(RoutingDecisionsTest, TitlesNameTheClassTheRiskAndUrgency)
{
    struct Case {
        JobClass klass;
        Risk risk;
        bool urgent;
        const char* title;
    };
    for (const Case& c : {Case{JobClass::review, Risk::high, true, "Review \u00B7 high risk \u00B7 urgent"},
                          Case{JobClass::review, Risk::high, false, "Review \u00B7 high risk"},
                          Case{JobClass::longContext, Risk::low, false, "Long context \u00B7 low risk"},
                          Case{JobClass::unknown, Risk::unknown, false, "Other \u00B7 other risk"}})
        EXPECT_EQ(RoutingDecisions::title(decision(c.klass, c.risk, c.urgent)), QString::fromUtf8(c.title));
}

// Details stand in brackets in a fixed order: model, effort, account. An absent one leaves no gap
// or stray comma, and with none at all the brackets go too, so a bare "zorevu" reads "Zorevu".
TEST(RoutingDecisionsTest, PickTextsCarryOnlyTheDetailsPresent)
{
    struct Case {
        RoutingDecisionPick pick;
        const char* text;
    };
    // Known values get their display names ("opus-5.5" becomes "Opus 5.5"), while "local-7b" and
    // "turbo" stay as sent. An unfamiliar worker id is split at underscores and hyphens and
    // capitalised, so "night_shift-2" becomes "Night Shift 2".
    for (const Case& c : {
             Case{{u"zorevu"_s, u"opus-5.5"_s, u"high"_s, u"work@example.com"_s},
                  "Zorevu (Opus 5.5, High effort, account \u201Cwork@example.com\u201D)"},
             Case{{u"zorevu"_s, std::nullopt, std::nullopt, std::nullopt}, "Zorevu"},
             Case{{u"night_shift-2"_s, u"local-7b"_s, u"turbo"_s, std::nullopt}, "Night Shift 2 (local-7b, turbo effort)"},
             Case{{u"haiku"_s, std::nullopt, std::nullopt, u"a"_s}, "Zorevu Haiku (account \u201C\x61\u201D)"},
         })
        EXPECT_EQ(RoutingDecisions::pickText(c.pick), QString::fromUtf8(c.text));

    // An empty list gives a sentence instead of a blank line. Several picks are joined with a
    // semicolon, because commas already separate the details inside one pick.
    EXPECT_EQ(RoutingDecisions::picksLine(decision(JobClass::ui, Risk::low, false)), u"No worker was picked."_s);
    EXPECT_EQ(RoutingDecisions::picksLine(decision(JobClass::ui, Risk::low, false,
                                                   {{u"zorevu"_s, {}, {}, {}}, {u"haiku"_s, {}, u"max"_s, {}}})),
              u"Zorevu; Zorevu Haiku (Max effort)"_s);
}

TEST(RoutingDecisionsTest, TimesInEitherInternetFormShowLocallyAndAnythingElseAsSent)
{
    // The locale is fixed so that the machine's own language cannot change the expected month name
    // or clock style.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString whole = RoutingDecisions::when(u"2026-12-17T09:30:00Z"_s, english);
    const QString fractional = RoutingDecisions::when(u"2026-12-17T09:30:00.250Z"_s, english);
    // The instant is built from numbers and not parsed, so the expectation does not depend on the
    // parsing under test. It is turned into local time because the text is local, which lets the
    // test hold in whatever time zone it runs.
    const QDateTime local = QDateTime(QDate(2026, 12, 17), QTime(9, 30), Qt::UTC).toLocalTime();
    const QString expected = english.toString(local.date(), u"MMM d, yyyy"_s) + u", "_s +
                             english.toString(local.time(), QLocale::ShortFormat);
    EXPECT_EQ(whole, expected);
    EXPECT_EQ(fractional, expected);
    EXPECT_TRUE(whole.contains(u"Dec"_s) || whole.contains(u"Jan"_s)) << whole.toStdString();
    // A locale whose short time has seconds still shows hours and minutes only.
    const QString c = RoutingDecisions::when(u"2026-12-17T09:30:07Z"_s, QLocale::c());
    // The seven seconds are dropped, so the local time built from 09:30:00 above still matches.
    EXPECT_TRUE(c.endsWith(QLocale::c().toString(local.time(), u"HH:mm"_s))) << c.toStdString();

    // These come back exactly as sent: free words, a space in place of the T, a time without a
    // zone, month 13 with day 45, and an empty string. A missing zone is not filled in with a
    // guess.
    for (const char* raw : {"yesterday", "2026-12-17 09:30", "2026-12-17T09:30:00", "2026-13-45T09:30:00Z", ""})
        EXPECT_EQ(RoutingDecisions::when(QString::fromUtf8(raw), english), QString::fromUtf8(raw)) << raw;
}

// The spinner belongs to the time before any read has ended, the empty text to a successful read
// with no rows, and the message to a failed last read. Entries are independent of the message, so
// both can stand together.
TEST(RoutingDecisionsTest, TheSectionFollowsTheStoresReadingState)
{
    struct Case {
        const char* state;
        // One element per read, in order. An inner empty vector is a read that succeeded with no
        // decisions, which must not be confused with a missing one. No elements at all means that
        // no read was started.
        std::vector<std::optional<std::vector<RoutingDecisionRow>>> reads;  // none: the read fails
        bool spinner;
        bool message;
        bool empty;
        int entries;
    };
    const std::vector<RoutingDecisionRow> two{decision(JobClass::hard, Risk::low, false),
                                              decision(JobClass::ui, Risk::high, true)};
    // The last case reads two rows and then fails: the warning appears, and the two entries
    // already listed stay.
    for (const Case& c : {
             Case{"before the first read", {}, true, false, false, 0},
             Case{"first read failed", {std::nullopt}, false, true, false, 0},
             Case{"nothing recorded", {std::vector<RoutingDecisionRow>{}}, false, false, true, 0},
             Case{"two decisions", {two}, false, false, false, 2},
             Case{"a failure after a list", {two, std::nullopt}, false, true, false, 2},
         }) {
        RoutingSectionFixture f;
        RoutingDecisions section(f.store);
        // Each result is set before its read is spawned. Nothing waits for the coroutine here, so
        // render below relies on the read having ended by the time spawn returns.
        for (const auto& read : c.reads) {
            if (read)
                f.api->decisionReads.answer(*read);
            else
                f.api->decisionReads.fail(RoutingFailure(RoutingAPIError::unavailable()));
            spawn(&sectionDecisions, QPointer(&f.store));
        }
        section.render();
        SCOPED_TRACE(c.state);
        // The section is never put on screen, so isVisible would be false for every child.
        // isHidden tells whether the widget itself was hidden, which is what the state decides.
        EXPECT_EQ(!section.spinner()->isHidden(), c.spinner);
        EXPECT_EQ(section.spinner()->accessibleName(), u"Reading recent decisions"_s);
        EXPECT_EQ(section.message() != nullptr, c.message);
        if (section.message()) {
            EXPECT_EQ(section.message()->objectName(), u"routing.decisions.message"_s);
            EXPECT_EQ(section.message()->kind(), PelorinNotice::Kind::warning);
        }
        EXPECT_EQ(section.findChild<PelorinText*>(u"routing.decisions.empty"_s) != nullptr, c.empty);
        // Entries are numbered from 0 without gaps, so the first missing name ends the count. With
        // two rows the names ending in 0 and 1 are found, 2 is not, and the count is 2.
        int entries = 0;
        while (section.findChild<QWidget*>(u"routing.decision."_s + QString::number(entries)))
            ++entries;
        EXPECT_EQ(entries, c.entries);
        // Refreshing stays possible in every one of these states, so a failed read can be tried
        // again.
        EXPECT_TRUE(section.refresh()->isEnabled());
        EXPECT_EQ(section.refresh()->text(), u"Refresh decisions"_s);
    }
}

TEST(RoutingDecisionsTest, AnEntryShowsItsTitleTimePicksAndReasons)
{
    RoutingSectionFixture f;
    RoutingDecisions section(f.store);
    // The empty reason in the middle is deliberate input: it is kept, so the joined line has two
    // separators with nothing between them.
    RoutingDecisionRow withReasons = decision(JobClass::review, Risk::high, true, {{u"zorevu"_s, {}, u"high"_s, {}}},
                                              {u"best rated"_s, u""_s, u"idle"_s});
    // An unreadable time is shown as sent, which keeps the expected text free of locale and time
    // zone.
    withReasons.ts = u"not a time"_s;
    f.api->decisionReads.answer(std::vector<RoutingDecisionRow>{withReasons, decision(JobClass::ui, Risk::low, false)});
    spawn(&sectionDecisions, QPointer(&f.store));
    section.render();

    const QWidget* first = section.findChild<QWidget*>(u"routing.decision.0"_s);
    const QWidget* second = section.findChild<QWidget*>(u"routing.decision.1"_s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(entryTexts(first), (QStringList{u"Review \u00B7 high risk \u00B7 urgent"_s, u"not a time"_s,
                                              u"Zorevu (High effort)"_s, u"best rated \u00B7  \u00B7 idle"_s}));
    const QStringList secondTexts = entryTexts(second);
    ASSERT_EQ(secondTexts.size(), 3);  // no reasons line
    EXPECT_EQ(secondTexts[2], u"No worker was picked."_s);
}

// The answer is queued before each click, because the click itself starts the read and the test
// renders straight after it.
TEST(RoutingDecisionsTest, RefreshReadsTheLastFiftyAndReplacesTheList)
{
    RoutingSectionFixture f;
    RoutingDecisions section(f.store);
    f.api->decisionReads.answer(std::vector<RoutingDecisionRow>{decision(JobClass::hard, Risk::low, false)});
    section.refresh()->click();
    section.render();
    // Comparing the whole list proves two things: the limit sent is 50, and building the section
    // sent no read of its own.
    ASSERT_EQ(f.api->decisionReads.sent, std::vector<int>{50});
    EXPECT_TRUE(section.findChild<QWidget*>(u"routing.decision.0"_s));

    f.api->decisionReads.answer(std::vector<RoutingDecisionRow>{});
    section.refresh()->click();
    section.render();
    EXPECT_EQ(f.api->decisionReads.calls(), 2);
    // findChild also finds hidden children, so hiding the old entry would not pass. It must no
    // longer belong to the section once render returns.
    EXPECT_FALSE(section.findChild<QWidget*>(u"routing.decision.0"_s));
    EXPECT_TRUE(section.findChild<PelorinText*>(u"routing.decisions.empty"_s));
}

} // namespace
} // namespace pelorin::routing_test
