/*
 * Reads the optional settings file of the state directory and turns it into path overrides. The
 * read opens every directory from "/" down to the state directory, keeps their descriptors and
 * identities in one chain, checks the file before and after taking its bytes, and checks the whole
 * chain once more before it parses anything. A missing file is a normal answer that carries the
 * chain's identities and no overrides. Resolving is a separate step that lays the overrides over
 * the default paths.
 */
#include "companion/agent/LocalGatewayHostSettings.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin {

namespace {

using HostFailure = LocalGatewayLaunchConfiguration::Failure;
template <class T>
using HostResult = LocalGatewayLaunchConfiguration::Result<T>;
struct HostDone {};

// O_NOFOLLOW guards only the last component of a path, which is why the chain opens one component
// at a time with these flags.
constexpr int settingsDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps the open from waiting when the name belongs to a FIFO without a writer;
// checkSettingsFile then refuses it for not being a regular file.
constexpr int settingsFileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

bool sameDirectory(const LocalGatewayLaunchConfiguration::DirectoryIdentity& identity, const struct stat& status)
{
    // st_mode is compared whole, so a chmod between two looks counts as a change just as a
    // replaced directory does.
    return identity.device == static_cast<std::uint64_t>(status.st_dev)
        && identity.inode == static_cast<std::uint64_t>(status.st_ino)
        && identity.owner == static_cast<std::uint32_t>(status.st_uid)
        && identity.mode == static_cast<std::uint32_t>(status.st_mode);
}

// The open directories of one observation, "/" first and the state directory last; closed
// deepest first when the observation ends.
struct SettingsChain {
    // The other vectors follow this one: identities and sharedAncestors have an entry for each
    // descriptor, names has one less because "/" has no parent. Pushing to one without the others
    // breaks the indexing in validate().
    std::vector<UniqueFd> descriptors;
    std::vector<std::string> names;  // names[k - 1] is descriptors[k] inside descriptors[k - 1]
    std::vector<LocalGatewayLaunchConfiguration::DirectoryIdentity> identities;
    std::vector<bool> sharedAncestors;  // true for ".tessary" only

    SettingsChain() = default;
    // The destructor below suppresses the implicit move, which returning the chain in a result
    // needs. The source is left without descriptors to close.
    SettingsChain(SettingsChain&&) = default;
    SettingsChain& operator=(SettingsChain&&) = delete;
    ~SettingsChain()
    {
        while (!descriptors.empty())
            descriptors.pop_back();
    }

    int last() const { return descriptors.back().get(); }

