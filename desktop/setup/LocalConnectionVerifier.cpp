/*
 * Confirms a handed-over connection by asking the gateway three questions in turn over one
 * short-lived transport: who the caller is, whether the runtime is ready, and which endpoint it
 * serves. Each answer goes through the same fetch helper, which sorts out status, origin and
 * content type before the caller looks at the body. The first failure ends the check, and the
 * lease then shuts the transport down. Answers that disagree become gatewayUnverified, while
 * transport failures and cancellation keep their own error.
 */
#include "desktop/setup/LocalConnectionVerifier.h"

#include "client/core/Codec.h"
#include "client/models/JSONValue.h"
#include "client/models/RuntimeStatus.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionWire.h"

#include <QUrl>

#include <memory>

namespace pelorin {

namespace {

using Error = LocalConnectionVerifier::Error;

Unexpected<Error> unverified() { return Unexpected{Error{CompanionFailure::gatewayUnverified}}; }
Unexpected<Error> cancelled() { return Unexpected{Error{TransportError{TaskCancelled{}}}}; }

// Ends the transport exactly once, however the check ends.
class TransportLease {
public:
    explicit TransportLease(LocalConnectionVerifier::Transport transport) : transport_(std::move(transport)) {}
    ~TransportLease()
    {
        // The function may be empty, and calling an empty std::function would throw, here from a
        // destructor.
        if (transport_.invalidate)
            transport_.invalidate();
    }
    // A copy would run invalidate a second time on the same underlying transport.
    TransportLease(const TransportLease&) = delete;
    TransportLease& operator=(const TransportLease&) = delete;

