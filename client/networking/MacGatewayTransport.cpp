#include "client/networking/MacGatewayTransport.h"

#include "client/core/async/ReplyFinished.h"
#include "client/networking/FileTransferRedirectGuard.h"
#include "client/networking/GatewayOrigin.h"
#include "client/networking/GatewaySocketTask.h"
#include "client/networking/GatewayWebSocket.h"
#include "client/networking/RawUrl.h"

#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace pelorin {

namespace {

using Failure = MacGatewayTransportFailure;
using std::chrono::steady_clock;

// Cookies would let one answer shape the next request; nothing is ever stored or sent.
class NeverStoringCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// A manager must not go while one of its replies is inside a signal (the pinned check runs in a
// blocking hand-off from the network thread), so it goes on the next turn of the loop.
struct LaterDeleter {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

constexpr const char* challengedProperty = "pelorinChallenged";

} // namespace

namespace detail {

// A read waiting for the one ahead of it on its computer's connection.
struct ReadWaiter {
    CancellationSource wake;  // by its caller's cancel too
    bool handedOn = false;    // woken with the turn of a read that ended
};

// Each manager has a network thread of its own. Shared, the desk has one however many computers
// it reads: fifty handshakes at once on fifty threads spend more time in OpenSSL's locks than in
// the handshakes themselves.
struct NetworkManagers {
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> reads;
    // Writes have connections of their own, each closed after its answer.
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> writes;
    // Qt keeps a manager's connections by host and port alone, whatever trust opened them. So no
    // two transports ever share a manager for one origin: each starts with connections of its own.
    std::set<std::pair<QString, int>> origins;
    int transports = 0;  // alive, one for each computer
};

struct GatewayTransportState {
    MacGatewayTransport::Policy policy;
    GatewayOrigin origin;
    MacGatewayTransport::Limits limits;
    MonotonicClock* clock = nullptr;
    QSslConfiguration tls;
    bool active = true;
    CancellationSource lifetime;
    std::shared_ptr<NetworkManagers> managers;
    std::vector<QPointer<GatewayWebSocket>> sockets;
    int readsInFlight = 0;
    std::deque<std::shared_ptr<ReadWaiter>> readsWaiting;  // first come, first on
};

} // namespace detail

namespace {

using State = detail::GatewayTransportState;

// What one request's watchers and signal handlers learned while it ran.
struct Watch {
    MonotonicClock* clock = nullptr;
    steady_clock::time_point lastActivity;
    std::chrono::nanoseconds idle{0};
    std::chrono::nanoseconds total{0};
    qint64 maximumBodyBytes = 0;
    // The body as read so far, taken out of Qt's bounded buffer as it arrives.
    QByteArray body;
    CancellationSource abort;
    bool finished = false;
    bool timedOut = false;
    bool tooLarge = false;
    bool pinRefused = false;
    QList<QSslError> sslErrors;

