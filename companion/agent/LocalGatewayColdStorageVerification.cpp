#include "companion/agent/LocalGatewayColdStorage.h"

#include "base/FdIo.h"

#include <fcntl.h>
#include <limits>
#include <set>
#include <unistd.h>

namespace pelorin {

namespace {

using Cold = LocalGatewayColdStorage;

constexpr int coldVerifyFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Exactly 64 of "0"-"9" and "a"-"f", as the journal's digests are written.
bool coldValidDigest(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool coldManifestChecksOut(const Cold::Manifest& manifest)
{
    if (manifest.schema != 1 || manifest.entries.size() > Cold::fileCountLimit)
        return false;
    std::set<std::string_view> paths;
    std::int64_t total = 0;
    for (const Cold::Entry& entry : manifest.entries) {
        if (!paths.insert(entry.path).second || !Cold::validRelativePath(entry.path) || !coldValidDigest(entry.sha256)
            || entry.size < 0 || entry.size > std::numeric_limits<std::int64_t>::max() - total)
            return false;
        total += entry.size;
    }
    return total == manifest.totalBytes;
}

} // namespace

Cold::Result<Cold::Manifest> Cold::verify(int generation) const
{
    auto manifest = readManifest(generation);
    if (!manifest)
        return manifest;
    if (!coldManifestChecksOut(*manifest))
        return Unexpected{Failure::manifestInvalid};
    const UniqueFd files(retry_eintr([&] { return ::openat(generation, std::string(filesName).c_str(), coldVerifyFolderFlags); }));
    if (!files)
        return Unexpected{Failure::manifestInvalid};
    for (const Entry& entry : manifest->entries) {
        const auto stored = readWhole(files.get(), entry.path, std::nullopt);
        if (!stored)
            return Unexpected{stored.error()};
        if (stored->size != entry.size || stored->sha256 != entry.sha256)
            return Unexpected{Failure::manifestInvalid};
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
