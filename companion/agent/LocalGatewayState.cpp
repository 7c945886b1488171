/*
 * Turns two small files below the home directory into a snapshot, and hands out the token only
 * while that snapshot still holds. inspect and credential both go through file, which calls
 * directory for the parent, so the checks on type, owner and mode run anew on each call. inspect
 * judges the token by its status alone; credential reads its content, between two calls of
 * inspect. The failures keep apart a missing name below the home (setupMissing), something
 * unacceptable (unsafeLocalState) and something that moved during the work (localStateChanged).
 */
#include "companion/agent/LocalGatewayState.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/Utf8Text.h"
#include "companion/protocol/CompanionWire.h"
#include "companion/protocol/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace pelorin {

namespace {

// O_NOFOLLOW guards only the last name of a path, which is why directory opens one name at a time.
constexpr int stateWalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

const std::vector<std::string> hostIDFile{".tessary", "vantra", "session-runtime", "host-id"};
const std::vector<std::string> tokenFile{".tessary", "vantra", "token"};
constexpr std::int64_t credentialLimit = 128;

// Works on the open descriptor, so the answer holds for the very directory the walk goes on from.
// Mode 0755 passes; 0775 fails on the group write bit.
bool verifyDirectory(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid()
        && (status.st_mode & 022) == 0;
}

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto start = text.find_first_not_of(space);
    if (start == std::string_view::npos)
        return {};
    // The view points into `text`, so callers copy it into a string of their own.
    return text.substr(start, text.find_last_not_of(space) - start + 1);
}

} // namespace

// The access time is left out on purpose: reading the file may move it, and file compares this
// text before and after its own read.
std::string LocalGatewayState::identity(const struct stat& status)
{
    std::string out;
    const auto add = [&out](auto n) {
        if (!out.empty())
            out += ':';
        out += std::to_string(n);
    };
    add(static_cast<std::uint64_t>(status.st_dev));
    add(static_cast<std::uint64_t>(status.st_ino));
    add(static_cast<std::uint32_t>(status.st_mode));
    add(static_cast<std::uint32_t>(status.st_uid));
    add(static_cast<std::uint64_t>(status.st_nlink));
    add(static_cast<std::int64_t>(status.st_size));
    add(static_cast<std::int64_t>(status.st_mtim.tv_sec));
    add(static_cast<std::int64_t>(status.st_mtim.tv_nsec));
    add(static_cast<std::int64_t>(status.st_ctim.tv_sec));
    add(static_cast<std::int64_t>(status.st_ctim.tv_nsec));
    return out;
}

LocalGatewayState::Result<UniqueFd> LocalGatewayState::directory(const std::vector<std::string>& components) const
{
    UniqueFd current(retry_eintr([&] { return ::open(home.c_str(), stateWalkFlags); }));
    if (!current || !verifyDirectory(current.get()))
        return Unexpected{CompanionFailure::unsafeLocalState};
    for (const auto& name : components) {
        // Opening relative to the checked parent keeps the walk inside it, even if a directory
        // above is renamed meanwhile.
        UniqueFd next(retry_eintr([&] { return ::openat(current.get(), name.c_str(), stateWalkFlags); }));
        if (!next)
            return Unexpected{errno == ENOENT ? CompanionFailure::setupMissing : CompanionFailure::unsafeLocalState};
        if (!verifyDirectory(next.get()))
            return Unexpected{CompanionFailure::unsafeLocalState};
        current = std::move(next);
    }
    return current;
}