    const LocalConnectionVerifier::Transport& transport() const { return transport_; }

private:
    LocalConnectionVerifier::Transport transport_;
};

bool isJson(const std::optional<QByteArray>& contentType)
{
    if (!contentType)
        return false;
    // Parameters are cut off and case is ignored, so "Application/JSON; charset=utf-8" is accepted
    // as application/json.
    const QByteArray type = contentType->split(';').front().trimmed().toLower();
    return type == "application/json";
}

// The connection and transport are taken by reference and used across a suspension, so the caller
// must keep both alive until the task ends. verify does so by holding them in its own frame while
// it awaits.
QCoro::Task<Expected<QByteArray, Error>> get(QString path, const CompanionOwnerConnection& connection,
                                             const LocalConnectionVerifier::Transport& transport,
                                             CancellationToken token)
{
    if (token.isCancelled())
        co_return cancelled();
    GatewayRequest request;
    request.url = QString::fromStdString(connection.endpoint.origin) + QStringLiteral("/v1/") + path;
    // The address comes from handed-over data, so one that strict parsing rejects is answered as
    // unverified before anything is sent.
    if (!QUrl(request.url, QUrl::StrictMode).isValid())
        co_return unverified();
    request.method = "GET";
    request.timeout = LocalConnectionVerifier::requestTimeout;
    request.maximumBodyBytes = LocalConnectionVerifier::bodyLimit;
    request.setHeader("Accept", "application/json");
    request.setHeader("Authorization", "Bearer " + QByteArray::fromStdString(connection.token));
    // Kept aside because the request is moved into the transport on the next line, while the
    // address is needed afterwards to compare with the one that answered.
    const QString url = request.url;
    auto response = co_await transport.data(std::move(request), token);
    if (!response) {
        // A longer answer than any this gateway gives, cut off by the transport.
        if (const auto* failure = std::get_if<UrlError>(&response.error());
            failure && failure->code == UrlErrorCode::dataLengthExceedsMaximum)
            co_return unverified();
        co_return Unexpected{Error{response.error()}};
    }
    // The transport may still deliver an answer after cancellation; it is then discarded instead
    // of judged.
    if (token.isCancelled())
        co_return cancelled();
    // A redirected answer, or one from elsewhere, says nothing about this gateway.
    if (response->status != 200 || response->url != url || !isJson(response->header("Content-Type")))
        co_return unverified();
    co_return std::move(response->body);
}

// devices/self must name this host, the owner, and no device record: the token is the owner's.
bool ownerAccess(const QByteArray& body, const std::string& hostID)
{
    const auto document = decodeJson<JSONValue>(body);
    if (!document)
        return false;
    const JSONValue* host = document->member(QStringLiteral("hostId"));
    const JSONValue* access = document->member(QStringLiteral("access"));
    const JSONValue* device = document->member(QStringLiteral("device"));
    // The device member must be present and null. An answer that leaves it out is refused, as is
    // one that carries a device record.
    return host && host->string() && access && access->string() && device && device->isNull()
        && *host->string() == QString::fromStdString(hostID) && *access->string() == QLatin1StringView("owner");
}

// Readiness alone is not enough: the host must match, the protocol version must be exactly 1, and
// both durable operations and event replay must be offered.
bool readyRuntime(const QByteArray& body, const std::string& hostID)
{
    const auto status = decodeJson<RuntimeStatus>(body);
    return status && status->hostId == QString::fromStdString(hostID) && status->ready
        && status->protocolVersion == 1 && status->capabilities.durableOperations && status->capabilities.eventReplay;
}

} // namespace

LocalConnectionVerifier::LocalConnectionVerifier(MonotonicClock& clock)
    : makeTransport_([&clock](const MacGatewayTransport::Policy& policy) -> Expected<Transport, MacGatewayTransportFailure> {
          // Both returned functions share ownership of the transport, so it stays alive as long as
          // either is held. The clock is captured by reference and read again for each transport
          // made.
          auto made = MacGatewayTransport::make(policy, clock);
          if (!made)
              return Unexpected{made.error()};
          std::shared_ptr<MacGatewayTransport> transport = *made;
          return Transport{
              [transport](GatewayRequest request, CancellationToken cancel) {
                  return transport->data(std::move(request), std::move(cancel));
              },
              [transport] { transport->invalidate(); },
          };
      })
{
}

LocalConnectionVerifier::LocalConnectionVerifier(MakeTransport makeTransport) : makeTransport_(std::move(makeTransport))
{
}

QCoro::Task<Expected<CompanionLocalEndpoint, Error>> LocalConnectionVerifier::verify(CompanionOwnerConnection connection,
                                                                                     CancellationToken token) const
{
    if (token.isCancelled())
        co_return cancelled();
    // Malformed values are refused before any network traffic, and as responseUnconfirmed, since
    // the fault lies in the companion's answer and not in the gateway's.
    if (!CompanionWire::validHost(connection.hostID) || !CompanionWire::validRevision(connection.revision))
        co_return Unexpected{Error{CompanionFailure::responseUnconfirmed}};
    // The request is rebuilt from the connection's own fields, so validate tests the connection
    // against itself. Whether it answers the request a caller once sent is not settled here.
    const CompanionOwnerRequest request{CompanionWire::schema, connection.operationID, connection.hostID,
                                        connection.revision};
    if (const auto consistent = connection.validate(request); !consistent)
        co_return Unexpected{Error{consistent.error()}};

    // The policy is built from the handed-over origin and certificate. QByteArray copies the
    // certificate bytes, so the policy does not point into the connection.
    const auto policy = MacGatewayTransport::Policy::local(
        QString::fromStdString(connection.endpoint.origin),
        QByteArray(reinterpret_cast<const char*>(connection.endpoint.certificateDER.data()),
                   static_cast<qsizetype>(connection.endpoint.certificateDER.size())));
    auto made = makeTransport_(policy);
    if (!made)
        co_return Unexpected{Error{made.error()}};
    // From here each way out, early returns included, ends the transport through the lease. The
    // three requests share it and run one after another.
    const TransportLease lease(std::move(*made));

    const QString selfPath = QStringLiteral("devices/self");
    const auto self = co_await get(selfPath, connection, lease.transport(), token);
    if (!self)
        co_return Unexpected{self.error()};
    // Ownership is settled first, so the later answers are requested only once the gateway has
    // accepted the token as the owner's for this host.
    if (!ownerAccess(*self, connection.hostID))
        co_return unverified();

    const QString runtimePath = QStringLiteral("runtime/status");
    const auto runtime = co_await get(runtimePath, connection, lease.transport(), token);
    if (!runtime)
        co_return Unexpected{runtime.error()};
    if (!readyRuntime(*runtime, connection.hostID))
        co_return unverified();

    const QString servedPath = QStringLiteral("setup/local-transport");
    const auto served = co_await get(servedPath, connection, lease.transport(), token);
    if (!served)
        co_return Unexpected{served.error()};
    auto endpoint = CompanionLocalEndpoint::decode(served->toStdString(), connection.hostID);
    // An answer that cannot be decoded and one that differs from the companion's description are
    // treated alike.
    if (!endpoint || !(*endpoint == connection.endpoint))
        co_return unverified();

    // Cancellation that arrives while the last answer is being examined still wins over success.
    if (token.isCancelled())
        co_return cancelled();
    co_return std::move(*endpoint);
}

} // namespace pelorin
