#pragma once

// The optional host-settings.json of the state directory, read strictly: a regular 0600 file of
// the user with one link and at most 32,768 bytes, reached through directories opened one by one
// from "/" without following links, and checked again after the read. It is written outside the
// agent and never written here:
//
//     {"schema":1,"paths":{"projectsRoot":"/srv/projects"}}
//
// "paths" may hold any of the six setting keys, each an absolute path of at most 4,096 bytes
// without control characters, taken verbatim.

#include "companion/agent/LocalGatewayLaunchConfiguration.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pelorin {

struct LocalGatewayHostSettings {
    using Failure = LocalGatewayLaunchConfiguration::Failure;
    template <class T>
    using Result = LocalGatewayLaunchConfiguration::Result<T>;

    static constexpr std::string_view fileName = "host-settings.json";
    static constexpr std::size_t sizeLimit = 32768;
    static constexpr std::size_t pathLimit = 4096;
    // The state directory's levels below the home directory.
    static constexpr std::array<std::string_view, 2> stateLevels = {".tessary", "vantra"};
    // The setting keys, each named after the path it overrides.
    static constexpr std::array<std::string_view, 6> keys = {
        "projectsRoot", "registry", "brackwellLedgerDir", "brackwellSnapshot", "tallyrollBin", "commandsConfig",
    };

    // Setting key to path.
    using Overrides = std::map<std::string, std::string, std::less<>>;

    struct Reading {
        LocalGatewayLaunchConfiguration::Settings settings;
        Overrides overrides;
    };

    // The settings of a checked home: absent, with the chain's identities, when the state
    // directory holds no entry of that name; else the file's identity, digest and overrides.
    // `afterRead` runs once every byte is in, before the file is checked again.
    static Result<Reading> read(const std::string& home, const std::function<void()>& afterRead = {});

    // The file's content; invalidSettings for anything but UTF-8 JSON holding exactly "schema"
    // (the number 1) and "paths" (setting keys to acceptable paths).
    static Result<Overrides> parse(std::string_view bytes);

    // The six paths: each override where there is one, else the default under `home`.
    static LocalGatewayLaunchConfiguration::Paths resolve(const std::string& home, const Overrides& overrides);
};

} // namespace pelorin
