/*
 * Keeps DashboardStore supplied with dashboard and board readings while the screen is shown, and
 * carries the user's actions on board rows to it. DashboardReadLoop decides when to read and calls
 * back into DashboardScreenModel, which gets a DashboardReader from DashboardReaders::make and
 * hands it to the store. The reader brings an isCurrent check, so the store can tell whether the
 * host, connection and token are still those it was made for. The model's coroutines may outlive
 * the model, so they test a QPointer after a wait before touching members again.
 */
#include "desktop/today/views/DashboardScreenModel.h"

#include "client/networking/DashboardAPI.h"
#include "client/networking/RavlinAPI.h"
#include "client/store/HostStore.h"
#include "desktop/today/views/DashboardViewState.h"

#include <QPointer>

namespace pelorin {

namespace {

// Gives the conditional in make a task of the same type when the desk has no token function; it
// finishes with no token.
QCoro::Task<std::optional<QString>> noToken()
{
    co_return std::nullopt;
}

} // namespace

DashboardReaders::DashboardReaders(DashboardReaderDesk desk, MakeDashboardAPI make)
    : desk_(std::move(desk)), makeAPI_(std::move(make))
{
}

// Takes the readers by value: the copy lives in the coroutine's frame, so the desk stays valid
// across the wait even if the caller has gone. Copies share one latestTokens_ map. No reader comes
// back for a fixture desk without its own API maker, for the demo host, or without a usable token.
QCoro::Task<std::optional<DashboardReader>> DashboardReaders::make(DashboardReaders readers)
{
    const DashboardReaderDesk& desk = readers.desk_;
    if (desk.fixture() && !readers.makeAPI_)
        co_return std::nullopt;
    const Host host = desk.selectedHost();
    if (host.baseURL == Host::demo().baseURL)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> reading = desk.token ? desk.token(HostStore::tokenAccount(host.id)) : noToken();
    std::optional<QString> token = co_await std::move(reading);
    // The desk may have gone while the keyring answered (the app quitting): it reads as fixture then.
    if (desk.fixture() && !readers.makeAPI_)
        co_return std::nullopt;
    // A token that cannot travel in a header is no token.
    if (!token || !RavlinAPI::usableToken(*token)) {
        // Forgetting the host's token also makes isCurrent false for readers made earlier for this
        // host.
        readers.latestTokens_->erase(host.id);
        co_return std::nullopt;
    }
    (*readers.latestTokens_)[host.id] = *token;
    // Taken after the token wait, so a reconnection during the wait does not spoil the new reader,
    // while one after this point does.
    const qint64 revision = desk.connectionRevision();

    std::shared_ptr<const DashboardServing> api;
    if (readers.makeAPI_)
        api = readers.makeAPI_(host, *token);
    else
        api = std::make_shared<DashboardAPI>(host, *token, desk.transport(host));

    DashboardReader reader;
    reader.host = host;
    reader.token = *token;
    reader.api = std::move(api);
    // True only while the same host is selected, the connection revision is unchanged and this
    // token is the latest one for the host. If a later make stores token B, a reader holding A
    // turns false. The map is held weakly, so a reader does not keep it alive, and once it has
    // gone the answer is false before the desk is asked.
    reader.isCurrent = [selectedHost = desk.selectedHost, connectionRevision = desk.connectionRevision,
                        latest = std::weak_ptr(readers.latestTokens_), host, revision, token = *token] {
        const auto tokens = latest.lock();
        if (!tokens || selectedHost() != host || connectionRevision() != revision)
            return false;
        const auto saved = tokens->find(host.id);
        return saved != tokens->end() && saved->second == token;
    };
    co_return reader;
}

DashboardReadLoop::DashboardReadLoop(DashboardScreenReads& reads, ContinuousClock& clock, QObject* parent)
    : QObject(parent), reads_(reads), clock_(clock),
      task_([this](DeskPlaceKey<QString> key, CancellationToken token) { return run(std::move(key), std::move(token)); })
{
}

// Holds both things that decide whether the loop should run: which desk is read, and whether loops
// may run here at all.
DeskPlaceKey<QString> DashboardReadLoop::key() const
{
    return {reads_.bindingID(), reads_.placeLoopsRun()};
}

void DashboardReadLoop::show()
{
    task_.show(key());
}

// The background read is a task of its own, so stopping the loop's task would leave it running;
// both are cancelled.
void DashboardReadLoop::hide()
{
    task_.hide();
    dashboardRead_.cancel();
}

// A change of desk must not start a loop for a hidden screen; show takes the fresh key later.
void DashboardReadLoop::keyMayHaveChanged()
{
    if (task_.isShown())
        task_.show(key());
}

// Each pass checks whether the dashboard is due, refreshes the board, then sleeps. Whatever is
// awaited may outlast the loop object, so self is tested before a member is used again.
QCoro::Task<> DashboardReadLoop::run(DeskPlaceKey<QString> key, CancellationToken token)
{
    const QPointer self(this);
    if (!key.visible || token.isCancelled()) {
        dashboardRead_.cancel();
        co_return;
    }
    // The count starts at 0 for each run, so a new key checks the dashboard at once. If
    // passesPerDashboardRead were 4, passes 0, 4, 8 would check it and the others would only
    // refresh the board.
    for (int pass = 0;; ++pass) {
        if (pass % DashboardScreen::passesPerDashboardRead == 0) {
            const QString binding = reads_.bindingID();
            if (reads_.shouldRead(binding)) {
                if (reads_.shows(binding)) {
                    // The reading on screen stays while it is renewed; the board goes on.
                    dashboardRead_.start(
                        [this](CancellationToken cancel) { return refreshInBackground(std::move(cancel)); });
                } else {
                    // Nothing on screen belongs to this binding yet, so the board waits until the
                    // first reading is in.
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
        // Starting as cancelled lets a token cancelled during the reads skip the sleep and leave
        // through the same exit as a broken sleep.
        Slept slept = Slept::cancelled;
        if (!token.isCancelled())
            slept = co_await clock_.sleepFor(DashboardScreen::passInterval, token);
        if (!self)
            co_return;
        if (slept == Slept::cancelled || token.isCancelled()) {
            dashboardRead_.cancel();
            co_return;
        }
    }
}

// A coroutine member, so the lambda that starts it only returns the task and its capture is not
// needed after that.
QCoro::Task<> DashboardReadLoop::refreshInBackground(CancellationToken token)
{
    co_await reads_.refresh(std::move(token));
}

DashboardScreenModel::DashboardScreenModel(DashboardStore& store, DashboardScreenDesk desk, ContinuousClock& clock,
                                           QObject* parent)
    : QObject(parent), store_(store), desk_(std::move(desk)), loop_(*this, clock, this)
{
    // Without this the first deskChanged would report a new binding even if nothing had moved.
    lastBinding_ = bindingID();
}

// The loop stops first. The reader is given back only if hidden has not done so already, and
// storeAlive_ is tested before the store is touched.
DashboardScreenModel::~DashboardScreenModel()
{
    loop_.hide();
    if (registered_ && storeAlive_ && store_.removeReader(readerID_))
        store_.invalidate();
}

// Repeated calls register the reader once, and registration comes before the loop's first read.
void DashboardScreenModel::shown()
{
    if (!registered_) {
        registered_ = true;
        store_.addReader(readerID_);
    }
    loop_.show();
}

void DashboardScreenModel::hidden()
{
    loop_.hide();
    if (!registered_)
        return;
    registered_ = false;
    if (store_.removeReader(readerID_))
        store_.invalidate();
}

// lastBinding_ is updated before the callback, so a call back into here sees no second change. The
// loop is told even when the binding is the same, because placeLoopsRun may have changed alone.
void DashboardScreenModel::deskChanged()
{
    const QString binding = bindingID();
    if (binding != lastBinding_) {
        lastBinding_ = binding;
        if (bindingChanged)
            bindingChanged();
    }
    loop_.keyMayHaveChanged();
}

// Acts only on the step from true to false: of the calls true, true, false, just the last goes on.
// The flag is stored before the early return so the next call compares with it.
void DashboardScreenModel::coordinatorRefreshing(bool refreshing)
{
    const bool ended = refreshing_ && !refreshing;
    refreshing_ = refreshing;
    if (!ended)
        return;
    std::optional<QDateTime> checkedAt;
    if (store_.snapshot())
        checkedAt = store_.snapshot()->checkedAt;
    if (DashboardScreen::readsAfterCoordinatorRefresh(store_.loading(), placeLoopsRun(), checkedAt, desk_.now()))
        scope_.spawn(&DashboardScreenModel::refreshThenBoard);
}

void DashboardScreenModel::startRefresh()
{
    scope_.spawn(&DashboardScreenModel::refreshOnly);
}

void DashboardScreenModel::startRefreshBoard()
{
    scope_.spawn(&DashboardScreenModel::boardOnly);
}

QString DashboardScreenModel::bindingID() const
{
    return desk_.bindingID();
}

bool DashboardScreenModel::placeLoopsRun() const
{
    return desk_.placeLoopsRun();
}

bool DashboardScreenModel::shouldRead(const QString& binding) const
{
    return store_.shouldRead(binding, desk_.now(), DashboardScreen::readWindow);
}

bool DashboardScreenModel::shows(const QString& binding) const
{
    return store_.snapshot() && store_.snapshot()->binding == binding;
}

// The gone and cancelled tests come before the missing-reader case, so a cancelled read does not
// clear the store. The binding is asked for after the wait, not before it. afterRefresh runs once
// load returns, whatever load achieved.
QCoro::Task<> DashboardScreenModel::refresh(CancellationToken cancel)
{
    const QPointer self(this);
    std::optional<DashboardReader> reader = co_await DashboardReaders::make(desk_.readers);
    if (!self || cancel.isCancelled())
        co_return;
    if (!reader) {
        store_.invalidate();
        co_return;
    }
    co_await store_.load(reader->host, bindingID(), reader->api, DashboardScreen::readDeadline, reader->isCurrent,
                         cancel);
    if (!self || cancel.isCancelled())
        co_return;
    if (afterRefresh)
        afterRefresh(*reader);
}

// Without a reader or a board this leaves the store as it is, where refresh would invalidate it.
QCoro::Task<> DashboardScreenModel::refreshBoard(CancellationToken cancel)
{
    const QPointer self(this);
    std::optional<DashboardReader> reader = co_await DashboardReaders::make(desk_.readers);
    if (!self || cancel.isCancelled() || !reader)
        co_return;
    std::shared_ptr<const ActiveWorkServing> board = reader->board();
    if (!board)
        co_return;
    co_await store_.loadBoard(reader->host, bindingID(), std::move(board), reader->isCurrent, desk_.now, cancel);
}

// The result is a message to show, or nothing. Nothing comes back if the model went during the
// wait; without a reader or board it is the notOwner refusal. No cancel token is taken, so hiding
// the screen does not stop an action already begun. drop and resume follow the same path.
QCoro::Task<std::optional<QString>> DashboardScreenModel::markDone(ActiveWorkRow row, QString evidence)
{
    const QPointer self(this);
    std::optional<DashboardReader> reader = co_await DashboardReaders::make(desk_.readers);
    if (!self)
        co_return std::nullopt;
    std::shared_ptr<const ActiveWorkServing> board = reader ? reader->board() : nullptr;
    if (!board)
        co_return DashboardStore::message(DashboardStore::ActionRefusal::notOwner);
    co_return co_await store_.markDone(std::move(row), std::move(evidence), std::move(board), reader->isCurrent);
}

QCoro::Task<std::optional<QString>> DashboardScreenModel::drop(ActiveWorkRow row, QString reason)
{
    const QPointer self(this);
    std::optional<DashboardReader> reader = co_await DashboardReaders::make(desk_.readers);
    if (!self)
        co_return std::nullopt;
    std::shared_ptr<const ActiveWorkServing> board = reader ? reader->board() : nullptr;
    if (!board)
        co_return DashboardStore::message(DashboardStore::ActionRefusal::notOwner);
    co_return co_await store_.drop(std::move(row), std::move(reason), std::move(board), reader->isCurrent);
}

QCoro::Task<std::optional<QString>> DashboardScreenModel::resume(ActiveWorkRow row)
{
    const QPointer self(this);
    std::optional<DashboardReader> reader = co_await DashboardReaders::make(desk_.readers);
    if (!self)
        co_return std::nullopt;
    std::shared_ptr<const ActiveWorkServing> board = reader ? reader->board() : nullptr;
    if (!board)
        co_return DashboardStore::message(DashboardStore::ActionRefusal::notOwner);
    co_return co_await store_.resume(std::move(row), std::move(board), reader->isCurrent);
}

// One after the other, so the board is read once the dashboard read has ended. The token is the
// scope's, not the loop's, so hiding the loop does not cancel this.
QCoro::Task<> DashboardScreenModel::refreshThenBoard()
{
    const QPointer self(this);
    co_await refresh(scope_.token());
    if (!self)
        co_return;
    co_await refreshBoard(scope_.token());
}

QCoro::Task<> DashboardScreenModel::refreshOnly()
{
    co_await refresh(scope_.token());
}

QCoro::Task<> DashboardScreenModel::refreshBoardForSheet()
{
    co_await refreshBoard(scope_.token());
}

QCoro::Task<> DashboardScreenModel::boardOnly()
{
    co_await refreshBoard(scope_.token());
}

} // namespace pelorin