    // Every level still is what was opened and still has its name in its parent.
    HostResult<HostDone> validate() const
    {
        // Each level is checked twice: through its descriptor, which shows changed owner or mode,
        // and through its name in the parent, which shows a directory that was moved away or
        // replaced. Level 0 is "/" and has only the first check.
        for (std::size_t k = 0; k < descriptors.size(); ++k) {
            struct stat status {};
            if (::fstat(descriptors[k].get(), &status) != 0 || !sameDirectory(identities[k], status))
                return Unexpected{HostFailure::changed};
            if (sharedAncestors[k] && !LocalGatewayLaunchJournal::verifySharedAncestor(descriptors[k].get()))
                return Unexpected{HostFailure::unsafeStorage};
            if (k > 0) {
                struct stat named {};
                if (::fstatat(descriptors[k - 1].get(), names[k - 1].c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
                    || !sameDirectory(identities[k], named))
                    return Unexpected{HostFailure::changed};
            }
        }
        return HostDone{};
    }
};

// The owner and mode rules of one level below "/". `index` counts from the first home component;
// `homeCount` is the number of home components, so ".tessary" stands at homeCount.
bool settingsLevelAcceptable(std::size_t index, std::size_t homeCount, const struct stat& status, uid_t user)
{
    // For "/home/u" homeCount is 2: "home" (index 0) may belong to root, but "u" (index 1) and the
    // levels below it must belong to the user.
    const bool ownerAccepted = status.st_uid == user || (index + 1 < homeCount && status.st_uid == 0);
    if (!ownerAccepted || (status.st_mode & 022) != 0)
        return false;
    // Levels up to homeCount may be readable by others, such as 0755. Below that, the group and
    // other write bits are already refused above, so only exactly 0700 passes: 0750 leaves 0750
    // under the mask and fails.
    return index <= homeCount || (status.st_mode & 07755) == 0700;
}

// Opens each level relative to the descriptor before it, so a rename higher up cannot redirect a
// later open. A chain is returned only when every level passed; on a refusal the levels opened so
// far are closed with the local chain.
HostResult<SettingsChain> openSettingsParent(const std::string& home)
{
    SettingsChain chain;
    {
        UniqueFd top(::open("/", settingsDirectoryFlags));
        struct stat status {};
        if (!top || ::fstat(top.get(), &status) != 0)
            return Unexpected{HostFailure::unavailable};
        chain.descriptors.push_back(std::move(top));
        chain.identities.push_back(LocalGatewayLaunchConfiguration::DirectoryIdentity::of("/", status));
        chain.sharedAncestors.push_back(false);
    }

    auto components = LocalGatewayLaunchJournal::homeComponents(home);
    if (!components)
        return Unexpected{HostFailure::unsafeStorage};
    std::vector<std::string> levels = std::move(*components);
    const std::size_t homeCount = levels.size();
    // For "/home/u" the levels become "home", "u", ".tessary", "vantra", so index homeCount is 2
    // and is the shared ".tessary".
    levels.insert(levels.end(), LocalGatewayHostSettings::stateLevels.begin(),
                  LocalGatewayHostSettings::stateLevels.end());

    const uid_t user = ::getuid();
    std::string path;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::string& name = levels[i];
        // The joined path only labels the identity; the opening goes by descriptor and single
        // name.
        path += "/" + name;
        // Missing, a link, not a directory or not ours to enter: all the same refusal.
        UniqueFd level(::openat(chain.last(), name.c_str(), settingsDirectoryFlags));
        if (!level)
            return Unexpected{HostFailure::unsafeStorage};
        struct stat status {};
        if (::fstat(level.get(), &status) != 0 || !S_ISDIR(status.st_mode))
            return Unexpected{HostFailure::unsafeStorage};
        const bool shared = i == homeCount;
        // ".tessary" is checked exactly as the launch journal checks it, ACL included.
        if (shared ? !LocalGatewayLaunchJournal::verifySharedAncestor(level.get())
                   : !settingsLevelAcceptable(i, homeCount, status, user))
            return Unexpected{HostFailure::unsafeStorage};
        chain.descriptors.push_back(std::move(level));
        chain.names.push_back(name);
        chain.identities.push_back(LocalGatewayLaunchConfiguration::DirectoryIdentity::of(path, status));
        chain.sharedAncestors.push_back(shared);
    }
    // The levels were opened one after another, so an upper one may have changed while the lower
    // ones were opened. This pass checks them all together.
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return chain;
}

// A regular 0600 file of the user with one link and no more bytes than may be read.
HostResult<LocalGatewayLaunchConfiguration::FileIdentity> checkSettingsFile(int fd)
{
    struct stat status {};
    // The link count must be exactly 1: a second name would let the file be changed from
    // elsewhere, and a count of 0 means that it was deleted while open.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid()
        || (status.st_mode & 07777) != 0600 || status.st_nlink != 1 || status.st_size < 0
        || static_cast<std::uint64_t>(status.st_size) > LocalGatewayHostSettings::sizeLimit)
        return Unexpected{HostFailure::unsafeStorage};
    return LocalGatewayLaunchConfiguration::FileIdentity::of(status);
}

bool settingsHasControlCharacter(std::string_view text)
{
    // The cast matters where char is signed: the byte 0xC3 of a UTF-8 letter would be -61 there
    // and pass for a control character.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

} // namespace

