#pragma once

// Starting a helper suspended, on a system without a suspended spawn or code signatures. The
// helper's file is read once into a sealed anonymous file; the child is forked, stops itself
// before it runs anything of the helper, and when resumed waits at a gate of its own for the
// word to go, then executes that sealed file. What was verified is therefore what runs, and a
// stray SIGCONT from anyone else cannot start it early.

#include "base/UniqueFd.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelorin::spawngate {

struct SealedImage {
    UniqueFd fd;
    int error = 0;  // when `fd` is not valid
    bool setupFailed = false;  // the anonymous file itself could not be made or sealed
};

// Reads the helper's executable into a sealed anonymous file. The helper must be a regular
// file this process may execute, as a spawn would require.
SealedImage load_sealed_image(const std::string& path);

struct HeldChild {
    pid_t pid = -1;
    UniqueFd gate;  // write end; one byte opens it, closing it without a byte ends the child
    int error = 0;  // when `pid` is -1
    bool setupFailed = false;  // the gate could not be made, so nothing was started
};

// Forks the held child: default signal dispositions, an empty signal mask, only descriptors
// 0, 1 and 2 at execution and an empty environment. Returns once the child has stopped (or
// already ended).
HeldChild spawn_held(const SealedImage& image, const std::string& path, const std::vector<std::string>& args);

// Lets a held child go on to execute its image. The caller sends SIGCONT after this.
bool open_gate(HeldChild& child);

// The kernel's record of the process shows a stopped child of this process.
bool confirm_suspended_child(pid_t pid);

} // namespace pelorin::spawngate
