#include "companion/agent/LocalGatewayLaunchJournalDirectory.h"

#include "companion/agent/LocalGatewayLaunchJournalLayout.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;

constexpr int directoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

Journal::Result<Journal::Done> chainOk() { return Journal::Done{}; }

enum class Level { strictAncestor, home, sharedAncestor, journal };

// Owner and mode of one walked level; every level is a directory its owner may read, write and
// search.
bool levelAcceptable(Level level, const struct stat& status, uid_t user)
{
    const mode_t mode = status.st_mode;
    if (!S_ISDIR(mode) || (mode & S_IRWXU) != S_IRWXU)
        return false;
    const bool othersWrite = (mode & (S_IWGRP | S_IWOTH)) != 0;
    switch (level) {
    case Level::strictAncestor:
        if (status.st_uid != user && status.st_uid != 0)
            return false;
        // A folder others may write to is fine only when root owns it and its sticky bit keeps
        // them from renaming what lies in it.
        return !othersWrite || (status.st_uid == 0 && (mode & S_ISVTX) != 0);
    case Level::home: return status.st_uid == user && !othersWrite;
    case Level::sharedAncestor: return status.st_uid == user && (mode & 07722) == 0700;
    case Level::journal: return status.st_uid == user && (mode & 07777) == 0700;
    }
    return false;
}

bool hasAcl(int fd, const char* name, bool& failed)
{
    if (::fgetxattr(fd, name, nullptr, 0) >= 0)
        return true;
    // ENOTSUP: a file system without ACLs has nothing that could grant access.
    if (errno != ENODATA && errno != ENOTSUP)
        failed = true;
    return false;
}

} // namespace

