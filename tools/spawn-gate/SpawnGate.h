#pragma once

namespace pelorin::spawngate {

// The whole tool: parses the command line, starts the helper held, verifies it, resumes or
// kills it, supervises it and reports each step. Never returns; the exit status repeats the
// outcome.
[[noreturn]] void run_spawn_gate(int argc, char** argv);

} // namespace pelorin::spawngate
