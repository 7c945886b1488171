#include "companion/agent/LocalGatewayJournalChain.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelorin {

namespace {

constexpr int journalChainFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

LocalGatewayJournalChain::Result<LocalGatewayJournalChain::Done> chainOk() { return LocalGatewayJournalChain::Done{}; }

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

std::optional<bool> carriesAccessControlList(int fd)
{
    bool failed = false;
    const bool present =
        hasAcl(fd, "system.posix_acl_access", failed) || hasAcl(fd, "system.posix_acl_default", failed);
    if (failed)
        return std::nullopt;
    return present;
}

LocalGatewayJournalChain& LocalGatewayJournalChain::operator=(LocalGatewayJournalChain&& other) noexcept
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

LocalGatewayJournalChain::~LocalGatewayJournalChain() { close(); }

void LocalGatewayJournalChain::close()
{
    while (!fds.empty())
        fds.pop_back();
    names.clear();
    identities.clear();
    sharedAncestorFD = -1;
}

LocalGatewayJournalChain::Result<LocalGatewayJournalChain::Done> LocalGatewayJournalChain::validate() const
{
    if (sharedAncestorFD >= 0)
        if (auto shared = verifySharedAncestor(sharedAncestorFD); !shared)
            return Unexpected{shared.error()};
    for (std::size_t i = 0; i < fds.size(); ++i) {
        struct stat status {};
        if (::fstat(fds[i].get(), &status) != 0 || Identity::of(status) != identities[i])
            return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
        if (i > 0)
            if (auto same = Files::verifyPath(fds[i - 1].get(), names[i - 1], identities[i]); !same)
                return Unexpected{same.error()};
    }
    return chainOk();
}

LocalGatewayJournalChain::Result<LocalGatewayJournalChain::Done> LocalGatewayJournalChain::verifySharedAncestor(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 07722) != 0700)
        return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
    // POSIX ACLs only ever grant, so any list beyond the mode bits could let someone else in.
    bool failed = false;
    if (hasAcl(fd, "system.posix_acl_access", failed) || hasAcl(fd, "system.posix_acl_default", failed) || failed)
        return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
    return chainOk();
}

LocalGatewayJournalChain::Result<std::optional<LocalGatewayJournalChain>>
LocalGatewayJournalChain::walk(const Walk& walk)
{
    const auto home = Files::homeComponents(walk.home);
    if (!home)
        return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{LocalGatewayJournalFailure::unsafeStorage};

    LocalGatewayJournalChain chain;
    {
        UniqueFd top(::open("/", journalChainFlags));
        struct stat status {};
        if (!top || ::fstat(top.get(), &status) != 0)
            return Unexpected{LocalGatewayJournalFailure::unavailable};
        chain.fds.push_back(std::move(top));
        chain.identities.push_back(Identity::of(status));
    }

    std::vector<std::string> levels = *home;
    levels.insert(levels.end(), walk.levels.begin(), walk.levels.end());
    const std::size_t homeCount = home->size();

    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::string& name = levels[i];
        const int parent = chain.fds.back().get();
        const bool journalLevel = i >= homeCount;
        const bool creatable = walk.create && i >= homeCount + walk.firstCreated;
        const Level kind = i + 1 < homeCount ? Level::strictAncestor
            : i + 1 == homeCount             ? Level::home
            : i == homeCount                 ? Level::sharedAncestor
                                             : Level::journal;

        if (walk.allowMissing && journalLevel) {
            struct stat seen {};
            if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
                // Missing only counts when everything above it is still what was walked.
                if (auto valid = chain.validate(); !valid)
                    return Unexpected{valid.error()};
                if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
                    return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
                return std::optional<LocalGatewayJournalChain>{};
            }
        }

        UniqueFd level(::openat(parent, name.c_str(), journalChainFlags));
        if (!level) {
            if (errno != ENOENT || !creatable)
                return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
            if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
                return Unexpected{LocalGatewayJournalFailure::unavailable};
            if (walk.synchronize(parent) != 0)
                return Unexpected{LocalGatewayJournalFailure::unavailable};
            level.reset(::openat(parent, name.c_str(), journalChainFlags));
            if (!level)
                return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
        }

        struct stat status {};
        if (::fstat(level.get(), &status) != 0 || !levelAcceptable(kind, status, user))
            return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
        if (kind == Level::sharedAncestor)
            if (auto shared = verifySharedAncestor(level.get()); !shared)
                return Unexpected{shared.error()};
        if (auto same = Files::verifyPath(parent, name, Identity::of(status)); !same)
            return Unexpected{same.error()};
        // Flushed whether made now or earlier: a crash may have come between a mkdir and its flush.
        if (creatable && (walk.synchronize(level.get()) != 0 || walk.synchronize(parent) != 0))
            return Unexpected{LocalGatewayJournalFailure::unavailable};

        if (kind == Level::sharedAncestor)
            chain.sharedAncestorFD = level.get();
        struct stat again {};
        const bool statted = ::fstat(level.get(), &again) == 0;
        chain.names.push_back(name);
        chain.fds.push_back(std::move(level));
        if (!statted)
            return Unexpected{LocalGatewayJournalFailure::unavailable};
        chain.identities.push_back(Identity::of(again));
    }

    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return std::optional<LocalGatewayJournalChain>{std::move(chain)};
}

LocalGatewayJournalChain::Result<LocalGatewayJournalChain>
LocalGatewayJournalChain::required(Result<std::optional<LocalGatewayJournalChain>> walked)
{
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked)
        return Unexpected{Files::Failure::unsafeStorage};
    return std::move(**walked);
}

} // namespace pelorin
