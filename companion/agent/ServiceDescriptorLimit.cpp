#include "companion/agent/ServiceDescriptorLimit.h"

#include <algorithm>
#include <atomic>

namespace pelorin {

namespace {

// RLIM_INFINITY: never raised.
std::atomic<rlim_t> softBeforeRaise{RLIM_INFINITY};

} // namespace

rlim_t ServiceDescriptorLimit::raise()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 1024;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            softBeforeRaise.store(files.rlim_cur);
            files = raised;
        }
    }
    return files.rlim_cur;
}

rlimit ServiceDescriptorLimit::forChildren()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return {1024, 1024};
    if (const rlim_t before = softBeforeRaise.load(); before != RLIM_INFINITY)
        files.rlim_cur = std::min(files.rlim_max, before);
    return files;
}

bool ServiceDescriptorLimit::giveTo(pid_t pid)
{
    if (softBeforeRaise.load() == RLIM_INFINITY)
        return true;
    const rlimit files = forChildren();
    return ::prlimit(pid, RLIMIT_NOFILE, &files, nullptr) == 0;
}

} // namespace pelorin
