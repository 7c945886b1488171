#pragma once

#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "desktop/setup/JournalStorage.h"
#include "desktop/setup/LocalGatewaySetupError.h"

#include <QByteArray>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace pelorin {

class SecretStore;

// The one start request of a launch generation, saved before the first start is sent and sent
// again unchanged for every later start or resume of that launch, so a launch that may already
// be running never gets new identifiers. Add-only: once saved, a generation's request stays for
// good. The record is the request's canonical companion text.
class LocalGatewayStartJournal {
public:
    using Failure = LocalGatewayStartJournalFailure;

    explicit LocalGatewayStartJournal(JournalStorage storage);
    // The generation's record in the desk's secret store; any other store is `unavailable`.
    LocalGatewayStartJournal(std::shared_ptr<SecretStore> secrets, qint64 generation);

    // The raw record; a store without the desk's records is `unavailable`.
    QCoro::Task<SetupResult<std::optional<QByteArray>>> read() const;
    QCoro::Task<SetupResult<SecretStoreDone>> write(QByteArray bytes) const;

    // The saved request, or none; a record that is not a valid request is `unavailable`.
    QCoro::Task<SetupResult<std::optional<CompanionLaunchRequest>>> saved() const;

    // The request to send for the launch the status describes: the saved one while it still fits,
    // or, with nothing saved and the launch slot free, a new one saved and read back first.
    QCoro::Task<SetupResult<CompanionLaunchRequest>> begin(CompanionLaunchStatus status) const;

    // Succeeds only while exactly this request is what the record holds.
    QCoro::Task<SetupResult<SecretStoreDone>> validate(CompanionLaunchRequest request) const;

    // A saved record as the request it holds; none when it is not a valid canonical request.
    static std::optional<CompanionLaunchRequest> decode(const QByteArray& bytes);

private:
    JournalStorage storage_;
};

} // namespace pelorin
