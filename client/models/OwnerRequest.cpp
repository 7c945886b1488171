/*
 * Checks an owner request before it is sent and the receipt that answers it. Both validate methods
 * return on the first rule broken, and an empty optional means that all rules hold. The receipt
 * check runs the request's own check first, then compares ids, project, attachments and text with
 * the request through sameOwnerText, so a differently composed accent does not break a match.
 * Inputs are never changed: trimming is done on copies, for the tests alone.
 */
#include "client/models/OwnerRequest.h"

#include "client/models/CharacterText.h"
#include "client/models/UuidText.h"

#include <cmath>
#include <set>

namespace pelorin {

namespace {

qsizetype utf8Bytes(const QString& text)
{
    // Limits count UTF-8 bytes, not QString units: "é" as one code point has size() 1 but counts
    // as 2.
    return text.toUtf8().size();
}

bool boundedBytes(const QString& text, qsizetype maximum)
{
    const qsizetype bytes = utf8Bytes(text);
    return bytes >= 1 && bytes <= maximum;
}

bool positiveFinite(double value)
{
    // The isfinite test is what stops infinity, which would pass the comparison.
    return std::isfinite(value) && value > 0;
}

bool absentOrNonNegative(const std::optional<double>& value)
{
    return !value || (std::isfinite(*value) && *value >= 0);
}

bool knownTracking(const QString& tracking)
{
    static const std::set<QString> values{
        QStringLiteral("unclassified"),   QStringLiteral("pending-classification"),
        QStringLiteral("canonical-task-linked"), QStringLiteral("non-actionable"),
        QStringLiteral("needs-context"),  QStringLiteral("failed"),
        QStringLiteral("uncertain")};
    return values.contains(tracking);
}

} // namespace

QString ownerOutboxErrorDescription(OwnerOutboxError error)
{
    switch (error) {
    case OwnerOutboxError::invalidPayload:
        // The figures in this sentence repeat maximumTextBytes (32768 bytes) and
        // maximumAttachments, so change them together.
        return QStringLiteral("Use up to 32 KB of text and 20 uploaded attachments. Your draft has been kept.");
    case OwnerOutboxError::wrongReceipt:
        return QStringLiteral("The computer\u2019s answer did not match this request, so delivery isn\u2019t confirmed.");
    case OwnerOutboxError::storage:
        return QStringLiteral(
            "The outbox could not be saved or verified. Sending is paused; your saved requests are kept.");
    case OwnerOutboxError::full:
        return QStringLiteral(
            "The outbox has 100 requests awaiting confirmation. Retry an existing request before adding more.");
    }
    return {};
}

bool sameOwnerText(const QString& a, const QString& b)
{
    return sameCanonicalText(a, b);
}

bool sameOwnerTexts(const std::vector<QString>& a, const std::vector<QString>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameOwnerText(a[i], b[i]))
            return false;
    }
    return true;
}

bool sameOwnerText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Presence is equal by now, so a missing a means both are missing, which counts as equal.
    return !a || sameOwnerText(*a, *b);
}

std::optional<OwnerOutboxError> OwnerSubmitRequest::validate() const
{
    const auto refused = std::optional<OwnerOutboxError>(OwnerOutboxError::invalidPayload);
    if (!uuidFromText(clientRequestId))
        return refused;
    if (utf8Bytes(text) > maximumTextBytes)
        return refused;
    // Blank text is accepted only when an attachment comes with it.
    if (text.trimmed().isEmpty() && attachmentUploadIds.empty())
        return refused;
    if (attachmentUploadIds.size() > maximumAttachments)
        return refused;
    for (std::size_t i = 0; i < attachmentUploadIds.size(); ++i) {
        if (!boundedBytes(attachmentUploadIds[i], maximumAttachmentIdBytes))
            return refused;
        // Compares each id with those before it, so a repeat is refused even when composed
        // differently. The count was checked above, which bounds this at 190 comparisons for 20
        // ids.
        for (std::size_t j = 0; j < i; ++j) {
            if (sameOwnerText(attachmentUploadIds[i], attachmentUploadIds[j]))
                return refused;
        }
    }
    // Outer white space is refused, not trimmed: "abc " fails although its length is fine.
    if (projectId && (!boundedBytes(*projectId, maximumProjectIdBytes) || projectId->trimmed() != *projectId))
        return refused;
    return std::nullopt;
}

bool OwnerSubmitRequest::sameAs(const OwnerSubmitRequest& other) const
{
    return sameOwnerText(clientRequestId, other.clientRequestId) && sameOwnerText(text, other.text)
           && sameOwnerTexts(attachmentUploadIds, other.attachmentUploadIds)
           && sameOwnerText(projectId, other.projectId);
}

std::optional<OwnerOutboxError> OwnerRequestReceipt::validate(const OwnerSubmitRequest& request) const
{
    if (auto refusal = request.validate())
        return refusal;
    const auto wrong = std::optional<OwnerOutboxError>(OwnerOutboxError::wrongReceipt);
    // Absent passes, but a present empty string fails, because boundedBytes wants at least one
    // byte.
    const auto limited = [](const std::optional<QString>& value) {
        return !value || boundedBytes(*value, OwnerSubmitRequest::maximumProjectIdBytes);
    };

    if (!uuidFromText(id) || !sameOwnerText(clientRequestId, request.clientRequestId))
        return wrong;
    if (origin != QLatin1String("capture") || !knownTracking(tracking))
        return wrong;
    // A project the request named must come back; when it named none, the receipt may carry one.
    if (request.projectId && !sameOwnerText(projectId, request.projectId))
        return wrong;
    if (!limited(projectId))
        return wrong;
    const bool linked = tracking == QLatin1String("canonical-task-linked");
    // A task id must be present exactly when the tracking is linked: "failed" with a task id gives
    // true != false and is refused.
    if (taskId.has_value() != linked || !limited(taskTitle))
        return wrong;
    if (linked && (!projectId || !taskTitle || reason))
        return wrong;
    if ((tracking == QLatin1String("pending-classification") || tracking == QLatin1String("unclassified"))
        && (taskTitle || reason))
        return wrong;
    // These four states must explain themselves, so a missing or empty reason is refused; the two
    // states above must have none.
    if ((tracking == QLatin1String("non-actionable") || tracking == QLatin1String("needs-context")
         || tracking == QLatin1String("failed") || tracking == QLatin1String("uncertain"))
        && (!reason || !limited(reason)))
        return wrong;
    if (updatedAt && !positiveFinite(*updatedAt))
        return wrong;
    if (message.role != QLatin1String("owner") || message.seq <= 0)
        return wrong;
    // The echoed ids are optional, but when present they must match in order as well as content.
    if (attachmentUploadIds && !sameOwnerTexts(*attachmentUploadIds, request.attachmentUploadIds))
        return wrong;
    if (!sameOwnerText(message.text, request.text))
        return wrong;
    if (message.cards && !message.cards->empty())
        return wrong;
    if (!positiveFinite(message.createdAt) || !absentOrNonNegative(message.deliveredToLeadAt)
        || !absentOrNonNegative(message.readByOwnerAt))
        return wrong;
    const std::vector<QString> paths = message.attachmentPaths.value_or(std::vector<QString>{});
    // Missing paths count as an empty list, so two uploads with no paths give 0 != 2 and are
    // refused.
    if (paths.size() != request.attachmentUploadIds.size())
        return wrong;
    for (const QString& path : paths) {
        if (!boundedBytes(path, 4096))
            return wrong;
    }
    return std::nullopt;
}

} // namespace pelorin
