// A library that marks the file PELORIN_LOAD_MARKER names when a program loads it ("loaded") and
// again when that program ends through exit ("ended"), whether the loader took it as a preload or
// as an audit library. A program that starts itself again without it leaves only "loaded". Built
// with PELORIN_LOAD_MARKER_HIDES it takes LD_PRELOAD and LD_AUDIT out of the environment as it loads.

#include "LoadMark.h"

#include <cstdlib>

namespace {

using pelorin::test::markLoad;

__attribute__((constructor)) void loaded()
{
    markLoad("loaded\n");
#ifdef PELORIN_LOAD_MARKER_HIDES
    // As a library does that would stay unseen: the variable that named it is gone by main.
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("LD_AUDIT");
#endif
}
__attribute__((destructor)) void ended() { markLoad("ended\n"); }

} // namespace

// What the loader asks of an audit library before it takes it.
extern "C" unsigned la_version(unsigned version) { return version; }
