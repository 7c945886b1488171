#pragma once

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/core/async/ArrivalOrder.h"
#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "client/networking/GatewayDataTransport.h"
#include "client/networking/GatewayRequest.h"
#include "client/networking/GatewayResponse.h"
#include "client/networking/LargeDocuments.h"
#include "client/networking/QueryItem.h"
#include "client/networking/RavlinAPIEndpointRecords.h"
#include "client/networking/RavlinAPIError.h"
#include "client/networking/RavlinEndpoints.h"
#include "client/networking/Wrapped.h"
#include "platform/secrets/SecretStore.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelorin {

// The desk's JSON-over-HTTPS client of one computer's gateway. Every call composes
// base URL + "/v1/" + path, sets Accept (and Content-Type with a body) and the computer's bearer
// token, hands the request to the computer's transport from the hub, checks the status, decodes
// the reply into the expected record, and turns every failure into one RavlinAPIError.
//
// A plain value, copied freely; copies share the secret store and the transport. Each call is
// independent: nothing is cached, remembered or retried. Main thread. The endpoint operations
// of the gateway's API are thin wrappers over the generic calls here.
//
// Replies are decoded in the order they arrive and handed back in that order, whichever computer
// sent them; a long one is decoded on a worker thread meanwhile (offMainThreadDecodeBytes). A call
// cancelled while its reply is decoded ends at once as cancelled.
class RavlinAPI {
public:
    static constexpr std::chrono::milliseconds defaultRequestTimeout = std::chrono::seconds(60);

    // A token that can travel in a header: not empty, and without a control character, which
    // would split the header. Any other is treated as no token.
    static bool usableToken(const QString& token);

    // The transport comes only from the hub (MacGatewayTransportHub::dataTransport), so no client
    // can reach a gateway outside the hub's rules. `secrets` must not be null.
    RavlinAPI(Host host, std::shared_ptr<SecretStore> secrets, GatewayDataTransport transport,
              std::chrono::milliseconds requestTimeout = defaultRequestTimeout);

    const Host& host() const { return host_; }

    template <class T>
    QCoro::Task<Expected<T, RavlinAPIError>> get(QString path, QList<QueryItem> query = {}, bool authenticated = true,
                                                 CancellationToken cancel = {}) const
    {
        return decoded<T>(exchange(*this, std::move(path), "GET", std::move(query), std::nullopt, authenticated,
                                   {}, cancel),
                          cancel);
    }

    // The body is JSON-encoded first; a body that cannot be encoded fails with `encode` and
    // nothing is sent. Always authenticated; never carries query items.
    template <class T, class B>
    QCoro::Task<Expected<T, RavlinAPIError>> post(QString path, const B& body, CancellationToken cancel = {}) const
    {
        return withBody<T>(std::move(path), "POST", body, std::move(cancel));
    }

    template <class T, class B>
    QCoro::Task<Expected<T, RavlinAPIError>> put(QString path, const B& body, CancellationToken cancel = {}) const
    {
        return withBody<T>(std::move(path), "PUT", body, std::move(cancel));
    }

    // Reads the envelope member `key`; an absent or null member fails with the decode error
    // "Missing " + key.
    template <class T>
    QCoro::Task<Expected<T, RavlinAPIError>> getWrapped(QString path, QList<QueryItem> query, QString key,
                                                        CancellationToken cancel = {}) const
    {
        return unwrapped<T>(get<Wrapped<T>>(std::move(path), std::move(query), true, cancel), std::move(key));
    }

    // The general form. `allowRedirects` is not consulted: the desk's transports refuse every
    // redirect, so a 3xx answer always comes back as an `http` failure.
    template <class T>
    QCoro::Task<Expected<T, RavlinAPIError>> request(QString path, QByteArray method, QList<QueryItem> query,
                                                     std::optional<QByteArray> body, bool authenticated,
                                                     QByteArray contentType, bool allowRedirects,
                                                     CancellationToken cancel = {}) const
    {
        Q_UNUSED(allowRedirects);
        return decoded<T>(exchange(*this, std::move(path), std::move(method), std::move(query), std::move(body),
                                   authenticated, std::move(contentType), cancel),
                          cancel);
    }

