#pragma once

// The first-time creation of this user's local gateway home ~/.tessary/vantra. Everything is built
// inside the reservation ~/.tessary/.vantra-initialization under its exclusive lock and published
// with one exclusive rename; a repeat with the same operation id finishes what an interrupted call
// left, or only re-verifies a published home. Nothing made is ever removed.

#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/Uuid.h"

#include <string>
#include <string_view>

namespace pelorin {

struct LocalGatewayInitializationSetup {
    using Init = LocalGatewayInitialization;
    template <class T>
    using Result = Init::Result<T>;

    // Creates or confirms the installation for this operation id and reads its snapshot.
    // `stillAuthorized` is asked again before every step that writes or publishes.
    static Result<LocalGatewaySnapshot> prepare(const Init& init, const Uuid& operationID,
                                                const Init::StillAuthorized& stillAuthorized);

    // Creates or confirms one credential file ("token", or "host" for the host id) in `parent`.
    static Result<Init::SavedFile> credential(const Init& init, std::string_view name, const std::string& file,
                                              int parent, const Init::Validate& validate);

    // Verifies `root` (the stage, or the published home) against the reservation's receipt.
    static Result<Init::Receipt> complete(int reservation, int root, const std::string& intentDigest,
                                          const Uuid& operationID, bool staged, bool allowMissingLocalReceipt);

    // The published home's snapshot, read between two verifications.
    static Result<LocalGatewaySnapshot> snapshot(const Init& init, int reservation, int root,
                                                 const Init::Receipt& receipt, const Init::Validate& validate);
};

} // namespace pelorin
