#include "companion/agent/LocalGatewayColdStorageManifest.h"

#include "companion/agent/LocalGatewayColdStorageFiles.h"

#include <algorithm>
#include <exception>

namespace pelorin {

using ColdManifest = LocalGatewayColdStorageManifest;

ColdManifest::Result<std::string> ColdManifest::encode(const Manifest& manifest)
{
    std::string bytes;
    try {
        // The protocol's one canonical writer: keys sorted at every level, compact, "/" as it is.
        bytes = wire::sortedText(wire::encodeRecord(manifest));
    } catch (const std::exception&) {
        // Only a text that is not UTF-8 cannot be written, and no walked path is one.
        return Unexpected{Failure::manifestInvalid};
    }
    if (bytes.size() > Cold::manifestLimit)
        return Unexpected{Failure::tooLarge};
    return bytes;
}

ColdManifest::Result<ColdManifest::Manifest> ColdManifest::decode(std::string_view bytes)
{
    const auto parsed = wire::parse(bytes);
    if (!parsed)
        return Unexpected{Failure::manifestInvalid};
    Manifest manifest;
    try {
        manifest = wire::decodeRecord<Manifest>(*parsed);
    } catch (const wire::Failure&) {
        return Unexpected{Failure::manifestInvalid};
    } catch (const std::exception&) {
        return Unexpected{Failure::manifestInvalid};
    }
    // Whatever the reader tolerated (spaces, key order, a lower-case id, unknown keys), only the
    // storage's own bytes are accepted.
    const auto again = encode(manifest);
    if (!again || *again != bytes)
        return Unexpected{Failure::manifestInvalid};
    return manifest;
}

ColdManifest::Result<ColdManifest::Manifest> ColdManifest::readManifest(int generation)
{
    const std::string name(Cold::manifestName);
    const auto bytes = LocalGatewayColdStorageFiles::readBounded(generation, name, Cold::manifestLimit);
    if (!bytes)
        return Unexpected{bytes.error()};
    if (!*bytes)
        return Unexpected{Failure::manifestInvalid};
    return decode(**bytes);
}

ColdManifest::Result<std::map<std::string, std::string>> ColdManifest::identityDigests(int generation)
{
    const auto manifest = readManifest(generation);
    if (!manifest)
        return Unexpected{manifest.error()};
    std::map<std::string, std::string> digests;
    for (const Entry& entry : manifest->entries) {
        const auto& named = Cold::identityFiles;
        if (std::find(std::begin(named), std::end(named), entry.path) == std::end(named))
            continue;
        if (!digests.emplace(entry.path, entry.sha256).second)
            return Unexpected{Failure::manifestInvalid};
    }
    return digests;
}

} // namespace pelorin
