#pragma once

#include "companion/protocol/CompanionTransfer.h"
#include "desktop/setup/JournalStorage.h"
#include "desktop/setup/LocalGatewaySetupError.h"

#include <QByteArray>
#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class SecretStore;

// The desk's transfer and restore requests, oldest first, so that a request interrupted by a
// crash, a lost reply or a restart of the computer is sent again with the same identifiers, or
// settled from the companion's status, instead of being replaced. One record per transfer (its
// prepare request) and one per restore (its restore request); only the newest can be unfinished.
// Before each send the record notes which action goes out.
//
// The record: {"schema": 1, "records": [{"request": the companion request, "completed",
// "sent"?, "acknowledged"?}]}.
class LocalGatewayTransferJournal {
public:
    using Failure = LocalGatewayTransferJournalFailure;

    struct Record {
        CompanionTransferRequest request;
        bool completed = false;
        // The last action the desk was about to send for this record.
        std::optional<CompanionTransferAction> sent;
        // The companion has shown that it carried out the record's first step.
        std::optional<bool> acknowledged;

        // The step to send again while the record is unfinished.
        CompanionTransferAction retryAction() const;
        bool isRestore() const { return request.action == CompanionTransferAction::requestRestore; }

        bool operator==(const Record&) const = default;
    };

    static constexpr std::int64_t schema = 1;
    static constexpr std::size_t recordLimit = 64;
    static constexpr qsizetype byteLimit = 65536;

    explicit LocalGatewayTransferJournal(JournalStorage storage);
    explicit LocalGatewayTransferJournal(std::shared_ptr<SecretStore> secrets);

    // Oldest first; no record gives none.
    QCoro::Task<SetupResult<std::vector<Record>>> load() const;
    QCoro::Task<SetupResult<std::optional<Record>>> latestRecord() const;

    // The transfer request to send: the open transfer record's when it expects the same selection
    // and kept generation, else a new record saved first. The oldest completed records make room.
    QCoro::Task<SetupResult<CompanionTransferRequest>> beginTransfer(CompanionLaunchSelection expected,
                                                                     std::optional<Uuid> retainedGeneration) const;
    // The restore request of the transfer the newest record finished: the open restore record's,
    // or a new record saved first.
    QCoro::Task<SetupResult<CompanionTransferRequest>> beginRestore(Uuid transferID) const;

    // Notes, before a send, which action goes out for the newest record, which must hold `request`.
    QCoro::Task<SetupResult<SecretStoreDone>> markSent(CompanionTransferAction action,
                                                       CompanionTransferRequest request) const;
    QCoro::Task<SetupResult<SecretStoreDone>> acknowledge(CompanionTransferRequest request) const;
    QCoro::Task<SetupResult<SecretStoreDone>> complete(CompanionTransferRequest request) const;
    // `changed` unless the newest record holds exactly this request.
    QCoro::Task<SetupResult<SecretStoreDone>> validate(CompanionTransferRequest request) const;

    static SetupResult<QByteArray> encode(const std::vector<Record>& records);
    static SetupResult<std::vector<Record>> decode(const QByteArray& bytes);
    // Which actions a record of this kind may note as sent.
    static bool allowed(CompanionTransferAction action, CompanionTransferAction recordAction);

private:
    enum class Change { sent, acknowledged, completed };
    QCoro::Task<SetupResult<SecretStoreDone>> update(CompanionTransferRequest request, Change change,
                                                     CompanionTransferAction action) const;
    QCoro::Task<SetupResult<SecretStoreDone>> save(std::vector<Record> records) const;
    QCoro::Task<SetupResult<CompanionTransferRequest>> append(std::vector<Record> records,
                                                              CompanionTransferRequest request) const;

    JournalStorage storage_;
};

} // namespace pelorin
