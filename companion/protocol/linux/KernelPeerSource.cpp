#include "companion/protocol/linux/KernelPeerSource.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionTrust.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77 // the kernel's number; older C library headers do not name it
#endif

namespace pelorin {
namespace {

std::optional<ucred> peerCredentials(int socketFd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials;
}

// A descriptor of the very process that made the connection, from the socket itself. Looking
// its pid up instead leaves a moment in which the peer may end and its pid pass to another
// process; only a kernel that cannot hand out the descriptor is asked by pid.
UniqueFd peerProcess(int socketFd, pid_t pid)
{
    int fd = -1;
    socklen_t size = sizeof fd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &fd, &size) == 0)
        return UniqueFd(fd);
    if (errno != ENOPROTOOPT)
        return UniqueFd(); // the peer is gone
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// The kernel's audit session id as it prints it: decimal, at most a trailing line break.
std::optional<std::uint32_t> readSession(int directoryFd, const char* name)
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

FileIdentity identityOf(const struct stat& st)
{
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The digest of the very file whose identity was read, through the process's own link to it.
std::optional<std::string> executableDigest(int procDirectoryFd, const FileIdentity& expected)
{
    const UniqueFd fd(retry_eintr([&] { return ::openat(procDirectoryFd, "exe", O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || identityOf(st) != expected)
        return std::nullopt;
    return Sha256::hexOfFile(fd.get());
}

// Still the same live process: a pidfd reads as ready once its process has ended.
bool stillRunning(int pidfd)
{
    pollfd entry{pidfd, POLLIN, 0};
    const int ready = retry_eintr([&] { return ::poll(&entry, 1, 0); });
    return ready == 0;
}

} // namespace

std::optional<CompanionPeerView> KernelPeerSource::observe(const CompanionRequirement* requirement)
{
    CompanionPeerView view;
    view.ownEffectiveUID = ::geteuid();
    {
        const UniqueFd self(retry_eintr([] { return ::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
        if (self)
            view.ownAuditSession = readSession(self.get(), "sessionid");
    }

    const auto credentials = peerCredentials(socketFd_);
    if (!credentials || credentials->pid <= 0)
        return std::nullopt; // no peer process, or one in a pid namespace we cannot see
    const UniqueFd pidfd = peerProcess(socketFd_, credentials->pid);
    if (!pidfd)
        return std::nullopt;
    const std::string procPath = "/proc/" + std::to_string(credentials->pid);
    const UniqueFd proc(retry_eintr([&] { return ::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!proc)
        return std::nullopt;

    view.peerUID = credentials->uid;
    view.peerPID = credentials->pid;
    view.peerAuditSession = readSession(proc.get(), "sessionid");
    struct stat st {};
    if (::fstatat(proc.get(), "exe", &st, 0) == 0 && S_ISREG(st.st_mode))
        view.peerExecutable = identityOf(st);
    if (requirement) {
        if (view.peerExecutable)
            view.peerExecutableDigest = executableDigest(proc.get(), *view.peerExecutable);
        struct stat installed {};
        if (::stat(requirement->program.c_str(), &installed) == 0 && S_ISREG(installed.st_mode))
            view.installedProgram = identityOf(installed);
    }

    // While the pinned process lives its pid cannot be reused, so everything read under
    // /proc/<pid> above was its own; and the connection must still name that same process.
    const auto again = peerCredentials(socketFd_);
    if (!stillRunning(pidfd.get()) || !again || again->pid != credentials->pid || again->uid != credentials->uid)
        return std::nullopt;
    return view;
}

} // namespace pelorin
