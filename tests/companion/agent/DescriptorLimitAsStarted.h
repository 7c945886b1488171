#pragma once

// The agent as it starts for its connections: a soft descriptor limit below the hard one, raised by
// the agent. The test's own limits come back when it ends, whatever it asserted.

#include "companion/agent/ServiceDescriptorLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace pelorin::test {

class DescriptorLimitAsStarted {
public:
    DescriptorLimitAsStarted()
    {
        ::getrlimit(RLIMIT_NOFILE, &own_);
        started_ = std::min<rlim_t>(1024, own_.rlim_max / 2);
        const rlimit asStarted{started_, own_.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &asStarted);
        raised_ = ServiceDescriptorLimit::raise();
    }
    ~DescriptorLimitAsStarted() { ::setrlimit(RLIMIT_NOFILE, &own_); }
    DescriptorLimitAsStarted(const DescriptorLimitAsStarted&) = delete;
    DescriptorLimitAsStarted& operator=(const DescriptorLimitAsStarted&) = delete;

    // The soft limit the agent was started with, the hard one, and what raising it gave.
    rlim_t started() const { return started_; }
    rlim_t hard() const { return own_.rlim_max; }
    rlim_t raised() const { return raised_; }

private:
    rlimit own_{};
    rlim_t started_ = 0;
    rlim_t raised_ = 0;
};

} // namespace pelorin::test
