#include "companion/agent/LocalGatewayColdStorage.h"

#include <sys/stat.h>

#include <utility>

namespace pelorin {

LocalGatewayColdStorage::Identity LocalGatewayColdStorage::Identity::of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev),      static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint32_t>(status.st_mode),     static_cast<std::uint32_t>(status.st_uid),
            static_cast<std::uint64_t>(status.st_nlink),    static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec),
            static_cast<std::int64_t>(status.st_ctim.tv_sec), static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

std::string_view failureName(LocalGatewayColdStorage::Failure failure)
{
    switch (failure) {
    case LocalGatewayColdStorage::Failure::unsafeStorage: return "unsafeStorage";
    case LocalGatewayColdStorage::Failure::unavailable: return "unavailable";
    case LocalGatewayColdStorage::Failure::changed: return "changed";
    case LocalGatewayColdStorage::Failure::tooLarge: return "tooLarge";
    case LocalGatewayColdStorage::Failure::manifestInvalid: return "manifestInvalid";
    case LocalGatewayColdStorage::Failure::identityChanged: return "identityChanged";
    case LocalGatewayColdStorage::Failure::extraneousUnverified: return "extraneousUnverified";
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
