#include "companion/protocol/linux/KernelPeerFacts.h"

#include "base/FdIo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77 // the kernel's number; older C library headers do not name it
#endif

namespace pelorin {

std::optional<ucred> kernelPeerCredentials(int socketFd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials;
}

UniqueFd kernelPeerProcess(int socketFd, pid_t pid)
{
    int fd = -1;
    socklen_t size = sizeof fd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &fd, &size) == 0)
        return UniqueFd(fd);
    if (errno != ENOPROTOOPT)
        return UniqueFd(); // the peer is gone
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool kernelProcessRunning(int pidfd)
{
    pollfd entry{pidfd, POLLIN, 0};
    return retry_eintr([&] { return ::poll(&entry, 1, 0); }) == 0;
}

std::optional<std::uint32_t> kernelAuditSession(int directoryFd, const char* name)
{
    const UniqueFd fd(retry_eintr([&] { return ::openat(directoryFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    if (!fd)
        return std::nullopt;
    std::array<char, 32> buffer{};
    const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
    if (n <= 0 || static_cast<std::size_t>(n) == buffer.size())
        return std::nullopt;
    std::string_view text(buffer.data(), static_cast<std::size_t>(n));
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace pelorin
