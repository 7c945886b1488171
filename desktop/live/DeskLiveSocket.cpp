#include "desktop/live/DeskLiveSocket.h"

#include "client/core/async/Cancellation.h"
#include "client/networking/MainLoopResume.h"

#include <QPointer>

#include <coroutine>
#include <optional>
#include <utility>

namespace pelorin {

// The stream the reader holds from connect() on: it waits until the socket exists, then passes
// on the socket's own events. Ended before a socket came, it ends at once.
class DeskSocketRelay final : public EventStream<SocketEvent> {
public:
    void attach(std::shared_ptr<EventStream<SocketEvent>> source)
    {
        source_ = std::move(source);
        wake();
    }
    void end()
    {
        ended_ = true;
        wake();
    }
    bool ended() const { return ended_ && !source_; }

    QCoro::Task<std::optional<SocketEvent>> next(CancellationToken reader) override
    {
        while (!source_ && !ended_) {
            if (reader.isCancelled()) {
                // Nobody reads any more: the socket is not opened for this stream.
                ended_ = true;
                break;
            }
            const CancellationRegistration registration = reader.onCancel([this] { wake(); });
            Wait wait{this};
            co_await wait;
        }
        if (!source_)
            co_return std::nullopt;
        const auto source = source_;
        std::optional<SocketEvent> event = co_await source->next(reader);
        co_return event;
    }

private:
    struct Wait {
        DeskSocketRelay* relay;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { relay->waiting_ = waiting; }
        void await_resume() const noexcept {}
    };

    // Resumes the reader once, on a later turn of the main loop.
    void wake()
    {
        if (waiting_)
            resumeOnMainLoop(std::exchange(waiting_, {}));
    }

    std::shared_ptr<EventStream<SocketEvent>> source_;
    bool ended_ = false;
    std::coroutine_handle<> waiting_;
};

DeskLiveSocket::DeskLiveSocket(Host host, std::shared_ptr<SecretStore> secrets, GatewaySocketFactory makeTask,
                               MonotonicClock& monotonic, ContinuousClock& continuous, QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      secrets_(std::move(secrets)),
      makeTask_(std::move(makeTask)),
      monotonic_(monotonic),
      continuous_(continuous),
      relay_(std::make_shared<DeskSocketRelay>())
{
}

DeskLiveSocket::~DeskLiveSocket()
{
    // A reader still waiting for the socket sees the end.
    relay_->end();
}

std::shared_ptr<EventStream<SocketEvent>> DeskLiveSocket::events() const
{
    return relay_;
}

void DeskLiveSocket::connect()
{
    if (wanted_)
        return;
    wanted_ = true;
    relay_ = std::make_shared<DeskSocketRelay>();
    if (socket_) {
        openSocket();
        return;
    }
    if (!readingToken_) {
        readingToken_ = true;
        scope_.spawn(&DeskLiveSocket::openWithToken, host_, secrets_);
    }
}

void DeskLiveSocket::disconnect()
{
    if (!wanted_)
        return;
    wanted_ = false;
    if (socket_)
        socket_->disconnect();
    // With the socket open its stream ends on its own, after what is still queued.
    relay_->end();
}

QCoro::Task<> DeskLiveSocket::openWithToken(Host host, std::shared_ptr<SecretStore> secrets)
{
    const QPointer self(this);
    const QString token = co_await RavlinSocket::readToken(std::move(secrets), std::move(host));
    if (!self)
        co_return;
    readingToken_ = false;
    socket_ = std::make_unique<RavlinSocket>(host_, token, makeTask_, monotonic_, continuous_, nullptr);
    openSocket();
}

void DeskLiveSocket::openSocket()
{
    if (!wanted_ || relay_->ended())
        return;
    socket_->connect();
    // connect() makes the socket's stream afresh, so it is taken afterwards.
    relay_->attach(socket_->events());
}

} // namespace pelorin