    // What one request may cost. A reply body longer than `bodyBytes`, whatever its status, is cut
    // off as soon as its count passes it and fails with transport(dataLengthExceedsMaximum); the
    // whole exchange fails with transport(timedOut) after `time`, however busy. Absent, the
    // transport's own limits hold; neither can raise them.
    struct ReplyLimits {
        std::optional<qint64> bodyBytes;
        std::optional<std::chrono::milliseconds> time;
    };

    // Hands one prepared request to the transport within `limits` (tightening any the request
    // already carries) and gives back the answer for any status; it checks nothing else.
    QCoro::Task<Expected<GatewayResponse, RavlinAPIError>> send(GatewayRequest request, bool allowRedirects,
                                                                CancellationToken cancel = {},
                                                                ReplyLimits limits = {}) const;

    // The reply read as T: a 2xx body decoded, any other status an `http` failure.
    template <class T>
    static Expected<T, RavlinAPIError> read(const GatewayResponse& response)
    {
        if (response.status >= 200 && response.status <= 299) {
            auto value = decodeJson<T>(response.body);
            if (!value)
                return Unexpected{RavlinAPIError::decode(value.error())};
            return std::move(value).value();
        }
        return Unexpected{httpError(response)};
    }

    // read() of an answer as it arrived, handed back once every answer that arrived before it has
    // been (see the top); a long body is decoded on a worker thread meanwhile. Once `cancel` is
    // cancelled it ends as a cancelled transfer.
    template <class T>
    static QCoro::Task<Expected<T, RavlinAPIError>> readInArrivalOrder(Expected<GatewayResponse, RavlinAPIError> answer,
                                                                       CancellationToken cancel)
    {
        const bool large = answer && answer->body.size() >= offMainThreadDecodeBytes;
        std::function<Expected<T, RavlinAPIError>()> work = [answer = std::move(answer)]() -> Expected<T, RavlinAPIError> {
            if (!answer)
                return Unexpected{answer.error()};
            return read<T>(*answer);
        };
        auto ordered = inArrivalOrder(&ArrivalLine::replies(), std::move(work), large, cancel);
        auto delivered = co_await std::move(ordered);
        if (!delivered)
            co_return Unexpected{RavlinAPIError::transport(TransportError{UrlError{UrlErrorCode::cancelled}})};
        Expected<T, RavlinAPIError> result = std::move(*delivered);
        co_return result;
    }

    // The `http` failure of an answer: its status and body text, cut to the first 64 KiB.
    static RavlinAPIError httpError(const GatewayResponse& response);

    // The request a call sends, before its token: the URL under "/v1/" with the query items, the
    // method, Accept, and a body with its content type. Fails with `transport` (badURL) when the
    // URL text does not parse.
    Expected<GatewayRequest, RavlinAPIError> compose(const QString& path, const QByteArray& method,
                                                     const QList<QueryItem>& query,
                                                     const std::optional<QByteArray>& body,
                                                     const QByteArray& contentType) const;

    // ---- the endpoint catalogue ----------------------------------------------------------------
    // Thin members over the calls above: each settles the sample computer first where it has a
    // canned answer or refuses it (demoReadOnly, nothing sent), builds its path and query
    // (RavlinEndpoints), and makes one call. An identifier that cannot be one path segment fails
    // with transport(UnusableIdentifier) before anything is sent. Operations whose reply or body
    // records belong to parts of the desk not built yet are generic over those records.

