#include "companion/agent/LocalGatewayLaunchJournalStorage.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;

Journal::Result<Journal::Done> storageDone() { return Journal::Done{}; }

int fsyncDescriptor(int fd) { return ::fsync(fd); }

Journal::Result<Journal::Done> ignoreCheckpoint(const Journal::Checkpoint&) { return storageDone(); }

bool sameRecordStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid
        && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A read-back after a write: the read's own refusal is passed on, other bytes are unavailable.
Journal::Result<Journal::Done> recordReadsBack(int directory, const std::string& name, std::string_view bytes)
{
    const auto again = Journal::read(directory, name);
    if (!again)
        return Unexpected{again.error()};
    if (!*again || **again != bytes)
        return Unexpected{Failure::unavailable};
    return storageDone();
}

} // namespace

std::string Journal::Checkpoint::text() const
{
    static constexpr std::array<std::string_view, 6> names{
        "temporaryWritten", "published", "archiveRenamed", "archiveSynchronized", "activeRemoved",
        "operationDirectoryCreated",
    };
    std::string out(names[static_cast<std::size_t>(kind)]);
    if (kind != Kind::operationDirectoryCreated)
        out += "(" + name + ")";
    return out;
}

Journal::Identity Journal::Identity::of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint16_t>(status.st_mode), static_cast<std::uint32_t>(status.st_uid)};
}

LocalGatewayLaunchJournal::LocalGatewayLaunchJournal(LocalGatewayState state)
    : LocalGatewayLaunchJournal(std::move(state), ignoreCheckpoint, fsyncDescriptor)
{
}

LocalGatewayLaunchJournal::LocalGatewayLaunchJournal(LocalGatewayState state, CheckpointHook checkpoint,
                                                     Synchronize synchronize)
    : state(std::move(state)), checkpoint(std::move(checkpoint)), synchronize(std::move(synchronize))
{
}

std::string_view failureName(LocalGatewayLaunchJournal::Failure failure)
{
    switch (failure) {
    case Failure::invalidIntent: return "invalidIntent";
    case Failure::unsafeStorage: return "unsafeStorage";
    case Failure::unavailable: return "unavailable";
    case Failure::busy: return "busy";
    case Failure::occupied: return "occupied";
    case Failure::conflict: return "conflict";
    case Failure::held: return "held";
    }
    return "unknown";
}

Journal::Result<Journal::Done> Journal::renameExclusive(int fromDirectory, const std::string& from, int toDirectory,
                                                       const std::string& to)
{
    // Never the link-and-unlink fallback: it briefly leaves two links, which every reader refuses.
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, fromDirectory, from.c_str(), toDirectory, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0)
        return storageDone();
#endif
    return Unexpected{Failure::unavailable};
}

std::string Journal::pendingName(std::string_view name) { return "." + std::string(name) + ".pending"; }

std::string Journal::digest(std::string_view bytes) { return Sha256::hexOf(bytes); }

bool Journal::validDigest(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

Journal::Result<struct stat> Journal::regular(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Unexpected{Failure::unsafeStorage};
    if (!S_ISREG(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 07777) != 0600
        || status.st_nlink != 1 || status.st_size < 0 || static_cast<std::size_t>(status.st_size) > recordLimit)
        return Unexpected{Failure::unsafeStorage};
    return status;
}

Journal::Result<Journal::Done> Journal::verifyPath(int directory, const std::string& name, const Identity& identity)
{
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Unexpected{Failure::unsafeStorage};
    if (Identity::of(status) != identity)
        return Unexpected{Failure::unsafeStorage};
    return storageDone();
}

Journal::Result<Journal::Identity> Journal::directoryIdentity(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Unexpected{Failure::unsafeStorage};
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 07777) != 0700)
        return Unexpected{Failure::unsafeStorage};
    return Identity::of(status);
}

Journal::Result<std::optional<std::string>> Journal::read(int directory, const std::string& name)
{
    return readJournalRecordPausing(directory, name, {});
}

