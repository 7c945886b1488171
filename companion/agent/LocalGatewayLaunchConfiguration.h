#pragma once

// Where the owner's data lives on this computer, as the gateway runtime is told: six paths, each
// a default under the home directory unless host-settings.json in the state directory overrides
// it. A snapshot also names the settings file that was read (or that there was none) and every
// directory from "/" down to the state directory, so that any change to them makes two snapshots
// differ. Its canonical bytes are the runtime's VANTRA_LOCAL_LAUNCH_CONFIGURATION, and their
// SHA-256 is the configuration selection digest a launch intent pins.
//
// The records are only ever written; nothing reads a snapshot back. The observation itself lives
// in LocalGatewayHostSettings.cpp.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/agent/RecordInteger.h"
#include "companion/protocol/WireCodec.h"
#include "companion/protocol/WireEnumeration.h"

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

struct stat;

namespace pelorin {

// Whether host-settings.json was read, or the state directory holds no entry of that name.
enum class LocalGatewaySettingsPresence { present, absent };

constexpr auto wireCases(LocalGatewaySettingsPresence)
{
    using P = LocalGatewaySettingsPresence;
    return std::to_array<WireCase<P>>({{P::present, "present"}, {P::absent, "absent"}});
}

struct LocalGatewayLaunchConfiguration {
    LocalGatewayLaunchConfiguration() = delete;

    enum class Failure {
        unavailable,  // "/" could not be opened or examined, or reading the settings failed
        unsafeStorage,  // the home path, a directory of the chain or the file is not as required
        invalidSettings,  // the settings file was read but its content is not acceptable
        changed,  // something moved during an observation, or two observations differ
    };

    template <class T>
    using Result = Expected<T, Failure>;

    static constexpr std::string_view environmentVariable = "VANTRA_LOCAL_LAUNCH_CONFIGURATION";
    static constexpr std::string_view policyName = "linux-launch-paths-v2";

    // A whole number written as its decimal text: device, inode, link count, size and seconds
    // travel as strings so that no reader rounds them.
    template <std::integral I>
    struct DecimalText {
        I decode(const wire::Json& v) const
        {
            if (!v.is_string())
                wire::fail("expected decimal text");
            const auto& text = v.get_ref<const std::string&>();
            I value{};
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc{} || end != text.data() + text.size() || std::to_string(value) != text)
                wire::fail("is not decimal text");
            return value;
        }
        wire::Json encode(I value) const { return std::to_string(value); }
    };

    // The settings file as its open descriptor showed it.
    struct FileIdentity {
        std::uint64_t device = 0;  // kept whole (64 bits here)
        std::uint64_t inode = 0;
        std::uint32_t owner = 0;
        std::uint32_t mode = 0;  // the whole mode word: a 0600 file is 33152
        std::uint64_t links = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanos = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanos = 0;

        static FileIdentity of(const struct stat& status);

        bool operator==(const FileIdentity&) const = default;
        static auto fields()
        {
            using R = FileIdentity;
            return std::tuple{
                wire::required("device", &R::device, DecimalText<std::uint64_t>{}),
                wire::required("inode", &R::inode, DecimalText<std::uint64_t>{}),
                wire::required("owner", &R::owner, RecordInteger<std::uint32_t>{}),
                wire::required("mode", &R::mode, RecordInteger<std::uint32_t>{}),
                wire::required("links", &R::links, DecimalText<std::uint64_t>{}),
                wire::required("size", &R::size, DecimalText<std::int64_t>{}),
                wire::required("modifiedSeconds", &R::modifiedSeconds, DecimalText<std::int64_t>{}),
                wire::required("modifiedNanos", &R::modifiedNanos),
                wire::required("changedSeconds", &R::changedSeconds, DecimalText<std::int64_t>{}),
                wire::required("changedNanos", &R::changedNanos),
            };
        }
    };

    // One directory of the chain from "/" to the state directory.
    struct DirectoryIdentity {
        std::string path;  // "/" for the root, else "/" + the components joined by "/"
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t owner = 0;
        std::uint32_t mode = 0;  // the whole mode word: a 0700 directory is 16832

        static DirectoryIdentity of(std::string path, const struct stat& status);