    QCoro::Task<Expected<GatewayHealth, RavlinAPIError>> gatewayHealth(CancellationToken cancel = {}) const;
    QCoro::Task<Expected<InventorySnapshot, RavlinAPIError>> sessionInventory(CancellationToken cancel = {}) const;
    QCoro::Task<Expected<DriverStatus, RavlinAPIError>> driver(CancellationToken cancel = {}) const;
    QCoro::Task<Expected<CapacityReport, RavlinAPIError>> driverCapacity(CancellationToken cancel = {}) const;
    template <class Runs>
    QCoro::Task<Expected<Runs, RavlinAPIError>> driverRuntimeRuns(CancellationToken cancel = {}) const;
    template <class Output>
    QCoro::Task<Expected<Output, RavlinAPIError>> driverRuntimeOutput(QString id, CancellationToken cancel = {}) const;
    QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> attention(std::optional<QString> cursor,
                                                                   CancellationToken cancel = {}) const;
    QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> attentionDetail(QString id, QString revision,
                                                                           CancellationToken cancel = {}) const;
    template <class Receipt>
    QCoro::Task<Expected<Receipt, RavlinAPIError>> decisionAdvice(QString itemID, QString requestID,
                                                                  CancellationToken cancel = {}) const;
    template <class Options>
    QCoro::Task<Expected<Options, RavlinAPIError>> managedOptions(CancellationToken cancel = {}) const;
    template <class Page>
    QCoro::Task<Expected<Page, RavlinAPIError>> managedHistory(RuntimeIdentity target, std::optional<qint64> before,
                                                               CancellationToken cancel = {}) const;
    template <class Details>
    QCoro::Task<Expected<Details, RavlinAPIError>> managedApproval(RuntimeIdentity target, QString id,
                                                                   CancellationToken cancel = {}) const;
    QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> keepAwake(CancellationToken cancel = {}) const;
    template <class Receipt>
    QCoro::Task<Expected<Receipt, RavlinAPIError>> ownerRequestReceipt(QString id, CancellationToken cancel = {}) const;
    template <class Page>
    QCoro::Task<Expected<Page, RavlinAPIError>> ownerRequestPage(qint64 afterSeq, qint64 limit,
                                                                 CancellationToken cancel = {}) const;
    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken cancel = {}) const;
    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(std::optional<QString> after,
                                                                               CancellationToken cancel = {}) const;
    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64 after,
                                                                          CancellationToken cancel = {}) const;
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString id, CancellationToken cancel = {}) const;
    template <class History>
    QCoro::Task<Expected<History, RavlinAPIError>> leadHistory(qint64 limit, std::optional<QString> before,
                                                                CancellationToken cancel = {}) const;
    // A main provider's conversation; an unusable provider, account or conversation sends nothing
    // (RavlinEndpoints::providerHistory).
    template <class History>
    QCoro::Task<Expected<History, RavlinAPIError>> providerHistory(QString provider, QString account,
                                                                    QString conversation, qint64 limit,
                                                                    std::optional<QString> before,
                                                                    CancellationToken cancel = {}) const;
    // The whole input of a main agent's pending approval; an unusable identifier sends nothing
    // (RavlinEndpoints::approvalInput). Redirects stay refused like every other read, so the
    // bearer token never follows one off the computer's origin.
    template <class Input>
    QCoro::Task<Expected<Input, RavlinAPIError>> approvalInput(RuntimeIdentity target, QString turnID,
                                                                QString approvalID, std::optional<QString> agentID,
                                                                CancellationToken cancel = {}) const;

    // Writes: one request per call, never repeated. A write that failed after it left may or may
    // not have been applied; the store that owns it reads the outcome back.
    template <class Answer>
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> answerAttention(QString id, Answer answer,
                                                                          CancellationToken cancel = {}) const;
    template <class Receipt, class Request>
    QCoro::Task<Expected<Receipt, RavlinAPIError>> requestDecisionAdvice(QString itemID, Request request,
                                                                         CancellationToken cancel = {}) const;
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation operation,
                                                                        CancellationToken cancel = {}) const;
    // Sends an owner request after its own check (`request.validate()`) and answers the receipt in
    // the reply's member `request` once that receipt is the request's (`receipt.validate(request)`);
    // both checks give the refusal or nothing. A receipt that is not the request's still means the
    // gateway took the request: that failure comes back marked `accepted`.
    template <class Response, class Request>
    auto submitOwnerRequest(Request request, CancellationToken cancel = {}) const
        -> QCoro::Task<Expected<std::decay_t<decltype(std::declval<Response>().request)>,
                                OwnerSubmitFailure<typename decltype(request.validate())::value_type>>>;
    // The receipt in the reply's member `request`.
    template <class Response>
    auto reconcileOwnerDecision(QString id, CancellationToken cancel = {}) const
        -> QCoro::Task<Expected<std::decay_t<decltype(std::declval<Response>().request)>, RavlinAPIError>>;
    QCoro::Task<Expected<ProjectRegistrationResult, RavlinAPIError>> registerProject(QString path,
                                                                                     CancellationToken cancel = {}) const;
    QCoro::Task<Expected<HandsPermissionReport, HandsPermissionsFailure>> handsPermissions(
        bool recheck, CancellationToken cancel = {}) const;
    // The whole driver configuration the computer answers with, to read the setting back.
    QCoro::Task<Expected<DriverConfig, RavlinAPIError>> setCrossGenerationRecovery(bool enabled,
                                                                                   CancellationToken cancel = {}) const;
    QCoro::Task<Expected<KeepAwakeSetting, RavlinAPIError>> setKeepAwake(bool enabled,
                                                                         CancellationToken cancel = {}) const;

    // Whether this client's computer is the sample computer, recognised by its base URL alone.
    bool isSampleComputer() const;

