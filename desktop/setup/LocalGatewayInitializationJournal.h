#pragma once

#include "companion/protocol/CompanionInitialization.h"
#include "desktop/setup/DeskJournalBindings.h"
#include "desktop/setup/LocalGatewaySetupError.h"

#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace pelorin {

class SecretStore;

// The one initialization request of this computer's service and the companion's confirmation of
// it. The request is saved before it is sent and stays for good, so every later attempt sends the
// same operation again; the confirmation is replaced only by a status of that same operation.
// Both records are canonical companion texts.
class LocalGatewayInitializationJournal {
public:
    using Failure = LocalGatewayInitializationJournalFailure;

    explicit LocalGatewayInitializationJournal(DeskJournalBindings::InitializationStorage storage);
    // The records in the desk's secret store; any other store is `unavailable`.
    explicit LocalGatewayInitializationJournal(std::shared_ptr<SecretStore> secrets);

    QCoro::Task<SetupResult<std::optional<QByteArray>>> read() const;
    QCoro::Task<SetupResult<SecretStoreDone>> write(QByteArray bytes) const;
    QCoro::Task<SetupResult<std::optional<QByteArray>>> readConfirmation() const;
    QCoro::Task<SetupResult<SecretStoreDone>> writeConfirmation(QByteArray bytes) const;

    // The saved request, or none; one that does not read is `unavailable`.
    QCoro::Task<SetupResult<std::optional<CompanionInitializationRequest>>> saved() const;

    // The saved request, or a new one saved and read back before it is returned.
    QCoro::Task<SetupResult<CompanionInitializationRequest>> begin() const;
    // A malformed request is "invalidRequest"; one that is not exactly the saved one `unavailable`.
    QCoro::Task<SetupResult<SecretStoreDone>> validate(CompanionInitializationRequest request) const;
    // The saved confirmation of this request, when it reads canonically and is well formed.
    QCoro::Task<std::optional<CompanionInitializationStatus>> confirmation(CompanionInitializationRequest request) const;
    // Keeps the status as the saved request's confirmation; a status that does not answer the
    // saved request, or a store that refuses, leaves things as they were.
    QCoro::Task<> confirm(CompanionInitializationStatus status) const;

private:
    DeskJournalBindings::InitializationStorage storage_;
};

} // namespace pelorin