    void touch() { lastActivity = clock->now(); }
};

bool hasLineBreakOrNul(QByteArrayView text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// The QUrl to hand to Qt once the text as written has passed every rule, and Qt reads the same
// host and port from it.
std::optional<QUrl> validatedUrl(const State& state, const GatewayRequest& request, GatewayOrigin::Scheme scheme)
{
    const auto raw = RawUrl::parse(request.url);
    if (!raw || !state.origin.accepts(*raw, scheme))
        return std::nullopt;
    if (request.header("Host") || request.header("Proxy-Authorization"))
        return std::nullopt;
    for (const auto& [name, value] : request.headers) {
        if (name.isEmpty() || hasLineBreakOrNul(name) || name.contains(':') || hasLineBreakOrNul(value))
            return std::nullopt;
    }
    if (state.policy.kind() == MacGatewayTransport::Policy::Kind::local &&
        (!raw->portNumber() || raw->portNumber() != state.origin.explicitPort))
        return std::nullopt;
    const QUrl url(request.url, QUrl::StrictMode);
    if (!url.isValid() || url.host(QUrl::FullyEncoded) != state.origin.bareHost() ||
        url.port(443) != state.origin.port())
        return std::nullopt;
    return url;
}

QNetworkRequest networkRequest(const State& state, const QUrl& url, const GatewayRequest& request)
{
    QNetworkRequest out(url);
    FileTransferRedirectGuard{}.attach(out);
    out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    out.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    out.setTransferTimeout(0);
    out.setSslConfiguration(state.tls);
    for (const auto& [name, value] : request.headers)
        out.setRawHeader(name, value);
    return out;
}

// A body that can be read once only. Qt sends a request again on a fresh connection when the
// first one closes before the answer; for a read that is harmless, but a write must never reach
// the gateway twice, so its body cannot be rewound and the second attempt fails instead.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes_.size() - offset_ + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }
    bool atEnd() const override { return offset_ >= bytes_.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, bytes_.size() - offset_);
        if (n > 0)  // a read of nothing may come with no buffer at all
            std::memcpy(data, bytes_.constData() + offset_, static_cast<size_t>(n));
        offset_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 offset_ = 0;
};

// Reads go on kept connections; anything else is a write.
bool isRead(const GatewayRequest& request)
{
    return (request.method == "GET" || request.method == "HEAD") && !request.body;
}

QNetworkAccessManager* newManager()
{
    auto* manager = new QNetworkAccessManager;
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setCookieJar(new NeverStoringCookieJar(manager));
    manager->setStrictTransportSecurityEnabled(false);
    manager->setAutoDeleteReplies(false);
    // Left unanswered, Qt ends the reply; the mark tells that apart from an ordinary 401.
    QObject::connect(manager, &QNetworkAccessManager::authenticationRequired, manager,
                     [](QNetworkReply* reply, QAuthenticator*) { reply->setProperty(challengedProperty, true); });
    return manager;
}

// The managers of a transport to `origin`: the first still in use that never served it, else new ones.
std::shared_ptr<detail::NetworkManagers> managersFor(const GatewayOrigin& origin)
{
    static std::vector<std::weak_ptr<detail::NetworkManagers>> shared;
    std::erase_if(shared, [](const auto& kept) { return kept.expired(); });
    const std::pair<QString, int> key{origin.bareHost(), origin.port()};
    for (const auto& kept : shared) {
        const auto managers = kept.lock();
        if (managers->origins.insert(key).second)
            return managers;
    }
    auto managers = std::make_shared<detail::NetworkManagers>();
    managers->reads.reset(newManager());
    managers->writes.reset(newManager());
    managers->origins.insert(key);
    shared.push_back(managers);
    return managers;
}

QNetworkReply* send(State& state, QNetworkRequest request, const GatewayRequest& gatewayRequest)
{
    if (isRead(gatewayRequest)) {
        // Qt reuses the socket of a read connection the gateway closed as idle, and some such
        // closes leave their TLS state behind on it: reconnected at every poll, those piled up for
        // as long as the desk ran. Closed by the desk first, the connection takes its sockets along.
        request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                             int(MacGatewayTransport::readConnectionKept.count()));
        return state.managers->reads->sendCustomRequest(request, gatewayRequest.method);
    }
    auto* body = new OneShotBody(gatewayRequest.body.value_or(QByteArray()));
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->bytesAvailable());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    // A kept connection may be closed by the gateway as idle just as a write leaves on it: the
    // write then never arrives, and since it is never sent twice it fails as if it might have. So
    // a write goes on a connection opened for it, which the gateway closes after the answer.
    request.setRawHeader("Connection", "close");
    QNetworkReply* reply = state.managers->writes->sendCustomRequest(request, gatewayRequest.method, body);
    body->setParent(reply);
    return reply;
}

UrlErrorCode certificateCode(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors) {
        if (error.error() == QSslError::CertificateExpired)
            return UrlErrorCode::serverCertificateHasBadDate;
        if (error.error() == QSslError::CertificateNotYetValid)
            return UrlErrorCode::serverCertificateNotYetValid;
    }
    if (errors.isEmpty())
        return UrlErrorCode::secureConnectionFailed;
    switch (errors.front().error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
        return UrlErrorCode::serverCertificateHasUnknownRoot;
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
    case QSslError::HostNameMismatch:
    case QSslError::InvalidPurpose:
    case QSslError::CertificateRevoked:
    case QSslError::InvalidCaCertificate:
    case QSslError::CertificateBlacklisted:
        return UrlErrorCode::serverCertificateUntrusted;
    default:
        return UrlErrorCode::secureConnectionFailed;
    }
}

