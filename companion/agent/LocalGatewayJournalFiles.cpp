/*
 * Stores small records durably as owner-only files, and refuses storage that does not look exactly
 * as the code here would have made it. Each check works on an open descriptor first and then
 * confirms that the name still leads to the same object, so a swapped name is noticed. Publishing
 * builds on the checked read: it looks at the pending and the final name, writes or resumes the
 * pending copy, flushes it, renames it and reads the result back. That order lets a repeated call
 * with the same bytes carry on after a crash. Failures come back as values, and no state is kept
 * between calls.
 */
#include "companion/agent/LocalGatewayJournalFiles.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"

#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelorin {

namespace {

    LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Done> filesDone()
    {
        return LocalGatewayJournalFiles::Done{};
    }

// The access time is left out because reading the file may itself change it. The change time is
// included, so a rewrite that keeps the size and puts the modification time back still shows.
bool sameRecordStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_uid == b.st_uid
        && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A read-back after a write: the read's own refusal is passed on, other bytes are unavailable.
LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Done>
filesReadBack(int directory, const std::string& name, std::string_view bytes, std::size_t limit)
{
    const auto again = LocalGatewayJournalFiles::read(directory, name, limit);
    if (!again)
        return Unexpected{again.error()};
    // A file that has vanished since the write counts as unavailable too, so the first test must
    // come before the contents are compared.
    if (!*again || **again != bytes)
        return Unexpected{LocalGatewayJournalFailure::unavailable};
    return filesDone();
}

} // namespace

std::string_view failureName(LocalGatewayJournalFailure failure)
{
    switch (failure) {
    case LocalGatewayJournalFailure::invalidIntent: return "invalidIntent";
    case LocalGatewayJournalFailure::unsafeStorage: return "unsafeStorage";
    case LocalGatewayJournalFailure::unavailable: return "unavailable";
    case LocalGatewayJournalFailure::busy: return "busy";
    case LocalGatewayJournalFailure::occupied: return "occupied";
    case LocalGatewayJournalFailure::conflict: return "conflict";
    case LocalGatewayJournalFailure::held: return "held";
    }
    // Reached only for a value outside the enumerators. With no default label, a compiler that
    // warns about switches can point out an enumerator added later without a name.
    return "unknown";
}

LocalGatewayJournalIdentity LocalGatewayJournalIdentity::of(const struct stat& status)
{
    // The file type and the permission bits together fit 16 bits: a regular file with 0600 gives
    // octal 0100600, a directory with 0700 gives 040700. Size and times are not part of the
    // identity, so it still matches after the file has been written to.
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint16_t>(status.st_mode), static_cast<std::uint32_t>(status.st_uid)};
}

std::optional<std::vector<std::string>> LocalGatewayJournalFiles::homeComponents(const std::string& home)
{
    if (home.size() < 2 || home.front() != '/' || home.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 1;
    for (;;) {
        // "/home/ann" gives "home" (start 1, slash 5) and then "ann" (start 6, no further slash).
        // For "/home/" the second round starts at 6, the length of the text, where substr returns
        // an empty part, and the path is refused.
        const std::size_t slash = home.find('/', start);
        std::string part = home.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        parts.push_back(std::move(part));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

std::string LocalGatewayJournalFiles::pendingName(std::string_view name)
{
    return "." + std::string(name) + ".pending";
}

std::string LocalGatewayJournalFiles::digest(std::string_view bytes) { return Sha256::hexOf(bytes); }

bool LocalGatewayJournalFiles::validDigest(std::string_view text) { return Sha256::isHex(text); }

LocalGatewayJournalFiles::Result<struct stat> LocalGatewayJournalFiles::regular(int fd, std::size_t limit)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Unexpected{Failure::unsafeStorage};
    // The mask 07777 takes in the set-id and sticky bits, so 04600 is refused like 0644. A second
    // hard link is refused because the contents could then be changed through another name. The
    // negative size is ruled out before the cast, which would turn it into a huge number.
    if (!S_ISREG(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 07777) != 0600
        || status.st_nlink != 1 || status.st_size < 0 || static_cast<std::size_t>(status.st_size) > limit)
        return Unexpected{Failure::unsafeStorage};
    return status;
}

LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Done>
LocalGatewayJournalFiles::verifyPath(int directory, const std::string& name, const Identity& identity)
{
    struct stat status {};
    // AT_SYMLINK_NOFOLLOW makes a symbolic link report its own inode and type, so a link pointing
    // at the right file does not match.
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Unexpected{Failure::unsafeStorage};
    if (Identity::of(status) != identity)
        return Unexpected{Failure::unsafeStorage};
    return filesDone();
}

LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Identity> LocalGatewayJournalFiles::directoryIdentity(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Unexpected{Failure::unsafeStorage};
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 07777) != 0700)
        return Unexpected{Failure::unsafeStorage};
    return Identity::of(status);
}

LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Folder>
LocalGatewayJournalFiles::openFolder(int parent, const std::string& name)
{
    UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return Unexpected{Failure::unsafeStorage};
    const auto identity = directoryIdentity(fd.get());
    if (!identity)
        return Unexpected{identity.error()};
    // The descriptor was judged first; this ties it to the name, which may have been moved or
    // replaced since the open.
    if (auto named = verifyPath(parent, name, *identity); !named)
        return Unexpected{named.error()};
    return Folder{std::move(fd), *identity};
}

LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Folder>
LocalGatewayJournalFiles::openMadeFolder(int parent, const std::string& name, const Synchronize& synchronize)
{
    struct stat seen {};
    if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Unexpected{Failure::unsafeStorage};
        // EEXIST means that another process made the folder after the look above. It is accepted
        // here because openFolder still checks owner and mode. The umask applies to 0700, and a
        // folder that loses owner bits to it is refused there as well.
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
            return Unexpected{Failure::unavailable};
        if (synchronize(parent) != 0)
            return Unexpected{Failure::unavailable};
    }
    auto folder = openFolder(parent, name);
    if (!folder)
        return folder;
    // Runs for a folder that was already there too, since its presence does not prove that its
    // entry in the parent ever reached the disk.
    if (synchronize(folder->fd.get()) != 0 || synchronize(parent) != 0)
        return Unexpected{Failure::unavailable};
    return folder;
}

LocalGatewayJournalFiles::Result<std::optional<std::string>>
LocalGatewayJournalFiles::read(int directory, const std::string& name, std::size_t limit,
                               const std::function<void()>& pause)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the descriptor
    // check then refuses it as not a regular file.
    UniqueFd fd(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Only a missing name is a normal, empty result. A symbolic link makes the open fail with
        // another error and so ends as unsafeStorage.
        if (errno == ENOENT)
            return std::optional<std::string>{};
        return Unexpected{Failure::unsafeStorage};
    }
    const auto first = regular(fd.get(), limit);
    if (!first)
        return Unexpected{first.error()};

    std::string bytes;
    // One byte more than allowed, so that growth past the limit can be seen: with a limit of 8, a
    // file that has grown to 9 bytes fills the buffer and is held.
    std::vector<char> buffer(limit + 1);
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
        if (n < 0)
            return Unexpected{Failure::unavailable};
        if (n == 0)
            break;
        // The file grew since it was checked.
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            return Unexpected{Failure::held};
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (pause)
        pause();

    const auto second = regular(fd.get(), limit);
    if (!second)
        return Unexpected{second.error()};
    // The byte count is compared as well as the two states, so a read that ended short of the
    // recorded size is not taken for the whole record.
    if (!sameRecordStatus(*first, *second) || bytes.size() != static_cast<std::size_t>(second->st_size))
        return Unexpected{Failure::held};
    if (const auto same = verifyPath(directory, name, Identity::of(*first)); !same)
        return Unexpected{same.error()};
    return std::optional<std::string>{std::move(bytes)};
}

LocalGatewayJournalFiles::Result<std::set<std::string>>
LocalGatewayJournalFiles::entries(int directory, std::size_t limit)
{
    // Opening "." gives a separate read position, so listing neither depends on nor moves that of
    // the caller's descriptor. The stream owns the new descriptor once fdopendir succeeds and
    // closes it in closedir; only when fdopendir fails must it be closed by hand.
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
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before every call is what tells the two apart.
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
        // Stops at the first name too many, so a crowded directory is not read to its end: with a
        // limit of 2, the third name gives held.
        if (names.size() > limit) {
            result = Unexpected{Failure::held};
            break;
        }
    }
    ::closedir(stream);
    return result;
}

LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Done>
LocalGatewayJournalFiles::onlyEntry(int directory, const std::string& name, std::size_t limit)
{
    const auto names = entries(directory, limit);
    if (!names)
        return Unexpected{names.error()};
    // An empty directory passes. A caller that needs the entry to exist must check that
    // separately.
    for (const std::string& other : *names)
        if (other != name)
            return Unexpected{Failure::held};
    return filesDone();
}

LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Done>
LocalGatewayJournalFiles::renameExclusive(int fromDirectory, const std::string& from, int toDirectory,
                                          const std::string& to)
{
    // Never the link-and-unlink fallback: it briefly leaves two links, which every reader refuses.
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, fromDirectory, from.c_str(), toDirectory, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0)
        return filesDone();
#endif
    return Unexpected{Failure::unavailable};
}

LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Done>
LocalGatewayJournalFiles::writeAll(int fd, std::string_view bytes)
{
    if (!write_all(fd, bytes.data(), bytes.size()))
        return Unexpected{Failure::unavailable};
    return filesDone();
}

LocalGatewayJournalFiles::Result<LocalGatewayJournalFiles::Done>
LocalGatewayJournalFiles::publish(std::string_view bytes, int parent, const std::string& name,
                                  const Publication& publication)
{
    const std::size_t limit = publication.limit;
    // Encoding refuses these already; nothing this long is ever a record.
    if (bytes.size() > limit)
        return Unexpected{Failure::invalidIntent};
    const std::string pending = pendingName(name);

    // Both names are read before anything is changed, and the pair decides the course. Both
    // present is held; the final one alone is a repeat or a conflict; the pending one alone is
    // resumed if its bytes match; neither means a new copy is made.
    const auto pendingBytes = read(parent, pending, limit);
    if (!pendingBytes)
        return Unexpected{pendingBytes.error()};
    const auto finalBytes = read(parent, name, limit);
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
        const auto status = regular(fd.get(), limit);
        if (!status)
            return Unexpected{status.error()};
        if (const auto same = verifyPath(parent, name, Identity::of(*status)); !same)
            return Unexpected{same.error()};
        if (publication.synchronize(fd.get()) != 0 || publication.synchronize(parent) != 0)
            return Unexpected{Failure::unavailable};
        // A repeat ends here without calling either checkpoint hook.
        return filesReadBack(parent, name, bytes, limit);
    }

    UniqueFd fd;
    const bool created = !*pendingBytes;
    if (!created) {
        // A copy cut off in the middle of its write lands here as well: its bytes differ, so it is
        // neither completed nor overwritten.
        if (**pendingBytes != bytes)
            return Unexpected{Failure::held};
        // Read-only is enough, because the bytes are already complete and only the flush, the
        // checks and the rename remain.
        fd.reset(::openat(parent, pending.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    } else {
        // O_EXCL makes the open fail if a pending copy has appeared since the read above, so two
        // publishers cannot write into the same file.
        fd.reset(::openat(parent, pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (!fd)
        return Unexpected{Failure::held};

    const auto status = regular(fd.get(), limit);
    if (!status)
        return Unexpected{status.error()};
    // Taken while a new file is still empty; it stays valid after the write because the identity
    // holds no size.
    const Identity identity = Identity::of(*status);

    if (created) {
        if (auto written = writeAll(fd.get(), bytes); !written)
            return written;
        if (publication.written == WrittenCheckpoint::afterWrite)
            if (auto reached = publication.temporaryWritten(); !reached)
                return reached;
    }
    // The rename below goes by name while the write and the flush go by descriptor. This confirms
    // that both mean the same file.
    if (const auto same = verifyPath(parent, pending, identity); !same)
        return Unexpected{same.error()};
    // Must come before the rename. Otherwise a crash could leave the final name on a file whose
    // bytes never reached the disk.
    if (publication.synchronize(fd.get()) != 0)
        return Unexpected{Failure::unavailable};
    if (const auto written = filesReadBack(parent, pending, bytes, limit); !written)
        return written;
    if (publication.written == WrittenCheckpoint::afterFlush)
        if (auto reached = publication.temporaryWritten(); !reached)
            return reached;
    // A record that has appeared under the final name since the read above makes this fail instead
    // of being replaced.
    if (const auto renamed = renameExclusive(parent, pending, parent, name); !renamed)
        return renamed;
    // The rename changes the directory and not the file, so the parent needs its own flush for the
    // new name to survive a crash.
    if (publication.synchronize(parent) != 0)
        return Unexpected{Failure::unavailable};
    if (const auto published = filesReadBack(parent, name, bytes, limit); !published)
        return published;
    // The record is already in place here. If the hook fails, the caller gets its error, and a
    // later call with the same bytes takes the repeat branch.
    if (auto reached = publication.published(); !reached)
        return reached;
    return filesDone();
}

} // namespace pelorin
