/*
 * Checks the Today screen from its separate widgets up to the binder that feeds them. The widget
 * tests hand a state struct to a view, change the struct and hand it over again, so they cover
 * updates of a live view as well as its first drawing. Clicks are followed through signal spies by
 * item id, because cards move when the order changes. The binder tests replace the real desk with
 * closures over a fake and drive time with a virtual clock, so a redraw can be counted and placed
 * to the second.
 */
#include "client/core/async/VirtualClock.h"
#include "design/PelorinChip.h"
#include "design/PelorinText.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/today/views/NeedsYouList.h"
#include "desktop/today/views/ProjectStripView.h"
#include "desktop/today/views/TodayPressable.h"
#include "desktop/today/views/TodayStatusView.h"
#include "tests/desktop/today/TodayFixtures.h"
#include "tests/desktop/today/TodayInboxDashboard.h"

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// The ids come in the order the list shows its cards, so an ElementsAre on the result checks order
// and number together.
std::vector<QString> cardIDs(const NeedsYouList& list)
{
    std::vector<QString> ids;
    for (const NeedsYouCard* card : list.cards())
        ids.push_back(card->item().id);
    return ids;
}

// The items the list's open signal carried, by id.
std::vector<QString> opened(const QSignalSpy& spy)
{
    std::vector<QString> ids;
    // A spy holds one argument list per emission, in the order they were sent; the item is the
    // signal's first argument.
    for (const QList<QVariant>& call : spy)
        ids.push_back(call.at(0).value<NeedsYouItem>().id);
    return ids;
}

TEST(TodayStatusViewTest, ColoursFollowTheSummaryAndTheStaleFlag)
{
    TodayStatusView view;
    TodayStatusState state;
    state.summary.headline = u"Good morning. 1 question needs you."_s;
    state.summary.counts = u"Reading the work board…"_s;
    state.summary.needsAttention = true;
    state.checked = u"Checked 9:41 AM"_s;
    // The stale flag colours the checked line, while needsAttention colours the headline. The
    // counts line stays textPrimary even with both set.
    state.checkedStale = true;
    view.setState(state);

    EXPECT_EQ(view.findChild<PelorinText*>(u"today.status"_s), view.headline());
    EXPECT_EQ(view.findChild<PelorinText*>(u"today.counts"_s), view.counts());
    EXPECT_EQ(view.findChild<PelorinText*>(u"today.checked"_s), view.checked());
    EXPECT_EQ(view.headline()->text(), state.summary.headline);
    EXPECT_EQ(view.headline()->colorRole(), PelorinColorRole::attention);
    EXPECT_EQ(view.counts()->colorRole(), PelorinColorRole::textPrimary);
    EXPECT_EQ(view.checked()->colorRole(), PelorinColorRole::attention);
    EXPECT_FALSE(view.checked()->isHidden());

    // The same view gets the calmer state, so colours left over from the first call would show.
    // The two lines fall back to different roles: primary for the headline, secondary for the
    // checked line.
    state.summary.needsAttention = false;
    state.checkedStale = false;
    view.setState(state);
    EXPECT_EQ(view.headline()->colorRole(), PelorinColorRole::textPrimary);
    EXPECT_EQ(view.checked()->colorRole(), PelorinColorRole::textSecondary);

    // An empty checked text hides the line instead of leaving a blank one; it was visible until
    // this call.
    state.checked.clear();
    view.setState(state);
    EXPECT_TRUE(view.checked()->isHidden());
}

// Steps through six, five and no items. Five is the most the list draws, and the button appears
// from the sixth item on.
TEST(NeedsYouListTest, FiveCardsAndShowAllForSix)
{
    NeedsYouList list;
    QSignalSpy showAll(&list, &NeedsYouList::showAllRequested);
    NeedsYouListState state{{}, todayNow};
    // Item 0 is one minute old and item 5 six minutes old. With no expiry on any of them, the
    // newest come first and item 5 is the one left out.
    for (int i = 0; i < 6; ++i)
        state.items.push_back(todayItem(QString::number(i), std::chrono::minutes(i + 1), std::nullopt));
    list.setState(state);
    EXPECT_THAT(cardIDs(list), testing::ElementsAre(u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s));
    EXPECT_FALSE(list.showAllButton()->isHidden());
    // The label gives the total, 6, not the one item that is hidden.
    EXPECT_EQ(list.showAllButton()->text(), u"Show all 6"_s);
    EXPECT_EQ(list.findChild<DeskLinkButton*>(u"today.needsYou.showAll"_s), list.showAllButton());
    list.showAllButton()->click();
    EXPECT_EQ(showAll.count(), 1);

    // Exactly five items is the edge: all fit, so the button has to go away again.
    state.items.pop_back();
    list.setState(state);
    EXPECT_EQ(list.cards().size(), 5u);
    EXPECT_TRUE(list.showAllButton()->isHidden());

    state.items.clear();
    list.setState(state);
    EXPECT_TRUE(list.cards().empty());
    EXPECT_TRUE(list.showAllButton()->isHidden());
    // Looks in the widget tree as well as in cards(): a card dropped from the vector but still
    // parented to the list would be found here.
    EXPECT_TRUE(list.findChildren<NeedsYouCard*>().empty());
}

