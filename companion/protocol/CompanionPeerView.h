#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

// A file as the kernel names it, whatever path led to it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What one end knows of itself and of the process at the other end of its connection when it
// decides whether to act for that process or to believe it. Read afresh for every decision;
// anything that could not be read is absent, and the checks refuse what is absent.
struct CompanionPeerView {
    std::uint32_t ownEffectiveUID = 0;
    std::optional<std::uint32_t> ownAuditSession;

    std::uint32_t peerUID = 0; // effective, as the kernel recorded it for the connection
    std::int32_t peerPID = 0;
    std::optional<std::uint32_t> peerAuditSession;
    std::optional<FileIdentity> peerExecutable;
    std::optional<std::string> peerExecutableDigest; // read only when a requirement asks for it
    // The kernel hides which file the live peer runs from every other process of the user: the peer
    // made itself non-dumpable, as the installed programs do.
    bool peerHidesProgram = false;

    // The installed program that the requirement names, as it is on disk now.
    std::optional<FileIdentity> installedProgram;
    // For a peer that hides its program: the installed program last changed before the peer
    // process began, and its digest, read from the install's own file only then.
    bool installedBeforePeerBegan = false;
    std::optional<std::string> installedProgramDigest;

    bool operator==(const CompanionPeerView&) const = default;
};

} // namespace pelorin
