/*
 * Decides when the Today screen reads the dashboard and the board, and passes each read or task
 * change to the shared store through a reader made for that one call. The loop asks the model
 * through TodayScreenReads, while the retries and the read after a coordinator refresh run in the
 * model's own task scope. Nearly every step can suspend, so the coroutines hold a QPointer to
 * their object and check it, and often the token, before touching members again. shown and hidden
 * pair the store registration with the running of the loop.
 */
#include "desktop/today/views/TodayScreenModel.h"

#include "desktop/today/views/TodayViewState.h"

#include <QPointer>

namespace pelorin {

TodayReadLoop::TodayReadLoop(TodayScreenReads& reads, ContinuousClock& clock, QObject* parent)
    : QObject(parent), reads_(reads), clock_(clock),
      task_([this](DeskPlaceKey<QString> key, CancellationToken token) { return run(std::move(key), std::move(token)); })
{
}

DeskPlaceKey<QString> TodayReadLoop::key() const
{
    return {reads_.bindingID(), reads_.placeLoopsRun()};
}

void TodayReadLoop::show()
{
    task_.show(key());
}

void TodayReadLoop::hide()
{
    task_.hide();
    // The background read runs outside the keyed task, so stopping the task alone would leave it
    // going.
    dashboardRead_.cancel();
}

void TodayReadLoop::keyMayHaveChanged()
{
    if (task_.isShown())
        task_.show(key());
}

QCoro::Task<> TodayReadLoop::run(DeskPlaceKey<QString> key, CancellationToken token)
{
    // The loop can be destroyed during any co_await below; after each one `self` is checked before
    // a member is used.
    const QPointer self(this);
    if (!key.visible || token.isCancelled()) {
        dashboardRead_.cancel();
        co_return;
    }
    for (int pass = 0;; ++pass) {
        // With four passes to a dashboard read, passes 0, 4 and 8 ask for the dashboard, and the
        // passes between read the board alone.
        if (pass % TodayScreen::passesPerDashboardRead == 0) {
            // Taken once, so that both questions to the store are about the same binding.
            const QString binding = reads_.bindingID();
            if (reads_.shouldRead(binding)) {
                if (reads_.shows(binding)) {
                    // The reading on screen stays while it is renewed; the board goes on.
                    dashboardRead_.start(
                        [this](CancellationToken cancel) { return refreshInBackground(std::move(cancel)); });
                } else {
                    // Nothing of this binding is on screen yet, so the pass waits for the
                    // dashboard before it goes on to the board.
                    co_await reads_.refresh(token);
                    if (!self)
                        co_return;
                }
            }
        }
        if (!token.isCancelled()) {
            co_await reads_.refreshBoard(token);
            if (!self)
                co_return;
        }
        // Starts as cancelled, so a token cancelled during the reads skips the sleep and ends the
        // loop below.
        Slept slept = Slept::cancelled;
        if (!token.isCancelled())
            slept = co_await clock_.sleepFor(TodayScreen::passInterval, token);
        if (!self)
            co_return;
        if (slept == Slept::cancelled || token.isCancelled()) {
            dashboardRead_.cancel();
            co_return;
        }
    }
}

QCoro::Task<> TodayReadLoop::refreshInBackground(CancellationToken token)
{
    co_await reads_.refresh(std::move(token));
}

TodayScreenModel::TodayScreenModel(DashboardStore& store, TodayScreenDesk desk, ContinuousClock& clock,
                                   QObject* parent)
    : QObject(parent), store_(store), desk_(std::move(desk)), loop_(*this, clock, this)
{
    // Noted at the start, so the first deskChanged with the same binding does not count as a
    // change.
    lastBinding_ = bindingID();
}

TodayScreenModel::~TodayScreenModel()
{
    loop_.hide();
    // After hidden() the model is no longer registered, so the reader is not removed twice. The
    // store is touched only while its QPointer still holds.
    if (registered_ && storeAlive_ && store_.removeReader(readerID_))
        store_.invalidate();
}

void TodayScreenModel::shown()
{
    // A repeated shown() without a hidden() between registers the reader once.
    if (!registered_) {
        registered_ = true;
        store_.addReader(readerID_);
    }
    loop_.show();
}

void TodayScreenModel::hidden()
{
    loop_.hide();
    if (!registered_)
        return;
    registered_ = false;
    if (store_.removeReader(readerID_))
        store_.invalidate();
}

void TodayScreenModel::deskChanged()
{
    const QString binding = bindingID();
    if (binding != lastBinding_) {
        lastBinding_ = binding;
        if (bindingChanged)
            bindingChanged();
    }
    // Runs even when the binding is the same, because the permission to read is part of the key
    // too.
    loop_.keyMayHaveChanged();
}

void TodayScreenModel::coordinatorRefreshing(bool refreshing)
{
    // Only the step from refreshing to not refreshing counts; a repeated false does nothing.
    const bool ended = refreshing_ && !refreshing;
    refreshing_ = refreshing;
    if (!ended)
        return;
    std::optional<QDateTime> checkedAt;
    if (store_.snapshot())
        checkedAt = store_.snapshot()->checkedAt;
    if (TodayScreen::readsAfterCoordinatorRefresh(store_.loading(), placeLoopsRun(), checkedAt, desk_.now()))
        scope_.spawn(&TodayScreenModel::refreshThenBoard);
}

void TodayScreenModel::startRefresh()
{
    scope_.spawn(&TodayScreenModel::refreshOnly);
}

void TodayScreenModel::startRefreshBoard()
{
    scope_.spawn(&TodayScreenModel::boardOnly);
}

QString TodayScreenModel::bindingID() const
{
    return desk_.bindingID();
}

bool TodayScreenModel::placeLoopsRun() const
{
    return desk_.placeLoopsRun();
}

bool TodayScreenModel::shouldRead(const QString& binding) const
{
    return store_.shouldRead(binding, desk_.now(), TodayScreen::readWindow);
}

bool TodayScreenModel::shows(const QString& binding) const
{
    return store_.snapshot() && store_.snapshot()->binding == binding;
}

QCoro::Task<> TodayScreenModel::refresh(CancellationToken cancel)
{
    const QPointer self(this);
    std::optional<TodayReader> reader = co_await TodayReaders::make(desk_.readers);
    if (!self || cancel.isCancelled())
        co_return;
    // Without a reader the dashboard reading is dropped, whereas refreshBoard leaves the store as
    // it is.
    if (!reader) {
        store_.invalidate();
        co_return;
    }
    // The binding is asked for after the reader is made, since the desk may have moved to another
    // computer during that wait.
    co_await store_.load(reader->host, bindingID(), reader->api, TodayScreen::readDeadline, reader->isCurrent,
                         cancel);
    if (!self || cancel.isCancelled())
        co_return;
    // Runs whenever the load returns and the read was not cancelled, without looking at how the
    // load went.
    if (afterRefresh)
        afterRefresh(*reader);
}

QCoro::Task<> TodayScreenModel::refreshBoard(CancellationToken cancel)
{
    const QPointer self(this);
    std::optional<TodayReader> reader = co_await TodayReaders::make(desk_.readers);
    if (!self || cancel.isCancelled() || !reader)
        co_return;
    std::shared_ptr<const ActiveWorkServing> board = reader->board();
    if (!board)
        co_return;
    co_await store_.loadBoard(reader->host, bindingID(), std::move(board), reader->isCurrent, desk_.now, cancel);
}

QCoro::Task<std::optional<QString>> TodayScreenModel::changeBoard(BoardChange change)
{
    const QPointer self(this);
    std::optional<TodayReader> reader = co_await TodayReaders::make(desk_.readers);
    // With the model gone there is nobody to tell, so the answer is empty, the same as for a
    // change that went through.
    if (!self)
        co_return std::nullopt;
    std::shared_ptr<const ActiveWorkServing> board = reader ? reader->board() : nullptr;
    if (!board)
        co_return DashboardStore::message(DashboardStore::ActionRefusal::notOwner);
    co_return co_await change(std::move(board), reader->isCurrent);
}

QCoro::Task<std::optional<QString>> TodayScreenModel::markDone(ActiveWorkRow row, QString evidence)
{
    // The row and the evidence are moved out when the lambda runs, so it serves one call;
    // changeBoard makes at most one. drop and resume work the same way.
    return changeBoard([this, row = std::move(row), evidence = std::move(evidence)](auto board, auto isCurrent) mutable {
        return store_.markDone(std::move(row), std::move(evidence), std::move(board), std::move(isCurrent));
    });
}

QCoro::Task<std::optional<QString>> TodayScreenModel::drop(ActiveWorkRow row, QString reason)
{
    return changeBoard([this, row = std::move(row), reason = std::move(reason)](auto board, auto isCurrent) mutable {
        return store_.drop(std::move(row), std::move(reason), std::move(board), std::move(isCurrent));
    });
}

QCoro::Task<std::optional<QString>> TodayScreenModel::resume(ActiveWorkRow row)
{
    return changeBoard([this, row = std::move(row)](auto board, auto isCurrent) mutable {
        return store_.resume(std::move(row), std::move(board), std::move(isCurrent));
    });
}

QCoro::Task<> TodayScreenModel::refreshThenBoard()
{
    const QPointer self(this);
    // The two reads run one after the other, so the board is asked for only once the dashboard
    // read has ended.
    co_await refresh(scope_.token());
    if (!self)
        co_return;
    co_await refreshBoard(scope_.token());
}

QCoro::Task<> TodayScreenModel::refreshOnly()
{
    co_await refresh(scope_.token());
}

QCoro::Task<> TodayScreenModel::refreshBoardForSheet()
{
    // The token is that of the model's scope, so closing the sheet does not cancel the read.
    co_await refreshBoard(scope_.token());
}

QCoro::Task<> TodayScreenModel::boardOnly()
{
    co_await refreshBoard(scope_.token());
}

} // namespace pelorin