LocalGatewayState::Result<LocalGatewayState::FileValue>
LocalGatewayState::file(const std::vector<std::string>& components, bool read, std::int64_t limit) const
{
    if (components.empty())
        return Unexpected{CompanionFailure::unsafeLocalState};
    auto parent = directory({components.begin(), components.end() - 1});
    if (!parent)
        return Unexpected{parent.error()};
    // Without O_NONBLOCK, opening a FIFO put in the file's place would hang until a writer came.
    // Here the open returns and the S_ISREG test refuses it.
    const UniqueFd fd(retry_eintr([&] {
        return ::openat(parent->get(), components.back().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!fd)
        return Unexpected{errno == ENOENT ? CompanionFailure::setupMissing : CompanionFailure::unsafeLocalState};
    struct stat first {};
    // A link count other than 1 is refused because a second hard link would give the same content
    // another name, outside the checked directories.
    if (::fstat(fd.get(), &first) != 0 || !S_ISREG(first.st_mode) || first.st_uid != ::getuid()
        || (first.st_mode & 077) != 0 || first.st_nlink != 1 || first.st_size < 0 || first.st_size > limit)
        return Unexpected{CompanionFailure::unsafeLocalState};

    FileValue value{std::nullopt, identity(first), static_cast<std::int64_t>(first.st_size)};
    if (read) {
        // One byte beyond the limit shows a file that grew after its status was taken.
        std::string data(static_cast<std::size_t>(limit) + 1, '\0');
        std::size_t filled = 0;
        while (filled < data.size()) {
            const ssize_t n = retry_eintr([&] { return ::read(fd.get(), data.data() + filled, data.size() - filled); });
            if (n < 0)
                return Unexpected{CompanionFailure::unsafeLocalState};
            if (n == 0)
                break;
            filled += static_cast<std::size_t>(n);
        }
        // With a limit of 128 the buffer holds 129 bytes. A file of 65 bytes that has become 70
        // fills 70 and is refused, as is one that shrank.
        if (static_cast<std::int64_t>(filled) != first.st_size)
            return Unexpected{CompanionFailure::localStateChanged};
        data.resize(filled);
        value.data = std::move(data);
    }
    // Catches a rewrite that kept the size, since that still moves the times in the identity.
    struct stat second {};
    if (::fstat(fd.get(), &second) != 0 || identity(second) != value.identity)
        return Unexpected{CompanionFailure::localStateChanged};
    return value;
}

LocalGatewayState::Result<LocalGatewaySnapshot> LocalGatewayState::inspect() const
{
    const auto host = file(hostIDFile, true, credentialLimit);
    if (!host)
        return Unexpected{host.error()};
    const auto token = file(tokenFile, false, credentialLimit);
    if (!token)
        return Unexpected{token.error()};
    if (!isWellFormedUtf8(*host->data))
        return Unexpected{CompanionFailure::unsafeLocalState};
    const std::string hostID(trimmed(*host->data));
    const auto uuid = Uuid::parse(hostID);
    // Writing the parsed value back and comparing refuses other spellings, such as upper-case
    // digits, so one host has one hostID.
    if (!uuid || uuid->lowerText() != hostID)
        return Unexpected{CompanionFailure::unsafeLocalState};
    // This is the raw size, before trimming: 64 characters and a newline count as 65.
    if (token->size < 64 || token->size > credentialLimit)
        return Unexpected{CompanionFailure::unsafeLocalState};
    // Identities hold only digits and colons, so the newlines keep the three parts apart in the
    // hash.
    return LocalGatewaySnapshot{hostID, Sha256::hexOf(hostID + "\n" + host->identity + "\n" + token->identity)};
}

LocalGatewayState::Result<std::string> LocalGatewayState::credential(const LocalGatewaySnapshot& snapshot) const
{
    const auto before = inspect();
    if (!before)
        return Unexpected{before.error()};
    // Compares host id and revision, so a token replaced since the caller's inspect ends here,
    // before its content is read.
    if (*before != snapshot)
        return Unexpected{CompanionFailure::localStateChanged};
    const auto token = file(tokenFile, true, credentialLimit);
    if (!token)
        return Unexpected{token.error()};
    if (!isWellFormedUtf8(*token->data))
        return Unexpected{CompanionFailure::unsafeLocalState};
    const std::string value(trimmed(*token->data));
    if (!CompanionWire::validRevision(value))
        return Unexpected{CompanionFailure::unsafeLocalState};
    // The token read must still be the one of the revision the caller acts on.
    const auto after = inspect();
    if (!after)
        return Unexpected{after.error()};
    if (*after != snapshot)
        return Unexpected{CompanionFailure::localStateChanged};
    return value;
}

} // namespace pelorin
