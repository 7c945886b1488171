#pragma once

// The peer rules that both ends of the companion connection apply to each other: the app accepts
// only the genuine agent and the agent only the genuine app, both running as the same user in the
// same audit session.
//
// Only the same-user rule is a hard boundary here. The audit session and the program requirement
// (the peer runs the installed program with the expected identifier, whose digest the release
// manifest lists) narrow who is believed, but a process of the same user can still reach much of
// what they guard by other means.

#include "base/Expected.h"
#include "companion/protocol/CompanionPeer.h"
#include "companion/protocol/CompanionPeerView.h"
#include "companion/protocol/CompanionReleaseManifest.h"

#include <filesystem>
#include <string>

namespace pelorin {

class CompanionPeerSource;

// The program a peer must be running: the installed program with this identifier, whose content
// has the digest the release manifest lists.
struct CompanionRequirement {
    CompanionPeer peer = CompanionPeer::desktopApp;
    std::string identifier;
    std::filesystem::path program;
    std::string digest;
    bool operator==(const CompanionRequirement&) const = default;
};

namespace CompanionTrust {

enum class ConfigurationError { invalidRequirement };

// Fails when the manifest cannot be read or does not list the peer's identifier; the caller
// decides what that means (the agent refuses the connection, the app reports "untrustedPeer").
Expected<CompanionRequirement, ConfigurationError> requirement(CompanionPeer peer,
                                                               const CompanionReleaseManifest& manifest);
Expected<CompanionRequirement, ConfigurationError> requirement(CompanionPeer peer,
                                                               const std::filesystem::path& manifestFile);

// Same effective user and same audit session, with neither end being root or the all-ones user
// and both sessions above 0 as signed 32-bit values. Every doubt gives false.
bool acceptsLocalPeer(const CompanionPeerView& view);
bool acceptsLocalPeer(CompanionPeerSource& source);

// The peer's executable is the installed program itself, and its digest is the listed one. For a
// peer whose executable the kernel hides (non-dumpable), the installed program has the listed
// digest and last changed before the peer began: which program such a peer runs, no fact the kernel
// gives another unprivileged process tells.
bool satisfiesRequirement(const CompanionPeerView& view, const CompanionRequirement& requirement);
bool satisfiesRequirement(CompanionPeerSource& source, const CompanionRequirement& requirement);

} // namespace CompanionTrust

} // namespace pelorin
