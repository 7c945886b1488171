#include "companion/protocol/linux/KernelPeerSource.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionTrust.h"
#include "companion/protocol/linux/KernelPeerFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace pelorin {
namespace {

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

} // namespace

std::optional<CompanionPeerView> KernelPeerSource::observe(const CompanionRequirement* requirement)
{
    CompanionPeerView view;
    view.ownEffectiveUID = ::geteuid();
    {
        const UniqueFd self(retry_eintr([] { return ::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
        if (self)
            view.ownAuditSession = kernelAuditSession(self.get(), "sessionid");
    }

    const auto credentials = kernelPeerCredentials(socketFd_);
    if (!credentials || credentials->pid <= 0)
        return std::nullopt; // no peer process, or one in a pid namespace we cannot see
    const UniqueFd pidfd = kernelPeerProcess(socketFd_, credentials->pid);
    if (!pidfd)
        return std::nullopt;
    const std::string procPath = "/proc/" + std::to_string(credentials->pid);
    const UniqueFd proc(retry_eintr([&] { return ::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!proc)
        return std::nullopt;

    view.peerUID = credentials->uid;
    view.peerPID = credentials->pid;
    view.peerAuditSession = kernelAuditSession(proc.get(), "sessionid");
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
    const auto again = kernelPeerCredentials(socketFd_);
    if (!kernelProcessRunning(pidfd.get()) || !again || again->pid != credentials->pid || again->uid != credentials->uid)
        return std::nullopt;
    return view;
}

} // namespace pelorin
