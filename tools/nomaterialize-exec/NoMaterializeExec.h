#pragma once

namespace pelorin::nomaterialize {

// Runs the program named by argv[1] with fetching of dataless files switched off, or with the
// single argument "--verify-policy" reports whether it is off. Returns only to fail: the exit
// status then. Prints nothing.
//
// Linux has no dataless placeholder files and no policy to switch, so the policy steps have
// no counterpart: with nothing that could be fetched, the policy counts as off.
int run_nomaterialize_exec(int argc, char** argv);

} // namespace pelorin::nomaterialize
