#pragma once

// What a test program did not run, and why, so the check can say so where its run is read. Every
// test program carries a listener (tests/support/SkipReport.cpp) that keeps each skipped test's
// reason and each table row passed over with `skipRow`; when every test of the program's run
// skipped, it says so in the line CTest reads to count the suite as skipped. With PELORIN_SKIP_LOG
// set, each of those reasons is appended to that file as one line.

#include <string_view>

namespace pelorin::test {

// The marker CTest looks for (cmake/PelorinTestSuites.cmake): printed only when nothing ran.
inline constexpr std::string_view everyTestSkipped = "pelorin: every test of this run skipped";

// A row of a table this run passes over (`continue`), with why: "needs root to …".
void skipRow(std::string_view row, std::string_view why);

} // namespace pelorin::test