private:
    static QCoro::Task<Expected<GatewayResponse, RavlinAPIError>>
    exchange(RavlinAPI api, QString path, QByteArray method, QList<QueryItem> query, std::optional<QByteArray> body,
             bool authenticated, QByteArray contentType, CancellationToken cancel);

    template <class T>
    static QCoro::Task<Expected<T, RavlinAPIError>> decoded(QCoro::Task<Expected<GatewayResponse, RavlinAPIError>> reply,
                                                            CancellationToken cancel)
    {
        auto answer = co_await std::move(reply);
        auto reading = readInArrivalOrder<T>(std::move(answer), cancel);
        Expected<T, RavlinAPIError> result = co_await std::move(reading);
        co_return result;
    }

    template <class T>
    static QCoro::Task<Expected<T, RavlinAPIError>> unwrapped(QCoro::Task<Expected<Wrapped<T>, RavlinAPIError>> envelope,
                                                              QString key)
    {
        auto read = co_await std::move(envelope);
        if (!read)
            co_return Unexpected{read.error()};
        const auto& member = read->value(key);
        if (!member)
            co_return Unexpected{RavlinAPIError::decode(DecodeError{{}, QStringLiteral("Missing ") + key})};
        co_return *member;
    }

    template <class T>
    static QCoro::Task<Expected<T, RavlinAPIError>> refused(RavlinAPIError error)
    {
        co_return Unexpected{std::move(error)};
    }

    template <class T, class B>
    QCoro::Task<Expected<T, RavlinAPIError>> withBody(QString path, QByteArray method, const B& body,
                                                      CancellationToken cancel) const
    {
        auto encoded = encodeJson(body);
        if (!encoded)
            return refused<T>(RavlinAPIError::encode(encoded.error()));
        return decoded<T>(exchange(*this, std::move(path), std::move(method), {}, std::move(encoded).value(), true,
                                   "application/json", cancel),
                          cancel);
    }

    Host host_;
    std::shared_ptr<SecretStore> secrets_;
    GatewayDataTransport transport_;
    std::chrono::milliseconds requestTimeout_;
};

} // namespace pelorin

// ---- the endpoint catalogue's generic members ---------------------------------------------------

namespace pelorin::endpoint_detail {

template <class T, class E>
QCoro::Task<Expected<T, E>> settled(Expected<T, E> outcome)
{
    co_return outcome;
}

// The reply's part that the caller wants. `pick` is a plain function, copied into the frame.
template <class A, class F>
auto picked(QCoro::Task<Expected<A, RavlinAPIError>> reply, F pick)
    -> QCoro::Task<Expected<std::decay_t<std::invoke_result_t<F, A&&>>, RavlinAPIError>>
{
    auto answer = co_await std::move(reply);
    if (!answer)
        co_return Unexpected{answer.error()};
    co_return pick(std::move(answer).value());
}

inline RavlinAPIError unusableIdentifier()
{
    return RavlinAPIError::transport(UnusableIdentifier{});
}

} // namespace pelorin::endpoint_detail

