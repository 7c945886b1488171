#pragma once

#include "companion/protocol/Uuid.h"
#include "desktop/setup/JournalStorage.h"

#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin {

// The owner-key rotations of this computer's own service, oldest first. A rotation is saved as
// started before the companion is asked, and only the newest record can still be started: it is
// what the next request, connection or start finishes, always with the same rotation id. Tokens
// are never kept, only the digest of the one the desk held when the rotation began.
//
// The record: {"schema": 1, "records": [{"rotationID", "desktopHostID", "hostID",
// "previousRevision", "previousTokenSHA256", "state"}]}.
class LocalOwnerRotationJournal {
public:
    using Failure = LocalJournalFailure;

    enum class State { started, completed, abandoned };

    struct Record {
        Uuid rotationID;
        QUuid desktopHostID;
        QString hostID;
        QString previousRevision;
        QString previousTokenSHA256;
        State state = State::started;

        bool operator==(const Record&) const = default;
    };

    static constexpr std::int64_t schema = 1;
    static constexpr std::size_t recordLimit = 64;
    static constexpr qsizetype byteLimit = 65536;

    explicit LocalOwnerRotationJournal(JournalStorage storage);

    // Oldest first; no record gives none, one that does not read is `unavailable`.
    QCoro::Task<Expected<std::vector<Record>, JournalError>> load();

    // The newest record while it is started.
    QCoro::Task<Expected<std::optional<Record>, JournalError>> pending();

    // The started record of this computer and host, or a new one saved before it is returned.
    // `changed` while another rotation is started, or when its request would not be valid.
    QCoro::Task<Expected<Record, JournalError>> begin(QUuid desktopHostID, QString hostID, QString revision,
                                                      QString token);

    // Moves the newest record, which must be this rotation, from started to a final state. The
    // same state again changes nothing; the other final state is `changed`.
    QCoro::Task<Expected<SecretStoreDone, JournalError>> settle(Record record, State state);

    // Lower-case hexadecimal SHA-256 of the token's UTF-8 bytes.
    static QString digest(const QString& token);

    static Expected<QByteArray, JournalError> encode(const std::vector<Record>& records);
    static Expected<std::vector<Record>, JournalError> decode(const QByteArray& bytes);

private:
    QCoro::Task<Expected<SecretStoreDone, JournalError>> save(std::vector<Record> records);

    JournalStorage storage_;
};

} // namespace pelorin