TEST(NeedsYouListTest, BothButtonsOpenTheSameItemAfterReordering)
{
    NeedsYouList list;
    QSignalSpy open(&list, &NeedsYouList::openRequested);
    // With no expiry on either, a at one minute old stands ahead of b at five minutes.
    NeedsYouListState state{{todayItem(u"a"_s, 1min, std::nullopt), todayItem(u"b"_s, 5min, std::nullopt)},
                            todayNow};
    list.setState(state);
    EXPECT_THAT(cardIDs(list), testing::ElementsAre(u"a"_s, u"b"_s));
    // Kept to prove below that the same widget is moved, not a new one built for b.
    NeedsYouCard* cardB = list.cards()[1];

    // b gains an expiry and moves to the front: its card comes along and still opens b.
    state.items[1].expiresAt = todayNow + 10min;
    state.items[1].question = u"Now urgent"_s;
    list.setState(state);
    EXPECT_THAT(cardIDs(list), testing::ElementsAre(u"b"_s, u"a"_s));
    EXPECT_EQ(list.cards()[0], cardB);
    EXPECT_EQ(cardB->question()->text(), u"Now urgent"_s);

    // The object name carries the item id, so the lookup finds b wherever its card stands.
    // items[1] is still b in the input although b is now drawn first.
    auto* question = list.findChild<TodayPressable*>(u"today.question."_s + state.items[1].id);
    auto* answer = list.findChild<QPushButton*>(u"today.question.answer."_s + state.items[1].id);
    ASSERT_NE(question, nullptr);
    ASSERT_NE(answer, nullptr);
    question->click();
    answer->click();
    // Position 1 now belongs to a, so this click must report a, not the item that stood there
    // before.
    list.cards()[1]->answerButton()->click();
    EXPECT_THAT(opened(open), testing::ElementsAre(u"b"_s, u"b"_s, u"a"_s));
    // Compares the whole item, not just the id: a card that still held the item from the first
    // setState would lack the expiry and the new question.
    EXPECT_EQ(open.at(0).at(0).value<NeedsYouItem>(), state.items[1]);
    EXPECT_EQ(open.at(1).at(0).value<NeedsYouItem>(), state.items[1]);
}

// Cards are matched by id, so a repeated id must not produce a second card. Three items go in and
// two cards come out, with the repeated id keeping its first place.
TEST(NeedsYouListTest, OneCardPerID)
{
    NeedsYouList list;
    NeedsYouItem first = todayItem(u"same"_s, 1min, std::nullopt);
    NeedsYouItem again = first;
    again.question = u"Again"_s;
    list.setState({{first, again, todayItem(u"other"_s, 2min, std::nullopt)}, todayNow});
    EXPECT_THAT(cardIDs(list), testing::ElementsAre(u"same"_s, u"other"_s));
    EXPECT_EQ(list.findChildren<NeedsYouCard*>().size(), 2u);
}

TEST(NeedsYouListTest, CardShowsDetailAndChipOnlyWithAProject)
{
    NeedsYouList list;
    // The item is 12 minutes old and expires 65 minutes after todayNow, which the card writes as
    // "1h 5m".
    NeedsYouItem item = todayItem(u"a"_s, 12min, 65min, u"mobile-app"_s);
    item.askedBy = u"Zorevu session"_s;
    list.setState({{item}, todayNow});
    NeedsYouCard* card = list.cards().front();
    EXPECT_EQ(card->detail()->text(), u"Zorevu session · 12 min ago · expires in 1h 5m"_s);
    ASSERT_NE(card->chip(), nullptr);
    EXPECT_EQ(card->chip()->text(), u"mobile-app"_s);
    EXPECT_EQ(card->chip()->tone(), PelorinChip::Tone::neutral);
    EXPECT_EQ(card->questionButton()->accessibleDescription(), u"Opens the question so you can answer it."_s);

    // The owner passes a later now: the same card moves its times on.
    item.project.reset();
    // Ten minutes later the age is 12 + 10 = 22 and the time left 65 - 10 = 55, and below an hour
    // the text changes to plain minutes.
    list.setState({{item}, todayNow + 10min});
    EXPECT_EQ(list.cards().front(), card);
    EXPECT_EQ(card->detail()->text(), u"Zorevu session · 22 min ago · expires in 55 min"_s);
    EXPECT_EQ(card->chip(), nullptr);
    // The chip must leave the card's widget tree too, not just the accessor.
    EXPECT_TRUE(card->findChildren<PelorinChip*>().empty());
}