std::optional<std::vector<std::string>> LocalGatewayLaunchJournal::homeComponents(const std::string& home)
{
    if (home.size() < 2 || home.front() != '/' || home.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 1;
    for (;;) {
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

std::optional<bool> carriesAccessControlList(int fd)
{
    bool failed = false;
    const bool present = hasAcl(fd, "system.posix_acl_access", failed) || hasAcl(fd, "system.posix_acl_default", failed);
    if (failed)
        return std::nullopt;
    return present;
}

LocalGatewayLaunchJournal::Chain& LocalGatewayLaunchJournal::Chain::operator=(Chain&& other) noexcept
{
    if (this != &other) {
        close();
        fds = std::move(other.fds);
        names = std::move(other.names);
        identities = std::move(other.identities);
        sharedAncestorFD = std::exchange(other.sharedAncestorFD, -1);
    }
    return *this;
}

LocalGatewayLaunchJournal::Chain::~Chain() { close(); }

void LocalGatewayLaunchJournal::Chain::close()
{
    while (!fds.empty())
        fds.pop_back();
    names.clear();
    identities.clear();
    sharedAncestorFD = -1;
}

Journal::Result<Journal::Done> Journal::Chain::validate() const
{
    if (sharedAncestorFD >= 0)
        if (auto shared = verifySharedAncestor(sharedAncestorFD); !shared)
            return Unexpected{shared.error()};
    for (std::size_t i = 0; i < fds.size(); ++i) {
        struct stat status {};
        if (::fstat(fds[i].get(), &status) != 0 || Identity::of(status) != identities[i])
            return Unexpected{Failure::unsafeStorage};
        if (i > 0)
            if (auto same = verifyPath(fds[i - 1].get(), names[i - 1], identities[i]); !same)
                return Unexpected{same.error()};
    }
    return chainOk();
}

Journal::Result<Journal::Done> Journal::verifySharedAncestor(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 07722) != 0700)
        return Unexpected{Failure::unsafeStorage};
    // POSIX ACLs only ever grant, so any list beyond the mode bits could let someone else in.
    bool failed = false;
    if (hasAcl(fd, "system.posix_acl_access", failed) || hasAcl(fd, "system.posix_acl_default", failed) || failed)
        return Unexpected{Failure::unsafeStorage};
    return chainOk();
}

Journal::Result<std::optional<Journal::Chain>> Journal::walkRoot(bool create, bool allowMissing) const
{
    const auto home = homeComponents(state.home);
    if (!home)
        return Unexpected{Failure::unsafeStorage};
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{Failure::unsafeStorage};

    Chain chain;
    {
        UniqueFd top(::open("/", directoryFlags));
        struct stat status {};
        if (!top || ::fstat(top.get(), &status) != 0)
            return Unexpected{Failure::unavailable};
        chain.fds.push_back(std::move(top));
        chain.identities.push_back(Identity::of(status));
    }

    std::vector<std::string> levels = *home;
    levels.insert(levels.end(), std::begin(rootLevels), std::end(rootLevels));
    const std::size_t homeCount = home->size();

    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::string& name = levels[i];
        const int parent = chain.fds.back().get();
        const bool journalLevel = i >= homeCount;
        const Level kind = i + 1 < homeCount ? Level::strictAncestor
            : i + 1 == homeCount             ? Level::home
            : i == homeCount                 ? Level::sharedAncestor
                                             : Level::journal;

        if (allowMissing && journalLevel) {
            struct stat seen {};
            if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return Unexpected{Failure::unsafeStorage};
                // Missing only counts when everything above it is still what was walked.
                if (auto valid = chain.validate(); !valid)
                    return Unexpected{valid.error()};
                if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
                    return Unexpected{Failure::unsafeStorage};
                return std::optional<Chain>{};
            }
        }

        UniqueFd level(::openat(parent, name.c_str(), directoryFlags));
        if (!level) {
            if (errno != ENOENT || !create || !journalLevel)
                return Unexpected{Failure::unsafeStorage};
            if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
                return Unexpected{Failure::unavailable};
            if (synchronize(parent) != 0)
                return Unexpected{Failure::unavailable};
            level.reset(::openat(parent, name.c_str(), directoryFlags));
            if (!level)
                return Unexpected{Failure::unsafeStorage};
        }

        struct stat status {};
        if (::fstat(level.get(), &status) != 0 || !levelAcceptable(kind, status, user))
            return Unexpected{Failure::unsafeStorage};
        if (kind == Level::sharedAncestor)
            if (auto shared = verifySharedAncestor(level.get()); !shared)
                return Unexpected{shared.error()};
        if (auto same = verifyPath(parent, name, Identity::of(status)); !same)
            return Unexpected{same.error()};
        if (create && journalLevel && (synchronize(level.get()) != 0 || synchronize(parent) != 0))
            return Unexpected{Failure::unavailable};

        if (kind == Level::sharedAncestor)
            chain.sharedAncestorFD = level.get();
        struct stat again {};
        const bool statted = ::fstat(level.get(), &again) == 0;
        chain.names.push_back(name);
        chain.fds.push_back(std::move(level));
        if (!statted)
            return Unexpected{Failure::unavailable};
        chain.identities.push_back(Identity::of(again));
    }

    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return std::optional<Chain>{std::move(chain)};
}

Journal::Result<Journal::Done> Journal::prepare() const
{
    auto walked = walkRoot(true, false);
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked)
        return Unexpected{Failure::unsafeStorage};
    const Chain& chain = **walked;

    return withLock(chain, true, [&]() -> Result<Done> {
        const int root = chain.root();
        const std::string name(LocalGatewayLaunchJournalLayout::operations);
        UniqueFd operations(::openat(root, name.c_str(), directoryFlags));
        if (!operations) {
            if (errno != ENOENT)
                return Unexpected{Failure::unsafeStorage};
            if (::mkdirat(root, name.c_str(), 0700) != 0 && errno != EEXIST)
                return Unexpected{Failure::unavailable};
            if (synchronize(root) != 0)
                return Unexpected{Failure::unavailable};
            operations.reset(::openat(root, name.c_str(), directoryFlags));
            if (!operations)
                return Unexpected{Failure::unsafeStorage};
        }
        const auto identity = directoryIdentity(operations.get());
        if (!identity)
            return Unexpected{identity.error()};
        if (auto same = verifyPath(root, name, *identity); !same)
            return Unexpected{same.error()};
        if (synchronize(operations.get()) != 0 || synchronize(root) != 0)
            return Unexpected{Failure::unavailable};
        if (auto layout = validateLayout(root, operations.get()); !layout)
            return Unexpected{layout.error()};
        return chain.validate();
    });
}

} // namespace pelorin