UrlErrorCode urlErrorCode(QNetworkReply::NetworkError error, const QList<QSslError>& sslErrors)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return UrlErrorCode::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
        return UrlErrorCode::networkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return UrlErrorCode::cannotFindHost;
    case QNetworkReply::TimeoutError:
        return UrlErrorCode::timedOut;
    case QNetworkReply::OperationCanceledError:
        return UrlErrorCode::cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return certificateCode(sslErrors);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return UrlErrorCode::notConnectedToInternet;
    case QNetworkReply::ProtocolUnknownError:
        return UrlErrorCode::unsupportedURL;
    case QNetworkReply::ProtocolFailure:
        return UrlErrorCode::cannotParseResponse;
    default:
        return UrlErrorCode::unknown;
    }
}

// Errors that Qt raises for an answer the server gave (4xx, 5xx): the answer is the result. Only
// asked when a status arrived, so ContentReSendError is an answer too: Qt 6.4 raises it on a 307
// or 308 to a write, whose one-shot body it cannot rewind although redirects are not followed.
bool answeredByServer(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
           error == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

// Moves what Qt holds of the body into the watch's own copy, which never grows past the cap; false
// once the body is longer than the cap. Emptying Qt's buffer is what lets Qt read on.
bool takeBody(Watch& watch, QNetworkReply* reply)
{
    for (qint64 available = reply->bytesAvailable(); available > 0; available = reply->bytesAvailable()) {
        const qint64 size = watch.body.size();
        if (available > watch.maximumBodyBytes - size)
            return false;
        // Near the cap, Qt may hand over no more than the cap and one byte past it (which fails the
        // reply): else its network thread reads on a whole buffer past the cap before the count sees
        // it. Set before the read frees Qt's buffer, so that Qt reads on with the smaller one.
        const qint64 room = watch.maximumBodyBytes - (size + available) + 1;
        if (room < reply->readBufferSize())
            reply->setReadBufferSize(room);
        if (size + available > watch.body.capacity())
            watch.body.reserve(std::min(std::max(size + available, 2 * watch.body.capacity()),
                                        watch.maximumBodyBytes));
        watch.body.resize(size + available);
        const qint64 read = reply->read(watch.body.data() + size, available);
        watch.body.resize(size + std::max<qint64>(read, 0));
        if (read <= 0)
            break;
    }
    return true;
}

Unexpected<TransportError> failed(UrlErrorCode code)
{
    return Unexpected{TransportError{UrlError{code}}};
}

Unexpected<TransportError> failed(Failure failure)
{
    return Unexpected{TransportError{failure}};
}

Expected<GatewayResponse, TransportError> outcome(const State& state, Watch& watch, QNetworkReply* reply,
                                                   QNetworkReply::NetworkError error)
{
    if (watch.timedOut)
        return failed(UrlErrorCode::timedOut);
    if (watch.tooLarge)
        return failed(UrlErrorCode::dataLengthExceedsMaximum);
    if (watch.pinRefused)
        return failed(UrlErrorCode::serverCertificateUntrusted);
    if (reply->property(challengedProperty).toBool())
        return failed(UrlErrorCode::userCancelledAuthentication);
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (error != QNetworkReply::NoError && !(status > 0 && answeredByServer(error)))
        return failed(urlErrorCode(error, watch.sslErrors));
    if (!state.active)
        return failed(Failure::invalidated);
    if (status <= 0)
        return failed(Failure::invalidResponse);
    const auto answeredFrom = RawUrl::parse(reply->url().toString(QUrl::FullyEncoded));
    if (!answeredFrom || !state.origin.accepts(*answeredFrom, GatewayOrigin::Scheme::https))
        return failed(Failure::invalidResponse);
    GatewayResponse response;
    response.status = status;
    if (!takeBody(watch, reply))
        return failed(UrlErrorCode::dataLengthExceedsMaximum);
    response.body = std::move(watch.body);
    response.headers = reply->rawHeaderPairs();
    response.url = answeredFrom->text();
    return response;
}

// The session the computer's next connection resumes: it then skips the key exchange and the
// certificate's signature, which for fifty computers whose idle connections had all been closed
// were most of a switch to Work. Taken only from an answer that passed the trust checks; every
// connection's certificate is checked against the pin all the same, resumed or not. Kept in memory
// only, by this transport alone.
void keepSession(State& state, const QSslConfiguration& answered)
{
    const QByteArray ticket = answered.sessionTicket();
    if (!ticket.isEmpty() && ticket != state.tls.sessionTicket())
        state.tls.setSessionTicket(ticket);
}

void watchReply(const std::shared_ptr<State>& state, const std::shared_ptr<Watch>& watch, QNetworkReply* reply)
{
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [watch](const QList<QSslError>& errors) { watch->sslErrors += errors; });
    // Unbounded by default: Qt's network thread would read on and queue the body to this thread
    // faster than it is counted. Bounded, it waits until what it handed over has been taken.
    reply->setReadBufferSize(MacGatewayTransport::replyReadBufferBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [watch, reply] {
        watch->touch();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > watch->maximumBodyBytes) {
            watch->tooLarge = true;
            watch->abort.cancel();
        }
    });
    // Counted on every arrival: downloadProgress comes at most every 100 ms, and a fast peer sends
    // far more than the cap in that time.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [watch, reply] {
        watch->touch();
        if (!watch->tooLarge && !takeBody(*watch, reply)) {
            watch->tooLarge = true;
            watch->abort.cancel();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [watch](qint64, qint64) { watch->touch(); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [watch](qint64, qint64) { watch->touch(); });
    if (state->policy.kind() != MacGatewayTransport::Policy::Kind::local)
        return;
    // After the handshake and before any request byte: the leaf must be the pinned one itself,
    // not merely a certificate that chains to it. Qt holds the network thread until this returns.
    const std::weak_ptr<State> weak = state;
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [weak, watch, reply] {
        const auto current = weak.lock();
        if (current && current->active &&
            reply->sslConfiguration().peerCertificate().toDer() == current->policy.certificateDER())
            return;
        watch->pinRefused = true;
        reply->abort();
    });
}

