#pragma once

// Opening below the pinned root. Every open is relative to a descriptor that was itself opened
// this way from the root's, one component at a time, never following a link and never leaving
// the root's mount.

#include "base/UniqueFd.h"
#include "tools/fs-gate/PathRules.h"

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace pelorin::fsgate {

struct OpRecord;

// The pinned root: its directory descriptor and the device every admitted file must share.
struct Root {
    int fd = -1;
    std::uint64_t dev = 0;
};

// The refusal word for a failed system call.
std::string_view errno_word(int error);

// Opens one name below a directory, confined: the name cannot climb out, follow a link or
// cross a mount. Gives the descriptor, or -1 with errno set.
int open_beneath(int dirFd, const char* name, int flags);

// Opens a subdirectory; the word says why not.
std::string_view open_dir_beneath(const Root& root, int dirFd, const char* name, UniqueFd& out);

// Opens the directory named by the first `count` components of a checked path.
std::string_view resolve_dir(const Root& root, std::span<const std::uint8_t> path, const PathComponents& components,
                             std::size_t count, UniqueFd& out);

enum class Admission { file, directory, refused };

struct Admitted {
    Admission kind = Admission::refused;
    UniqueFd fd;
    struct stat status {};
    std::string_view reason;
};

// Opens one name for reading when it is a regular file with a single link (or a directory,
// when allowed) on the root's device; counts what it meets in the record.
Admitted open_admitted(const Root& root, int dirFd, const char* name, bool allowDirectories, OpRecord& record);

struct RootAdmission {
    UniqueFd fd;
    std::string_view refusal;  // a hello refusal word, or empty
};

// Opens the root from "/" component by component without following links, and checks that it
// is the directory the caller saw.
RootAdmission admit_root(std::string_view path, std::uint64_t dev, std::uint64_t ino);

// Copies one component into a terminated name; components are at most 255 bytes.
struct ComponentName {
    char bytes[kMaxNameBytes + 1];
    ComponentName(std::span<const std::uint8_t> path, const PathComponents::Component& component);
    const char* c_str() const { return bytes; }
};

} // namespace pelorin::fsgate
