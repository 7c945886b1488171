/*
 * Writes and checks the envelope around a journal's records. The limits are enforced at different
 * points: `encode` applies none, `save` refuses oversized bytes before the store is touched, and
 * `records` checks size, schema and count on reading.
 */
#include "desktop/setup/JournalDocument.h"

#include "client/core/JsonNumber.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {

QByteArray JournalDocument::encode(const QJsonArray& records) const
{
    const QJsonObject document{{QStringLiteral("schema"), static_cast<qint64>(schema)},
                               {QStringLiteral("records"), records}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

Expected<QJsonArray, JournalError> JournalDocument::records(const QByteArray& bytes) const
{
    // Checked before parsing, so an oversized document costs no parse.
    if (bytes.size() > byteLimit)
        return journalFailure(LocalJournalFailure::unavailable);
    const auto document = parseJsonObject(bytes);
    if (!document)
        return journalFailure(LocalJournalFailure::unavailable);
    const QJsonObject& object = *document;
    const QJsonValue version = object.value(QLatin1StringView("schema"));
    const QJsonValue list = object.value(QLatin1StringView("records"));
    // A missing schema or one stored as text is not a double and is refused; for schema 1, a
    // stored 1.5 fails the comparison.
    if (!version.isDouble() || version.toDouble() != static_cast<double>(schema) || !list.isArray())
        return journalFailure(LocalJournalFailure::unavailable);
    QJsonArray records = list.toArray();
    if (records.isEmpty() || static_cast<std::size_t>(records.size()) > recordLimit)
        return journalFailure(LocalJournalFailure::unavailable);
    return records;
}

QCoro::Task<Expected<SecretStoreDone, JournalError>> JournalDocument::save(JournalStorage storage, QByteArray bytes,
                                                                           qsizetype byteLimit)
{
    // Bytes of exactly `byteLimit` still fit.
    if (bytes.size() > byteLimit)
        co_return journalFailure(LocalJournalFailure::historyFull);
    co_return co_await writeVerified(std::move(storage), std::move(bytes));
}

} // namespace pelorin
