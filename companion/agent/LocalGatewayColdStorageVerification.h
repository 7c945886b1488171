#pragma once

// Verification of a generation against its manifest, the status check that stands for one while
// nothing changed, and the check that the live installation is still the generation's.

#include "companion/agent/LocalGatewayColdStoragePart.h"

#include <optional>

namespace pelorin {

class LocalGatewayColdStorageVerification : public LocalGatewayColdStoragePart {
public:
    using LocalGatewayColdStoragePart::LocalGatewayColdStoragePart;

    // What one full verification proved, and its seal when one was asked for and every file it
    // read had settled before it began.
    struct Verified {
        Manifest manifest;
        std::optional<Seal> seal;
    };

    // Hashes every file the manifest lists; see LocalGatewayColdStorage::verify.
    Result<Verified> verifyWhole(int generation, bool sealing) const;
    // The manifest of a sealed generation whose files still have the status they were verified
    // with; nothing when anything differs or cannot be looked at.
    std::optional<Manifest> unchanged(int generation, const Seal& seal) const;
    // Whether the live owner token and host id are still those the generation holds.
    Result<bool> identityMatches(int generation) const;
    // Never fails: false whenever an identity file cannot be read or differs.
    bool identityMatches(int root, const Manifest& manifest) const;
};

} // namespace pelorin
