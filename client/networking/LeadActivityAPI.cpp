/*
 * Turns one read of the feed into a request, an answer and a page, with each failure sorted on the
 * way. `compose` builds the request or refuses before anything is sent; `readActivity` sends it
 * through `RavlinAPI`, sorts the status and has the body decoded. `leadActivityReader` wraps the
 * same path for the store: it looks up the secrets and transport at each call and narrows the
 * outcome with `storeError`. Nothing is shared between reads, since each coroutine works on its
 * own copies.
 */
#include "client/networking/LeadActivityAPI.h"

#include "client/models/HostEndpoint.h"
#include "client/models/UuidText.h"
#include "client/networking/GatewayAddress.h"
#include "client/networking/RavlinAPI.h"
#include "client/networking/RawUrl.h"

#include <QUrl>

namespace pelorin {

namespace {

Unexpected<LeadActivityAPI::Failure> failedWith(LeadActivityAPI::Failure failure)
{
    return Unexpected{std::move(failure)};
}

// An answer the request core could not take as an HTTP reply, or a body past the cap: the feed is
// unavailable. Any other transport failure stays as it came.
LeadActivityAPI::Failure fromRequestCore(const RavlinAPIError& error)
{
    const auto* transport = std::get_if<RavlinAPIError::Transport>(&error.reason);
    // An error that carries no transport failure has nothing finer to pass on.
    if (!transport)
        return LeadActivityAPI::ReadError::unavailable;
    if (const auto* url = std::get_if<UrlError>(&transport->error);
        url && (url->code == UrlErrorCode::dataLengthExceedsMaximum || url->code == UrlErrorCode::badServerResponse))
        return LeadActivityAPI::ReadError::unavailable;
    if (const auto* refusal = std::get_if<MacGatewayTransportFailure>(&transport->error);
        refusal && *refusal == MacGatewayTransportFailure::invalidResponse)
        return LeadActivityAPI::ReadError::unavailable;
    // For example, a `timedOut` code reaches the caller of `read` unchanged, and only `storeError`
    // flattens it.
    return transport->error;
}

QCoro::Task<Expected<LeadActivityPage, LeadActivityAPI::Failure>>
readActivity(Host host, std::shared_ptr<SecretStore> secrets, GatewayDataTransport transport,
             std::optional<QString> after, CancellationToken cancel)
{
    const std::optional<QString> saved = co_await secrets->get(upperUuidText(host.id));
    // No saved token becomes an empty string, which `compose` refuses, so that case needs no
    // branch of its own.
    const QString token = saved.value_or(QString());
    auto request = LeadActivityAPI::compose(host, token, after);
    if (!request)
        co_return failedWith(TransportError{request.error()});

    const RavlinAPI core(host, secrets, std::move(transport));
    const RavlinAPI::ReplyLimits limits{LeadActivityAPI::maximumReplyBytes,
                                        std::chrono::milliseconds(LeadActivityAPI::timeLimit)};
    auto sending = core.send(std::move(request).value(), false, cancel, limits);
    Expected<GatewayResponse, RavlinAPIError> answer = co_await std::move(sending);
    if (!answer)
        co_return failedWith(fromRequestCore(answer.error()));
    // Copied out because `answer` is moved into the decoder below. The 400 test has to precede the
    // range test, which would otherwise report a forgotten cursor as `unavailable`.
    const int status = answer->status;
    // Without a cursor there is none the computer could have forgotten: a 400 then is a refusal
    // like any other, or the store would start over on every pass.
    if (status == 400 && after)
        co_return failedWith(LeadActivityAPI::ReadError::invalidCursor);
    // A body past the cap never got here: the transport cut it off (dataLengthExceedsMaximum).
    if (status < 200 || status > 299)
        co_return failedWith(LeadActivityAPI::ReadError::unavailable);

    auto decoding = RavlinAPI::readInArrivalOrder<LeadActivityPage>(std::move(answer), cancel);
    Expected<LeadActivityPage, RavlinAPIError> page = co_await std::move(decoding);
    if (page)
        co_return std::move(page).value();
    // A page that did not decode keeps its `DecodeError`; whatever else ended this step is mapped
    // as a failed send is.
    if (const auto* decode = std::get_if<RavlinAPIError::Decode>(&page.error().reason))
        co_return failedWith(decode->error);
    co_return failedWith(fromRequestCore(page.error()));
}

using LeadActivitySourceLookup = std::function<std::optional<LeadActivitySource>(const Host&)>;

// The lookup and host are taken by value because the frame needs them after the reader's call has
// returned.
QCoro::Task<Expected<LeadActivityPage, LeadActivityReadError>>
readForStore(LeadActivitySourceLookup lookup, Host host, std::optional<QString> after)
{
    const std::optional<LeadActivitySource> source = lookup(host);
    if (!source)
        co_return Unexpected{LeadActivityReadError::unavailable};
    const LeadActivityAPI api(host, source->secrets, source->transport);
    // No token is passed, so a caller of the reader has no way to cancel the read.
    auto reading = api.read(std::move(after));
    Expected<LeadActivityPage, LeadActivityAPI::Failure> page = co_await std::move(reading);
    if (!page)
        co_return Unexpected{LeadActivityAPI::storeError(page.error())};
    LeadActivityPage read = std::move(page).value();
    co_return read;
}

} // namespace

LeadActivityReader leadActivityReader(LeadActivitySourceLookup source)
{
    // The lambda only starts a coroutine and is not one itself: a suspended read would otherwise
    // depend on captures that die with the reader.
    return [source = std::move(source)](Host host, std::optional<QString> after) {
        return readForStore(source, std::move(host), std::move(after));
    };
}

LeadActivityAPI::LeadActivityAPI(Host host, std::shared_ptr<SecretStore> secrets, GatewayDataTransport transport)
    : host_(std::move(host)), secrets_(std::move(secrets)), transport_(std::move(transport))
{
}

Expected<GatewayRequest, UrlError> LeadActivityAPI::compose(const Host& host, const QString& token,
                                                            const std::optional<QString>& after)
{
    const UrlError refused{UrlErrorCode::userAuthenticationRequired};
    if (host.baseURL == Host::demo().baseURL || !RavlinAPI::usableToken(token)
        || HostEndpoint::validationMessage(host.baseURL))
        return Unexpected{refused};
    const std::optional<QString> base = gatewayAddress(host.baseURL, QStringLiteral("lead/activity"));
    auto address = base ? RawUrl::parse(*base) : std::nullopt;
    if (!address)
        return Unexpected{refused};

    // With the cursor `a+b/c` the query is `limit=100&after=a%2Bb%2Fc`; unescaped, a `+` or `&` in
    // a cursor could change its meaning.
    QString query = QStringLiteral("limit=") + QString::number(pageSize);
    if (after)
        query += QStringLiteral("&after=") + QString::fromLatin1(QUrl::toPercentEncoding(*after));
    address->query = query;
    const QString url = address->text();
    // The address was parsed before the query was put in, so the finished text is parsed once
    // more.
    if (!RawUrl::parse(url))
        return Unexpected{UrlError{UrlErrorCode::badURL}};

    GatewayRequest request;
    request.url = url;
    request.method = "GET";
    // `MacGatewayTransport` takes this as the longest silence between signs of progress, not as
    // the length of the whole request.
    request.timeout = std::chrono::milliseconds(timeLimit);
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Accept", "application/json");
    // Every read reaches the gateway: nothing between may answer from a cache.
    request.setHeader("Cache-Control", "no-cache");
    return request;
}

QCoro::Task<Expected<LeadActivityPage, LeadActivityAPI::Failure>>
LeadActivityAPI::read(std::optional<QString> after, CancellationToken cancel) const
{
    // Copies of the members go into the coroutine's frame, so the task may outlive this object.
    return readActivity(host_, secrets_, transport_, std::move(after), std::move(cancel));
}

LeadActivityAPI::ReadError LeadActivityAPI::storeError(const Failure& failure)
{
    // `invalidCursor` passes through as it is, while a `TransportError` or `DecodeError` holds no
    // `ReadError` and falls to `unavailable`.
    const auto* own = std::get_if<ReadError>(&failure);
    return own ? *own : ReadError::unavailable;
}

} // namespace pelorin
