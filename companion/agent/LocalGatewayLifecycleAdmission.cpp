/*
 * Admits one holder at a time to the companion's folder by an exclusive flock on a file inside it.
 * lock first has openCompanion walk from "/" through the home folder to the companion's, opening
 * each level relative to the one above and checking its owner and mode. The descriptors and their
 * identities stay in Held, which then takes the locked file too. verify looks the names up again
 * and compares them with those identities, and destroying Held releases the lock before the
 * folders.
 */
#include "companion/agent/LocalGatewayLifecycleAdmission.h"

#include "base/FdIo.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {

namespace {

using LifecycleAdmissionFailure = LocalGatewayLifecycleAdmission::Failure;

// A symbolic link in place of a folder makes the open fail instead of being followed.
constexpr int admissionLevelFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
constexpr std::string_view admissionBelowHome[] = {".tessary", "vantra", "companion"};

enum class AdmissionLevel { aboveHome, home, tessary, owned };

// Judges one folder by its level, more strictly the deeper it lies. `user` is the caller's real
// uid, and root may own only the folders above the home folder.
bool admissionAcceptable(AdmissionLevel level, const struct stat& status, uid_t user)
{
    const mode_t mode = status.st_mode;
    const bool othersWrite = (mode & (S_IWGRP | S_IWOTH)) != 0;
    switch (level) {
    case AdmissionLevel::aboveHome:
        if (status.st_uid != 0 && status.st_uid != user)
            return false;
        // Others may write here only when root owns the folder and its sticky bit keeps them
        // from renaming what lies in it.
        return !othersWrite || (status.st_uid == 0 && (mode & S_ISVTX) != 0);
    case AdmissionLevel::home: return status.st_uid == user && !othersWrite;
    // Group and others may look into ".tessary", but nothing more.
    case AdmissionLevel::tessary: return status.st_uid == user && (mode & 07722) == 0700;
    // The mask takes in the setuid, setgid and sticky bits, so 0755 and 02700 are both refused
    // here. For ".tessary" above, 0755 & 07722 is 0700 and passes, while 0775 leaves 0720 and
    // fails.
    case AdmissionLevel::owned: return status.st_uid == user && (mode & 07777) == 0700;
    }
    return false;
}

// An inode number is unique only within its device, so both must match. Held keeps the objects
// open, so their numbers cannot pass to a new file meanwhile.
bool sameAdmissionObject(const struct stat& seen, dev_t device, ino_t inode)
{
    return seen.st_dev == device && seen.st_ino == inode;
}

} // namespace

std::string_view failureName(LifecycleAdmissionFailure failure)
{
    switch (failure) {
    case LifecycleAdmissionFailure::unsafeStorage: return "unsafeStorage";
    case LifecycleAdmissionFailure::unavailable: return "unavailable";
    case LifecycleAdmissionFailure::busy: return "busy";
    }
    return "unavailable";
}

LocalGatewayLifecycleAdmission::LocalGatewayLifecycleAdmission(LocalGatewayState state)
    : LocalGatewayLifecycleAdmission(std::move(state), [](int fd) { return ::fsync(fd); })
{
}

// `synchronize` is called with a folder's descriptor after an entry was made in it, and must
// return 0 on success, as fsync does.
LocalGatewayLifecycleAdmission::LocalGatewayLifecycleAdmission(LocalGatewayState state, Synchronize synchronize)
    : state(std::move(state)), synchronize(std::move(synchronize))
{
}

// Clears the source's flag, so only the new holder unlocks.
LocalGatewayLifecycleAdmission::Held::Held(Held&& other) noexcept
    : chain_(std::move(other.chain_)),
      lock_(std::move(other.lock_)),
      status_(other.status_),
      locked_(std::exchange(other.locked_, false))
{
}

LocalGatewayLifecycleAdmission::Held::~Held()
{
    // An flock belongs to the open file description, which a forked child may share. Unlocking
    // explicitly frees it even if such a copy is still open; closing alone would not.
    if (locked_)
        retry_eintr([&] { return ::flock(lock_.get(), LOCK_UN); });
    lock_.reset();
    while (!chain_.empty())
        chain_.pop_back();
}

// The caller has already locked `lock`; `status` is the identity verify compares the name with
// later.
void LocalGatewayLifecycleAdmission::Held::hold(UniqueFd lock, const struct stat& status)
{
    lock_ = std::move(lock);
    status_ = status;
    locked_ = true;
}