QCoro::Task<> watchIdle(std::shared_ptr<Watch> watch, CancellationToken done)
{
    for (;;) {
        const Slept slept = co_await watch->clock->sleepUntil(watch->lastActivity + watch->idle, done);
        if (slept == Slept::cancelled || watch->finished)
            co_return;
        if (watch->clock->now() >= watch->lastActivity + watch->idle) {
            watch->timedOut = true;
            watch->abort.cancel();
            co_return;
        }
    }
}

QCoro::Task<> watchTotal(std::shared_ptr<Watch> watch, CancellationToken done)
{
    const Slept slept = co_await watch->clock->sleepFor(watch->total, done);
    if (slept == Slept::cancelled || watch->finished)
        co_return;
    watch->timedOut = true;
    watch->abort.cancel();
}

// Where one network thread carries several computers, a computer's reads go one after another,
// each on the connection the one ahead leaves open. The gateway closes a connection idle for a
// few seconds, so the reads of each refresh would otherwise open one connection apiece, and the
// TLS handshakes of fifty computers queue on that thread behind each other. A read that waits
// `readPatience` for the one ahead goes anyway, on a connection of its own. Long enough for a
// read ahead slowed by others' handshakes: a shorter wait opened one connection per waiting read
// as fifty computers started, and so made the very handshakes that slowed it. A computer alone on
// its thread sends its reads at once: its few handshakes cost less than the wait.

void endReadTurn(State& state)
{
    while (!state.readsWaiting.empty()) {
        const auto next = std::move(state.readsWaiting.front());
        state.readsWaiting.pop_front();
        if (next->wake.isCancelled())
            continue;  // its caller gave up
        next->handedOn = true;
        next->wake.cancel();
        return;
    }
    --state.readsInFlight;
}

// False when the caller cancels first: the read then holds no turn.
QCoro::Task<bool> takeReadTurn(std::shared_ptr<State> state, CancellationToken cancel)
{
    if (state->readsInFlight == 0 || state->managers->transports <= 1) {
        ++state->readsInFlight;
        co_return true;
    }
    const auto waiter = std::make_shared<detail::ReadWaiter>(detail::ReadWaiter{CancellationSource(cancel)});
    state->readsWaiting.push_back(waiter);
    co_await state->clock->sleepFor(MacGatewayTransport::readPatience, waiter->wake.token());
    std::erase(state->readsWaiting, waiter);
    if (waiter->handedOn) {
        if (!cancel.isCancelled())
            co_return true;
        endReadTurn(*state);  // on to the next
        co_return false;
    }
    if (cancel.isCancelled())
        co_return false;
    ++state->readsInFlight;  // waited long enough: beside the one ahead
    co_return true;
}

