/*
 * Keeps one socket per wanted computer and turns its events into connection flags and read
 * requests. synchronize() compares the wanted keys with the open ones, opens the first missing
 * socket itself and leaves the rest to openApart(), which waits in greetingSlot() before it calls
 * open(). That registers the socket and spawns follow(), whose first telling event gives the
 * greeting place back and wakes the waiting openers. The coroutines check after waiting that the
 * object still lives, before they touch the shared maps.
 */
#include "desktop/coordinator/DeskSocketFollower.h"

#include "client/core/async/OncePerTurn.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace pelorin {

namespace {

// A socket's handshake is answered in one read on this thread, and the answers of all the
// computers that answered meanwhile are read in one turn: so only a few are opened at once. One
// whose computer does not answer holds its place only so long.
constexpr std::size_t greetingsAtOnce = 4;
// Four computers that stay silent, opened at 0 ms, hold the fifth back until 250 ms. Only their
// places lapse then: the sockets stay open and followed.
constexpr std::chrono::milliseconds greetingPlace{250};

// Any other event says the computer answered, or that it will not.
bool onlyConnecting(const SocketEvent& event)
{
    const auto* state = event.as<SocketEvent::ConnectionState>();
    return state && state->state.kind() == SocketConnectionState::Kind::connecting;
}

} // namespace

DeskSocketFollower::DeskSocketFollower(DeskSocketFollowerSite& site, ContinuousClock& continuous,
                                       MakeSocket makeSocket)
    : site_(site)
    , continuous_(continuous)
    , makeSocket_(std::move(makeSocket))
{
}

DeskSocketFollower::~DeskSocketFollower() = default;

// Compares the socket as well as the key, because a key can be opened again while the follower of
// its earlier socket is still running.
bool DeskSocketFollower::isRegistered(const QString& key, const std::shared_ptr<RavlinSocketProtocol>& socket) const
{
    const auto found = sockets_.find(key);
    return found != sockets_.end() && found->second == socket;
}

void DeskSocketFollower::synchronize(const std::vector<std::pair<Host, QString>>& wanted)
{
    std::set<QString> wantedSet;
    for (const auto& [host, key] : wanted)
        wantedSet.insert(key);

    // The keys are copied first, since the loop below takes entries out of sockets_.
    std::vector<QString> open;
    for (const auto& [key, socket] : sockets_)
        open.push_back(key);
    for (const QString& key : open) {
        if (wantedSet.contains(key))
            continue;
        // Out of the map before disconnect(), so isRegistered() is already false for whatever the
        // disconnect brings about.
        const auto socket = sockets_.extract(key).mapped();
        socket->disconnect();
        if (auto follower = events_.extract(key))
            follower.mapped().cancel();
        connected_.erase(key);
    }
    // Dropping a key here is what makes a running openApart() pass it over.
    std::erase_if(opening_, [&wantedSet](const QString& key) { return !wantedSet.contains(key); });
    std::erase_if(greeting_, [&wantedSet](const auto& greeting) { return !wantedSet.contains(greeting.first); });

    // The first socket opens now, each other one on a turn of its own: making a computer's socket
    // makes its transport, and fifty of them in one turn held the desk as it started.
    std::vector<std::pair<Host, QString>> waiting;
    bool openedOne = false;
    for (const auto& [host, key] : wanted) {
        if (sockets_.contains(key) || opening_.contains(key))
            continue;
        // True for the first missing key only: with A, B and C missing, A opens here while B and C
        // wait. A takes no turn in greetingSlot(), so greeting_ can hold more than
        // greetingsAtOnce.
        if (!std::exchange(openedOne, true)) {
            this->open(host, key);
            continue;
        }
        opening_.insert(key);
        waiting.emplace_back(host, key);
    }
    if (!waiting.empty())
        scope_.spawn(&DeskSocketFollower::openApart, std::move(waiting));
}

QCoro::Task<> DeskSocketFollower::openApart(std::vector<std::pair<Host, QString>> waiting)
{
    const QPointer self(this);
    const CancellationToken token = scope_.token();
    for (const auto& [host, key] : waiting) {
        co_await OwnTurn{};
        if (!self)
            co_return;
        if (opening_.contains(key))
            co_await greetingSlot(token);
        if (!self || token.isCancelled())
            co_return;
        // No longer wanted: the computer went, its connection changed or the windows closed.
        if (!opening_.erase(key))
            continue;
        open(host, key);
    }
}

