#pragma once

#include "desktop/setup/JournalStorage.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelorin {

inline Unexpected<JournalError> journalFailure(LocalJournalFailure failure)
{
    return Unexpected{JournalError{failure}};
}

// The envelope every local-service journal keeps its records in, {"schema": n, "records": [...]},
// with that journal's limits. Only the record itself differs from journal to journal.
struct JournalDocument {
    std::int64_t schema;
    std::size_t recordLimit;
    qsizetype byteLimit;

    QByteArray encode(const QJsonArray& records) const;

    // The records as they stand: a document over the byte limit, of another schema, or with no
    // records or more than the limit is `unavailable`. A document is never stored without records.
    Expected<QJsonArray, JournalError> records(const QByteArray& bytes) const;

    // The records in order. A document `records` refuses, with a record that does not read, or
    // with two records of the same key is `unavailable`.
    template <class Record, class Key>
    Expected<std::vector<Record>, JournalError> decode(const QByteArray& bytes,
                                                       std::optional<Record> (*recordFrom)(const QJsonValue&),
                                                       Key keyOf) const
    {
        const auto list = records(bytes);
        if (!list)
            return Unexpected{list.error()};
        std::vector<Record> decoded;
        std::set<std::decay_t<decltype(keyOf(std::declval<const Record&>()))>> keys;
        for (const QJsonValue& value : *list) {
            auto record = recordFrom(value);
            if (!record || !keys.insert(keyOf(*record)).second)
                return journalFailure(LocalJournalFailure::unavailable);
            decoded.push_back(std::move(*record));
        }
        return decoded;
    }

    // The bytes are saved, and read back, only when they fit: beyond the byte limit nothing is
    // written and the answer is `historyFull`.
    static QCoro::Task<Expected<SecretStoreDone, JournalError>> save(JournalStorage storage, QByteArray bytes,
                                                                     qsizetype byteLimit);

    // No record reads as an empty `Records`.
    template <class Records>
    static QCoro::Task<Expected<Records, JournalError>> load(
        JournalStorage storage, Expected<Records, JournalError> (*decode)(const QByteArray&))
    {
        const auto bytes = co_await storage.read();
        if (!bytes)
            co_return Unexpected{bytes.error()};
        if (!*bytes)
            co_return Records{};
        co_return decode(**bytes);
    }
};

} // namespace pelorin
