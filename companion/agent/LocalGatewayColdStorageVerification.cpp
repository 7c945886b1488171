/*
 * Checks a stored generation against its manifest, and the live identity files against the digests
 * listed there. A whole verification reads and hashes every listed copy and can yield a seal: the
 * manifest with the file stamps seen meanwhile. The quick check later compares those stamps with
 * the disk and reads no file contents. A seal is given only when the manifest file and all copies
 * had settled before the verification began.
 */
#include "companion/agent/LocalGatewayColdStorageVerification.h"

#include "base/ChangeTimes.h"
#include "base/FdIo.h"
#include "base/Sha256.h"
#include "companion/agent/LocalGatewayColdStorageFiles.h"
#include "companion/agent/LocalGatewayColdStorageManifest.h"

#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Cold = LocalGatewayColdStorage;
using ColdVerification = LocalGatewayColdStorageVerification;

constexpr int coldVerifyFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Refuses an unknown schema, too many entries, repeated or malformed paths, bad digests and sizes
// that do not add up to the recorded total.
bool coldManifestChecksOut(const Cold::Manifest& manifest)
{
    if (manifest.schema != 1 || manifest.entries.size() > Cold::fileCountLimit)
        return false;
    std::set<std::string_view> paths;
    std::int64_t total = 0;
    for (const Cold::Entry& entry : manifest.entries) {
        // The size is held against the room left before it is added, so the sum cannot overflow:
        // with 10 left below the maximum, a size of 10 passes and 11 is refused.
        if (!paths.insert(entry.path).second || !LocalGatewayColdStorageFiles::validRelativePath(entry.path) || !Sha256::isHex(entry.sha256)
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
    // Nanoseconds count too: changes at 5 s + 100 ns and 5 s + 200 ns are different stamps.
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.changedSeconds == b.changedSeconds
        && a.changedNanos == b.changedNanos;
}

template <class Identity>
bool coldSameFolder(const Identity& a, const Identity& b)
{
    // Size and change time are left out because they can move when names in the folder change; the
    // copies inside are compared one by one.
    return a.device == b.device && a.inode == b.inode;
}

} // namespace

// Gives the sealed manifest back when every stamp still matches. Any difference or failed lookup
// gives nothing rather than an error, so the result does not tell which it was.
std::optional<ColdVerification::Manifest> ColdVerification::unchanged(int generation, const Seal& seal) const
{
    const LocalGatewayColdStorageFiles stored{storage_};
    struct stat status {};
    if (::fstatat(generation, std::string(Cold::manifestName).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
        || !coldSameStamp(Identity::of(status), seal.manifestFile))
        return std::nullopt;
    const std::string filesName(Cold::filesName);
    const UniqueFd files(retry_eintr([&] { return ::openat(generation, filesName.c_str(), coldVerifyFolderFlags); }));
    // Copies and entries are paired by position, so their counts must agree before the loop
    // indexes both.
    if (!files || ::fstat(files.get(), &status) != 0 || !coldSameFolder(Identity::of(status), seal.files)
        || seal.copies.size() != seal.manifest.entries.size())
        return std::nullopt;
    for (std::size_t i = 0; i < seal.copies.size(); ++i) {
        // The folders on the way are checked as a full verification's reading checks them.
        const auto parent = stored.openParent(files.get(), seal.manifest.entries[i].path, false);
        if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || !coldSameStamp(Identity::of(status), seal.copies[i]))
            return std::nullopt;
    }
    return seal.manifest;
}

// Errors come only from the verification itself. Whatever merely prevents a seal clears
// `sealable`, and the verified manifest is returned without one.
ColdVerification::Result<ColdVerification::Verified> ColdVerification::verifyWhole(int generation, bool sealing) const
{
    const LocalGatewayColdStorageFiles stored{storage_};
    struct stat status {};
    Seal seal;
    // The clock is read before any file, so that a change made during the reading cannot pass as
    // older than the start. Without a clock there is no seal.
    const auto started = storage_.changeClock ? storage_.changeClock() : std::nullopt;
    const struct timespec start = started.value_or(timespec{});
    const std::string manifestFile(Cold::manifestName);
    bool sealable = sealing && started && ::fstatat(generation, manifestFile.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    // When the lookup was skipped or failed, this stamp means nothing, but `sealable` is then
    // false and it is never used.
    seal.manifestFile = Identity::of(status);

    auto manifest = LocalGatewayColdStorageManifest::readManifest(generation);
    if (!manifest)
        return Unexpected{manifest.error()};
    if (!coldManifestChecksOut(*manifest))
        return Unexpected{Failure::manifestInvalid};
    const std::string filesName(Cold::filesName);
    const UniqueFd files(retry_eintr([&] { return ::openat(generation, filesName.c_str(), coldVerifyFolderFlags); }));
    if (!files)
        return Unexpected{Failure::manifestInvalid};
    sealable = sealable && ::fstat(files.get(), &status) == 0;
    seal.files = Identity::of(status);
    seal.copies.reserve(sealable ? manifest->entries.size() : 0);
    for (const Entry& entry : manifest->entries) {
        const auto copy = stored.readWhole(files.get(), entry.path, std::nullopt);
        if (!copy)
            return Unexpected{copy.error()};
        if (copy->size != entry.size || copy->sha256 != entry.sha256)
            return Unexpected{Failure::manifestInvalid};
        // Once one copy is too recent, no more are collected. A seal that is handed out therefore
        // has exactly one stamp for each entry, in manifest order.
        sealable = sealable && changedBefore(copy->identity, start);
        if (sealable)
            seal.copies.push_back(copy->identity);
    }
    Verified verified{std::move(*manifest), std::nullopt};
    // The manifest read is the one looked at before, and it too had settled.
    if (sealable && ::fstatat(generation, manifestFile.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && coldSameStamp(Identity::of(status), seal.manifestFile) && changedBefore(seal.manifestFile, start)) {
        // The manifest is copied, not moved, because the caller gets it both in the result and
        // inside the seal.
        seal.manifest = verified.manifest;
        verified.seal = std::move(seal);
    }
    return verified;
}

// True only when the manifest lists every identity file and each live one has the listed digest. A
// live file that is missing or unreadable counts as a mismatch, not as an error.
bool ColdVerification::identityMatches(int root, const Manifest& manifest) const
{
    for (const std::string_view path : Cold::identityFiles) {
        const Entry* listed = nullptr;
        for (const Entry& entry : manifest.entries)
            if (entry.path == path) {
                listed = &entry;
                break;
            }
        if (!listed)
            return false;
        const auto live = LocalGatewayColdStorageFiles{storage_}.readWhole(root, listed->path, std::nullopt);
        if (!live || live->sha256 != listed->sha256)
            return false;
    }
    return true;
}

// Here an unreadable manifest or state directory is an error, while false means that the
// comparison was made and failed. The stored copies are not read.
ColdVerification::Result<bool> ColdVerification::identityMatches(int generation) const
{
    const auto manifest = LocalGatewayColdStorageManifest::readManifest(generation);
    if (!manifest)
        return Unexpected{manifest.error()};
    const auto root = LocalGatewayColdStorageFiles{storage_}.openRoot();
    if (!root)
        return Unexpected{root.error()};
    return identityMatches(root->get(), *manifest);
}

} // namespace pelorin
