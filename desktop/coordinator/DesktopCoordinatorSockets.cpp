/*
 * Keeps one socket per paired computer and turns its events into reads. synchronizeSockets closes
 * what is no longer wanted and opens what is missing, the first at once and the rest through
 * openSocketsApart, which limits unanswered handshakes. followSocket then tracks the connection
 * state and puts requests into socketRefreshQueue_, which a single drain empties once they are
 * due. The drain and the reads of the loop take turns through activeRefresh_: the drain holds back
 * while one runs, and releaseRead starts it again.
 */
#include "desktop/coordinator/DesktopCoordinator.h"

#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinatorKeys.h"

#include <algorithm>

namespace pelorin {

using DesktopCoordinatorKeys::computerKey;

namespace {

// A socket's handshake is answered in one read on this thread, and the answers of all the
// computers that answered meanwhile are read in one turn: so only a few are opened at once. One
// whose computer does not answer holds its place only so long.
constexpr std::size_t greetingsAtOnce = 4;
constexpr std::chrono::milliseconds greetingPlace{250};

// Any other event says the computer answered, or that it will not.
bool onlyConnecting(const SocketEvent& event)
{
    const auto* state = event.as<SocketEvent::ConnectionState>();
    return state && state->state.kind() == SocketConnectionState::Kind::connecting;
}

} // namespace

// The revision is part of the key, so a key ending in 7 no longer matches once the revision is 8,
// and the next synchronizeSockets replaces every socket.
QString DesktopCoordinator::socketKey(const Host& host) const
{
    return computerKey(host) + u'|' + QString::number(hosts_->connectionRevision());
}

// The key alone is not enough: a new socket may stand under it while the old one's follower still
// has events to handle.
bool DesktopCoordinator::isRegisteredSocket(const QString& key,
                                            const std::shared_ptr<RavlinSocketProtocol>& socket) const
{
    const auto found = sockets_.find(key);
    return found != sockets_.end() && found->second == socket;
}

// True only if every paired computer has a connected socket under its current key and is not
// reported offline; refreshPeriodic passes this to the cadence when it picks a plan.
bool DesktopCoordinator::socketsPaceReads() const
{
    if (!connectsSockets_)
        return false;
    const auto paired = pairedHosts();
    // all_of is true for an empty list, so having no computers is answered first.
    if (paired.empty())
        return false;
    return std::ranges::all_of(paired, [this](const Host& host) {
        return !inventory_->reportsOffline(host.id) && connectedSockets_.contains(socketKey(host));
    });
}

void DesktopCoordinator::synchronizeSockets(const std::vector<Host>& hosts)
{
    if (!connectsSockets_ || windows_.empty())
        return;
    std::vector<QString> wanted;
    for (const Host& host : hosts)
        wanted.push_back(socketKey(host));
    const std::set<QString> wantedSet(wanted.begin(), wanted.end());

    // The keys are copied because the loop below takes entries out of sockets_.
    std::vector<QString> open;
    for (const auto& [key, socket] : sockets_)
        open.push_back(key);
    for (const QString& key : open) {
        if (wantedSet.contains(key))
            continue;
        // Taken out of the map before disconnecting, so an event that this causes finds the socket
        // unregistered and leaves the connection state alone.
        const auto socket = sockets_.extract(key).mapped();
        socket->disconnect();
        if (auto follower = events_.extract(key))
            follower.mapped().cancel();
        connectedSockets_.erase(key);
    }
    // Dropping a key here is how openSocketsApart learns, after its wait, that the socket is not
    // to be opened.
    std::erase_if(socketsOpening_, [&wantedSet](const QString& key) { return !wantedSet.contains(key); });
    std::erase_if(socketsGreeting_, [&wantedSet](const auto& greeting) { return !wantedSet.contains(greeting.first); });

    // The first socket opens now, each other one on a turn of its own: making a computer's socket
    // makes its transport, and fifty of them in one turn held the desk as it started.
    std::vector<std::pair<Host, QString>> waiting;
    bool openedOne = false;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // wanted was filled in the order of hosts, so the same index gives the computer and its
        // key.
        const QString& key = wanted[i];
        if (sockets_.contains(key) || socketsOpening_.contains(key))
            continue;
        if (!std::exchange(openedOne, true)) {
            openSocket(hosts[i], key);
            continue;
        }
        // Marked before the task is spawned, so another synchronizeSockets in the meantime does
        // not queue the same socket twice. With three new computers, the first opens here and two
        // are marked and wait.
        socketsOpening_.insert(key);
        waiting.emplace_back(hosts[i], key);
    }
    if (!waiting.empty())
        scope_.spawn(&DesktopCoordinator::openSocketsApart, std::move(waiting));
}

QCoro::Task<> DesktopCoordinator::openSocketsApart(std::vector<std::pair<Host, QString>> waiting)
{
    const QPointer self(this);
    const CancellationToken token = scope_.token();
    for (const auto& [host, key] : waiting) {
        co_await OwnTurn{};
        if (!self)
            co_return;
        // A key already dropped need not wait for a place. The erase further down decides, since
        // the key can also go during the wait.
        if (socketsOpening_.contains(key))
            co_await greetingSlot(token);
        if (!self || token.isCancelled())
            co_return;
        // No longer wanted: the computer went, its connection changed or the windows closed.
        if (!socketsOpening_.erase(key))
            continue;
        openSocket(host, key);
    }
}

