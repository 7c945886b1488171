#pragma once

#include "tests/desktop/MakeHost.h"

namespace pelorin::test {

// Two paired computers the Today screen's tests read.
inline const Host sampleStudio =
    makeHost("6f1c1d2e-3a4b-4c5d-8e9f-0a1b2c3d4e5f", "Studio", "https://studio.example:8443");
inline const Host sampleAttic =
    makeHost("7a2b3c4d-5e6f-4a1b-9c2d-3e4f5a6b7c8d", "Attic", "https://attic.example:8443");

} // namespace pelorin::test