TEST(ProjectStripViewTest, BarOnlyWithSomethingToMeasure)
{
    ProjectStripView strip;
    // After id and name an entry holds priority, open, questions and done today. The bar shows
    // done / (done + open): 2 / 2 = 1.0 for the first, and nothing for the second, where 0 / 0 has
    // no value and the bar is hidden.
    strip.setEntries({{u"done"_s, u"Done"_s, 2, 0, 0, 2}, {u"idle"_s, u"Idle"_s, 1, 0, 0, 0},
                      {u"half"_s, u"Half"_s, 1, 3, 1, 1}});
    const auto cards = strip.cards();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_FALSE(cards[0]->bar()->isHidden());
    EXPECT_DOUBLE_EQ(cards[0]->bar()->value(), 1.0);
    EXPECT_TRUE(cards[1]->bar()->isHidden());
    EXPECT_FALSE(cards[2]->bar()->isHidden());
    // One done and three open give 1 / 4; the question is not part of the sum.
    EXPECT_DOUBLE_EQ(cards[2]->bar()->value(), 0.25);
    EXPECT_EQ(cards[2]->meta()->text(), u"3 open · 1 question · 1 done today"_s);
    EXPECT_EQ(cards[2]->button()->objectName(), u"work.project.half"_s);
    EXPECT_EQ(cards[2]->button()->accessibleDescription(), u"Opens the project in Work."_s);
    // Read as one element: the button names the whole card, the card's texts are not read again.
    const QAccessibleInterface* card = QAccessible::queryAccessibleInterface(cards[2]->button());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::Button);
    EXPECT_EQ(card->text(QAccessible::Name), u"Half, Priority 1, 3 open · 1 question · 1 done today"_s);
    // NoRole keeps the meta text out of what a screen reader announces, since the button's name
    // already contains it.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(cards[2]->meta())->role(), QAccessible::NoRole);
}

TEST(ProjectStripViewTest, ACardOpensItsProjectAfterReordering)
{
    ProjectStripView strip;
    QSignalSpy open(&strip, &ProjectStripView::openRequested);
    strip.setEntries({{u"a"_s, u"A"_s, 2, 1, 0, 0}, {u"b"_s, u"B"_s, 1, 1, 0, 0}});
    ProjectStripCard* b = strip.cards()[1];
    // b moves to the front and its priority changes from 1 to 3, yet its card must be the same
    // widget as before.
    strip.setEntries({{u"b"_s, u"B"_s, 3, 1, 0, 0}, {u"a"_s, u"A"_s, 2, 1, 0, 0}});
    EXPECT_EQ(strip.cards()[0], b);
    // One click finds its card by name and the other by position, so both ways must lead to the
    // project now shown there.
    strip.findChild<TodayPressable*>(u"work.project.b"_s)->click();
    strip.cards()[1]->button()->click();
    ASSERT_EQ(open.count(), 2);
    EXPECT_EQ(open.at(0).at(0).toString(), u"b"_s);
    EXPECT_EQ(open.at(1).at(0).toString(), u"a"_s);

    strip.setEntries({});
    EXPECT_TRUE(strip.cards().empty());
    EXPECT_TRUE(strip.findChildren<ProjectStripCard*>().empty());
}

TEST(TodayInboxStateTest, EmptyLines)
{
    const QTimeZone utc = QTimeZone::utc();
    // The sure "No questions waiting." needs a reading that succeeded and names nothing it could
    // not check. A name in the list or a failed reading each give the doubtful line instead, even
    // with a count of 0.
    EXPECT_EQ(TodayInboxState::make(TodayQuestions::reading(true, 0, {}), {}, todayNow, utc).emptyLine,
              u"No questions waiting."_s);
    EXPECT_EQ(TodayInboxState::make(TodayQuestions::reading(true, 0, {u"Tower"_s}), {}, todayNow, utc).emptyLine,
              u"Questions couldn’t all be checked."_s);
    EXPECT_EQ(TodayInboxState::make(TodayQuestions::reading(false, 0, {}), {}, todayNow, utc).emptyLine,
              u"Questions couldn’t all be checked."_s);
    const TodayInboxState waiting = TodayInboxState::make(TodayQuestions::reading(true, 1, {}),
                                                          {todayItem(u"a"_s, 1min, std::nullopt)}, todayNow, utc);
    // With an item to show there is no empty line at all, which is a missing value and not an
    // empty string.
    EXPECT_EQ(waiting.emptyLine, std::nullopt);
    EXPECT_EQ(waiting.status.summary.headline, u"Good morning. 1 question needs you."_s);
    EXPECT_EQ(waiting.status.summary.counts, u"Reading the work board…"_s);
    EXPECT_TRUE(waiting.status.checked.isEmpty());
}