LocalGatewayLifecycleAdmission::Result<LocalGatewayLifecycleAdmission::Done>
LocalGatewayLifecycleAdmission::Held::verify() const
{
    // Starts at 1 because "/" has no parent to be looked up in. If a folder was renamed and
    // another put in its place, the name gives a different inode and the check fails.
    for (std::size_t i = 1; i < chain_.size(); ++i) {
        struct stat seen {};
        if (::fstatat(chain_[i - 1].fd.get(), chain_[i].name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0
            || !sameAdmissionObject(seen, chain_[i].device, chain_[i].inode))
            return Unexpected{Failure::unsafeStorage};
    }
    const std::string name(lockName);
    struct stat seen {};
    if (::fstatat(last(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0
        || !sameAdmissionObject(seen, status_.st_dev, status_.st_ino) || seen.st_nlink != 1 || !S_ISREG(seen.st_mode))
        return Unexpected{Failure::unsafeStorage};
    return Done{};
}

LocalGatewayLifecycleAdmission::Result<LocalGatewayLifecycleAdmission::Held>
LocalGatewayLifecycleAdmission::openCompanion() const
{
    const auto home = LocalGatewayLaunchJournal::homeComponents(state.home);
    if (!home)
        return Unexpected{Failure::unsafeStorage};
    // New entries belong to the effective user while the checks compare with the real one, so the
    // two must agree. Root is refused outright.
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{Failure::unsafeStorage};

    Held held;
    {
        UniqueFd top(retry_eintr([] { return ::open("/", admissionLevelFlags); }));
        struct stat status {};
        if (!top || ::fstat(top.get(), &status) != 0)
            return Unexpected{Failure::unavailable};
        held.add({std::move(top), "/", status.st_dev, status.st_ino});
    }

    std::vector<std::string> names = *home;
    names.insert(names.end(), std::begin(admissionBelowHome), std::end(admissionBelowHome));
    // For /home/user the names are home, user, .tessary, vantra, companion and this is 1: home is
    // judged as aboveHome, user as home, .tessary as tessary, and the last two as owned.
    const std::size_t homeIndex = home->size() - 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const int parent = held.last();
        UniqueFd level(retry_eintr([&] { return ::openat(parent, name.c_str(), admissionLevelFlags); }));
        // Only the companion's own folder is ever made here; everything above it must exist.
        if (!level && errno == ENOENT && i == names.size() - 1) {
            // EEXIST means another caller made the folder first. Whoever made it, it is opened and
            // checked below like any other level.
            if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
                return Unexpected{Failure::unavailable};
            // Makes the new entry durable before anything is built on it.
            if (synchronize(parent) != 0)
                return Unexpected{Failure::unavailable};
            level.reset(retry_eintr([&] { return ::openat(parent, name.c_str(), admissionLevelFlags); }));
        }
        // Also reached for a missing folder above the companion's, a symbolic link or a file that
        // is no folder.
        if (!level)
            return Unexpected{Failure::unsafeStorage};

        const AdmissionLevel kind = i < homeIndex ? AdmissionLevel::aboveHome
            : i == homeIndex             ? AdmissionLevel::home
            : i == homeIndex + 1         ? AdmissionLevel::tessary
                                         : AdmissionLevel::owned;
        struct stat status {};
        if (::fstat(level.get(), &status) != 0 || !S_ISDIR(status.st_mode) || !admissionAcceptable(kind, status, user))
            return Unexpected{Failure::unsafeStorage};
        struct stat identity {};
        if (::fstat(level.get(), &identity) != 0)
            return Unexpected{Failure::unavailable};
        held.add({std::move(level), name, identity.st_dev, identity.st_ino});
    }
    return held;
}

// Opens or makes the lock file, checks it, locks it and verifies the names last. On any failure
// the local Held closes what was opened.
LocalGatewayLifecycleAdmission::Result<LocalGatewayLifecycleAdmission::Held>
LocalGatewayLifecycleAdmission::lock() const
{
    auto held = openCompanion();
    if (!held)
        return held;
    const int companion = held->last();
    const std::string name(lockName);
    constexpr int openFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

    UniqueFd fd(retry_eintr([&] { return ::openat(companion, name.c_str(), openFlags); }));
    if (!fd && errno == ENOENT) {
        // O_EXCL shows which caller made the file, and that one syncs the folder. A caller that
        // loses the race gets EEXIST and opens the winner's file.
        fd.reset(retry_eintr([&] {
            return ::openat(companion, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }));
        if (fd) {
            if (synchronize(companion) != 0)
                return Unexpected{Failure::unavailable};
        } else if (errno == EEXIST) {
            // Another caller made it in between.
            fd.reset(retry_eintr([&] { return ::openat(companion, name.c_str(), openFlags); }));
        }
    }
    if (!fd)
        return Unexpected{Failure::unsafeStorage};

    // The file must be the user's own, empty, of mode 0600 and without a second hard link, through
    // which it could be reached under another name.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 07777) != 0600 || status.st_nlink != 1 || status.st_size != 0)
        return Unexpected{Failure::unsafeStorage};
    // Never waited for: whoever meets a held lock decides what to report.
    if (retry_eintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0)
        return Unexpected{errno == EWOULDBLOCK ? Failure::busy : Failure::unavailable};
    held->hold(std::move(fd), status);
    // The name may have been given to another file between the open and the flock. Without this
    // check two callers could each hold a lock on a different file and both be admitted.
    if (auto same = held->verify(); !same)
        return Unexpected{same.error()};
    return held;
}

} // namespace pelorin
