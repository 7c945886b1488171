#pragma once

// How both ends of the companion service meet on this computer: one private SOCK_SEQPACKET
// socket per login session, and one datagram per request and per reply. A datagram is the magic,
// the request id, the method number and the JSON document, in that order; the reply repeats the
// request's id and method.

#include "base/Expected.h"

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// The methods of CompanionServiceProtocol by number; the order is part of the protocol.
enum class CompanionMethod : std::uint32_t {
    inspect = 0,
    authorizeLocalOwner = 1,
    inspectGatewayLaunch = 2,
    startGateway = 3,
    resumeGatewayLaunch = 4,
    retireGatewayLaunch = 5,
    initializeGateway = 6,
    inspectGatewayTransfer = 7,
    performGatewayTransfer = 8,
    rotateOwnerCredential = 9,
};

inline constexpr std::uint32_t companionMethodCount = 10;

// Whether the method carries a request document (the three inspections carry none).
bool companionMethodTakesDocument(CompanionMethod method);

struct CompanionFrame {
    static constexpr std::array<char, 4> magic{'P', 'L', 'C', '1'};
    static constexpr std::size_t headerSize = 16;  // magic, id (8 bytes), method (4 bytes)
    // Room for the largest document either end sends (a plain reply of 65,536 bytes); a longer
    // datagram arrives cut short and is refused.
    static constexpr std::size_t documentLimit = 65536;
    static constexpr std::size_t datagramLimit = headerSize + documentLimit;

    std::uint64_t requestID = 0;
    std::uint32_t method = 0;  // as sent; the receiver checks it names a method
    std::string document;

    bool operator==(const CompanionFrame&) const = default;

    std::string encode() const;
    // Nothing unless the datagram is at least a header and starts with the magic.
    static std::optional<CompanionFrame> decode(std::string_view datagram);
};

// Where the socket and the agent's one-per-session lock live: `/run/user/<uid>/pelorin`, when
// the user's runtime folder exists, belongs to the user and is private; otherwise a private
// `pelorin-<uid>` folder of the system's temporary folder, or, once another user held that name,
// `pelorin` in the user's own `.cache` (PrivateFolderPlace). No environment variable is read;
// tests hand in their own roots.
struct CompanionSocketPlace {
    std::filesystem::path runtimeRoot = "/run/user";
    std::filesystem::path temporaryRoot = "/tmp";
    // Empty: `.cache` of the user's home in the password database.
    std::filesystem::path standInRoot;

    // `missing`: not made yet, which only a call without `create` meets.
    enum class Failure { unavailable, unsafe, missing };

    // The folder for `uid`, created 0700 when missing and checked to be a directory of `uid`
    // with mode 0700, reached without following a link.
    Expected<std::filesystem::path, Failure> folder(uid_t uid, bool create) const;

    // The folder as a client looks for the agent in it: where it is, or, before any agent has made
    // it, where the agent will (nobody listens there yet, so the client starts one); nothing when
    // what holds the name is not the user's alone.
    std::optional<std::filesystem::path> clientFolder(uid_t uid) const;

    static std::string socketName(std::uint32_t auditSession);  // companion.<session>.sock
    static std::string lockName(std::uint32_t auditSession);  // companion.<session>.lock
};

// The socket path of this process's own login session, as a client of the agent finds it.
std::optional<std::filesystem::path> companionSocketPath(const CompanionSocketPlace& place = {});

// This process's audit session, as the kernel prints it; nothing when unreadable.
std::optional<std::uint32_t> ownAuditSession();

} // namespace pelorin
