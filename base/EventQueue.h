#pragma once

#include "base/UniqueFd.h"

#include <sys/epoll.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <vector>

namespace pelorin {

// One epoll queue on which a program does all its waiting: descriptors are watched under a tag
// of the caller's choice and come back as events carrying it.
class EventQueue {
public:
    // An invalid queue when the kernel refuses one; errno says why.
    EventQueue();

    bool valid() const { return queue_.valid(); }
    int fd() const { return queue_.get(); }

    // Adds one watch for input. A watch made `once` fires a single time: a process ends only
    // once, and its descriptor would otherwise stay ready for ever.
    bool watch(int fd, std::uint64_t tag, bool once);
    void unwatch(int fd);
    // Waits up to `timeoutMs` (-1: without a limit), again when a signal interrupts it. The
    // number of events, or -1 with errno.
    int wait(epoll_event* events, int maxEvents, int timeoutMs);

private:
    UniqueFd queue_;
};

// A descriptor that reads the given signals, which the caller keeps blocked; non-blocking.
UniqueFd openSignalFd(const sigset_t& signals);
// Every signal queued on a signal descriptor, in the order read; empty when none is.
std::vector<int> drainSignals(int signalFd);

// A descriptor that reads as ready once the process has ended.
UniqueFd openPidFd(pid_t pid);

} // namespace pelorin
