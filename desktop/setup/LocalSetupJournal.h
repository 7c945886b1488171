#pragma once

#include "client/models/Host.h"
#include "companion/protocol/CompanionInspection.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "desktop/setup/JournalStorage.h"

#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelorin {

// The desk's owner authorizations of this computer's own service, oldest first. A record is saved
// before the companion is asked, so that a later attempt sends the same request again instead of
// a new one, and is completed with the computer it published once the connection is saved.
//
// The record: {"schema": 1, "records": [{"request": the owner request as the companion reads it,
// "desktopHostID", "completed", "publishedHost"?}]}.
class LocalSetupJournal {
public:
    using Failure = LocalJournalFailure;

    struct Record {
        CompanionOwnerRequest request;
        QUuid desktopHostID;
        bool completed = false;
        std::optional<Host> publishedHost;

        bool operator==(const Record&) const = default;
    };

    struct Archive {
        std::int64_t schema = 1;
        std::vector<Record> records;

        bool operator==(const Archive&) const = default;
    };

    static constexpr std::int64_t schema = 1;
    static constexpr std::size_t recordLimit = 64;
    static constexpr qsizetype byteLimit = 65536;

    explicit LocalSetupJournal(JournalStorage storage);

    // No record gives an empty archive; one that does not read, or breaks a rule, is `unavailable`.
    QCoro::Task<Expected<Archive, JournalError>> load();

    // The record to send for this inspection: the newest one when it names the same host and
    // revision, else a new one saved before it is returned (the oldest go when the history is
    // full). `changed` for an inspection without a usable host and revision, or while the newest
    // record is unfinished and names another.
    QCoro::Task<Expected<Record, JournalError>> begin(CompanionInspection inspection);

    // `changed` unless the newest record is still this one (request and desktop host id).
    QCoro::Task<Expected<SecretStoreDone, JournalError>> validate(Record record);

    // Validates, then saves the newest record as completed with the computer it published; with
    // no computer given, the one it published before stays.
    QCoro::Task<Expected<SecretStoreDone, JournalError>> complete(Record record, std::optional<Host> host);

    // The newest record, or none.
    QCoro::Task<Expected<std::optional<Record>, JournalError>> latest();

    static Expected<QByteArray, JournalError> encode(const Archive& archive);
    static Expected<Archive, JournalError> decode(const QByteArray& bytes);

private:
    QCoro::Task<Expected<SecretStoreDone, JournalError>> save(Archive archive);

    JournalStorage storage_;
};

} // namespace pelorin