namespace pelorin {

template <class Runs>
QCoro::Task<Expected<Runs, RavlinAPIError>> RavlinAPI::driverRuntimeRuns(CancellationToken cancel) const
{
    const RavlinEndpoint e = RavlinEndpoints::driverRuntimeRuns();
    return request<Runs>(e.path, "GET", e.query, std::nullopt, true, "application/json", true, std::move(cancel));
}

template <class Output>
QCoro::Task<Expected<Output, RavlinAPIError>> RavlinAPI::driverRuntimeOutput(QString id, CancellationToken cancel) const
{
    const auto e = RavlinEndpoints::driverRuntimeOutput(id);
    if (!e)
        return refused<Output>(endpoint_detail::unusableIdentifier());
    return get<Output>(e->path, e->query, true, std::move(cancel));
}

template <class Receipt>
QCoro::Task<Expected<Receipt, RavlinAPIError>> RavlinAPI::decisionAdvice(QString itemID, QString requestID,
                                                                         CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Receipt>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::decisionAdvice(itemID, requestID);
    if (!e)
        return refused<Receipt>(endpoint_detail::unusableIdentifier());
    return get<Receipt>(e->path, e->query, true, std::move(cancel));
}

template <class Options>
QCoro::Task<Expected<Options, RavlinAPIError>> RavlinAPI::managedOptions(CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Options>(RavlinAPIError::demoReadOnly());
    return get<Options>(QStringLiteral("runtime/managed/options"), {}, true, std::move(cancel));
}

template <class Page>
QCoro::Task<Expected<Page, RavlinAPIError>> RavlinAPI::managedHistory(RuntimeIdentity target,
                                                                      std::optional<qint64> before,
                                                                      CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Page>(RavlinAPIError::demoReadOnly());
    const RavlinEndpoint e = RavlinEndpoints::managedHistory(target, before);
    return get<Page>(e.path, e.query, true, std::move(cancel));
}

template <class Details>
QCoro::Task<Expected<Details, RavlinAPIError>> RavlinAPI::managedApproval(RuntimeIdentity target, QString id,
                                                                          CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Details>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::managedApproval(target, id);
    if (!e)
        return refused<Details>(endpoint_detail::unusableIdentifier());
    return get<Details>(e->path, e->query, true, std::move(cancel));
}

template <class Receipt>
QCoro::Task<Expected<Receipt, RavlinAPIError>> RavlinAPI::ownerRequestReceipt(QString id,
                                                                              CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Receipt>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::ownerRequestReceipt(id);
    if (!e)
        return refused<Receipt>(endpoint_detail::unusableIdentifier());
    return getWrapped<Receipt>(e->path, e->query, QStringLiteral("request"), std::move(cancel));
}

template <class Page>
QCoro::Task<Expected<Page, RavlinAPIError>> RavlinAPI::ownerRequestPage(qint64 afterSeq, qint64 limit,
                                                                        CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Page>(RavlinAPIError::demoReadOnly());
    const RavlinEndpoint e = RavlinEndpoints::ownerRequestPage(afterSeq, limit);
    return request<Page>(e.path, "GET", e.query, std::nullopt, true, "application/json", true, std::move(cancel));
}

template <class History>
QCoro::Task<Expected<History, RavlinAPIError>> RavlinAPI::leadHistory(qint64 limit, std::optional<QString> before,
                                                                      CancellationToken cancel) const
{
    const RavlinEndpoint e = RavlinEndpoints::leadHistory(limit, before);
    return get<History>(e.path, e.query, true, std::move(cancel));
}

template <class History>
QCoro::Task<Expected<History, RavlinAPIError>> RavlinAPI::providerHistory(QString provider, QString account,
                                                                          QString conversation, qint64 limit,
                                                                          std::optional<QString> before,
                                                                          CancellationToken cancel) const
{
    const auto e = RavlinEndpoints::providerHistory(provider, account, conversation, limit, before);
    if (!e)
        return refused<History>(endpoint_detail::unusableIdentifier());
    return get<History>(e->path, e->query, true, std::move(cancel));
}

template <class Input>
QCoro::Task<Expected<Input, RavlinAPIError>> RavlinAPI::approvalInput(RuntimeIdentity target, QString turnID,
                                                                      QString approvalID,
                                                                      std::optional<QString> agentID,
                                                                      CancellationToken cancel) const
{
    const auto e = RavlinEndpoints::approvalInput(target, turnID, approvalID, agentID);
    if (!e)
        return refused<Input>(endpoint_detail::unusableIdentifier());
    return request<Input>(e->path, "GET", e->query, std::nullopt, true, "application/json", false, std::move(cancel));
}

template <class Answer>
QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> RavlinAPI::answerAttention(QString id, Answer answer,
                                                                                 CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<RuntimeReceipt>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::attentionAnswer(id);
    if (!e)
        return refused<RuntimeReceipt>(endpoint_detail::unusableIdentifier());
    return endpoint_detail::picked(post<RuntimeReceiptResponse>(e->path, answer, std::move(cancel)),
                                   [](RuntimeReceiptResponse r) { return std::move(r.receipt); });
}

template <class Receipt, class Request>
QCoro::Task<Expected<Receipt, RavlinAPIError>> RavlinAPI::requestDecisionAdvice(QString itemID, Request request,
                                                                                CancellationToken cancel) const
{
    if (isSampleComputer())
        return refused<Receipt>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::decisionAdviceRequest(itemID);
    if (!e)
        return refused<Receipt>(endpoint_detail::unusableIdentifier());
    return post<Receipt>(e->path, request, std::move(cancel));
}

template <class Response, class Request>
auto RavlinAPI::submitOwnerRequest(Request request, CancellationToken cancel) const
    -> QCoro::Task<Expected<std::decay_t<decltype(std::declval<Response>().request)>,
                            OwnerSubmitFailure<typename decltype(request.validate())::value_type>>>
{
    using Receipt = std::decay_t<decltype(std::declval<Response>().request)>;
    using Failure = OwnerSubmitFailure<typename decltype(request.validate())::value_type>;
    if (isSampleComputer())
        co_return Unexpected{Failure{RavlinAPIError::demoReadOnly(), false}};
    if (auto refusal = request.validate())
        co_return Unexpected{Failure{std::move(*refusal), false}};
    // The request goes by value into this frame; the client is copied for the same reason.
    const RavlinAPI self = *this;
    const QString path = QStringLiteral("chat/requests");
    auto reply = co_await self.post<Response>(path, request, std::move(cancel));
    if (!reply)
        co_return Unexpected{Failure{reply.error(), false}};
    Receipt receipt = std::move(reply->request);
    if (auto refusal = receipt.validate(request))
        co_return Unexpected{Failure{std::move(*refusal), true}};
    co_return receipt;
}

template <class Response>
auto RavlinAPI::reconcileOwnerDecision(QString id, CancellationToken cancel) const
    -> QCoro::Task<Expected<std::decay_t<decltype(std::declval<Response>().request)>, RavlinAPIError>>
{
    using Receipt = std::decay_t<decltype(std::declval<Response>().request)>;
    if (isSampleComputer())
        return refused<Receipt>(RavlinAPIError::demoReadOnly());
    const auto e = RavlinEndpoints::ownerRequestDecision(id);
    if (!e)
        return refused<Receipt>(endpoint_detail::unusableIdentifier());
    return endpoint_detail::picked(post<Response>(e->path, std::map<QString, QString>{}, std::move(cancel)),
                                   [](Response r) { return std::move(r.request); });
}

} // namespace pelorin
