/*
 * Builds a generation by walking the state directory, copying each file found, walking again and
 * publishing the manifest only if both walks agree. The first walk's identities bind each copy to
 * the file that was seen, and the lengths and digests read while copying become the manifest
 * entries. A failure part-way leaves what was written in place. The other operation prepares the
 * TLS folder and uses the same root check.
 */
#include "companion/agent/LocalGatewayColdStorageCapture.h"

#include "base/FdIo.h"
#include "companion/agent/LocalGatewayColdStorageFiles.h"
#include "companion/agent/LocalGatewayColdStorageManifest.h"
#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using ColdCapture = LocalGatewayColdStorageCapture;

constexpr int coldCaptureFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The mask 07777 covers the set-id and sticky bits too, so a folder with mode 02700 is refused
// although its group and others have no access.
bool coldNativeFolder(const struct stat& status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 07777) == 0700;
}

} // namespace

ColdCapture::Result<ColdCapture::Manifest> ColdCapture::capture(const Uuid& generationID, int into) const
{
    const LocalGatewayColdStorageFiles files{storage_};
    const auto present = files.entries(into);
    if (!present)
        return Unexpected{present.error()};
    // A folder left by an interrupted capture is refused here, so another attempt needs an empty
    // one.
    if (!present->empty())
        return Unexpected{Failure::changed};

    const auto root = files.openRoot();
    if (!root)
        return Unexpected{root.error()};
    struct stat rootStatus {};
    if (::fstat(root->get(), &rootStatus) != 0)
        return Unexpected{Failure::unavailable};

    const auto first = files.observe(root->get());
    if (!first)
        return Unexpected{first.error()};
    // Created only after the first walk succeeds, so a refused state directory leaves `into`
    // empty.
    const auto stored = files.directory(into, std::string(Cold::filesName), true, storage_.synchronize);
    if (!stored)
        return Unexpected{stored.error()};

    Manifest manifest;
    manifest.generationID = generationID;
    manifest.rootDevice = std::to_string(static_cast<std::uint64_t>(rootStatus.st_dev));
    manifest.rootInode = std::to_string(static_cast<std::uint64_t>(rootStatus.st_ino));
    manifest.entries.reserve(first->size());
    for (const Observed& file : *first) {
        const auto read = files.copy(root->get(), file, stored->get());
        if (!read)
            return Unexpected{read.error()};
        manifest.entries.push_back({file.path, read->size, read->sha256});
        manifest.totalBytes += read->size;
    }

    // The second walk proves that nothing was written, moved or touched during the copy.
    const auto second = files.observe(root->get());
    if (!second)
        return Unexpected{second.error()};
    // Compares paths, sizes and whole identities, change times included. A file added after the
    // first walk was never copied and shows up only here.
    if (*second != *first)
        return Unexpected{Failure::changed};

    const auto bytes = LocalGatewayColdStorageManifest::encode(manifest);
    if (!bytes)
        return Unexpected{bytes.error()};
    if (auto published = files.publish(*bytes, into, std::string(Cold::manifestName)); !published)
        return Unexpected{published.error()};
    // With no files to capture, copy() never ran, and this is the only flush of `files` itself.
    if (storage_.synchronize(stored->get()) != 0 || storage_.synchronize(into) != 0)
        return Unexpected{Failure::unavailable};
    return manifest;
}

ColdCapture::Result<ColdCapture::Done> ColdCapture::ensureNativePrerequisites() const
{
    const auto root = LocalGatewayColdStorageFiles{storage_}.openRoot();
    if (!root)
        return Unexpected{root.error()};
    struct stat status {};
    // openRoot() refuses only group and other bits, so it lets 0500 through; here the mode must be
    // exactly 0700.
    if (::fstat(root->get(), &status) != 0 || (status.st_mode & 07777) != 0700)
        return Unexpected{Failure::unsafeStorage};

    const std::string name(Cold::nativeTLSName);
    if (::fstatat(root->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Unexpected{Failure::unavailable};
        // The second look fills `status` for the checks below. If another process creates the
        // folder first, mkdirat fails with EEXIST and the result is unavailable.
        if (::mkdirat(root->get(), name.c_str(), 0700) != 0 || storage_.synchronize(root->get()) != 0
            || ::fstatat(root->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Unexpected{Failure::unavailable};
    }
    if (!coldNativeFolder(status))
        return Unexpected{Failure::unsafeStorage};
    // The gateway keeps its TLS keys here: the folder looked at must be the one opened, and no
    // ACL may let anyone else in.
    const UniqueFd folder(retry_eintr([&] { return ::openat(root->get(), name.c_str(), coldCaptureFolderFlags); }));
    struct stat opened {};
    if (!folder || ::fstat(folder.get(), &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino
        || !coldNativeFolder(opened))
        return Unexpected{Failure::unsafeStorage};
    // An ACL state that cannot be determined is refused like an ACL that is present.
    const auto acl = carriesAccessControlList(folder.get());
    if (!acl || *acl)
        return Unexpected{Failure::unsafeStorage};
    return Done{};
}

} // namespace pelorin
