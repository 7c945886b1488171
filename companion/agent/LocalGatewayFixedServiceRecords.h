#pragma once

// What the transfer journal records of the fixed service: the service's override state and the
// fingerprint of its unit file, as the fixed service control observes them. The control itself
// names these as LocalGatewayFixedService::OverrideState and ::PlistObservation.

#include "companion/agent/RecordInteger.h"
#include "companion/protocol/WireCodec.h"
#include "companion/protocol/WireEnumeration.h"

#include <array>
#include <cstdint>
#include <string>
#include <tuple>

namespace pelorin {

// Whether the service manager will start the fixed service on its own; coded as its raw value.
enum class LocalGatewayFixedServiceOverrideState { enabled, disabled, unknown };

constexpr auto wireCases(LocalGatewayFixedServiceOverrideState)
{
    using S = LocalGatewayFixedServiceOverrideState;
    return std::to_array<WireCase<S>>({{S::enabled, "enabled"}, {S::disabled, "disabled"}, {S::unknown, "unknown"}});
}

// The fingerprint of the fixed service's unit file. Written with its keys sorted: device, digest,
// inode, mode, owner, size.
struct LocalGatewayFixedServicePlistObservation {
    std::string digest;  // SHA-256 of the file's bytes, 64 lower-case hexadecimal digits
    std::int64_t size = 0;
    std::string device;  // decimal text of the unsigned 64-bit device number
    std::string inode;  // decimal text of the unsigned 64-bit inode number
    std::uint32_t owner = 0;
    std::uint32_t mode = 0;  // the whole mode word, file type included: 33188 for a 0644 file

    bool operator==(const LocalGatewayFixedServicePlistObservation&) const = default;
    static auto fields()
    {
        using P = LocalGatewayFixedServicePlistObservation;
        return std::tuple{
            wire::required("digest", &P::digest),
            wire::required("size", &P::size),
            wire::required("device", &P::device),
            wire::required("inode", &P::inode),
            wire::required("owner", &P::owner, RecordInteger<std::uint32_t>{}),
            wire::required("mode", &P::mode, RecordInteger<std::uint32_t>{}),
        };
    }
};

} // namespace pelorin