Journal::Result<std::optional<std::string>> readJournalRecordPausing(int directory, const std::string& name,
                                                                     const std::function<void()>& pause)
{
    using Identity = Journal::Identity;
    constexpr std::size_t recordLimit = Journal::recordLimit;
    UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<std::string>{};
        return Unexpected{Failure::unsafeStorage};
    }
    const auto first = Journal::regular(fd.get());
    if (!first)
        return Unexpected{first.error()};

    std::string bytes;
    std::array<char, recordLimit + 1> buffer;
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
        if (n < 0)
            return Unexpected{Failure::unavailable};
        if (n == 0)
            break;
        // The file grew since it was checked.
        if (bytes.size() + static_cast<std::size_t>(n) > recordLimit)
            return Unexpected{Failure::held};
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (pause)
        pause();

    const auto second = Journal::regular(fd.get());
    if (!second)
        return Unexpected{second.error()};
    if (!sameRecordStatus(*first, *second) || bytes.size() != static_cast<std::size_t>(second->st_size))
        return Unexpected{Failure::held};
    if (const auto same = Journal::verifyPath(directory, name, Identity::of(*first)); !same)
        return Unexpected{same.error()};
    return std::optional<std::string>{std::move(bytes)};
}

Journal::Result<std::set<std::string>> Journal::entries(int directory, std::size_t limit)
{
    const int fd = ::openat(directory, ".", O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Unexpected{Failure::unavailable};
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        ::close(fd);
        return Unexpected{Failure::unavailable};
    }
    std::set<std::string> names;
    Result<std::set<std::string>> result = names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            result = errno != 0 ? Result<std::set<std::string>>{Unexpected{Failure::unavailable}}
                                : Result<std::set<std::string>>{std::move(names)};
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        names.emplace(name);
        if (names.size() > limit) {
            result = Unexpected{Failure::held};
            break;
        }
    }
    ::closedir(stream);
    return result;
}

Journal::Result<Journal::Done> Journal::publish(std::string_view bytes, int parent, const std::string& name) const
{
    // Encoding refuses these already; nothing this long is ever a record.
    if (bytes.size() > recordLimit)
        return Unexpected{Failure::invalidIntent};
    const std::string pending = pendingName(name);

    const auto pendingBytes = read(parent, pending);
    if (!pendingBytes)
        return Unexpected{pendingBytes.error()};
    const auto finalBytes = read(parent, name);
    if (!finalBytes)
        return Unexpected{finalBytes.error()};

    if (*finalBytes) {
        if (*pendingBytes)
            return Unexpected{Failure::held};
        if (**finalBytes != bytes)
            return Unexpected{Failure::conflict};
        // A repeat: make sure what is there is flushed before anyone builds on it.
        UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            return Unexpected{Failure::unavailable};
        const auto status = regular(fd.get());
        if (!status)
            return Unexpected{status.error()};
        if (const auto same = verifyPath(parent, name, Identity::of(*status)); !same)
            return Unexpected{same.error()};
        if (synchronize(fd.get()) != 0 || synchronize(parent) != 0)
            return Unexpected{Failure::unavailable};
        return recordReadsBack(parent, name, bytes);
    }

    UniqueFd fd;
    const bool created = !*pendingBytes;
    if (!created) {
        if (**pendingBytes != bytes)
            return Unexpected{Failure::held};
        fd.reset(::openat(parent, pending.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    } else {
        fd.reset(::openat(parent, pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (!fd)
        return Unexpected{Failure::held};

    const auto status = regular(fd.get());
    if (!status)
        return Unexpected{status.error()};
    const Identity identity = Identity::of(*status);

    if (created) {
        if (!write_all(fd.get(), bytes.data(), bytes.size()))
            return Unexpected{Failure::unavailable};
        if (auto reached = checkpoint(Checkpoint::temporaryWritten(name)); !reached)
            return Unexpected{reached.error()};
    }
    if (const auto same = verifyPath(parent, pending, identity); !same)
        return Unexpected{same.error()};
    if (synchronize(fd.get()) != 0)
        return Unexpected{Failure::unavailable};
    if (const auto written = recordReadsBack(parent, pending, bytes); !written)
        return written;
    if (const auto renamed = renameExclusive(parent, pending, parent, name); !renamed)
        return renamed;
    if (synchronize(parent) != 0)
        return Unexpected{Failure::unavailable};
    if (const auto published = recordReadsBack(parent, name, bytes); !published)
        return published;
    if (auto reached = checkpoint(Checkpoint::published(name)); !reached)
        return Unexpected{reached.error()};
    return storageDone();
}

} // namespace pelorin
