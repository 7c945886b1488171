#pragma once

// Well-formed values of the companion messages, which each test bends one member at a time.

#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchSelection.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/CompanionLocalEndpoint.h"
#include "companion/protocol/Uuid.h"

#include <string>

namespace pelorin::testing {

inline const std::string hostID = "6f1c2d3e-4b5a-4c6d-8e7f-90ab12cd34ef";
inline const std::string otherHostID = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
inline const std::string zeroText = "00000000-0000-0000-0000-000000000000";

// 64 copies of one hexadecimal digit.
inline std::string digest(char c) { return std::string(64, c); }

// UUIDs whose text is easy to spell in expected documents: uuid('1') is
// "11111111-1111-1111-1111-111111111111".
Uuid uuid(char c);

CompanionLaunchSelection sampleSelection();
CompanionLaunchRequest sampleLaunchRequest();
// A launch under way for sampleLaunchRequest(), that may not be retired yet.
CompanionLaunchStatus runningStatus();
// No launch recorded.
CompanionLaunchStatus availableStatus();
CompanionLocalEndpoint sampleEndpoint();

// Replaces the first occurrence of `from`; fails the test when it is not there.
std::string replaced(std::string text, const std::string& from, const std::string& to);

} // namespace pelorin::testing
