#pragma once

#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RavlinAPI.h"
#include "client/store/RuntimeServing.h"
#include "client/store/RuntimeStore.h"
#include "platform/secrets/SecretStore.h"

#include <memory>

namespace pelorin {

// One computer's runtime service as the runtime store reads and writes it, over the gateway
// client: status, paged sessions and events, receipts by id, and operations sent once.
class RavlinRuntimeClient final : public RuntimeServing {
public:
    explicit RavlinRuntimeClient(RavlinAPI api);

    // The store's factory: a client per computer over the transport the hub gives that computer,
    // with its token from `secrets`. The hub must outlive every client made.
    static RuntimeStore::MakeAPI factory(MacGatewayTransportHub& hub, std::shared_ptr<SecretStore> secrets);

    const RavlinAPI& api() const { return api_; }

    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(
        std::optional<QString> after, CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64 after,
                                                                          CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString id,
                                                                         CancellationToken cancel = {}) const override;
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation operation,
                                                                        CancellationToken cancel = {}) const override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
