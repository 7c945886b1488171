/*
 * Turns one transfer owner into a set of callables that hand their arguments straight to it and
 * return its result. Each callable keeps its own shared pointer, so the owner lives as long as any
 * copy of the set does.
 */
#include "companion/agent/CompanionTransferOperations.h"

namespace pelorin {

CompanionTransferOperations CompanionTransferOperations::bound(std::shared_ptr<LocalGatewayColdTransferOwner> owner)
{
    // The initializers go by position, in the struct's member order. The two restore calls share
    // one signature, so swapping them would still compile.
    return CompanionTransferOperations{
        [owner] { return owner->inspect(std::nullopt); },
        [owner](const Uuid& transferID, const Owner::Selection& expected, const std::optional<Uuid>& retained,
                const StillAuthorized& check) { return owner->prepare(transferID, expected, retained, check); },
        [owner](const Uuid& transferID, const StillAuthorized& check) { return owner->cancel(transferID, check); },
        [owner](const Uuid& transferID, const std::optional<Uuid>& retained, const StillAuthorized& check) {
            return owner->finish(transferID, retained, check);
        },
        [owner](const Uuid& transferID, const Uuid& restoreID, const StillAuthorized& check) {
            return owner->requestRestore(transferID, restoreID, check);
        },
        [owner](const Uuid& transferID, const Uuid& restoreID, const StillAuthorized& check) {
            return owner->finishRestore(transferID, restoreID, check);
        },
    };
}

} // namespace pelorin
