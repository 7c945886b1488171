#include "companion/agent/LocalGatewayInitializationFiles.h"

#include "base/FdIo.h"
#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Init = LocalGatewayInitialization;
using InitFailure = CompanionFailure;
using InitFiles = LocalGatewayInitializationFiles;

constexpr int initDirectoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr int initReadFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
constexpr int initCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

Init::Result<Init::Done> initOk() { return Init::Done{}; }

bool sameTimes(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

Init::Result<Init::Identity> InitFiles::identity(int fd, bool privateMode, bool ownerRequired)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode))
        return Unexpected{InitFailure::unsafeLocalState};
    const uid_t user = ::getuid();
    if (status.st_uid != user && (ownerRequired || status.st_uid != 0))
        return Unexpected{InitFailure::unsafeLocalState};
    const bool modeOk = privateMode ? (status.st_mode & 07777) == 0700 : (status.st_mode & 07722) == 0700;
    if (!modeOk)
        return Unexpected{InitFailure::unsafeLocalState};
    if (auto acl = verifyACL(fd, !privateMode); !acl)
        return Unexpected{acl.error()};
    return Identity::of(status);
}

Init::Result<Init::Done> InitFiles::verifyACL(int fd, bool /*allowDeny*/)
{
    // POSIX ACLs have no deny entries: any list beyond the mode bits grants someone something.
    const auto present = carriesAccessControlList(fd);
    if (!present || *present)
        return Unexpected{InitFailure::unsafeLocalState};
    return initOk();
}

Init::Result<bool> InitFiles::exists(int parent, const std::string& name)
{
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    return Unexpected{InitFailure::unsafeLocalState};
}

Init::Result<Init::Done> InitFiles::verifyPath(int parent, const std::string& name, const Identity& identity)
{
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || Identity::of(status) != identity)
        return Unexpected{InitFailure::localStateChanged};
    return initOk();
}

Init::Result<struct stat> InitFiles::regular(int fd, std::int64_t limit)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 07777) != 0600 || status.st_nlink != 1 || status.st_size < 0 || status.st_size > limit)
        return Unexpected{InitFailure::unsafeLocalState};
    if (auto acl = verifyACL(fd, false); !acl)
        return Unexpected{acl.error()};
    return status;
}

Init::Result<UniqueFd> InitFiles::directory(int parent, const std::string& name, bool create, bool exclusive,
                                            bool privateMode) const
{
    UniqueFd fd(::openat(parent, name.c_str(), initDirectoryFlags));
    if (fd) {
        if (exclusive)
            return Unexpected{InitFailure::localStateChanged};
        const auto checked = identity(fd.get(), privateMode, true);
        if (!checked)
            return Unexpected{checked.error()};
        if (auto same = verifyPath(parent, name, *checked); !same)
            return Unexpected{same.error()};
        return fd;
    }
    if (errno != ENOENT)
        return Unexpected{InitFailure::unsafeLocalState};
    if (!create)
        return Unexpected{InitFailure::setupMissing};

    if (::mkdirat(parent, name.c_str(), 0700) != 0)
        return Unexpected{InitFailure::localStateChanged};
    fd.reset(::openat(parent, name.c_str(), initDirectoryFlags));
    if (!fd)
        return Unexpected{errno == ENOENT ? InitFailure::setupMissing : InitFailure::unsafeLocalState};
    // Whatever was asked, a directory just made must be exactly the user's private one.
    if (auto fresh = identity(fd.get(), true, true); !fresh)
        return Unexpected{fresh.error()};
    if (init_.synchronize(fd.get()) != 0 || init_.synchronize(parent) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};
    const auto checked = identity(fd.get(), privateMode, true);
    if (!checked)
        return Unexpected{checked.error()};
    if (auto hook = init_.checkpoint(Checkpoint::directoryCreated(name)); !hook)
        return Unexpected{hook.error()};
    if (auto same = verifyPath(parent, name, *checked); !same)
        return Unexpected{same.error()};
    return fd;
}

Init::Result<std::set<std::string>> InitFiles::entries(int fd)
{
    UniqueFd listing(::openat(fd, ".", initDirectoryFlags));
    if (!listing)
        return Unexpected{InitFailure::unavailable};
    DIR* stream = ::fdopendir(listing.get());
    if (!stream)
        return Unexpected{InitFailure::unavailable};
    listing.release();
    std::set<std::string> names;
    Result<std::set<std::string>> outcome = names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                outcome = Unexpected{InitFailure::unavailable};
            else
                outcome = std::move(names);
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.emplace(name);
        if (names.size() > Init::entryLimit) {
            outcome = Unexpected{InitFailure::responseUnconfirmed};
            break;
        }
    }
    ::closedir(stream);
    return outcome;
}

Init::Result<std::optional<Init::FileValue>> InitFiles::read(int parent, const std::string& name, std::int64_t limit)
{
    return read(parent, name, limit, {});
}

