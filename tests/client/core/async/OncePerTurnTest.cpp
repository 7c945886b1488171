#include "client/core/async/OncePerTurn.h"

#include <QCoreApplication>
#include <QObject>
#include <QCoro/QCoroTask>

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The turns' clock held still for a test, so only a run that moves it on takes a turn's share.
struct StillClock {
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    StillClock()
    {
        OncePerTurn::setClock([this] { return at; });
    }
    ~StillClock() { OncePerTurn::setClock({}); }
    StillClock(const StillClock&) = delete;
    StillClock& operator=(const StillClock&) = delete;
};

// Views that each redraw once a turn after their stores change, and what each turn of the loop ran.
struct Views {
    StillClock clock;
    std::vector<std::unique_ptr<QObject>> contexts;
    std::vector<std::unique_ptr<OncePerTurn>> updates;
    std::vector<std::string> ran;

    explicit Views(int count)
    {
        for (int i = 0; i < count; ++i) {
            contexts.push_back(std::make_unique<QObject>());
            const std::string name = "view " + std::to_string(i + 1);
            updates.push_back(
                std::make_unique<OncePerTurn>(contexts.back().get(), [this, name] { ran.push_back(name); }));
        }
    }

    // One turn of the loop: what it ran.
    std::vector<std::string> turn()
    {
        ran.clear();
        QCoreApplication::processEvents();
        return ran;
    }
};

TEST(OncePerTurnTest, ViewsAskedInOneTurnRedrawOnTheNextInTheOrderAsked)
{
    Views views(3);
    views.updates[1]->request();
    views.updates[0]->request();
    views.updates[1]->request();  // asked again while waiting: still once
    views.updates[2]->request();
    EXPECT_THAT(views.turn(), ElementsAre("view 2", "view 1", "view 3"));
    EXPECT_THAT(views.turn(), IsEmpty());
}