LocalGatewayHostSettings::Result<LocalGatewayHostSettings::Reading>
LocalGatewayHostSettings::read(const std::string& home, const std::function<void()>& afterRead)
{
    auto opened = openSettingsParent(home);
    if (!opened)
        return Unexpected{opened.error()};
    const SettingsChain& chain = *opened;
    const int state = chain.last();
    const std::string name(fileName);

    UniqueFd file(::openat(state, name.c_str(), settingsFileFlags));
    if (!file) {
        if (errno != ENOENT)
            return Unexpected{Failure::unsafeStorage};
        // Absent only counts when the name is still not there and the chain is unchanged.
        struct stat seen {};
        // A name that appears between the failed open and this look is reported as changed, so
        // absent is never answered for a file that was just being created.
        if (::fstatat(state, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return Unexpected{Failure::changed};
        if (auto valid = chain.validate(); !valid)
            return Unexpected{valid.error()};
        Reading reading;
        reading.settings.presence = LocalGatewayLaunchConfiguration::Presence::absent;
        reading.settings.parents = chain.identities;
        return reading;
    }

    const auto before = checkSettingsFile(file.get());
    if (!before)
        return Unexpected{before.error()};

    // One buffer a byte larger than the largest file, so that a file grown past the limit shows.
    std::vector<char> buffer(sizeLimit + 1);
    std::string bytes;
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Unexpected{Failure::unavailable};
        }
        if (n == 0)
            break;
        // Tested before the append, so the text never outgrows the limit: 32,768 bytes are
        // accepted, and one more ends the read as unsafeStorage.
        if (bytes.size() + static_cast<std::size_t>(n) > sizeLimit)
            return Unexpected{Failure::unsafeStorage};
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (afterRead)
        afterRead();

    // Catches a file that grew or shrank within the limit while it was read; the two checks after
    // it compare the identity by descriptor and then by name.
    if (static_cast<std::int64_t>(bytes.size()) != before->size)
        return Unexpected{Failure::changed};
    const auto after = checkSettingsFile(file.get());
    if (!after)
        return Unexpected{after.error()};
    if (*after != *before)
        return Unexpected{Failure::changed};
    struct stat named {};
    // A file moved aside stays readable through its descriptor, so the name must still lead to the
    // very file that was read.
    if (::fstatat(state, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || LocalGatewayLaunchConfiguration::FileIdentity::of(named) != *before)
        return Unexpected{Failure::changed};
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};

    auto overrides = parse(bytes);
    if (!overrides)
        return Unexpected{overrides.error()};
    Reading reading;
    reading.settings.presence = LocalGatewayLaunchConfiguration::Presence::present;
    reading.settings.identity = *before;
    reading.settings.sha256 = LocalGatewayLaunchJournal::digest(bytes);
    reading.settings.parents = chain.identities;
    reading.overrides = std::move(*overrides);
    return reading;
}

LocalGatewayHostSettings::Result<LocalGatewayHostSettings::Overrides>
LocalGatewayHostSettings::parse(std::string_view bytes)
{
    // The parser refuses text that is not UTF-8, inside strings and out.
    const auto document = wire::parse(bytes);
    // The exact key check comes before the two at() calls below, which rely on both members being
    // there.
    if (!document || !document->is_object() || !wire::hasExactKeys(*document, {"schema", "paths"}))
        return Unexpected{Failure::invalidSettings};

    const wire::Json& schema = document->at("schema");
    // 1 or 1.0; a boolean is no number here.
    const bool schemaIsOne = schema.is_number_integer() ? schema.get<std::int64_t>() == 1
                                                        : schema.is_number_float() && schema.get<double>() == 1.0;
    if (!schemaIsOne)
        return Unexpected{Failure::invalidSettings};

    const wire::Json& paths = document->at("paths");
    if (!paths.is_object())
        return Unexpected{Failure::invalidSettings};
    Overrides overrides;
    for (const auto& [key, value] : paths.items()) {
        // One unknown key or one value that is not a string refuses the whole file; nothing is
        // skipped. An empty "paths" object is valid and yields no overrides.
        if (std::find(keys.begin(), keys.end(), key) == keys.end() || !value.is_string())
            return Unexpected{Failure::invalidSettings};
        const auto& path = value.get_ref<const std::string&>();
        // The empty test must come first because front() on an empty string is undefined. The
        // length counts bytes, not characters.
        if (path.empty() || path.front() != '/' || path.size() > pathLimit || settingsHasControlCharacter(path))
            return Unexpected{Failure::invalidSettings};
        overrides.emplace(key, path);
    }
    return overrides;
}

LocalGatewayLaunchConfiguration::Paths
LocalGatewayHostSettings::resolve(const std::string& home, const Overrides& overrides)
{
    auto paths = LocalGatewayLaunchConfiguration::Paths::defaults(home);
    // Leaves the default in place when the key has no override. The map's transparent comparison
    // allows the lookup by string_view without building a string.
    const auto take = [&](std::string_view key, std::string& path) {
        if (const auto found = overrides.find(key); found != overrides.end())
            path = found->second;
    };
    // These names must match the header's key list: a key added only there would be accepted by
    // parse() and then have no effect here.
    take("projectsRoot", paths.projectsRoot);
    take("registry", paths.registry);
    take("brackwellLedgerDir", paths.brackwellLedgerDir);
    take("brackwellSnapshot", paths.brackwellSnapshot);
    take("tallyrollBin", paths.tallyrollBin);
    take("commandsConfig", paths.commandsConfig);
    return paths;
}

} // namespace pelorin