// Held by a read from its turn until its answer; handed on however the read ends.
class ReadTurn {
public:
    explicit ReadTurn(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ReadTurn(const ReadTurn&) = delete;
    ReadTurn& operator=(const ReadTurn&) = delete;
    ~ReadTurn() { endReadTurn(*state_); }

private:
    std::shared_ptr<State> state_;
};

QCoro::Task<Expected<GatewayResponse, TransportError>> perform(std::shared_ptr<State> state, GatewayRequest request,
                                                               CancellationToken cancel)
{
    const auto url = validatedUrl(*state, request, GatewayOrigin::Scheme::https);
    if (!url)
        co_return failed(Failure::invalidRequest);
    if (!state->active)
        co_return failed(Failure::invalidated);

    auto watch = std::make_shared<Watch>();
    watch->clock = state->clock;
    watch->idle = request.timeout.value_or(state->limits.perRequest);
    watch->total = std::min<std::chrono::nanoseconds>(request.timeLimit.value_or(state->limits.perResource),
                                                      state->limits.perResource);
    watch->maximumBodyBytes = std::min(request.maximumBodyBytes.value_or(state->limits.maximumBodyBytes),
                                       state->limits.maximumBodyBytes);
    watch->abort = CancellationSource(cancel);
    watch->touch();
    // A cancel that came first stops the request before it exists.
    if (watch->abort.isCancelled())
        co_return failed(UrlErrorCode::cancelled);
    const CancellationRegistration onInvalidate =
        state->lifetime.token().onCancel([abort = watch->abort]() mutable { abort.cancel(); });

    std::optional<ReadTurn> turn;
    if (isRead(request)) {
        if (!co_await takeReadTurn(state, watch->abort.token()))
            co_return failed(UrlErrorCode::cancelled);
        turn.emplace(state);
        watch->touch();  // waiting for the read ahead is not the peer's silence
    }
    QNetworkReply* reply = send(*state, networkRequest(*state, *url, request), request);
    watchReply(state, watch, reply);
    CancellationSource done;
    QCoro::Task<> idle = watchIdle(watch, done.token());
    QCoro::Task<> total = watchTotal(watch, done.token());

    const QNetworkReply::NetworkError error = co_await ReplyFinished(reply, watch->abort.token());
    watch->finished = true;
    turn.reset();
    auto result = outcome(*state, *watch, reply, error);
    if (result)
        keepSession(*state, reply->sslConfiguration());
    watch->body = QByteArray();  // the handlers hold the watch until the reply goes
    // Not disconnected: Qt's own abort still has to reach the network thread through the reply.
    reply->deleteLater();
    done.cancel();
    co_await std::move(idle);
    co_await std::move(total);
    co_return result;
}

} // namespace

// ---- policy -------------------------------------------------------------------------------------

MacGatewayTransport::Policy::Policy(Kind kind, QString origin, QByteArray certificateDER)
    : kind_(kind), origin_(std::move(origin)), certificateDER_(std::move(certificateDER))
{
}

MacGatewayTransport::Policy MacGatewayTransport::Policy::remote(QString origin)
{
    return Policy(Kind::remote, std::move(origin), {});
}

MacGatewayTransport::Policy MacGatewayTransport::Policy::local(QString origin, QByteArray certificateDER)
{
    return Policy(Kind::local, std::move(origin), std::move(certificateDER));
}

// ---- transport ----------------------------------------------------------------------------------

std::optional<QSslCertificate> MacGatewayTransport::pinnableCertificate(const QByteArray& der)
{
    if (der.isEmpty() || der.size() > 16384)
        return std::nullopt;
    // OpenSSL 3 takes half a millisecond to parse one, and a computer's transports are made again
    // whenever the saved computers change: each pin is parsed once. There are only ever a few.
    static std::mutex guard;
    static std::map<QByteArray, std::optional<QSslCertificate>> parsedBefore;
    constexpr std::size_t mostKept = 64;
    {
        const std::lock_guard lock(guard);
        if (const auto found = parsedBefore.find(der); found != parsedBefore.end())
            return found->second;
    }
    const QList<QSslCertificate> parsed = QSslCertificate::fromData(der, QSsl::Der);
    std::optional<QSslCertificate> pinnable;
    if (parsed.size() == 1 && !parsed.front().isNull() && parsed.front().toDer() == der)
        pinnable = parsed.front();
    const std::lock_guard lock(guard);
    if (parsedBefore.size() >= mostKept)
        parsedBefore.clear();
    parsedBefore.emplace(der, pinnable);
    return pinnable;
}

void MacGatewayTransport::parsePinsAhead(std::vector<QByteArray> ders)
{
    // A task each, so that all the pool's threads parse at once: the first read asks for them soon.
    for (QByteArray& der : ders)
        QThreadPool::globalInstance()->start([der = std::move(der)] { pinnableCertificate(der); });
}

