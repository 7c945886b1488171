#include "companion/agent/LocalGatewayColdStorage.h"

#include "companion/agent/LocalGatewayColdStorageCapture.h"
#include "companion/agent/LocalGatewayColdStorageFiles.h"
#include "companion/agent/LocalGatewayColdStorageManifest.h"
#include "companion/agent/LocalGatewayColdStorageRestore.h"
#include "companion/agent/LocalGatewayColdStorageVerification.h"

#include <sys/stat.h>

#include <utility>

namespace pelorin {

using Cold = LocalGatewayColdStorage;

Cold::Identity Cold::Identity::of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev),      static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint32_t>(status.st_mode),     static_cast<std::uint32_t>(status.st_uid),
            static_cast<std::uint64_t>(status.st_nlink),    static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec),
            static_cast<std::int64_t>(status.st_ctim.tv_sec), static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

Cold::Result<Cold::Manifest> Cold::capture(const Uuid& generationID, int into) const
{
    return LocalGatewayColdStorageCapture{*this}.capture(generationID, into);
}

Cold::Result<Cold::Done> Cold::ensureNativePrerequisites() const
{
    return LocalGatewayColdStorageCapture{*this}.ensureNativePrerequisites();
}

Cold::Result<UniqueFd> Cold::openRoot() const { return LocalGatewayColdStorageFiles{*this}.openRoot(); }

Cold::Result<std::map<std::string, std::string>> Cold::identityDigests(int generation) const
{
    return LocalGatewayColdStorageManifest::identityDigests(generation);
}

Cold::Result<std::string> Cold::encode(const Manifest& manifest) { return LocalGatewayColdStorageManifest::encode(manifest); }

Cold::Result<Cold::Manifest> Cold::decode(std::string_view bytes) { return LocalGatewayColdStorageManifest::decode(bytes); }

bool Cold::validRelativePath(std::string_view path) { return LocalGatewayColdStorageFiles::validRelativePath(path); }

// Only the value holds the seals: a sealed generation is looked at by status, and what a full
// verification seals is kept for the next.
Cold::Result<Cold::Manifest> Cold::verify(int generation) const
{
    const LocalGatewayColdStorageVerification verification{*this};
    struct stat status {};
    std::optional<VerifiedGenerations::Key> key;
    if (verified && ::fstat(generation, &status) == 0) {
        key = VerifiedGenerations::Key{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
        if (const auto seal = verified->find(*key)) {
            if (auto same = verification.unchanged(generation, *seal))
                return std::move(*same);
            verified->forget(*key);
        }
    }
    auto whole = verification.verifyWhole(generation, key.has_value());
    if (!whole)
        return Unexpected{whole.error()};
    if (whole->seal)
        verified->keep(*key, std::move(*whole->seal));
    return std::move(whole->manifest);
}

Cold::Result<bool> Cold::identityMatches(int generation) const
{
    return LocalGatewayColdStorageVerification{*this}.identityMatches(generation);
}

Cold::Result<Cold::Manifest> Cold::restore(int from, int preserved) const
{
    return LocalGatewayColdStorageRestore{*this}.restore(from, preserved);
}

std::string_view failureName(LocalGatewayColdStorage::Failure failure)
{
    switch (failure) {
    case Cold::Failure::unsafeStorage: return "unsafeStorage";
    case Cold::Failure::unavailable: return "unavailable";
    case Cold::Failure::changed: return "changed";
    case Cold::Failure::tooLarge: return "tooLarge";
    case Cold::Failure::manifestInvalid: return "manifestInvalid";
    case Cold::Failure::identityChanged: return "identityChanged";
    case Cold::Failure::extraneousUnverified: return "extraneousUnverified";
    }
    return "unknown";
}

std::optional<LocalGatewayColdStorage::Seal> LocalGatewayColdStorage::VerifiedGenerations::find(const Key& key) const
{
    const std::lock_guard lock(mutex_);
    for (const auto& [sealed, seal] : seals_)
        if (sealed == key)
            return seal;
    return std::nullopt;
}

void LocalGatewayColdStorage::VerifiedGenerations::keep(const Key& key, Seal seal)
{
    const std::lock_guard lock(mutex_);
    std::erase_if(seals_, [&](const auto& held) { return held.first == key; });
    if (seals_.size() == sealLimit)
        seals_.erase(seals_.begin());
    seals_.emplace_back(key, std::move(seal));
}

void LocalGatewayColdStorage::VerifiedGenerations::forget(const Key& key)
{
    const std::lock_guard lock(mutex_);
    std::erase_if(seals_, [&](const auto& held) { return held.first == key; });
}

} // namespace pelorin