QCoro::Task<> DeskSocketFollower::greetingSlot(CancellationToken token)
{
    // Returns once fewer than greetingsAtOnce sockets are unanswered. With sockets opened at 0,
    // 10, 20 and 30 ms it sleeps until 250 ms, drops the first, since 0 + 250 <= 250, and finds
    // three left.
    const QPointer self(this);
    for (;;) {
        const ContinuousClock::time_point now = continuous_.now();
        std::erase_if(greeting_, [now](const auto& greeting) { return greeting.second + greetingPlace <= now; });
        if (greeting_.size() < greetingsAtOnce)
            co_return;
        const auto oldest = std::ranges::min_element(greeting_, {}, [](const auto& greeting) {
            return greeting.second;
        });
        // Cancelled by greetingAnswered() or close() to cut the sleep short. Every waiter is woken
        // for one freed place, so each goes round the loop and counts again.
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

void DeskSocketFollower::greetingAnswered(const QString& key)
{
    // Later events of the same socket find no entry and wake nobody.
    if (!greeting_.erase(key))
        return;
    // The list is emptied before anyone is woken, so a waiter that queues again does not disturb
    // this loop.
    for (CancellationSource& waiter : std::exchange(greetingWaiters_, {}))
        waiter.cancel();
}

void DeskSocketFollower::open(const Host& host, const QString& key)
{
    auto socket = makeSocket_(host);
    // Nothing is registered yet, so the next synchronize() finds the key missing and tries again.
    if (!socket)
        return;
    sockets_[key] = socket;
    greeting_[key] = continuous_.now();
    socket->connect();
    // connect() makes a fresh stream, so it is taken afterwards.
    auto stream = socket->events();
    if (!stream)
        return;
    CancellationSource follower(scope_.token());
    // The map's copy cancels the token given to follow(), which lets synchronize() and close() end
    // this one follower.
    events_.insert_or_assign(key, follower);
    scope_.spawn(&DeskSocketFollower::follow, key, std::move(socket), std::move(stream), host, follower.token());
}

QCoro::Task<> DeskSocketFollower::follow(QString key, std::shared_ptr<RavlinSocketProtocol> socket,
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
        const bool registered = isRegistered(key, socket);
        if (registered && !onlyConnecting(*event))
            greetingAnswered(key);
        if (registered) {
            if (const auto* state = event->as<SocketEvent::ConnectionState>()) {
                if (state->state.kind() == SocketConnectionState::Kind::connected)
                    connected_.insert(key);
                else
                    connected_.erase(key);
            } else if (event->as<SocketEvent::Hello>()) {
                connected_.insert(key);
            } else if (event->as<SocketEvent::TransportGap>()) {
                connected_.erase(key);
            }
        }

        std::optional<DeskSocketRefreshQueue::Request> request;
        if (const auto* unknown = event->as<SocketEvent::Unknown>()) {
            if (unknown->type == QLatin1StringView("runtime.events"))
                request = DeskSocketRefreshQueue::Request::runtime(host.id);
        } else if (event->as<SocketEvent::DecisionsDelta>()) {
            request = DeskSocketRefreshQueue::Request::questions(host.id);
        } else if (event->as<SocketEvent::TransportGap>() || event->as<SocketEvent::Hello>()) {
            request = DeskSocketRefreshQueue::Request::everything();
        }
        if (!request)
            continue;
        // The follower of a replaced socket ends at its first event that would ask for a read. A
        // refusal by the site ends a current one, though its socket stays registered.
        if (!registered || !site_.socketAsksForRead(*request))
            co_return;
    }
}

void DeskSocketFollower::close()
{
    // Followers are cancelled before their sockets disconnect, so they act on no event of the
    // closing. The scope itself is not cancelled, and synchronize() can open sockets again
    // afterwards.
    for (auto& [key, follower] : std::exchange(events_, {}))
        follower.cancel();
    const auto sockets = std::exchange(sockets_, {});
    for (const auto& [key, socket] : sockets)
        socket->disconnect();
    connected_.clear();
    opening_.clear();
    greeting_.clear();
    // Woken openers find room at once, then find their keys gone from opening_ and open nothing.
    for (CancellationSource& waiter : std::exchange(greetingWaiters_, {}))
        waiter.cancel();
}

} // namespace pelorin