// Returns once fewer than greetingsAtOnce handshakes are unanswered. With four opened at 0, 10, 20
// and 30 ms, a fifth waits until one is answered, or until 250 ms, when the first gives up its
// place.
QCoro::Task<> DesktopCoordinator::greetingSlot(CancellationToken token)
{
    const QPointer self(this);
    for (;;) {
        const ContinuousClock::time_point now = continuous_.now();
        std::erase_if(socketsGreeting_, [now](const auto& greeting) { return greeting.second + greetingPlace <= now; });
        if (socketsGreeting_.size() < greetingsAtOnce)
            co_return;
        // Used only to work out the deadline before the sleep begins; the map may change during
        // it, so each round looks for the oldest anew.
        const auto oldest = std::ranges::min_element(socketsGreeting_, {}, [](const auto& greeting) {
            return greeting.second;
        });
        // A source of its own, kept in greetingWaiters_, lets greetingAnswered cut the sleep short
        // without cancelling the caller.
        CancellationSource answered(token);
        greetingWaiters_.push_back(answered);
        const Slept slept = co_await continuous_.sleepUntil(oldest->second + greetingPlace, answered.token());
        static_cast<void>(slept);
        if (!self || token.isCancelled())
            co_return;
        answered.cancel();  // done with: it goes with the others already woken
        std::erase_if(greetingWaiters_, [](const CancellationSource& waiter) { return waiter.isCancelled(); });
    }
}

void DesktopCoordinator::greetingAnswered(const QString& key)
{
    // Only a socket's first answer frees a place; its later events find no entry and wake nobody.
    if (!socketsGreeting_.erase(key))
        return;
    // The list is emptied before the waiters are woken, so one that has to wait again joins the
    // new list. All are woken, and each counts the places for itself.
    for (CancellationSource& waiter : std::exchange(greetingWaiters_, {}))
        waiter.cancel();
}

void DesktopCoordinator::openSocket(const Host& host, const QString& key)
{
    auto socket = makeSocket_(host);
    if (!socket)
        return;
    // Registered before connecting, so that the follower recognises the socket's first events as
    // current.
    sockets_[key] = socket;
    socketsGreeting_[key] = continuous_.now();
    socket->connect();
    // connect() makes a fresh stream, so it is taken afterwards.
    auto stream = socket->events();
    if (!stream)
        return;
    // The follower ends with the scope or by its own source, which synchronizeSockets and
    // closeSockets cancel through events_.
    CancellationSource follower(scope_.token());
    events_.insert_or_assign(key, follower);
    scope_.spawn(&DesktopCoordinator::followSocket, key, std::move(socket), std::move(stream), host, follower.token());
}

// Runs for as long as the stream gives events. Each one first updates the connection state, if the
// socket is still registered, and may then ask for a read.
QCoro::Task<> DesktopCoordinator::followSocket(QString key, std::shared_ptr<RavlinSocketProtocol> socket,
                                               std::shared_ptr<EventStream<SocketEvent>> stream, Host host,
                                               CancellationToken token)
{
    const QPointer self(this);
    for (;;) {
        if (token.isCancelled())
            co_return;
        const std::optional<SocketEvent> event = co_await stream->next(token);
        if (!self || !event || token.isCancelled())
            co_return;

        // A replaced socket's late events change nothing here.
        const bool registered = isRegisteredSocket(key, socket);
        if (registered && !onlyConnecting(*event))
            greetingAnswered(key);
        if (registered) {
            if (const auto* state = event->as<SocketEvent::ConnectionState>()) {
                if (state->state.kind() == SocketConnectionState::Kind::connected)
                    connectedSockets_.insert(key);
                else
                    connectedSockets_.erase(key);
            } else if (event->as<SocketEvent::Hello>()) {
                // A hello proves the connection as well as a connected state does; a gap takes the
                // key out until one of the two comes again.
                connectedSockets_.insert(key);
            } else if (event->as<SocketEvent::TransportGap>()) {
                connectedSockets_.erase(key);
            }
        }

        std::optional<DeskSocketRefreshQueue::Request> request;
        if (const auto* unknown = event->as<SocketEvent::Unknown>()) {
            if (unknown->type == QLatin1StringView("runtime.events"))
                request = DeskSocketRefreshQueue::Request::runtime(host.id);
        } else if (event->as<SocketEvent::DecisionsDelta>()) {
            request = DeskSocketRefreshQueue::Request::questions(host.id);
        } else if (event->as<SocketEvent::TransportGap>() || event->as<SocketEvent::Hello>()) {
            // A gap or a hello does not say what changed, so everything is read, not one
            // computer's part.
            request = DeskSocketRefreshQueue::Request::everything();
        }
        if (!request)
            continue;
        // Reached only by events that ask for a read: the first of these from a replaced socket
        // ends its follower.
        if (!registered || windows_.empty())
            co_return;
        socketRefreshQueue_.add(*request, continuous_.now());
        startSocketRefreshIfNeeded();
    }
}

