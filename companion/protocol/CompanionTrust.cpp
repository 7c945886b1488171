#include "companion/protocol/CompanionTrust.h"

#include "companion/protocol/CompanionPeerSource.h"

namespace pelorin::CompanionTrust {
namespace {

constexpr std::uint32_t allOnesUser = 4294967295u;

// Audit session ids count as signed 32-bit values: the unset id (all ones) is -1.
bool positiveSession(std::optional<std::uint32_t> session)
{
    return session && static_cast<std::int32_t>(*session) > 0;
}

} // namespace

Expected<CompanionRequirement, ConfigurationError> requirement(CompanionPeer peer,
                                                               const CompanionReleaseManifest& manifest)
{
    const std::string identifier(companionPeerIdentifier(peer));
    const auto program = manifest.program(identifier);
    if (!program)
        return Unexpected{ConfigurationError::invalidRequirement};
    return CompanionRequirement{peer, identifier, program->path, program->sha256};
}

Expected<CompanionRequirement, ConfigurationError> requirement(CompanionPeer peer,
                                                               const std::filesystem::path& manifestFile)
{
    const auto manifest = CompanionReleaseManifest::load(manifestFile);
    if (!manifest)
        return Unexpected{ConfigurationError::invalidRequirement};
    return requirement(peer, *manifest);
}

bool acceptsLocalPeer(const CompanionPeerView& view)
{
    if (!view.ownAuditSession)
        return false;
    if (view.ownEffectiveUID == 0 || view.ownEffectiveUID == allOnesUser)
        return false;
    return view.peerAuditSession == view.ownAuditSession && view.peerUID == view.ownEffectiveUID
           && positiveSession(view.ownAuditSession) && positiveSession(view.peerAuditSession);
}

bool acceptsLocalPeer(CompanionPeerSource& source)
{
    const auto view = source.observe(nullptr);
    return view && acceptsLocalPeer(*view);
}

bool satisfiesRequirement(const CompanionPeerView& view, const CompanionRequirement& requirement)
{
    if (!view.installedProgram)
        return false;
    if (view.peerExecutable)
        return *view.peerExecutable == *view.installedProgram && view.peerExecutableDigest == requirement.digest;
    // No process of the user can read which file a non-dumpable peer runs: what stands for it is the
    // install's own program, as released, and unchanged since before the peer began.
    return view.peerHidesProgram && view.installedBeforePeerBegan && view.installedProgramDigest == requirement.digest;
}

bool satisfiesRequirement(CompanionPeerSource& source, const CompanionRequirement& requirement)
{
    const auto view = source.observe(&requirement);
    return view && satisfiesRequirement(*view, requirement);
}

} // namespace pelorin::CompanionTrust
