#pragma once

#include "companion/agent/LocalGatewayColdTransferOwner.h"

#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

// The six calls through which a connection reaches the one transfer owner; every connection gets
// them bound to the same owner, so that all clients meet its one-at-a-time turn. Unset, a request
// is answered "unavailable".
struct CompanionTransferOperations {
    using Owner = LocalGatewayColdTransferOwner;
    template <class T>
    using Result = Owner::Result<T>;
    using Status = Owner::Status;
    using StillAuthorized = Owner::StillAuthorized;

    std::function<Result<Status>()> inspect;
    std::function<Result<Status>(const Uuid& transferID, const Owner::Selection& expected,
                                 const std::optional<Uuid>& retainedGeneration, const StillAuthorized&)>
        prepare;
    std::function<Result<Status>(const Uuid& transferID, const StillAuthorized&)> cancel;
    std::function<Result<Status>(const Uuid& transferID, const std::optional<Uuid>& retainedGeneration,
                                 const StillAuthorized&)>
        finish;
    std::function<Result<Status>(const Uuid& transferID, const Uuid& restoreID, const StillAuthorized&)> requestRestore;
    std::function<Result<Status>(const Uuid& transferID, const Uuid& restoreID, const StillAuthorized&)> finishRestore;

    static CompanionTransferOperations bound(std::shared_ptr<LocalGatewayColdTransferOwner> owner);
};

} // namespace pelorin
