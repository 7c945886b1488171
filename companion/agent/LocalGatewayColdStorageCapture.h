#pragma once

// Capture of the state directory into a new generation, and the companion-run gateway's folder.

#include "companion/agent/LocalGatewayColdStoragePart.h"

namespace pelorin {

class LocalGatewayColdStorageCapture : public LocalGatewayColdStoragePart {
public:
    using LocalGatewayColdStoragePart::LocalGatewayColdStoragePart;

    // Copies the state directory into the empty generation folder `into` and writes its
    // manifest last; a folder without "manifest.json" was never completed.
    Result<Manifest> capture(const Uuid& generationID, int into) const;
    // The companion-run gateway's "local-tls" folder, made private (0700) when it is missing.
    Result<Done> ensureNativePrerequisites() const;
};

} // namespace pelorin
