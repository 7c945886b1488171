#include "companion/agent/CompanionConnectionPeer.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/linux/KernelPeerFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace pelorin {

CompanionConnectionPeer::CompanionConnectionPeer(int socket, pid_t pid, uid_t uid, UniqueFd pidfd, UniqueFd proc,
                                                 CompanionRequirement requirement)
    : socket_(socket), pid_(pid), uid_(uid), pidfd_(std::move(pidfd)), proc_(std::move(proc)),
      requirement_(std::move(requirement))
{
}

std::shared_ptr<CompanionConnectionPeer> CompanionConnectionPeer::pin(int socket, CompanionRequirement requirement)
{
    const auto credentials = kernelPeerCredentials(socket);
    if (!credentials || credentials->pid <= 0)
        return nullptr;
    UniqueFd pidfd = kernelPeerProcess(socket, credentials->pid);
    if (!pidfd)
        return nullptr;
    const std::string path = "/proc/" + std::to_string(credentials->pid);
    UniqueFd proc(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    // Opened while the pinned process lives, the folder is that process's own.
    if (!proc || !kernelProcessRunning(pidfd.get()))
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

    const auto credentials = kernelPeerCredentials(socket_);
    if (!credentials || credentials->pid != pid_ || credentials->uid != uid_ || !kernelProcessRunning(pidfd_.get()))
        return std::nullopt;
    view.peerUID = credentials->uid;
    view.peerPID = credentials->pid;
    view.peerAuditSession = kernelAuditSession(proc_.get(), "sessionid");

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
    if (!kernelProcessRunning(pidfd_.get()))
        return std::nullopt;
    return view;
}

bool CompanionConnectionPeer::acceptsPeer()
{
    const auto view = observe(&requirement_);
    return view && CompanionTrust::acceptsLocalPeer(*view) && CompanionTrust::satisfiesRequirement(*view, requirement_);
}

} // namespace pelorin
