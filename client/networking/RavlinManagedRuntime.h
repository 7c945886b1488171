#pragma once

#include "client/networking/ManagedRuntimeServing.h"
#include "client/networking/RavlinAPI.h"

namespace pelorin {

// One computer's gateway client as a managed session and the launch sheet read it.
class RavlinManagedRuntime final : public ManagedRuntimeServing {
public:
    explicit RavlinManagedRuntime(RavlinAPI api);

    Reply<ManagedLaunchOptions> managedOptions(CancellationToken cancel) override;
    Reply<ManagedHistoryPage> managedHistory(RuntimeIdentity target, std::optional<qint64> before,
                                             CancellationToken cancel) override;
    Reply<ManagedApprovalDetails> managedApproval(RuntimeIdentity target, QString id,
                                                  CancellationToken cancel) override;

private:
    RavlinAPI api_;
};

} // namespace pelorin
