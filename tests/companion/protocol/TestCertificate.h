#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin::testing {

// A self-signed Ed25519 leaf in DER. Ed25519 signatures have one length, so the size of the
// certificate depends on the padding extension alone.
std::vector<std::uint8_t> testCertificate(std::size_t padding = 0);

// A certificate of exactly this many bytes (a few hundred at least).
std::vector<std::uint8_t> certificateOfSize(std::size_t size);

} // namespace pelorin::testing
