#include "companion/agent/LocalGatewayColdStorage.h"

#include "base/FdIo.h"
#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Cold = LocalGatewayColdStorage;

constexpr int coldCaptureFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool coldNativeFolder(const struct stat& status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 07777) == 0700;
}

} // namespace

Cold::Result<Cold::Manifest> Cold::capture(const Uuid& generationID, int into) const
{
    const auto present = entries(into);
    if (!present)
        return Unexpected{present.error()};
    if (!present->empty())
        return Unexpected{Failure::changed};

    const auto root = openRoot();
    if (!root)
        return Unexpected{root.error()};
    struct stat rootStatus {};
    if (::fstat(root->get(), &rootStatus) != 0)
        return Unexpected{Failure::unavailable};

    const auto first = observe(root->get());
    if (!first)
        return Unexpected{first.error()};
    const auto files = directory(into, std::string(filesName), true, synchronize);
    if (!files)
        return Unexpected{files.error()};

    Manifest manifest;
    manifest.generationID = generationID;
    manifest.rootDevice = std::to_string(static_cast<std::uint64_t>(rootStatus.st_dev));
    manifest.rootInode = std::to_string(static_cast<std::uint64_t>(rootStatus.st_ino));
    manifest.entries.reserve(first->size());
    for (const Observed& file : *first) {
        const auto read = copy(root->get(), file, files->get());
        if (!read)
            return Unexpected{read.error()};
        manifest.entries.push_back({file.path, read->size, read->sha256});
        manifest.totalBytes += read->size;
    }

    // The second walk proves that nothing was written, moved or touched during the copy.
    const auto second = observe(root->get());
    if (!second)
        return Unexpected{second.error()};
    if (*second != *first)
        return Unexpected{Failure::changed};

    const auto bytes = encode(manifest);
    if (!bytes)
        return Unexpected{bytes.error()};
    if (auto published = publish(*bytes, into, std::string(manifestName)); !published)
        return Unexpected{published.error()};
    if (synchronize(files->get()) != 0 || synchronize(into) != 0)
        return Unexpected{Failure::unavailable};
    return manifest;
}

Cold::Result<Cold::Done> Cold::ensureNativePrerequisites() const
{
    const auto root = openRoot();
    if (!root)
        return Unexpected{root.error()};
    struct stat status {};
    if (::fstat(root->get(), &status) != 0 || (status.st_mode & 07777) != 0700)
        return Unexpected{Failure::unsafeStorage};

    const std::string name(nativeTLSName);
    if (::fstatat(root->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Unexpected{Failure::unavailable};
        if (::mkdirat(root->get(), name.c_str(), 0700) != 0 || synchronize(root->get()) != 0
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
    const auto acl = carriesAccessControlList(folder.get());
    if (!acl || *acl)
        return Unexpected{Failure::unsafeStorage};
    return Done{};
}

} // namespace pelorin
