#pragma once

// The records the endpoint catalogue of RavlinAPI reads and writes, gathered so the client's own
// header names them once.
#include "client/models/Attention.h"
#include "client/models/CapacityReport.h"
#include "client/models/DriverStatus.h"
#include "client/models/GatewayHealth.h"
#include "client/models/HandsPermission.h"
#include "client/models/InventorySnapshot.h"
#include "client/models/KeepAwakeSetting.h"
#include "client/models/ProjectRegistration.h"
#include "client/models/RuntimeEvents.h"
#include "client/models/RuntimeOperation.h"
#include "client/models/RuntimeSession.h"
#include "client/models/RuntimeStatus.h"
#include "client/networking/RavlinAPIError.h"

#include <variant>

namespace pelorin {

// A screen-control check that did not give a report: the request failed, or the computer
// answered without one.
using HandsPermissionsFailure = std::variant<RavlinAPIError, HandsResponseError>;

// Why an owner request came back unconfirmed: the request failed or was refused. `accepted` is
// true when the gateway answered and so holds the request, even though the receipt it gave was
// not the request's: such a request is read back by its id, never sent again.
template <class Refusal>
struct OwnerSubmitFailure {
    std::variant<RavlinAPIError, Refusal> error;
    bool accepted = false;

    bool operator==(const OwnerSubmitFailure&) const = default;
};

} // namespace pelorin
