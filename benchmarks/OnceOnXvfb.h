#pragma once

// The benchmarks of the shipped desk on an Xvfb display of their own. One run of each is the
// measure: each takes minutes, and its figures are spread over them.

#include "benchmarks/BenchGoals.h"
#include "tests/desktop/app/XvfbDisplay.h"

#include <string>
#include <vector>

namespace pelorin {

// Runs the benchmarks once, `display` set to the display for their length; arguments given after
// the repetition still decide.
inline int runOnceOnXvfb(int argc, char** argv, test::XvfbDisplay*& display, const std::vector<Goal>& goals)
{
    std::vector<char*> arguments{argv[0]};
    std::string once = "--benchmark_repetitions=1";
    arguments.push_back(once.data());
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    test::XvfbDisplay own;
    display = &own;
    const int code = runWithGoals(int(arguments.size()), arguments.data(), goals);
    display = nullptr;
    return code;
}

} // namespace pelorin
