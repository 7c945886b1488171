#pragma once

// Whether a recorded process really runs the expected code of the package: the gateway child
// (the agent's own program) before it is let through its gate, and the node runtime it became
// when the gateway's readiness is accepted.
//
// The process is observed against its snapshot before and after its code is checked, so a pid
// reused meanwhile fails. The code check binds the running image to the package file: the
// image's link must not read " (deleted)", its device and inode must be the expected path's, the
// path must pass the release manifest's check for its role, and the path must still be the same
// file afterwards. Nothing is retried. The live check belongs to a step: it takes the code as the
// step's package check read it while its status is unchanged, and a check run as a step of its
// own reads it in full (LocalGatewayPackageSelection::VerifiedFiles).

#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/protocol/CompanionFailure.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelorin {

struct LocalGatewayChildTrust {
    using Snapshot = LocalGatewayProcessIdentity::Snapshot;
    using Selection = LocalGatewayPackageSelection::Selection;
    using Role = LocalGatewayPackageSelection::SignatureRole;

    // A file as the kernel names it.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    // What the running image of a process is.
    struct Image {
        FileIdentity file;
        bool deleted = false;  // its link reads " (deleted)": the file it ran from was replaced
    };

    // How the code is read; the live ones use /proc/<pid>/exe, stat and verifySignature within
    // `step` (by default a step of its own).
    struct Code {
        std::function<std::optional<Image>(std::int32_t pid)> image;  // nothing: unreadable
        std::function<std::optional<FileIdentity>(const std::string& path)> file;  // not following links
        std::function<bool(const std::string& path, Role role)> released;

        static Code live(LocalGatewayPackageSelection::Step step = LocalGatewayPackageSelection::beginStep());
    };

    // The child: its snapshot must name the selection's helper, and it must run that very file.
    static CompanionCheck verify(const Snapshot& child, const Selection& selection,
                                 const LocalGatewayProcessIdentity& observer, const Code& code = Code::live());
    // The node runtime the child became: the same with the selection's node.
    static CompanionCheck verifyNode(const Snapshot& node, const Selection& selection,
                                     const LocalGatewayProcessIdentity& observer, const Code& code = Code::live());

    // The running image's identity, for each of the two checks above. untrustedPeer when the code
    // cannot be read or is not released for `role`; localStateChanged when the image is not the
    // file at `path`.
    static CompanionCheck sameCode(std::int32_t pid, const std::string& path, Role role, const Code& code);
};

} // namespace pelorin
