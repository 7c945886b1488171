#pragma once

// Verification of the held helper. With no code signatures on this system, the expected
// code-directory hash stands for the first 20 bytes of the SHA-256 digest of the executable's
// bytes, taken from the sealed image the child will execute.

#include "tools/spawn-gate/SpawnGateOptions.h"

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace pelorin::spawngate {

enum class VerdictCode : std::uint32_t {
    verified = 0,
    allocation_failed = 1,
    guest_lookup_failed = 2,
    requirement_unsatisfied = 3,
    signing_information_unavailable = 4,
    dynamic_status_invalid = 5,
    unsigned_code = 6,
    cdhash_mismatch = 7,
};

inline constexpr std::array<std::string_view, 8> VERDICT_REASON = {
    "verified",
    "allocation_failed",
    "guest_lookup_failed",
    "requirement_unsatisfied",
    "signing_information_unavailable",
    "dynamic_status_invalid",
    "unsigned",
    "cdhash_mismatch",
};

// What the verifier thread writes to the verdict pipe: 8 bytes in the machine's byte order.
struct Verdict {
    std::uint32_t code = 0;
    std::int32_t status = 0;  // the failing call's error, 0 when none
};
static_assert(sizeof(Verdict) == 8);

// Checks a sealed image against the expected hash: still sealed (else dynamic_status_invalid),
// hashed (allocation_failed or signing_information_unavailable when that fails), equal
// (else cdhash_mismatch).
Verdict verify_image(int imageFd, const Cdhash& expected);

// The first 20 bytes of the SHA-256 digest of everything readable from `fd` at offset 0.
bool image_cdhash(int fd, Cdhash& out, int& error);

// Handed to the verifier thread, which owns it.
struct Job {
    pid_t pid = -1;
    int imageFd = -1;
    Cdhash expected{};
    int verdictFd = -1;  // write end of the verdict pipe
};

// Starts the detached verifier thread with every signal blocked in it; false with errno.
bool start_verifier(Job* job);

} // namespace pelorin::spawngate
