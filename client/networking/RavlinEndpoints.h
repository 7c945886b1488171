#pragma once

#include "client/models/RuntimeIdentity.h"
#include "client/networking/QueryItem.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace pelorin {

// The path under "/v1/" and the query items of one catalogue request.
struct RavlinEndpoint {
    QString path;
    QList<QueryItem> query;

    bool operator==(const RavlinEndpoint&) const = default;
};

// Where each operation of the gateway catalogue goes. Identifiers often come from a gateway
// themselves, so none may change which endpoint is hit: each becomes exactly one path segment,
// and one that cannot (empty, "." or "..", which HTTP stacks remove as dot segments even when
// escaped) gives no endpoint, so nothing is sent.
namespace RavlinEndpoints {

// Every byte outside the unreserved ASCII set (letters, digits, "-", ".", "_", "~") as %XX of its
// UTF-8, "/" and non-ASCII letters included; none for an identifier that cannot be one segment.
std::optional<QString> segment(QStringView id);

RavlinEndpoint attention(const std::optional<QString>& cursor);
std::optional<RavlinEndpoint> attentionDetail(QStringView id, const QString& revision);
std::optional<RavlinEndpoint> attentionAnswer(QStringView id);
std::optional<RavlinEndpoint> decisionAdvice(QStringView itemID, const QString& requestID);
std::optional<RavlinEndpoint> decisionAdviceRequest(QStringView itemID);

RavlinEndpoint driverRuntimeRuns();
std::optional<RavlinEndpoint> driverRuntimeOutput(QStringView id);

RavlinEndpoint managedHistory(const RuntimeIdentity& target, std::optional<qint64> before);
std::optional<RavlinEndpoint> managedApproval(const RuntimeIdentity& target, QStringView id);

std::optional<RavlinEndpoint> ownerRequestReceipt(QStringView id);
std::optional<RavlinEndpoint> ownerRequestDecision(QStringView id);
RavlinEndpoint ownerRequestPage(qint64 afterSeq, qint64 limit);

RavlinEndpoint runtimeSessions(const std::optional<QString>& after);
RavlinEndpoint runtimeEvents(qint64 after);
std::optional<RavlinEndpoint> runtimeReceipt(QStringView id);

// The history limit is kept within 1 to 100.
RavlinEndpoint leadHistory(qint64 limit, const std::optional<QString>& before);

// A provider's name as the gateway accepts it in a history read: 1 to 64 ASCII letters, digits,
// ".", "_" or "-", beginning with a letter or digit.
bool usableProviderID(QStringView provider);
// None for a provider that is not usable or an empty account or conversation, so a session's
// metadata cannot send a read the gateway would misplace.
std::optional<RavlinEndpoint> providerHistory(const QString& provider, const QString& account,
                                              const QString& conversation, qint64 limit,
                                              const std::optional<QString>& before);

// The whole input of a main agent's pending approval. None when the session's native id or
// generation, the turn or the approval is empty, or an agent is given empty: such a read could
// only name another approval or none.
std::optional<RavlinEndpoint> approvalInput(const RuntimeIdentity& target, const QString& turnID,
                                            const QString& approvalID, const std::optional<QString>& agentID);

} // namespace RavlinEndpoints
} // namespace pelorin
