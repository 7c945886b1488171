#include "companion/agent/LocalGatewayColdStorage.h"

#include "base/ChangeTimes.h"
#include "base/FdIo.h"
#include "base/Sha256.h"

#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Cold = LocalGatewayColdStorage;

constexpr int coldVerifyFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool coldManifestChecksOut(const Cold::Manifest& manifest)
{
    if (manifest.schema != 1 || manifest.entries.size() > Cold::fileCountLimit)
        return false;
    std::set<std::string_view> paths;
    std::int64_t total = 0;
    for (const Cold::Entry& entry : manifest.entries) {
        if (!paths.insert(entry.path).second || !Cold::validRelativePath(entry.path) || !Sha256::isHex(entry.sha256)
            || entry.size < 0 || entry.size > std::numeric_limits<std::int64_t>::max() - total)
            return false;
        total += entry.size;
    }
    return total == manifest.totalBytes;
}

// A stamp stands for the content as base/ChangeTimes.h says.
template <class Identity>
bool coldSameStamp(const Identity& a, const Identity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.changedSeconds == b.changedSeconds
        && a.changedNanos == b.changedNanos;
}

template <class Identity>
bool coldSameFolder(const Identity& a, const Identity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

} // namespace

std::optional<Cold::Manifest> Cold::unchanged(int generation, const Seal& seal) const
{
    struct stat status {};
    if (::fstatat(generation, std::string(manifestName).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
        || !coldSameStamp(Identity::of(status), seal.manifestFile))
        return std::nullopt;
    const UniqueFd files(retry_eintr([&] { return ::openat(generation, std::string(filesName).c_str(), coldVerifyFolderFlags); }));
    if (!files || ::fstat(files.get(), &status) != 0 || !coldSameFolder(Identity::of(status), seal.files)
        || seal.copies.size() != seal.manifest.entries.size())
        return std::nullopt;
    for (std::size_t i = 0; i < seal.copies.size(); ++i) {
        // The folders on the way are checked as a full verification's reading checks them.
        const auto parent = openParent(files.get(), seal.manifest.entries[i].path, false);
        if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || !coldSameStamp(Identity::of(status), seal.copies[i]))
            return std::nullopt;
    }
    return seal.manifest;
}

Cold::Result<Cold::Manifest> Cold::verify(int generation) const
{
    struct stat status {};
    std::optional<VerifiedGenerations::Key> key;
    if (verified && ::fstat(generation, &status) == 0) {
        key = VerifiedGenerations::Key{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
        if (const auto seal = verified->find(*key)) {
            if (auto same = unchanged(generation, *seal))
                return std::move(*same);
            verified->forget(*key);
        }
    }
    Seal seal;
    const auto started = changeClock ? changeClock() : std::nullopt;
    const struct timespec start = started.value_or(timespec{});
    const std::string manifestFile(manifestName);
    bool sealable = key && started && ::fstatat(generation, manifestFile.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    seal.manifestFile = Identity::of(status);

    auto manifest = readManifest(generation);
    if (!manifest)
        return manifest;
    if (!coldManifestChecksOut(*manifest))
        return Unexpected{Failure::manifestInvalid};
    const UniqueFd files(retry_eintr([&] { return ::openat(generation, std::string(filesName).c_str(), coldVerifyFolderFlags); }));
    if (!files)
        return Unexpected{Failure::manifestInvalid};
    sealable = sealable && ::fstat(files.get(), &status) == 0;
    seal.files = Identity::of(status);
    seal.copies.reserve(sealable ? manifest->entries.size() : 0);
    for (const Entry& entry : manifest->entries) {
        const auto stored = readWhole(files.get(), entry.path, std::nullopt);
        if (!stored)
            return Unexpected{stored.error()};
        if (stored->size != entry.size || stored->sha256 != entry.sha256)
            return Unexpected{Failure::manifestInvalid};
        sealable = sealable && changedBefore(stored->identity, start);
        if (sealable)
            seal.copies.push_back(stored->identity);
    }
    // The manifest read is the one looked at before, and it too had settled.
    if (sealable && ::fstatat(generation, manifestFile.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && coldSameStamp(Identity::of(status), seal.manifestFile) && changedBefore(seal.manifestFile, start)) {
        seal.manifest = *manifest;
        verified->keep(*key, std::move(seal));
    }
    return manifest;
}

bool Cold::identityMatches(int root, const Manifest& manifest) const
{
    for (const std::string_view path : identityFiles) {
        const Entry* listed = nullptr;
        for (const Entry& entry : manifest.entries)
            if (entry.path == path) {
                listed = &entry;
                break;
            }
        if (!listed)
            return false;
        const auto live = readWhole(root, listed->path, std::nullopt);
        if (!live || live->sha256 != listed->sha256)
            return false;
    }
    return true;
}

Cold::Result<bool> Cold::identityMatches(int generation) const
{
    const auto manifest = readManifest(generation);
    if (!manifest)
        return Unexpected{manifest.error()};
    const auto root = openRoot();
    if (!root)
        return Unexpected{root.error()};
    return identityMatches(root->get(), *manifest);
}

} // namespace pelorin
