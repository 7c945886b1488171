#pragma once

#include "client/core/async/InFlight.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"
#include "desktop/work/WorkItem.h"
#include "desktop/work/WorkPlaceModel.h"
#include "desktop/work/WorkSessionEntries.h"
#include "desktop/work/views/WorkListViewState.h"

#include <QObject>
#include <QString>

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pelorin {

// Makes Work's model and its list's lines on a thread of its own, for a place with so many rows
// that making them took the main loop several frames: at fifty computers each of the desk's
// changes, many a second, cost it 30-40 ms. The caller gathers what the model reads on its own
// thread (values and shared lists that stay as they are while held) and shows what comes back; an
// order given while another is being made replaces any still waiting, so the builder never falls
// behind the changes. What it keeps between orders (the task rows, the session entries) it
// alone reads.
class WorkPlaceBuilder {
public:
    // What the list shows of a model, as the owner asked to see it.
    struct ListView {
        QString query;
        WorkFilter filter = WorkFilter::all;
        std::optional<WorkItemID> selection;
        std::vector<QString> unreadComputers;
        bool operator==(const ListView&) const = default;
    };

    struct Order {
        // Given: only the list is made, of this model. Otherwise the model is made from `inputs`,
        // whose portfolio is read from `portfolio` below and whose memos are the builder's.
        std::shared_ptr<const WorkPlaceModel> model;
        WorkPlaceModel::Inputs inputs;
        std::optional<DeskPortfolioSnapshot> portfolio;
        // No model: only the portfolio's task rows are composed ahead into the builder's memos
        // (WorkPlaceModel::composeAhead), for the model ordered once the boards are all in; what
        // comes back holds no model. Never replaces an order waiting, nor takes a list's order.
        bool ahead = false;
        ListView view;
        // Handed back with what was made: what the order was given for.
        quint64 changes = 0;
    };

    struct Made {
        // None for an order ahead.
        std::shared_ptr<const WorkPlaceModel> model;
        // The model was made for this order, not given.
        bool madeAnew = false;
        WorkListViewState list;
        ListView view;
        quint64 changes = 0;
    };

    // `done` is called on `receiver`'s thread with each made model, never after `receiver` is gone.
    // Tests: `beforeEach` runs on the builder's thread as it takes each order.
    using Done = std::function<void(Made)>;
    WorkPlaceBuilder(QObject* receiver, Done done, std::function<void()> beforeEach = {});
    // Waits for the model being made, if any; one not shown yet is dropped.
    ~WorkPlaceBuilder();
    WorkPlaceBuilder(const WorkPlaceBuilder&) = delete;
    WorkPlaceBuilder& operator=(const WorkPlaceBuilder&) = delete;

    // An order for the list alone, while one for a model waits, becomes that one's list: the
    // model's change is never dropped for the owner's step.
    void order(Order order);
    // Something made earlier to be taken apart on the builder's thread: at fifty computers a model
    // or a list's lines took the main loop a few milliseconds to free.
    void letGo(std::any held);
    // What was let go is taken apart once no order waits, or before the next one once this many
    // things wait.
    static constexpr std::size_t mostLetGoWaiting = 8;

    // An order is waiting or being made, or its model is on its way to `done`.
    bool busy() const;
    // The orders made so far.
    quint64 made() const;

private:
    void run();
    Made make(Order order);
    // Hands what was made to `done` on the receiver's thread.
    void post(Made made);

    // Outlives the thread: the receiver holds the builder.
    QObject* receiver_;
    Done done_;
    std::function<void()> beforeEach_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Order> waiting_;
    std::vector<std::any> dropped_;
    bool making_ = false;
    // Models made and posted whose `done` has not run yet.
    int posted_ = 0;
    bool stopping_ = false;
    quint64 made_ = 0;
    // From an order until what it made was shown: the main loop is not idle meanwhile (tests'
    // virtual clocks wait for it).
    std::optional<InFlight> inFlight_;

    // The builder thread's own.
    DeskPortfolioTaskMemo taskMemo_;
    WorkTaskInputs taskInputs_;
    WorkSessionEntries sessionEntries_;

    // Expires with the builder: what it posted and did not hand on yet is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::thread thread_;
};

} // namespace pelorin