// A desk whose readings the test sets, counting how often it is read.
struct FakeTodayDesk {
    // Starts as a failed reading, so a new binder first shows its checking state.
    TodayQuestions questions = TodayQuestions::reading(false, 0, {});
    std::vector<NeedsYouItem> items;
    // One entry per read of the items, holding the time the binder passed; its size serves as the
    // number of redraws.
    std::vector<double> readAt;
    std::vector<QString> opened;
    int showAll = 0;

    // The closures hold this, so the fake must outlive whatever uses the desk. They return the
    // fields as they are at the time of the call, so a test can change the fields after the binder
    // is built.
    TodayInboxDesk desk()
    {
        TodayInboxDesk d;
        d.questionsReading = [this] { return questions; };
        d.questionItems = [this](double nowMs) {
            readAt.push_back(nowMs);
            return items;
        };
        d.openQuestion = [this](const NeedsYouItem& item) { opened.push_back(item.id); };
        d.showAll = [this] { ++showAll; };
        return d;
    }
};

TEST(TodayInboxBinderTest, MergesChangesPerTurnAndRedrawsEveryMinute)
{
    VirtualClock clock(todayNow);
    FakeTodayDesk desk;
    {
        // The inner block ends the view's life before the desk and clock, so the last step can
        // watch for reads after it is gone.
        TodayInboxDashboard view;
        // The test never deletes the binder. Building it reads the desk at once, before the clock
        // moves.
        auto* binder = new TodayInboxBinder(view, desk.desk(), clock.wall(), QTimeZone::utc());
        EXPECT_EQ(desk.readAt.size(), 1u);
        EXPECT_EQ(view.status()->headline()->text(), u"Checking for questions…"_s);
        EXPECT_EQ(view.emptyLine()->text(), u"Questions couldn’t all be checked."_s);

        desk.questions = TodayQuestions::reading(true, 1, {});
        desk.items = {todayItem(u"a"_s, 30s, std::nullopt)};
        // Two requests in the same turn must cost one read, so the count goes from 1 to 2 and not
        // to 3.
        binder->scheduleUpdate();
        binder->scheduleUpdate();
        clock.settle();
        EXPECT_EQ(desk.readAt.size(), 2u);
        EXPECT_EQ(view.status()->headline()->text(), u"Good morning. 1 question needs you."_s);
        EXPECT_TRUE(view.emptyLine()->isHidden());
        ASSERT_EQ(view.list()->cards().size(), 1u);
        EXPECT_EQ(view.list()->cards().front()->detail()->text(), u"Codex session · just now"_s);

        // A minute later on the wall clock the card's time moves on with nothing else changing.
        clock.advance(59s);
        // One second short of the minute nothing has been read; the next second brings the redraw
        // at exactly todayNow + 60s.
        EXPECT_EQ(desk.readAt.size(), 2u);
        clock.advance(1s);
        EXPECT_EQ(desk.readAt.size(), 3u);
        EXPECT_EQ(desk.readAt.back(), todayMs(todayNow + 60s));
        // The item was 30 seconds old at todayNow and is now 90, which is rounded down to one
        // minute.
        EXPECT_EQ(view.list()->cards().front()->detail()->text(), u"Codex session · 1 min ago"_s);
        // A second minute shows that the sleep is started again after each redraw.
        clock.advance(60s);
        EXPECT_EQ(desk.readAt.size(), 4u);

        view.list()->cards().front()->answerButton()->click();
        EXPECT_THAT(desk.opened, testing::ElementsAre(u"a"_s));
    }
    // The view is gone: its minute sleep ends with it.
    clock.advance(120s);
    // Two more minutes would have raised the count to 6 if the binder were still running.
    EXPECT_EQ(desk.readAt.size(), 4u);
}

TEST(TodayInboxBinderTest, ShowAllAsksTheDesk)
{
    VirtualClock clock(todayNow);
    FakeTodayDesk desk;
    desk.questions = TodayQuestions::reading(true, 6, {});
    // Six items are one more than the list draws, which is what brings up the button clicked
    // below.
    for (int i = 0; i < 6; ++i)
        desk.items.push_back(todayItem(QString::number(i), std::chrono::minutes(i + 1), std::nullopt));
    // Declared after the desk and the clock, so it is destroyed first, while the closures and the
    // clock it works with still exist.
    TodayInboxDashboard view;
    new TodayInboxBinder(view, desk.desk(), clock.wall(), QTimeZone::utc());
    EXPECT_EQ(view.findChild<PelorinText*>(u"today.needsYou"_s)->text(), u"Needs you"_s);
    view.list()->showAllButton()->click();
    EXPECT_EQ(desk.showAll, 1);
}

} // namespace
} // namespace pelorin::test
