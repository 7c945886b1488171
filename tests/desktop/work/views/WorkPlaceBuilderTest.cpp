// The thread Work's models and list lines are made on at fifty computers: which orders it makes
// while one is being made, where what it is handed back is taken apart, and that nothing it made
// reaches a receiver after the builder is gone. The builder is held at each order it takes, so
// every interleaving here is the one the test names.

#include "desktop/work/views/WorkPlaceBuilder.h"

#include "client/core/async/InFlight.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Holds the builder at the next order it takes until let go.
class Gate {
public:
    void hold()
    {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    // On the builder's thread.
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++reached_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
    }
    // The orders the builder took so far.
    int taken()
    {
        const std::lock_guard lock(mutex_);
        return reached_;
    }
    // The builder took `count` orders in all, the last one held if the gate is.
    bool reached(int count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return reached_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int reached_ = 0;
};

class WorkPlaceBuilderTest : public ::testing::Test {
protected:
    WorkPlaceBuilder& builder()
    {
        if (!builder_)
            builder_ = std::make_unique<WorkPlaceBuilder>(
                &receiver, [this](WorkPlaceBuilder::Made made) { made_.push_back(std::move(made)); },
                [this] { gate.pass(); });
        return *builder_;
    }

    static WorkPlaceBuilder::Order modelOrder(quint64 changes, const QString& query = {})
    {
        WorkPlaceBuilder::Order order;
        order.changes = changes;
        order.view.query = query;
        return order;
    }

    static WorkPlaceBuilder::Order listOrder(std::shared_ptr<const WorkPlaceModel> model, quint64 changes,
                                             const QString& query)
    {
        WorkPlaceBuilder::Order order;
        order.model = std::move(model);
        order.changes = changes;
        order.view.query = query;
        return order;
    }

