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

// The objects the loader holds, and the files mapped to run, that lie neither in the system's
// library folders nor in a folder the program's own run path names (or, following it, a run path
// of an object found there): what a preloaded or audit library leaves behind once it took its
// own variable away. The paths, resolved.
std::vector<std::string> foreignObjects();

// At the top of main, before any thread: an installed program given such a variable, or holding
// a foreign object, runs itself again without them, with the same arguments (once for the
// objects: one still held then ends it with 70); otherwise it returns. When that exec fails the
// program says so on standard error and ends with 70, rather than run with the named code.
void startCleanIfInstalled(char** argv);

// Early in main, in an install: the program's memory and descriptors become its own
// (PR_SET_DUMPABLE 0), so that no other process of the user may trace it, read or write its memory
// (/proc/<pid>/mem) or copy its descriptors (pidfd_getfd); the kernel then hides its
// /proc/<pid>/exe, fd and maps from them too. A build tree stays open to debuggers and the
// sanitizers' tools.
void keepOthersOutIfInstalled();

// Whether Qt takes the argument, with the one after it, as a folder to load its plugins from.
bool namesPluginFolder(std::string_view argument);

// `argv` without Qt's arguments that name a folder of code, and their values, in place; the new
// count. Each one dropped is said on standard error.
int withoutPluginFolders(int argc, char** argv);

// The same, only in an install; before Qt sees the arguments.
int withoutPluginFoldersIfInstalled(int argc, char** argv);

} // namespace InstalledEnvironment
} // namespace pelorin
