#pragma once

#include "desktop/setup/JournalStorage.h"

#include <memory>

namespace pelorin::test {

// A journal record in memory, with the faults a secret store can show.
struct MemoryRecord {
    std::optional<QByteArray> bytes;
    bool unreadable = false;
    bool refusesWrites = false;
    // Answers yes to a write but keeps the old bytes.
    bool dropsWrites = false;
    int writes = 0;
};

inline JournalStorage memoryStorage(std::shared_ptr<MemoryRecord> record)
{
    return JournalStorage{
        [record]() -> QCoro::Task<Expected<std::optional<QByteArray>, JournalError>> {
            if (record->unreadable)
                co_return Unexpected{JournalError{SecretStoreError::unreadable}};
            // A copy: the task's return would move from a member handed to it as is.
            std::optional<QByteArray> bytes = record->bytes;
            co_return bytes;
        },
        [record](QByteArray bytes) -> QCoro::Task<Expected<SecretStoreDone, JournalError>> {
            if (record->refusesWrites)
                co_return Unexpected{JournalError{LocalJournalFailure::unavailable}};
            ++record->writes;
            if (!record->dropsWrites)
                record->bytes = std::move(bytes);
            co_return SecretStoreDone{};
        },
    };
}

} // namespace pelorin::test
