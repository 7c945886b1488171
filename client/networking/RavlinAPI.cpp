#include "client/networking/RavlinAPI.h"

#include "client/models/UuidText.h"
#include "client/networking/RawUrl.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace pelorin {

namespace {

// The most of an error body kept in the error; the same bound as the service-answer check, so a
// cut body never passes for the gateway's own answer.
constexpr qsizetype errorBodyLimit = 65536;

QString encodedQuery(const QList<QueryItem>& items)
{
    QStringList parts;
    for (const QueryItem& item : items) {
        QString part = QString::fromLatin1(QUrl::toPercentEncoding(item.name));
        if (item.value)
            part += u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*item.value));
        parts.append(part);
    }
    return parts.join(u'&');
}

// The transport is kept by value in the frame: the client may be gone before the answer comes.
QCoro::Task<Expected<GatewayResponse, RavlinAPIError>> forward(GatewayDataTransport transport, GatewayRequest request,
                                                               CancellationToken cancel)
{
    auto answer = co_await transport(std::move(request), std::move(cancel));
    if (!answer)
        co_return Unexpected{RavlinAPIError::transport(answer.error())};
    if (answer->status < 100 || answer->status > 599)
        co_return Unexpected{RavlinAPIError::transport(UrlError{UrlErrorCode::badServerResponse})};
    co_return std::move(answer).value();
}

// The length of the longest prefix of at most `limit` bytes that ends on a character boundary.
qsizetype utf8Boundary(const QByteArray& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.size();
    qsizetype start = limit;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

} // namespace

bool RavlinAPI::usableToken(const QString& token)
{
    if (token.isEmpty())
        return false;
    return std::ranges::none_of(token, [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

RavlinAPI::RavlinAPI(Host host, std::shared_ptr<SecretStore> secrets, GatewayDataTransport transport,
                     std::chrono::milliseconds requestTimeout)
    : host_(std::move(host)), secrets_(std::move(secrets)), transport_(std::move(transport)),
      requestTimeout_(requestTimeout)
{
}

Expected<GatewayRequest, RavlinAPIError> RavlinAPI::compose(const QString& path, const QByteArray& method,
                                                            const QList<QueryItem>& query,
                                                            const std::optional<QByteArray>& body,
                                                            const QByteArray& contentType) const
{
    // Only "/" is trimmed: white space stays and makes the URL fail to parse.
    QStringView root = host_.baseURL;
    while (root.startsWith(u'/'))
        root = root.sliced(1);
    while (root.endsWith(u'/'))
        root.chop(1);
    auto components = RawUrl::parse(root.toString() + QStringLiteral("/v1/") + path);
    if (!components)
        return Unexpected{RavlinAPIError::transport(UrlError{UrlErrorCode::badURL})};
    if (!query.isEmpty())
        components->query = encodedQuery(query);

    GatewayRequest request;
    request.url = components->text();
    request.method = method;
    request.timeout = requestTimeout_;
    request.setHeader("Accept", "application/json");
    if (body) {
        request.body = *body;
        request.setHeader("Content-Type", contentType);
    }
    return request;
}

QCoro::Task<Expected<GatewayResponse, RavlinAPIError>>
RavlinAPI::exchange(RavlinAPI api, QString path, QByteArray method, QList<QueryItem> query,
                    std::optional<QByteArray> body, bool authenticated, QByteArray contentType,
                    CancellationToken cancel)
{
    auto request = api.compose(path, method, query, body, contentType);
    if (!request)
        co_return Unexpected{request.error()};
    if (authenticated) {
        const std::optional<QString> token = co_await api.secrets_->get(upperUuidText(api.host_.id));
        // Without a usable token the gateway's refusal tells the owner to pair again.
        if (token && usableToken(*token))
            request->setHeader("Authorization", "Bearer " + token->toUtf8());
    }
    co_return co_await api.send(std::move(request).value(), true, std::move(cancel));
}

QCoro::Task<Expected<GatewayResponse, RavlinAPIError>> RavlinAPI::send(GatewayRequest request, bool allowRedirects,
                                                                       CancellationToken cancel,
                                                                       ReplyLimits limits) const
{
    Q_UNUSED(allowRedirects);
    if (limits.bodyBytes)
        request.maximumBodyBytes = std::min(*limits.bodyBytes, request.maximumBodyBytes.value_or(*limits.bodyBytes));
    if (limits.time)
        request.timeLimit = std::min(*limits.time, request.timeLimit.value_or(*limits.time));
    return forward(transport_, std::move(request), std::move(cancel));
}

RavlinAPIError RavlinAPI::httpError(const GatewayResponse& response)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(response.body);
    if (decoder.hasError())
        return RavlinAPIError::http(response.status, QString());
    if (response.body.size() <= errorBodyLimit)
        return RavlinAPIError::http(response.status, text);
    const QByteArray kept = response.body.first(utf8Boundary(response.body, errorBodyLimit));
    return RavlinAPIError::http(response.status, QString::fromUtf8(kept), true);
}

} // namespace pelorin