    // Runs the loop until the builder has nothing out, or fails saying so.
    void settle()
    {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (builder().busy()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the builder never handed back what it was ordered";
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCoreApplication::processEvents();
    }

    // Gives `meanwhile` while the builder is held at a model's order for change 1, then lets it
    // go and waits until it has handed back all it made, for the changes `made`; false when it
    // could not be run through or made nothing.
    bool whileOneIsMade(const std::vector<WorkPlaceBuilder::Order>& meanwhile, const std::vector<quint64>& made)
    {
        made_.clear();
        gate.hold();
        builder().order(modelOrder(1));
        if (!gate.reached(++taken_)) {
            ADD_FAILURE() << "the builder never took the first order";
            return false;
        }
        for (const WorkPlaceBuilder::Order& order : meanwhile)
            builder().order(order);
        gate.release();
        settle();
        ++taken_;
        EXPECT_EQ(changesMade(), made);
        return !HasFatalFailure() && !made_.empty();
    }

    std::vector<quint64> changesMade() const
    {
        std::vector<quint64> changes;
        for (const WorkPlaceBuilder::Made& made : made_)
            changes.push_back(made.changes);
        return changes;
    }

    void TearDown() override
    {
        gate.release();
        builder_.reset();
    }

    Gate gate;
    // The orders the builder took so far, as whileOneIsMade counts them.
    int taken_ = 0;
    QObject receiver;
    std::vector<WorkPlaceBuilder::Made> made_;
    std::unique_ptr<WorkPlaceBuilder> builder_;
};

// Orders given while one is made: the newest of them is made next, each one waiting in between
// replaced; a list's order given while a model's waits becomes that model's list, so neither the
// change nor the owner's step is lost; a list's order waiting is replaced by a model's.
TEST_F(WorkPlaceBuilderTest, WhileOneIsMadeTheNewestWaitsAndAListsOrderBecomesTheWaitingModelsList)
{
    const auto given = std::make_shared<const WorkPlaceModel>();
    struct Case {
        const char* name;
        std::vector<WorkPlaceBuilder::Order> meanwhile;
        std::vector<quint64> made;
        QString lastQuery;
        bool lastMadeAnew;
    };
    const std::vector<Case> cases{
        {"two models", {modelOrder(2), modelOrder(3)}, {1, 3}, QString(), true},
        {"a model, then a list", {modelOrder(2, u"a"_s), listOrder(given, 99, u"b"_s)}, {1, 2}, u"b"_s, true},
        {"a list, then a model", {listOrder(given, 99, u"b"_s), modelOrder(2, u"a"_s)}, {1, 2}, u"a"_s, true},
        {"two lists", {listOrder(given, 98, u"b"_s), listOrder(given, 99, u"c"_s)}, {1, 99}, u"c"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!whileOneIsMade(c.meanwhile, c.made))
            return;
        EXPECT_TRUE(made_.front().madeAnew);
        EXPECT_EQ(made_.back().view.query, c.lastQuery);
        EXPECT_EQ(made_.back().madeAnew, c.lastMadeAnew);
        if (!c.lastMadeAnew)
            EXPECT_EQ(made_.back().model, given) << "a list's order made a model of its own";
    }
}

// An order ahead (rows composed for a model to come) never replaces an order waiting, and is
// replaced by a model's or a list's order, which it never takes as its own; alone, what it hands
// back holds no model.
TEST_F(WorkPlaceBuilderTest, AnOrderAheadGivesWayToEveryOtherOrder)
{
    const auto given = std::make_shared<const WorkPlaceModel>();
    WorkPlaceBuilder::Order ahead = modelOrder(2);
    ahead.ahead = true;
    struct Case {
        const char* name;
        std::vector<WorkPlaceBuilder::Order> meanwhile;
        std::vector<quint64> made;
        // What the last made holds: none (an order ahead), the list's given model, or one made anew.
        enum class Last { none, given, madeAnew } last;
    };
    const std::vector<Case> cases{
        {"alone", {ahead}, {1, 2}, Case::Last::none},
        {"then a model", {ahead, modelOrder(3)}, {1, 3}, Case::Last::madeAnew},
        {"after a model", {modelOrder(3), ahead}, {1, 3}, Case::Last::madeAnew},
        {"then a list", {ahead, listOrder(given, 99, u"b"_s)}, {1, 99}, Case::Last::given},
        {"after a list", {listOrder(given, 99, u"b"_s), ahead}, {1, 99}, Case::Last::given},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!whileOneIsMade(c.meanwhile, c.made))
            return;
        switch (c.last) {
        case Case::Last::none:
            EXPECT_EQ(made_.back().model, nullptr);
            break;
        case Case::Last::given:
            EXPECT_EQ(made_.back().model, given);
            EXPECT_EQ(made_.back().view.query, u"b"_s);
            break;
        case Case::Last::madeAnew:
            EXPECT_TRUE(made_.back().madeAnew);
            break;
        }
    }
}

// What the loop hands back to be let go is taken apart on the builder's thread, not the loop's.
TEST_F(WorkPlaceBuilderTest, WhatIsLetGoIsTakenApartOnTheBuildersThread)
{
    std::mutex mutex;
    std::condition_variable gone;
    std::optional<std::thread::id> where;
    {
        std::shared_ptr<int> held(new int(1), [&](int* value) {
            delete value;
            const std::lock_guard lock(mutex);
            where = std::this_thread::get_id();
            gone.notify_all();
        });
        builder().letGo(std::move(held));
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(gone.wait_for(lock, 10s, [&] { return where.has_value(); })) << "what was let go was never taken apart";
    EXPECT_NE(*where, std::this_thread::get_id());
}

// What is let go while one order is made and another waits is taken apart after the waiting
// one is made: a switch to Work waits on models made back to back. Once as many things as the
// builder lets wait are let go, they are taken apart first.
TEST_F(WorkPlaceBuilderTest, AWaitingOrderIsMadeBeforeWhatWasLetGoIsTakenApartUpToWhatMayWait)
{
    struct Case {
        const char* name;
        std::size_t letGo;
        // The orders taken when the last of them was taken apart.
        int takenBeforeApart;
    };
    const std::vector<Case> cases{
        {"one thing let go", 1, 2},
        {"as many as may wait", WorkPlaceBuilder::mostLetGoWaiting, 1},
    };
    int taken = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::condition_variable gone;
        std::size_t apart = 0;
        int takenWhenApart = 0;
        gate.hold();
        builder().order(modelOrder(1));
        ASSERT_TRUE(gate.reached(++taken)) << "the builder never took the first order";
        for (std::size_t i = 0; i < c.letGo; ++i) {
            builder().letGo(std::shared_ptr<int>(new int(1), [&](int* value) {
                delete value;
                const std::lock_guard lock(mutex);
                ++apart;
                takenWhenApart = gate.taken();
                gone.notify_all();
            }));
        }
        builder().order(modelOrder(2));
        gate.release();
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(gone.wait_for(lock, 10s, [&] { return apart == c.letGo; }))
                << "what was let go was never taken apart";
            EXPECT_EQ(takenWhenApart - (taken - 1), c.takenBeforeApart);
        }
        settle();
        ++taken;
        made_.clear();
    }
}

// A builder gone while what it made is on its way hands nothing on, and leaves the loop idle.
TEST_F(WorkPlaceBuilderTest, ABuilderGoneBeforeWhatItMadeArrivesHandsNothingOn)
{
    const int before = InFlight::count();
    builder().order(modelOrder(1));
    EXPECT_GT(InFlight::count(), before);
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (builder().made() < 1) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the builder never made the order";
        std::this_thread::sleep_for(1ms);
    }
    builder_.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(made_.empty());
    EXPECT_EQ(InFlight::count(), before);
}

} // namespace
} // namespace pelorin::test
