/*
 * Puts input, signals and process ends behind descriptors that one epoll wait can cover. Those
 * from openSignalFd and openPidFd are added with watch like any other, and drainSignals empties a
 * signal descriptor once it is reported. Failures show as an invalid descriptor, false or -1.
 */
#include "base/EventQueue.h"

#include "base/FdIo.h"

#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pelorin {

EventQueue::EventQueue() : queue_(::epoll_create1(EPOLL_CLOEXEC)) {}

bool EventQueue::watch(int fd, std::uint64_t tag, bool once)
{
    epoll_event event{};
    // A one-shot watch that has fired stays registered but silent, so unwatch is still needed
    // before the same descriptor can be added again.
    event.events = EPOLLIN | (once ? EPOLLONESHOT : 0u);
    event.data.u64 = tag;
    return ::epoll_ctl(queue_.get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

void EventQueue::unwatch(int fd)
{
    ::epoll_ctl(queue_.get(), EPOLL_CTL_DEL, fd, nullptr);
}

int EventQueue::wait(epoll_event* events, int maxEvents, int timeoutMs)
{
    return retry_eintr([&] { return ::epoll_wait(queue_.get(), events, maxEvents, timeoutMs); });
}

UniqueFd openSignalFd(const sigset_t& signals)
{
    return UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
}

std::vector<int> drainSignals(int signalFd)
{
    std::vector<int> out;
    signalfd_siginfo info[4];
    // Ends when a read finds nothing more, which relies on the descriptor being non-blocking; a
    // blocking one would hang here.
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(signalFd, info, sizeof info); });
        if (n <= 0)
            return out;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof info[0]; ++i)
            out.push_back(static_cast<int>(info[i].ssi_signo));
    }
}

UniqueFd openPidFd(pid_t pid)
{
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

} // namespace pelorin