        bool operator==(const DirectoryIdentity&) const = default;
        static auto fields()
        {
            using R = DirectoryIdentity;
            return std::tuple{
                wire::required("path", &R::path),
                wire::required("device", &R::device, DecimalText<std::uint64_t>{}),
                wire::required("inode", &R::inode, DecimalText<std::uint64_t>{}),
                wire::required("owner", &R::owner, RecordInteger<std::uint32_t>{}),
                wire::required("mode", &R::mode, RecordInteger<std::uint32_t>{}),
            };
        }
    };

    using Presence = LocalGatewaySettingsPresence;

    // What was found of host-settings.json. `identity` and `sha256` are set exactly when it was
    // read, and are left out of the text otherwise.
    struct Settings {
        Presence presence = Presence::absent;
        std::optional<FileIdentity> identity;
        std::optional<std::string> sha256;
        std::vector<DirectoryIdentity> parents;  // "/" first, the state directory last

        bool operator==(const Settings&) const = default;
        static auto fields()
        {
            using R = Settings;
            return std::tuple{
                wire::required("presence", &R::presence),
                wire::optional("identity", &R::identity),
                wire::optional("sha256", &R::sha256),
                wire::required("parents", &R::parents),
            };
        }
    };

    // The six paths handed to the gateway runtime; each absolute and free of control characters.
    struct Paths {
        std::string projectsRoot;
        std::string registry;
        std::string brackwellLedgerDir;
        std::string brackwellSnapshot;
        std::string tallyrollBin;
        std::string commandsConfig;

        // The defaults under a checked home path.
        static Paths defaults(const std::string& home);

        bool operator==(const Paths&) const = default;
        static auto fields()
        {
            using R = Paths;
            return std::tuple{
                wire::required("projectsRoot", &R::projectsRoot),
                wire::required("registry", &R::registry),
                wire::required("brackwellLedgerDir", &R::brackwellLedgerDir),
                wire::required("brackwellSnapshot", &R::brackwellSnapshot),
                wire::required("tallyrollBin", &R::tallyrollBin),
                wire::required("commandsConfig", &R::commandsConfig),
            };
        }
    };

    struct Snapshot {
        std::int64_t schema = 1;
        std::string policy{policyName};
        std::string home;  // the checked home path, without a trailing slash
        Settings settings;
        Paths paths;

        // Compact JSON, every object's keys in byte order, absent optionals left out, "/" as it
        // is, other characters as UTF-8. Fails (invalidSettings) only for text that is not UTF-8,
        // which an observation never produces.
        Result<std::string> canonicalData() const;
        // SHA-256 of canonicalData() as 64 lower-case hexadecimal digits.
        Result<std::string> selectionDigest() const;

        bool operator==(const Snapshot&) const = default;
        static auto fields()
        {
            using R = Snapshot;
            return std::tuple{
                wire::required("schema", &R::schema),
                wire::required("policy", &R::policy),
                wire::required("home", &R::home),
                wire::required("settings", &R::settings),
                wire::required("paths", &R::paths),
            };
        }
    };

    // A snapshot and its selection digest, from two observations that agreed.
    struct Current {
        Snapshot snapshot;
        std::string digest;

        bool operator==(const Current&) const = default;
    };

    // Moments at which tests change the files under an observation; empty in the agent.
    struct Pauses {
        std::function<void()> afterSettingsRead;  // every byte read, the file not yet checked again
        std::function<void()> betweenObservations;
    };

    // The home path, refused (unsafeStorage) when the agent runs as root or with an effective user
    // apart from its real one, or when the path is not absolute, is "/", holds a control
    // character or is not UTF-8, or has an empty, "." or ".." component.
    static Result<std::string> checkedHome(const LocalGatewayState& state);

    // One complete observation of a checked home: the directory chain, the settings file, the
    // paths. Opens and closes its own descriptors.
    static Result<Snapshot> observe(const std::string& home, const Pauses& pauses = {});

    // The one entry the rest of the agent uses: the home check, two observations one right after
    // the other that must be equal (changed otherwise), and the digest of the first.
    static Result<Current> current(const LocalGatewayState& state, const Pauses& pauses = {});
};

std::string_view failureName(LocalGatewayLaunchConfiguration::Failure failure);

} // namespace pelorin