Expected<std::shared_ptr<MacGatewayTransport>, MacGatewayTransport::Failure>
MacGatewayTransport::make(Policy policy, MonotonicClock& clock, Limits limits)
{
    std::optional<QSslCertificate> pinned;
    if (policy.kind() == Policy::Kind::local) {
        pinned = pinnableCertificate(policy.certificateDER());
        if (!pinned)
            return Unexpected{Failure::invalidPolicy};
    }
    const auto origin = GatewayOrigin::parse(policy.origin());
    if (!origin)
        return Unexpected{Failure::invalidPolicy};
    if (pinned && (origin->host != QStringLiteral("127.0.0.1") || !origin->explicitPort))
        return Unexpected{Failure::invalidPolicy};

    auto state =
        std::make_shared<State>(State{std::move(policy), *origin, limits, &clock, {}, true, {}, {}, {}, 0, {}});
    state->tls = QSslConfiguration::defaultConfiguration();
    state->tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // OpenSSL's own groups, X25519 first: offered them in its default order, a Node gateway picks
    // P-384, whose key exchange costs the desk ten times as much on every connection.
    state->tls.setBackendConfigurationOption(
        QByteArrayLiteral("Groups"),
        QStringLiteral("X25519:P-256:X448:P-521:P-384:ffdhe2048:ffdhe3072:ffdhe4096:ffdhe6144:ffdhe8192"));
    if (pinned)
        state->tls.setCaCertificates({*pinned});  // and nothing of the system's store
    // A session's ticket is handed out so that the next connection can resume it (keepSession).
    state->tls.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);

    state->managers = managersFor(state->origin);
    ++state->managers->transports;
    return std::shared_ptr<MacGatewayTransport>(new MacGatewayTransport(std::move(state)));
}

Expected<std::shared_ptr<MacGatewayTransport>, MacGatewayTransport::Failure>
MacGatewayTransport::make(Policy policy, MonotonicClock& clock)
{
    return make(std::move(policy), clock, Limits{});
}

MacGatewayTransport::MacGatewayTransport(std::shared_ptr<detail::GatewayTransportState> state)
    : state_(std::move(state))
{
}

MacGatewayTransport::~MacGatewayTransport()
{
    --state_->managers->transports;
    invalidate();
}

const MacGatewayTransport::Policy& MacGatewayTransport::policy() const
{
    return state_->policy;
}

bool MacGatewayTransport::isActive() const
{
    return state_->active;
}

QCoro::Task<Expected<GatewayResponse, TransportError>> MacGatewayTransport::data(GatewayRequest request,
                                                                                 CancellationToken cancel) const
{
    return perform(state_, std::move(request), std::move(cancel));
}

Expected<GatewaySocketTask, MacGatewayTransport::Failure>
MacGatewayTransport::webSocketTask(const GatewayRequest& request) const
{
    const auto url = validatedUrl(*state_, request, GatewayOrigin::Scheme::wss);
    if (!url)
        return Unexpected{Failure::invalidRequest};
    if (!state_->active)
        return Unexpected{Failure::invalidated};
    // Our own WebSocket over a TLS socket with this transport's configuration and no proxy.
    auto socket = std::make_unique<GatewayWebSocket>(state_->tls);
    std::erase_if(state_->sockets, [](const QPointer<GatewayWebSocket>& kept) { return kept.isNull(); });
    state_->sockets.emplace_back(socket.get());

    QNetworkRequest networkRequest(*url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    std::function<bool(const QByteArray&)> checkPeer;
    if (state_->policy.kind() == Policy::Kind::local) {
        const std::weak_ptr<detail::GatewayTransportState> weak = state_;
        checkPeer = [weak](const QByteArray& leaf) {
            const auto state = weak.lock();
            return state && state->active && leaf == state->policy.certificateDER();
        };
    }
    return GatewaySocketTask(std::move(socket), std::move(networkRequest), std::move(checkPeer));
}

void MacGatewayTransport::invalidate()
{
    if (!state_->active)
        return;
    state_->active = false;
    state_->lifetime.cancel();
    // Aborted on the next turn, so that no owner of a socket is called back from inside here.
    for (const QPointer<GatewayWebSocket>& socket : state_->sockets) {
        if (socket)
            QMetaObject::invokeMethod(socket, &GatewayWebSocket::abort, Qt::QueuedConnection);
    }
    state_->sockets.clear();
}

} // namespace pelorin
