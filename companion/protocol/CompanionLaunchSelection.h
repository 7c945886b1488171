#pragma once

#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/WireCodec.h"

#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

// The exact gateway package and configuration a launch (or a transfer) must use.
struct CompanionLaunchSelection {
    std::string hostID;
    std::string revision;
    std::string packageRelease;
    std::string packageDigest;
    std::string launchSelectionDigest;
    std::string configSelectionDigest;

    // "invalidRequest" for the first rule broken.
    CompanionCheck validate() const;
    // A release label also names a folder, so it keeps to a plain file-name alphabet.
    static bool validRelease(std::string_view release);

    bool operator==(const CompanionLaunchSelection&) const = default;
    static auto fields()
    {
        using S = CompanionLaunchSelection;
        return std::tuple{
            wire::required("hostID", &S::hostID),
            wire::required("revision", &S::revision),
            wire::required("packageRelease", &S::packageRelease),
            wire::required("packageDigest", &S::packageDigest),
            wire::required("launchSelectionDigest", &S::launchSelectionDigest),
            wire::required("configSelectionDigest", &S::configSelectionDigest),
        };
    }
};

} // namespace pelorin