// A run that takes the turn's share, wherever it comes, leaves the runs after it for the next turn,
// so a key waits for no more than the share and one run.
TEST(OncePerTurnTest, ARunThatTakesTheTurnsShareLeavesTheRestForTheNextTurn)
{
    const struct {
        const char* name;
        std::size_t slow;  // the view whose redraw takes the share
        std::vector<std::vector<std::string>> turns;
    } cases[] = {
        {"the first", 0, {{"view 1"}, {"view 2", "view 3"}}},
        {"the second", 1, {{"view 1", "view 2"}, {"view 3"}}},
        {"the last", 2, {{"view 1", "view 2", "view 3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StillClock clock;
        std::vector<std::string> ran;
        std::vector<std::unique_ptr<OncePerTurn>> updates;
        QObject context;
        for (std::size_t i = 0; i < 3; ++i) {
            updates.push_back(std::make_unique<OncePerTurn>(&context, [&ran, &clock, i, slow = c.slow] {
                ran.push_back("view " + std::to_string(i + 1));
                if (i == slow)
                    clock.at += OncePerTurn::turnShare;
            }));
            updates.back()->request();
        }
        for (const std::vector<std::string>& expected : c.turns) {
            ran.clear();
            QCoreApplication::processEvents();
            EXPECT_EQ(ran, expected);
        }
        ran.clear();
        QCoreApplication::processEvents();
        EXPECT_THAT(ran, IsEmpty());
    }
}

TEST(OncePerTurnTest, AViewGoneBeforeItsTurnIsPassedOver)
{
    Views views(3);
    for (const auto& update : views.updates)
        update->request();
    views.updates[0].reset();
    views.contexts[0].reset();
    views.contexts[1].reset();
    EXPECT_THAT(views.turn(), ElementsAre("view 3"));
    EXPECT_THAT(views.turn(), IsEmpty());
}

TEST(OncePerTurnTest, AViewAskingDuringItsRedrawRedrawsOnALaterTurn)
{
    Views views(1);
    int redraws = 0;
    OncePerTurn again(views.contexts[0].get(), [&] {
        if (++redraws < 3)
            again.request();
    });
    again.request();
    for (int turn = 1; turn <= 3; ++turn) {
        QCoreApplication::processEvents();
        EXPECT_EQ(redraws, turn);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(redraws, 3);
}

// A reply's work after its own turn: what it did, and on which turn.
QCoro::Task<> afterOwnTurn(std::string name, std::vector<std::string>& ran)
{
    co_await OwnTurn{};
    ran.push_back(name);
}

TEST(OncePerTurnTest, WorkAwaitingItsOwnTurnComesBehindTheViewsAskedBefore)
{
    Views views(1);
    views.updates[0]->request();
    const QCoro::Task<> first = afterOwnTurn("reply 1", views.ran);
    const QCoro::Task<> second = afterOwnTurn("reply 2", views.ran);
    views.updates[0]->request();  // already waiting: it keeps its place ahead of the replies
    EXPECT_TRUE(views.ran.empty()) << "nothing runs before the loop turns";
    EXPECT_THAT(views.turn(), ElementsAre("view 1", "reply 1", "reply 2"));
    EXPECT_THAT(views.turn(), IsEmpty());
    EXPECT_TRUE(first.isReady() && second.isReady());
}

// A long board's cards below the fold, built a few a turn: each step waits until no view or
// reply asked for a turn, those asked while it waits included.
TEST(OncePerTurnTest, WorkThatCanWaitRunsOnlyOnTurnsNobodyElseAskedFor)
{
    Views views(2);
    int steps = 0;
    OncePerTurn cards(
        views.contexts[0].get(),
        [&] {
            views.ran.push_back("cards");
            if (++steps < 2)
                cards.request();
        },
        OncePerTurn::Lane::behindOthers);
    cards.request();
    views.updates[0]->request();
    const QCoro::Task<> reply = afterOwnTurn("reply", views.ran);
    EXPECT_THAT(views.turn(), ElementsAre("view 1", "reply"));
    views.updates[1]->request();
    EXPECT_THAT(views.turn(), ElementsAre("view 2"));
    EXPECT_THAT(views.turn(), ElementsAre("cards"));
    views.updates[0]->request();  // asked after a step: it goes before the next
    EXPECT_THAT(views.turn(), ElementsAre("view 1"));
    EXPECT_THAT(views.turn(), ElementsAre("cards"));
    EXPECT_THAT(views.turn(), IsEmpty());
    EXPECT_TRUE(reply.isReady());
}

// On a desk that never runs out of replies, work that can wait still comes once it has waited a
// quarter of a second, and the replies go on in their order around it.
TEST(OncePerTurnTest, WorkThatCanWaitComesAfterAQuarterSecondWhenNobodyStopsAsking)
{
    Views views(1);
    int replies = 0;
    OncePerTurn endless(views.contexts[0].get(), [&] {
        views.ran.push_back("reply " + std::to_string(++replies));
        endless.request();
    });
    bool built = false;
    OncePerTurn cards(views.contexts[0].get(), [&] { built = true; }, OncePerTurn::Lane::behindOthers);
    endless.request();
    cards.request();
    // Each turn the clock moves on 10 ms: the cards come on the turn after it passed 250 ms.
    int turns = 0;
    while (!built && turns < 100) {
        const int before = replies;
        views.turn();
        ++turns;
        views.clock.at += std::chrono::milliseconds(10);
        ASSERT_TRUE(built || replies == before + 1) << "one reply a turn while the cards wait";
    }
    ASSERT_TRUE(built) << "the cards did not come in 100 turns of replies";
    EXPECT_EQ(turns, 26) << "the cards come on the first turn a quarter of a second after they were asked";
    const int atCards = replies;
    views.turn();
    EXPECT_EQ(replies, atCards + 1) << "the replies go on after the cards' turn";
}

// The turns come behind what was posted before them: a reply's next step goes before the views.
TEST(OncePerTurnTest, ATurnComesBehindTheEventsPostedBeforeIt)
{
    Views views(1);
    QObject context;
    views.updates[0]->request();
    QMetaObject::invokeMethod(&context, [&] { views.ran.push_back("next read"); }, Qt::QueuedConnection);
    EXPECT_THAT(views.turn(), ElementsAre("next read", "view 1"));
}

} // namespace
} // namespace pelorin
