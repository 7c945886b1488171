#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/GatewayResponse.h"
#include "client/networking/GatewaySocketTask.h"
#include "client/networking/TransportError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace pelorin {

namespace detail {
struct GatewayTransportState;
} // namespace detail

// The only road from the desk to one computer's gateway, for HTTPS requests and the live socket
// alike. It is bound to one origin and one trust policy: a request that would leave the origin
// is refused before anything is sent, no redirect is ever followed, no proxy, cache, cookie or
// stored credential is used, and no authentication challenge is answered. A remote computer is
// judged by the system's trust store; this computer's own gateway at 127.0.0.1 by nothing but the
// certificate pinned when its background service was verified.
//
// Main thread only: its network access managers live on that thread, shared with other transports
// to other origins, never with another transport to its own.
// Made only by the transport hub and by the local setup's one-off connection check.
class MacGatewayTransport {
public:
    using Failure = MacGatewayTransportFailure;

    class Policy {
    public:
        enum class Kind { remote, local };

        // Judged by the system's default trust evaluation and host name check.
        static Policy remote(QString origin);
        // Only this certificate, as the leaf and as the sole trust anchor.
        static Policy local(QString origin, QByteArray certificateDER);

        Kind kind() const { return kind_; }
        const QString& origin() const { return origin_; }
        const QByteArray& certificateDER() const { return certificateDER_; }

        bool operator==(const Policy&) const = default;

    private:
        Policy(Kind kind, QString origin, QByteArray certificateDER);

        Kind kind_;
        QString origin_;
        QByteArray certificateDER_;
    };

    // Qt's own transfer timeout measures only inactivity and ends like a cancel, so the limits are
    // kept here on the injected clock and a time-out is told apart from a cancellation.
    struct Limits {
        // Without any traffic; a request's own timeout stands in for it.
        std::chrono::milliseconds perRequest = std::chrono::seconds(30);
        // For the whole exchange, however busy; a request's own time limit may shorten it.
        std::chrono::milliseconds perResource = std::chrono::seconds(60);
        // A longer reply body, error bodies included, fails with dataLengthExceedsMaximum; a
        // request's own cap may lower it.
        qint64 maximumBodyBytes = 16 * 1024 * 1024;
    };

    // What Qt may hold of a reply beyond the bytes already counted against the body cap, so a
    // reply costs at most the cap and this much however fast its body arrives. Qt's network thread
    // holds it in an allocator arena of its own, which keeps the span a burst spread it over: at
    // fifty computers a return's reads held a quarter MiB each at once, and the desk stayed 16 MiB
    // larger after every outage.
    static constexpr qint64 replyReadBufferBytes = 64 * 1024;

    // How long a computer's read waits for the one ahead of it when other computers share the
    // network thread, before it goes on a connection of its own.
    static constexpr std::chrono::milliseconds readPatience{250};

    // How long a read connection is kept after its last read: shorter than a Node gateway keeps an
    // idle one (5 s), so that the desk closes it first, and long enough for a refresh's reads.
    static constexpr std::chrono::seconds readConnectionKept{4};

    // The clock must outlive the transport and every request made on it.
    static Expected<std::shared_ptr<MacGatewayTransport>, Failure> make(Policy policy, MonotonicClock& clock,
                                                                        Limits limits);
    static Expected<std::shared_ptr<MacGatewayTransport>, Failure> make(Policy policy, MonotonicClock& clock);
    ~MacGatewayTransport();
    MacGatewayTransport(const MacGatewayTransport&) = delete;
    MacGatewayTransport& operator=(const MacGatewayTransport&) = delete;

    const Policy& policy() const;
    bool isActive() const;

    // One HTTPS request; the reply comes back for any status. Fails with invalidRequest before
    // anything is sent, with invalidated once the transport has ended, with invalidResponse for an
    // answer without status or from outside the origin, and otherwise with the URL error of the
    // transfer (a time-out, a refused certificate, a cancellation through `cancel`).
    QCoro::Task<Expected<GatewayResponse, TransportError>> data(GatewayRequest request,
                                                                CancellationToken cancel = {}) const;

    // A live socket for a "wss" URL of the origin, with this transport's trust and no proxy, not yet
    // opened: the caller resumes and drives it. The transport aborts it when it ends.
    Expected<GatewaySocketTask, Failure> webSocketTask(const GatewayRequest& request) const;

    // Ends the transport for good: later requests fail with invalidated, requests in flight end
    // with the cancellation error, sockets handed out are aborted. Running it again does nothing;
    // the last owner going runs it too.
    void invalidate();

    // The certificate rule of a pinned leaf: 1 to 16,384 bytes of DER that parse as one X.509
    // certificate whose own encoding is exactly these bytes.
    static std::optional<QSslCertificate> pinnableCertificate(const QByteArray& der);
    // Parses these on worker threads, so that the transports made for them later find them parsed.
    static void parsePinsAhead(std::vector<QByteArray> ders);

private:
    explicit MacGatewayTransport(std::shared_ptr<detail::GatewayTransportState> state);

    std::shared_ptr<detail::GatewayTransportState> state_;
};

} // namespace pelorin
