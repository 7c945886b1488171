#include "tests/companion/agent/DeskProbe.h"

#include "companion/protocol/linux/InstalledEnvironment.h"

#ifdef PELORIN_DESK_PROBE_CLIENT_MODULE
#include <dlfcn.h>

#include <cstdio>
#include <string_view>
#endif

namespace {

// The desk's own client, for the steps that time calls. Loaded from its module only for a probe
// given such a step, so that the processes an attack forks carry none of its libraries.
pelorin::test::DeskCall deskClient([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
#ifdef PELORIN_DESK_PROBE_CLIENT_MODULE
    bool timed = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view step(argv[i]);
        timed = timed || step.starts_with("timed:") || step.starts_with("timings:");
    }
    if (!timed)
        return {};
    using Made = pelorin::test::DeskCall* (*)();
    void* const module = ::dlopen(PELORIN_DESK_PROBE_CLIENT_MODULE, RTLD_NOW | RTLD_LOCAL);
    const auto made = module ? reinterpret_cast<Made>(::dlsym(module, "pelorinDeskClientCall")) : nullptr;
    if (!made) {
        std::fprintf(stderr, "probe: no desk client: %s\n", ::dlerror());
        return {};
    }
    return *made();
#else
    return pelorin::test::deskClientCall();
#endif
}

} // namespace

// Installed, it keeps other programs out as the installed desk does.
int main(int argc, char** argv)
{
    pelorin::InstalledEnvironment::keepOthersOutIfInstalled();
    return pelorin::test::runDeskProbe(argc, argv, deskClient(argc, argv));
}
