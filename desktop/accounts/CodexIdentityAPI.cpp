/*
 * Turns each identity call into one authenticated gateway request and its reply into a typed value
 * or a CodexIdentityFailure. A public method builds the path and body and hands them to
 * codexIdentityExchange, which composes, sends, checks size and status, and decodes. The three
 * account calls pass that task through a second coroutine that checks what the reply says, so a
 * well-formed reply with an impossible content also ends as `transport`. An account id that gives
 * no path ends in a failed task without sending.
 */
#include "desktop/accounts/CodexIdentityAPI.h"

#include "client/networking/BearerRequest.h"
#include "client/networking/RavlinEndpoints.h"

#include <map>

namespace pelorin {

namespace {

// replyCap picks the large cap by comparing with this text, so runtimeOptions must send this same
// constant or its reply falls under the small cap.
const QString codexIdentityOptionsPath = QStringLiteral("driver/runtime/options");

// The body of a refusal; only its code is read.
struct CodexIdentityErrorCode {
    QString code;

    static auto fields() { return std::tuple{field::required("code", &CodexIdentityErrorCode::code)}; }
};

using CodexIdentityBody = std::map<QString, QString>;

// Unexpected carries no value type, so every coroutine here can return it whatever its T.
Unexpected<CodexIdentityFailure> codexIdentityFailed(CodexIdentityFailure failure)
{
    return Unexpected{failure};
}

// One request, its reply checked and decoded as T. Every failure on the way, our own reply cap
// and a cancellation included, leaves the outcome unknown: `transport`.
template <class T>
CodexIdentityResult<T> codexIdentityExchange(RavlinAPI core, QString token, QString path, QByteArray method,
                                             std::optional<CodexIdentityBody> body)
{
    // Stays empty for a GET. An empty map is something else: it is encoded and sent as {}.
    std::optional<QByteArray> bytes;
    if (body) {
        auto encoded = encodeJson(*body);
        // Text values always encode; were one refused, nothing would have been sent.
        if (!encoded)
            co_return codexIdentityFailed(CodexIdentityFailure::unavailable);
        bytes = std::move(encoded).value();
    }
    // compose gets the same path that chooses the cap below, so the request and the limits given
    // to send agree.
    auto composed = CodexIdentityAPI::compose(core.host(), token, path, method, bytes);
    if (!composed)
        co_return codexIdentityFailed(composed.error());
    GatewayRequest request = std::move(composed).value();
    const qint64 cap = CodexIdentityAPI::replyCap(path);
    const RavlinAPI::ReplyLimits limits{cap, std::chrono::milliseconds(CodexIdentityAPI::timeLimit)};
    // Callers cannot pass a token of their own; the store checks its cancellation between calls,
    // not during one.
    const CancellationToken cancel;
    auto sending = core.send(std::move(request), false, cancel, limits);
    Expected<GatewayResponse, RavlinAPIError> answer = co_await std::move(sending);
    if (!answer)
        co_return codexIdentityFailed(CodexIdentityFailure::transport);

    // Before the status: an oversized refusal is no refusal this client reads either.
    if (answer->body.size() > cap)
        co_return codexIdentityFailed(CodexIdentityFailure::transport);
    // Redirects count as refusals too: a 304 goes to refusal and comes back as `unavailable`.
    if (answer->status < 200 || answer->status > 299)
        co_return codexIdentityFailed(CodexIdentityAPI::refusal(answer->status, answer->body));

    auto decoding = RavlinAPI::readInArrivalOrder<T>(std::move(answer), cancel);
    Expected<T, RavlinAPIError> decoded = co_await std::move(decoding);
    // The status was a success, so the computer may well have applied the change; an unreadable
    // body therefore means an unknown outcome and not a refusal.
    if (!decoded)
        co_return codexIdentityFailed(CodexIdentityFailure::transport);
    T value = std::move(decoded).value();
    co_return value;
}

// The public methods are not coroutines themselves, so an early failure needs a task to return.
// This one finishes without waiting for anything.
template <class T>
CodexIdentityResult<T> codexIdentityRefused(CodexIdentityFailure failure)
{
    co_return codexIdentityFailed(failure);
}

// A revision, when present, is well formed; an enrolled binding always has one.
CodexIdentityResult<CodexIdentityStatus> codexIdentityChecked(CodexIdentityResult<CodexIdentityStatus> read)
{
    Expected<CodexIdentityStatus, CodexIdentityFailure> status = co_await std::move(read);
    if (!status)
        co_return codexIdentityFailed(status.error());
    // An absent revision passes here, so {"enrolled": false} alone is a valid answer for an
    // account that was never bound.
    if (status->revision && !CodexIdentityAPI::validRevision(*status->revision))
        co_return codexIdentityFailed(CodexIdentityFailure::transport);
    // Such a binding could not be removed, because a clear has to name the revision it expects.
    if (status->enrolled && !status->revision)
        co_return codexIdentityFailed(CodexIdentityFailure::transport);
    CodexIdentityStatus checked = std::move(status).value();
    co_return checked;
}

// The binding made is the one asked for, under a well-formed revision.
CodexIdentityResult<CodexIdentityEnrollment> codexIdentityEnrolled(CodexIdentityResult<CodexIdentityEnrollment> write,
                                                                   QString accountID)
{
    Expected<CodexIdentityEnrollment, CodexIdentityFailure> enrolled = co_await std::move(write);
    if (!enrolled)
        co_return codexIdentityFailed(enrolled.error());
    // The id is compared exactly, without the canonical comparison the store uses.
    if (enrolled->accountId != accountID || !CodexIdentityAPI::validRevision(enrolled->revision))
        co_return codexIdentityFailed(CodexIdentityFailure::transport);
    CodexIdentityEnrollment checked = std::move(enrolled).value();
    co_return checked;
}

// A clear leaves the account unenrolled under a new, well-formed revision.
CodexIdentityResult<CodexIdentityStatus> codexIdentityCleared(CodexIdentityResult<CodexIdentityStatus> write)
{
    Expected<CodexIdentityStatus, CodexIdentityFailure> status = co_await std::move(write);
    if (!status)
        co_return codexIdentityFailed(status.error());
    // A success status is not enough: a reply that still says enrolled leaves the result of the
    // clear unknown.
    if (status->enrolled || !status->revision || !CodexIdentityAPI::validRevision(*status->revision))
        co_return codexIdentityFailed(CodexIdentityFailure::transport);
    CodexIdentityStatus cleared{false, status->revision};
    co_return cleared;
}

} // namespace

CodexIdentityAPI::CodexIdentityAPI(RavlinAPI core, QString token) : core_(std::move(core)), token_(std::move(token))
{
}

std::optional<QString> CodexIdentityAPI::accountPath(QStringView accountID)
{
    const std::optional<QString> segment = RavlinEndpoints::segment(accountID);
    if (!segment)
        return std::nullopt;
    return QStringLiteral("driver/codex-identity/") + *segment;
}

qint64 CodexIdentityAPI::replyCap(const QString& path)
{
    return path == codexIdentityOptionsPath ? maximumOptionsBytes : maximumReplyBytes;
}

Expected<GatewayRequest, CodexIdentityFailure> CodexIdentityAPI::compose(const Host& host, const QString& token,
                                                                         const QString& path,
                                                                         const QByteArray& method,
                                                                         const std::optional<QByteArray>& body)
{
    // bearerRequest only builds the request, so every reason for refusing it can share one
    // failure: nothing has been sent yet.
    auto request = bearerRequest(host, token, path, method, body, timeLimit, replyCap(path));
    if (!request)
        return Unexpected{CodexIdentityFailure::unavailable};
    return std::move(request).value();
}

// Expects a status outside 200 to 299; the exchange filters those first, and a 200 passed here
// would come back as `unavailable`.
CodexIdentityFailure CodexIdentityAPI::refusal(int status, const QByteArray& body)
{
    if (status == 401 || status == 403)
        return CodexIdentityFailure::forbidden;
    if (status == 404)
        return CodexIdentityFailure::unavailable;
    // Server errors end here as well. A 500 after a POST is `unavailable` although the change may
    // have been applied, so `unavailable` alone does not prove that nothing happened.
    if (status != 409)
        return CodexIdentityFailure::unavailable;
    const auto said = decodeJson<CodexIdentityErrorCode>(body);
    if (said && said->code == u"identity_refresh_required")
        return CodexIdentityFailure::refreshRequired;
    if (said && said->code == u"identity_daemon_disconnected")
        return CodexIdentityFailure::disconnected;
    // Also the answer for a 409 whose body does not decode or carries another code.
    return CodexIdentityFailure::conflict;
}

bool CodexIdentityAPI::validRevision(const QString& revision)
{
    // The length is checked first, so an empty text fails here and the loop sees exactly 32 UTF-16
    // units.
    if (revision.size() != 32)
        return false;
    for (const QChar c : revision) {
        // Plain range checks keep out digits of other scripts, which QChar::isDigit would accept.
        // Upper-case A to F fail too.
        const bool digit = c >= u'0' && c <= u'9';
        const bool lowerHex = c >= u'a' && c <= u'f';
        if (!digit && !lowerHex)
            return false;
    }
    return true;
}

CodexIdentityResult<CodexIdentityStatus> CodexIdentityAPI::identity(QString accountID)
{
    const std::optional<QString> path = accountPath(accountID);
    if (!path)
        return codexIdentityRefused<CodexIdentityStatus>(CodexIdentityFailure::unavailable);
    // The exchange takes its arguments by value: `path` is gone when this method returns, while
    // the task may still be waiting.
    return codexIdentityChecked(
        codexIdentityExchange<CodexIdentityStatus>(core_, token_, *path, "GET", std::nullopt));
}

CodexIdentityResult<CodexIdentityEnrollment> CodexIdentityAPI::enroll(QString accountID,
                                                                      std::optional<QString> expectedRevision)
{
    const std::optional<QString> path = accountPath(accountID);
    if (!path)
        return codexIdentityRefused<CodexIdentityEnrollment>(CodexIdentityFailure::unavailable);
    // Without a revision the body is still a JSON object: {}.
    CodexIdentityBody body;
    // The revision makes the write conditional: if the binding has moved on, the computer answers
    // 409 instead of replacing it.
    if (expectedRevision)
        body.emplace(QStringLiteral("expectedRevision"), *expectedRevision);
    // The path is already built, so the id can be moved into the checker, which compares it with
    // the one in the reply.
    return codexIdentityEnrolled(
        codexIdentityExchange<CodexIdentityEnrollment>(core_, token_, *path, "POST", std::move(body)),
        std::move(accountID));
}

CodexIdentityResult<CodexIdentityStatus> CodexIdentityAPI::clear(QString accountID, QString expectedRevision)
{
    const std::optional<QString> path = accountPath(accountID);
    if (!path)
        return codexIdentityRefused<CodexIdentityStatus>(CodexIdentityFailure::unavailable);
    // Unlike enroll, a clear always names a revision, so it can only remove the binding the caller
    // has seen.
    CodexIdentityBody body{{QStringLiteral("expectedRevision"), std::move(expectedRevision)}};
    return codexIdentityCleared(
        codexIdentityExchange<CodexIdentityStatus>(core_, token_, *path, "DELETE", std::move(body)));
}

CodexIdentityResult<DeviceAccessReceipt> CodexIdentityAPI::deviceAccess()
{
    // This read and the two below return the decoded record unjudged; whether it proves an owner
    // or a ready computer is decided by the store.
    return codexIdentityExchange<DeviceAccessReceipt>(core_, token_, QStringLiteral("devices/self"), "GET",
                                                      std::nullopt);
}

CodexIdentityResult<RuntimeStatus> CodexIdentityAPI::runtimeStatus()
{
    return codexIdentityExchange<RuntimeStatus>(core_, token_, QStringLiteral("runtime/status"), "GET",
                                                std::nullopt);
}

CodexIdentityResult<DriverRuntimeOptions> CodexIdentityAPI::runtimeOptions()
{
    return codexIdentityExchange<DriverRuntimeOptions>(core_, token_, codexIdentityOptionsPath, "GET", std::nullopt);
}

} // namespace pelorin
