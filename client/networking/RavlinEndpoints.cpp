/*
 * Builds the path and query of each gateway operation without sending anything. Identifiers that
 * belong in a path pass through around and segment, which either encode them as one segment or
 * give no endpoint. Values that belong in the query are added as they are, and optional ones are
 * left out when absent. The history and approval reads that carry identifiers only in the query do
 * their own checks where they need them.
 */
#include "client/networking/RavlinEndpoints.h"

#include <algorithm>

namespace pelorin::RavlinEndpoints {

namespace {

// The value is stored unescaped; percent-encoding in this code applies to path segments only.
QueryItem item(const char* name, QString value)
{
    return {QString::fromLatin1(name), std::move(value)};
}

QueryItem number(const char* name, qint64 value)
{
    return item(name, QString::number(value));
}

// prefix + segment + suffix, or none when the id cannot be one segment.
std::optional<RavlinEndpoint> around(const char* prefix, QStringView id, const char* suffix = "",
                                     QList<QueryItem> query = {})
{
    // The prefix and suffix are literals and are not encoded, so their slashes remain separators
    // while a slash inside the id does not.
    const auto encoded = segment(id);
    if (!encoded)
        return std::nullopt;
    // With prefix "attention/", id "a/b" and suffix "/answer" the path is attention/a%2Fb/answer.
    return RavlinEndpoint{QString::fromLatin1(prefix) + *encoded + QString::fromLatin1(suffix), std::move(query)};
}

} // namespace

std::optional<QString> segment(QStringView id)
{
    // Only the exact names "." and ".." are refused; an id such as "v1.2" or "..." passes, since
    // dots are kept as they are.
    if (id.isEmpty() || id == u"." || id == u"..")
        return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    // Works on UTF-8 bytes and not on characters, so one letter can give several escapes: "é"
    // becomes %C3%A9.
    for (const char byte : id.toUtf8()) {
        // char may be signed. Without the cast a byte such as 0xC3 would be negative and the shift
        // below would index outside hex.
        const auto c = static_cast<unsigned char>(byte);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += QLatin1Char(char(c));
        } else {
            out += u'%';
            // The high half of the byte comes first: "/" is 0x2F, giving 2 and then F.
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

RavlinEndpoint attention(const std::optional<QString>& cursor)
{
    RavlinEndpoint endpoint{QStringLiteral("attention"), {number("limit", 200)}};
    // Tests presence and not content, so a cursor that is set but empty is still sent.
    if (cursor)
        endpoint.query.append(item("cursor", *cursor));
    return endpoint;
}

std::optional<RavlinEndpoint> attentionDetail(QStringView id, const QString& revision)
{
    // Only the id can prevent an endpoint; the revision is not checked.
    return around("attention/", id, "", {item("revision", revision)});
}

std::optional<RavlinEndpoint> attentionAnswer(QStringView id)
{
    return around("attention/", id, "/answer");
}

std::optional<RavlinEndpoint> decisionAdvice(QStringView itemID, const QString& requestID)
{
    return around("attention/", itemID, "/recommendation", {item("requestId", requestID)});
}

std::optional<RavlinEndpoint> decisionAdviceRequest(QStringView itemID)
{
    return around("attention/", itemID, "/recommendation");
}

RavlinEndpoint driverRuntimeRuns()
{
    return {QStringLiteral("driver/runtime/runs"), {number("limit", 100)}};
}

std::optional<RavlinEndpoint> driverRuntimeOutput(QStringView id)
{
    return around("driver/runtime/runs/", id, "/output");
}

RavlinEndpoint managedHistory(const RuntimeIdentity& target, std::optional<qint64> before)
{
    // Both parts of the identity are sent even when empty, so this function has no way to refuse.
    RavlinEndpoint endpoint{QStringLiteral("runtime/managed/history"),
                            {item("nativeId", target.nativeId), item("generation", target.generation),
                             number("limit", 100)}};
    if (before)
        endpoint.query.append(number("before_seq", *before));
    return endpoint;
}

std::optional<RavlinEndpoint> managedApproval(const RuntimeIdentity& target, QStringView id)
{
    return around("runtime/managed/approvals/", id, "",
                  {item("nativeId", target.nativeId), item("generation", target.generation)});
}

std::optional<RavlinEndpoint> ownerRequestReceipt(QStringView id)
{
    return around("chat/requests/", id);
}

std::optional<RavlinEndpoint> ownerRequestDecision(QStringView id)
{
    return around("chat/requests/", id, "/decision");
}

RavlinEndpoint ownerRequestPage(qint64 afterSeq, qint64 limit)
{
    // The limit is not clamped here, so its range is up to the caller.
    return {QStringLiteral("chat/requests"), {number("after_seq", afterSeq), number("limit", limit)}};
}

RavlinEndpoint runtimeSessions(const std::optional<QString>& after)
{
    RavlinEndpoint endpoint{QStringLiteral("runtime/sessions"), {number("limit", 500)}};
    if (after)
        endpoint.query.append(item("after", *after));
    return endpoint;
}

RavlinEndpoint runtimeEvents(qint64 after)
{
    return {QStringLiteral("runtime/events"), {number("after_seq", after), number("limit", 1000)}};
}

std::optional<RavlinEndpoint> runtimeReceipt(QStringView id)
{
    return around("runtime/operations/", id);
}

RavlinEndpoint leadHistory(qint64 limit, const std::optional<QString>& before)
{
    // Out-of-range limits are corrected and not refused: 0 or -5 becomes 1, and 250 becomes 100.
    RavlinEndpoint endpoint{QStringLiteral("lead/history"), {number("limit", std::clamp<qint64>(limit, 1, 100))}};
    if (before)
        endpoint.query.append(item("before", *before));
    return endpoint;
}

bool usableProviderID(QStringView provider)
{
    // Spelled out as ASCII ranges because QChar's own letter test also accepts letters such as
    // "é".
    const auto letterOrDigit = [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    };
    // The empty test must stay first, since front() needs at least one character. A name of 64
    // characters passes and one of 65 does not.
    if (provider.isEmpty() || provider.size() > 64 || !letterOrDigit(provider.front()))
        return false;
    // Punctuation is allowed after the first character, so "a-1" passes while "-a1" was already
    // refused above.
    return std::all_of(provider.begin(), provider.end(),
                       [&](QChar c) { return letterOrDigit(c) || c == u'.' || c == u'_' || c == u'-'; });
}

std::optional<RavlinEndpoint> providerHistory(const QString& provider, const QString& account,
                                              const QString& conversation, qint64 limit,
                                              const std::optional<QString>& before)
{
    // These values go into the query, so segment is not used: an account named ".." is accepted
    // here, though it could not be a path segment.
    if (!usableProviderID(provider) || account.isEmpty() || conversation.isEmpty())
        return std::nullopt;
    RavlinEndpoint endpoint{QStringLiteral("lead/provider-history"),
                            {item("providerId", provider), item("accountId", account),
                             item("conversationId", conversation), number("limit", std::clamp<qint64>(limit, 1, 100))}};
    if (before)
        endpoint.query.append(item("before", *before));
    return endpoint;
}

std::optional<RavlinEndpoint> approvalInput(const RuntimeIdentity& target, const QString& turnID,
                                            const QString& approvalID, const std::optional<QString>& agentID)
{
    // An agentID that is absent passes, while one that is present but empty refuses the read. No
    // partial query is built in either case.
    if (target.nativeId.isEmpty() || target.generation.isEmpty() || turnID.isEmpty() || approvalID.isEmpty() ||
        (agentID && agentID->isEmpty()))
        return std::nullopt;
    RavlinEndpoint endpoint{QStringLiteral("lead/approval-input"),
                            {item("nativeId", target.nativeId), item("generation", target.generation),
                             item("turnId", turnID), item("approvalId", approvalID)}};
    // Without an agent the item is omitted altogether and not sent as an empty value.
    if (agentID)
        endpoint.query.append(item("agentId", *agentID));
    return endpoint;
}

} // namespace pelorin::RavlinEndpoints
