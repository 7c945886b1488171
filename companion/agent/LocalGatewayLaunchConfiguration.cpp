#include "companion/agent/LocalGatewayLaunchConfiguration.h"

#include "base/Utf8Text.h"
#include "companion/agent/LocalGatewayHostSettings.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

bool homeHasControlCharacter(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

LocalGatewayLaunchConfiguration::FileIdentity
LocalGatewayLaunchConfiguration::FileIdentity::of(const struct stat& status)
{
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.owner = static_cast<std::uint32_t>(status.st_uid);
    identity.mode = static_cast<std::uint32_t>(status.st_mode);
    identity.links = static_cast<std::uint64_t>(status.st_nlink);
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    identity.modifiedNanos = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    identity.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    identity.changedNanos = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    return identity;
}

LocalGatewayLaunchConfiguration::DirectoryIdentity
LocalGatewayLaunchConfiguration::DirectoryIdentity::of(std::string path, const struct stat& status)
{
    return {std::move(path), static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint32_t>(status.st_mode)};
}

LocalGatewayLaunchConfiguration::Paths LocalGatewayLaunchConfiguration::Paths::defaults(const std::string& home)
{
    const std::string ledger = home + "/.tessary/brackwell/ledger";
    return {
        home + "/Development",
        home + "/.tessary/ravlin/registry.json",
        ledger,
        ledger + "/snapshot.json",
        home + "/.local/bin/tallyroll",
        home + "/.tessary/vantra/commands.json",
    };
}

LocalGatewayLaunchConfiguration::Result<std::string> LocalGatewayLaunchConfiguration::Snapshot::canonicalData() const
{
    try {
        // The protocol's one canonical writer: sorted keys, compact, "/" left alone.
        return wire::sortedText(wire::encodeRecord(*this));
    } catch (const std::exception&) {
        return Unexpected{Failure::invalidSettings};
    }
}

LocalGatewayLaunchConfiguration::Result<std::string> LocalGatewayLaunchConfiguration::Snapshot::selectionDigest() const
{
    auto bytes = canonicalData();
    if (!bytes)
        return Unexpected{bytes.error()};
    return LocalGatewayLaunchJournal::digest(*bytes);
}

LocalGatewayLaunchConfiguration::Result<std::string>
LocalGatewayLaunchConfiguration::checkedHome(const LocalGatewayState& state)
{
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{Failure::unsafeStorage};
    const std::string& home = state.home;
    if (home.size() < 2 || home.front() != '/' || homeHasControlCharacter(home) || !isWellFormedUtf8(home)
        || !LocalGatewayLaunchJournal::homeComponents(home))
        return Unexpected{Failure::unsafeStorage};
    return home;
}

LocalGatewayLaunchConfiguration::Result<LocalGatewayLaunchConfiguration::Snapshot>
LocalGatewayLaunchConfiguration::observe(const std::string& home, const Pauses& pauses)
{
    auto reading = LocalGatewayHostSettings::read(home, pauses.afterSettingsRead);
    if (!reading)
        return Unexpected{reading.error()};
    Snapshot snapshot;
    snapshot.home = home;
    snapshot.paths = LocalGatewayHostSettings::resolve(home, reading->overrides);
    snapshot.settings = std::move(reading->settings);
    return snapshot;
}

LocalGatewayLaunchConfiguration::Result<LocalGatewayLaunchConfiguration::Current>
LocalGatewayLaunchConfiguration::current(const LocalGatewayState& state, const Pauses& pauses)
{
    const auto home = checkedHome(state);
    if (!home)
        return Unexpected{home.error()};
    auto first = observe(*home, pauses);
    if (!first)
        return Unexpected{first.error()};
    if (pauses.betweenObservations)
        pauses.betweenObservations();
    const auto second = observe(*home, pauses);
    if (!second)
        return Unexpected{second.error()};
    // Whatever moved while the first look was taken shows as a difference here.
    if (*first != *second)
        return Unexpected{Failure::changed};
    auto digest = first->selectionDigest();
    if (!digest)
        return Unexpected{digest.error()};
    return Current{std::move(*first), std::move(*digest)};
}

std::string_view failureName(LocalGatewayLaunchConfiguration::Failure failure)
{
    using F = LocalGatewayLaunchConfiguration::Failure;
    switch (failure) {
    case F::unavailable: return "unavailable";
    case F::unsafeStorage: return "unsafeStorage";
    case F::invalidSettings: return "invalidSettings";
    case F::changed: return "changed";
    }
    return "unknown";
}

} // namespace pelorin
