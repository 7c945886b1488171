#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// The desk and the agent, run from an install, load only the code the install and the system's
// own folders hold. The loader reads its variables before main, so a program that was given one
// starts again at once without them: the image that ran the named code is gone before anything
// is read or trusted. A build tree keeps its environment, as the tests and tools run it there.
namespace InstalledEnvironment {

// Whether a "NAME=value" entry makes the loader, Qt or a library the programs use load code from
// where it says.
bool namesLoadedCode(std::string_view entry);

// `environment` without those entries, in its order.
std::vector<std::string> withoutLoadedCode(const char* const* environment);

// Whether the running program lies in an install: a release manifest beside it.
bool runsFromInstall();

// At the top of main, before any thread: an installed program given such a variable runs
// itself again without them, with the same arguments; otherwise it returns. When that exec fails
// the program says so on standard error and ends with 70, rather than run with the named code.
void startCleanIfInstalled(char** argv);

} // namespace InstalledEnvironment
} // namespace pelorin
