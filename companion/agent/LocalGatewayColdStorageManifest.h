#pragma once

// A generation's manifest in its one canonical form, and what it lists of the identity files.

#include "companion/agent/LocalGatewayColdStoragePart.h"

#include <map>
#include <string>
#include <string_view>

namespace pelorin {

class LocalGatewayColdStorageManifest : public LocalGatewayColdStoragePart {
public:
    using LocalGatewayColdStoragePart::LocalGatewayColdStoragePart;

    // Compact JSON, keys sorted at every level, "/" as it is; tooLarge past manifestLimit.
    static Result<std::string> encode(const Manifest& manifest);
    // Only bytes that are exactly the encoding of what they decode to; manifestInvalid otherwise.
    static Result<Manifest> decode(std::string_view bytes);
    // A generation's manifest, read and decoded in canonical form; manifestInvalid when missing.
    static Result<Manifest> readManifest(int generation);
    // The digests a generation's manifest lists for the identity files, by path (0 to 2 pairs).
    static Result<std::map<std::string, std::string>> identityDigests(int generation);
};

} // namespace pelorin