// Called when a request arrives, when a read is released and when a drain ends. The checks allow
// one drain at a time and none beside a running read; the queue keeps its requests until a later
// call.
void DesktopCoordinator::startSocketRefreshIfNeeded()
{
    if (!socketRefreshQueue_.first || socketRefreshDrain_ || activeRefresh_ || windows_.empty())
        return;
    CancellationSource drain(scope_.token());
    socketRefreshDrain_ = drain;
    scope_.spawn(&DesktopCoordinator::drainSocketRefresh, refreshGeneration_, drain.token());
}

QCoro::Task<> DesktopCoordinator::drainSocketRefresh(QUuid generation, CancellationToken token)
{
    const QPointer self(this);
    // Each wake-up looks again: requests that came meanwhile move the deadline.
    while (refreshGeneration_ == generation && !token.isCancelled()) {
        const auto due = socketRefreshQueue_.dueAt(cadence_);
        if (!due || *due <= continuous_.now())
            break;
        const ContinuousClock::time_point deadline = *due;
        const Slept slept = co_await continuous_.sleepUntil(deadline, token);
        static_cast<void>(slept);
        if (!self)
            co_return;
    }

    // A read of the loop that runs now holds the work back; its end starts the drain again.
    if (!token.isCancelled() && refreshGeneration_ == generation && !socketRefreshQueue_.isEmpty() &&
        !windows_.empty() && !activeRefresh_) {
        // The queue is emptied before the read is awaited, so requests that arrive during it form
        // a batch of their own.
        const DeskSocketRefreshQueue::Work work = std::exchange(socketRefreshQueue_, {}).work;
        if (work.everything) {
            const DeskRefreshPlan plan = DeskRefreshPlan::everything();
            co_await refreshReading(plan, token);
        } else {
            co_await performScopedRefresh(work, token);
        }
        if (!self)
            co_return;
    }

    // After a change of generation, socketRefreshDrain_ was already reset and may belong to a
    // newer drain, so it is left alone.
    if (refreshGeneration_ != generation)
        co_return;
    // Reset first, because startSocketRefreshIfNeeded does nothing while a drain is set. This
    // picks up what was queued during the read.
    socketRefreshDrain_.reset();
    startSocketRefreshIfNeeded();
}

// Reads only the computers named in the work that are still paired. It does not take the
// activeRefresh_ slot and does not call publish, so lastUpdated_ stays as it is.
QCoro::Task<> DesktopCoordinator::performScopedRefresh(DeskSocketRefreshQueue::Work work, CancellationToken token)
{
    const QPointer self(this);
    std::vector<Host> targets;
    for (const Host& host : pairedHosts()) {
        if (work.runtimeHosts.contains(host.id))
            targets.push_back(host);
    }
    const qint64 revision = hosts_->connectionRevision();
    if (targets.empty() || token.isCancelled())
        co_return;

    // Every target's runtime at once, then all awaited.
    std::vector<QCoro::Task<>> runtimeReads;
    for (const Host& host : targets)
        runtimeReads.push_back(runtime_->refreshHost(host, token));
    for (auto& read : runtimeReads)
        co_await read;
    if (!self || token.isCancelled() || hosts_->connectionRevision() != revision)
        co_return;

    if (work.questions) {
        // One flag for the batch: every target's questions are read, one computer after another.
        for (const Host& host : targets) {
            QCoro::Task<> read = inbox_->refreshHost(host, token);
            co_await read;
            if (!self)
                co_return;
        }
        noteQuestionsRead(targets);
        if (token.isCancelled() || hosts_->connectionRevision() != revision)
            co_return;
    }

    conversation_->synchronize();
    const std::optional<Host> resolved = conversation_->resolvedHost();
    // The conversation is read again only if its computer is among those just read.
    if (resolved && std::ranges::find(targets, *resolved) != targets.end())
        co_await conversation_->refreshLatest(false, token);
}

// The new generation makes a suspended drain leave without touching the state, and makes callers
// waiting in refreshReading for an older read start over.
void DesktopCoordinator::cancelSocketRefreshDrain()
{
    refreshGeneration_ = QUuid::createUuid();
    socketRefreshQueue_ = {};
    if (socketRefreshDrain_)
        socketRefreshDrain_->cancel();
    socketRefreshDrain_.reset();
}

void DesktopCoordinator::closeSockets()
{
    // Each map is emptied before its entries are cancelled or disconnected, so whatever that sets
    // off finds no socket registered.
    for (auto& [key, follower] : std::exchange(events_, {}))
        follower.cancel();
    const auto sockets = std::exchange(sockets_, {});
    for (const auto& [key, socket] : sockets)
        socket->disconnect();
    connectedSockets_.clear();
    socketsOpening_.clear();
    socketsGreeting_.clear();
    // Wakes openSocketsApart at once; it finds its keys gone from socketsOpening_ and opens
    // nothing more.
    for (CancellationSource& waiter : std::exchange(greetingWaiters_, {}))
        waiter.cancel();
}

} // namespace pelorin
