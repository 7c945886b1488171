#include "companion/agent/CompanionConnectionPeer.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "companion/protocol/CompanionSocketFrame.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // the kernel's number; older C library headers do not name it
#endif

namespace pelorin {
namespace {

std::optional<ucred> credentialsOf(int socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials;
}

// A descriptor of the process that connected, from the socket itself where the kernel offers it,
// so that its pid cannot pass to another process in between.
UniqueFd pidfdOf(int socket, pid_t pid)
{
    int fd = -1;
    socklen_t size = sizeof fd;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &fd, &size) == 0)
        return UniqueFd(fd);
    if (errno != ENOPROTOOPT)
        return UniqueFd();
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool running(int pidfd)
{
    pollfd entry{pidfd, POLLIN, 0};
    return retry_eintr([&] { return ::poll(&entry, 1, 0); }) == 0;
}

std::optional<std::uint32_t> sessionOf(int procDirectory)
{
    const UniqueFd fd(
        retry_eintr([&] { return ::openat(procDirectory, "sessionid", O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    if (!fd)
        return std::nullopt;
    char buffer[32] = {};
    const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer, sizeof buffer); });
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer)
        return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(n));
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

} // namespace

CompanionConnectionPeer::CompanionConnectionPeer(int socket, pid_t pid, uid_t uid, UniqueFd pidfd, UniqueFd proc,
                                                 CompanionRequirement requirement)
    : socket_(socket), pid_(pid), uid_(uid), pidfd_(std::move(pidfd)), proc_(std::move(proc)),
      requirement_(std::move(requirement))
{
}

std::shared_ptr<CompanionConnectionPeer> CompanionConnectionPeer::pin(int socket, CompanionRequirement requirement)
{
    const auto credentials = credentialsOf(socket);
    if (!credentials || credentials->pid <= 0)
        return nullptr;
    UniqueFd pidfd = pidfdOf(socket, credentials->pid);
    if (!pidfd)
        return nullptr;
    const std::string path = "/proc/" + std::to_string(credentials->pid);
    UniqueFd proc(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    // Opened while the pinned process lives, the folder is that process's own.
    if (!proc || !running(pidfd.get()))
        return nullptr;
    return std::shared_ptr<CompanionConnectionPeer>(new CompanionConnectionPeer(
        socket, credentials->pid, credentials->uid, std::move(pidfd), std::move(proc), std::move(requirement)));
}

int CompanionConnectionPeer::hashings() const
{
    const std::lock_guard guard(mutex_);
    return hashings_;
}

std::optional<std::string> CompanionConnectionPeer::digest(const Stamp& executable, const std::optional<Stamp>& installed)
{
    const std::lock_guard guard(mutex_);
    if (hashed_ && installed && hashed_->executable == executable && hashed_->installed == *installed)
        return hashed_->digest;
    const UniqueFd fd(retry_eintr([&] { return ::openat(proc_.get(), "exe", O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const Stamp opened{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                       st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    if (opened != executable)
        return std::nullopt;
    auto digest = Sha256::hexOfFile(fd.get());
    ++hashings_;
    if (!digest)
        return std::nullopt;
    // A file written during the hashing has a new change time: not kept.
    struct stat after {};
    if (installed && ::fstat(fd.get(), &after) == 0 && after.st_ctim.tv_sec == st.st_ctim.tv_sec
        && after.st_ctim.tv_nsec == st.st_ctim.tv_nsec)
        hashed_ = Hashed{executable, *installed, *digest};
    return digest;
}

std::optional<CompanionPeerView> CompanionConnectionPeer::observe(const CompanionRequirement* requirement)
{
    CompanionPeerView view;
    view.ownEffectiveUID = ::geteuid();
    view.ownAuditSession = ownAuditSession();

    const auto credentials = credentialsOf(socket_);
    if (!credentials || credentials->pid != pid_ || credentials->uid != uid_ || !running(pidfd_.get()))
        return std::nullopt;
    view.peerUID = credentials->uid;
    view.peerPID = credentials->pid;
    view.peerAuditSession = sessionOf(proc_.get());

    struct stat st {};
    std::optional<Stamp> executable;
    if (::fstatat(proc_.get(), "exe", &st, 0) == 0 && S_ISREG(st.st_mode)) {
        executable = Stamp{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                           st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
        view.peerExecutable = executable->file;
    }
    if (requirement) {
        std::optional<Stamp> installed;
        struct stat program {};
        if (::stat(requirement->program.c_str(), &program) == 0 && S_ISREG(program.st_mode)) {
            installed = Stamp{{static_cast<std::uint64_t>(program.st_dev), static_cast<std::uint64_t>(program.st_ino)},
                              program.st_ctim.tv_sec, program.st_ctim.tv_nsec};
            view.installedProgram = installed->file;
        }
        if (executable)
            view.peerExecutableDigest = digest(*executable, installed);
    }
    // Still the same live process, so everything read under its /proc folder was its own.
    if (!running(pidfd_.get()))
        return std::nullopt;
    return view;
}

bool CompanionConnectionPeer::acceptsPeer()
{
    const auto view = observe(&requirement_);
    return view && CompanionTrust::acceptsLocalPeer(*view) && CompanionTrust::satisfiesRequirement(*view, requirement_);
}

} // namespace pelorin
