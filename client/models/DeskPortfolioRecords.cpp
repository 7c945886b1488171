/*
 * Reads and writes the ledger's UUID and receipt values as JSON, and reduces a control reading to
 * the identity an inline editor is compared by. editorID fills that identity from the host, the
 * requested project and task, and the envelope; qHash folds in the same fields that the defaulted
 * equality compares.
 */
#include "client/models/DeskPortfolioRecords.h"

#include <QHashFunctions>

namespace pelorin {

QUuid DeskPortfolioUuidCoder::decode(const QJsonValue& v) const
{
    return UpperUuidCoder{}.decode(v);
}

QJsonValue DeskPortfolioUuidCoder::encode(const QUuid& uuid) const
{
    return uuid.toString(QUuid::WithoutBraces);
}

namespace codec {

DeskPortfolioReceiptValue Coder<DeskPortfolioReceiptValue>::decode(const QJsonValue& v) const
{
    // The JSON type alone picks the alternative: a quoted "5" becomes a priority text, a bare 5 a
    // weight.
    if (v.isString())
        return DeskPortfolioReceiptValue::priority(v.toString());
    return DeskPortfolioReceiptValue::weight(Coder<qint64>{}.decode(v));
}

} // namespace codec

namespace {

// An optional member hashes a present/absent marker before its value, so an absent value and an
// empty one differ.
size_t editorHashOptional(const std::optional<QString>& value, size_t seed)
{
    using ::qHash;
    seed = qHash(value.has_value(), seed);
    return value ? qHash(*value, seed) : seed;
}

QString editorEndpoint(const QString& baseURL)
{
    // Whitespace goes first, since a trailing space would shield the slashes before it: " //a/b/ "
    // becomes "a/b".
    QStringView text = QStringView(baseURL).trimmed();
    while (text.startsWith(u'/'))
        text = text.sliced(1);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text.toString();
}

} // namespace

size_t qHash(const DeskPortfolioEditorIdentity& identity, size_t seed) noexcept
{
    using ::qHash;
    seed = qHash(identity.hostID, seed);
    seed = qHash(identity.endpoint, seed);
    seed = qHash(identity.projectID, seed);
    seed = editorHashOptional(identity.taskID, seed);
    seed = qHash(identity.revision, seed);
    seed = qHash(identity.value, seed);
    seed = qHash(identity.enabled, seed);
    seed = qHash(identity.status, seed);
    return editorHashOptional(identity.taskStatus, seed);
}

DeskPortfolioEditorIdentity DeskPortfolioControlRead::editorID() const
{
    const DeskPortfolioControl& control = envelope.control;
    DeskPortfolioEditorIdentity identity;
    identity.hostID = host.id;
    identity.endpoint = editorEndpoint(host.baseURL);
    identity.projectID = projectId;
    identity.taskID = taskId;
    // The requested task, not the one in the reply, decides which control is described. A missing
    // priority revision becomes -1 and a missing priority an empty text; a weight of 5 is held as
    // "5", so both kinds share one field.
    if (taskId) {
        identity.revision = control.priorityRevision.value_or(-1);
        identity.value = control.priority.value_or(QString());
        identity.enabled = envelope.capabilities.priority;
    } else {
        identity.revision = control.weightRevision;
        identity.value = QString::number(control.weight);
        identity.enabled = envelope.capabilities.weight;
    }
    identity.status = control.status;
    identity.taskStatus = control.taskStatus;
    return identity;
}

} // namespace pelorin