Init::Result<std::optional<Init::FileValue>> InitFiles::read(int parent, const std::string& name, std::int64_t limit,
                                                             const std::function<void()>& whileOpen)
{
    UniqueFd fd(::openat(parent, name.c_str(), initReadFlags));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<FileValue>{};
        return Unexpected{InitFailure::unsafeLocalState};
    }
    const auto before = regular(fd.get(), limit);
    if (!before)
        return Unexpected{before.error()};

    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Unexpected{InitFailure::unavailable};
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
        if (total > static_cast<std::size_t>(limit))
            return Unexpected{InitFailure::responseUnconfirmed};
    }
    bytes.resize(total);
    if (whileOpen)
        whileOpen();

    const auto after = regular(fd.get(), limit);
    if (!after) {
        // Grown past the limit since the bytes were taken: the file changed under the read.
        if (after.error() == InitFailure::unsafeLocalState) {
            struct stat now {};
            if (::fstat(fd.get(), &now) == 0 && S_ISREG(now.st_mode) && now.st_size > limit)
                return Unexpected{InitFailure::responseUnconfirmed};
        }
        return Unexpected{after.error()};
    }
    if (Identity::of(*before) != Identity::of(*after) || !sameTimes(*before, *after)
        || static_cast<std::int64_t>(total) != before->st_size)
        return Unexpected{InitFailure::localStateChanged};
    if (auto same = verifyPath(parent, name, Identity::of(*before)); !same)
        return Unexpected{same.error()};
    return std::optional<FileValue>{FileValue{std::move(bytes), *after}};
}

Init::Result<UniqueFd> InitFiles::privateDirectory(int parent, std::string_view name, Identity* identity) const
{
    const std::string text(name);
    auto opened = directory(parent, text, false, false, true);
    if (!opened)
        return Unexpected{opened.error()};
    const auto checked = InitFiles::identity(opened->get(), true, true);
    if (!checked)
        return Unexpected{checked.error()};
    if (auto same = verifyPath(parent, text, *checked); !same)
        return Unexpected{same.error()};
    if (identity)
        *identity = *checked;
    return std::move(*opened);
}

Init::Result<Init::Identity> InitFiles::lockAdmission(int lock)
{
    const auto status = regular(lock, Init::recordLimit);
    if (!status)
        return Unexpected{status.error()};
    if (status->st_size != 0)
        return Unexpected{InitFailure::unsafeLocalState};
    if (!lockWithoutWaiting(lock))
        return Unexpected{InitFailure::unavailable};
    return Identity::of(*status);
}

Init::Result<Init::Done> InitFiles::stillHeld(const HeldReservation& held, const std::set<std::string>& allowed,
                                              CompanionFailure stray)
{
    if (auto named = verifyPath(held.tessary, held.name, held.identity); !named)
        return Unexpected{InitFailure::localStateChanged};
    const auto now = identity(held.directory, true, true);
    if (!now)
        return Unexpected{now.error()};
    if (*now != held.identity)
        return Unexpected{InitFailure::localStateChanged};
    const auto lockNow = regular(held.lock, Init::recordLimit);
    if (!lockNow)
        return Unexpected{lockNow.error()};
    if (Identity::of(*lockNow) != held.lockIdentity || lockNow->st_size != 0)
        return Unexpected{InitFailure::localStateChanged};
    if (auto named = verifyPath(held.directory, std::string(Init::lockName), held.lockIdentity); !named)
        return Unexpected{InitFailure::localStateChanged};
    const auto names = entries(held.directory);
    if (!names)
        return Unexpected{names.error()};
    for (const std::string& name : *names)
        if (!allowed.contains(name))
            return Unexpected{stray};
    return initOk();
}

Init::Result<Init::Done> InitFiles::write(std::string_view bytes, int parent, const std::string& name,
                                          const Validate& validate) const
{
    if (static_cast<std::int64_t>(bytes.size()) > Init::recordLimit)
        return Unexpected{InitFailure::responseUnconfirmed};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    const auto existing = read(parent, name, Init::recordLimit);
    if (!existing)
        return Unexpected{existing.error()};

    if (*existing) {
        // A repeat after a crash: finish what the first call may not have flushed.
        if ((*existing)->bytes != bytes)
            return Unexpected{InitFailure::responseUnconfirmed};
        UniqueFd fd(::openat(parent, name.c_str(), initReadFlags));
        if (!fd)
            return Unexpected{InitFailure::responseUnconfirmed};
        const auto status = regular(fd.get(), Init::recordLimit);
        if (!status)
            return Unexpected{status.error()};
        if (Identity::of(*status) != Identity::of((*existing)->info))
            return Unexpected{InitFailure::localStateChanged};
        if (init_.synchronize(fd.get()) != 0 || init_.synchronize(parent) != 0)
            return Unexpected{InitFailure::responseUnconfirmed};
        if (auto valid = validate(); !valid)
            return Unexpected{valid.error()};
        const auto again = read(parent, name, Init::recordLimit);
        if (!again)
            return Unexpected{again.error()};
        if (!*again || (*again)->bytes != bytes)
            return Unexpected{InitFailure::localStateChanged};
        return initOk();
    }

    UniqueFd fd(::openat(parent, name.c_str(), initCreateFlags, 0600));
    if (!fd)
        return Unexpected{InitFailure::responseUnconfirmed};
    const auto status = regular(fd.get(), Init::recordLimit);
    if (!status)
        return Unexpected{status.error()};
    const Identity made = Identity::of(*status);
    if (!write_all(fd.get(), bytes.data(), bytes.size()))
        return Unexpected{InitFailure::responseUnconfirmed};
    if (auto hook = init_.checkpoint(Checkpoint::fileWritten(name)); !hook)
        return Unexpected{hook.error()};
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    if (auto same = verifyPath(parent, name, made); !same)
        return Unexpected{same.error()};
    if (init_.synchronize(fd.get()) != 0 || init_.synchronize(parent) != 0)
        return Unexpected{InitFailure::responseUnconfirmed};
    const auto saved = read(parent, name, Init::recordLimit);
    if (!saved)
        return Unexpected{saved.error()};
    if (!*saved || (*saved)->bytes != bytes)
        return Unexpected{InitFailure::localStateChanged};
    if (auto hook = init_.checkpoint(Checkpoint::fileSaved(name)); !hook)
        return Unexpected{hook.error()};
    return validate();
}

} // namespace pelorin
