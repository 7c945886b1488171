#include "companion/protocol/linux/KernelPeerSource.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionInstallFolder.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/CompanionTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace pelorin {
namespace {

FileIdentity identityOf(const struct stat& st)
{
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The installed program as it is now, found only through a chain nobody else can write.
std::optional<FileIdentity> installedProgram(const CompanionRequirement& requirement)
{
    const auto folder = CompanionInstallFolder::open(requirement.program.parent_path());
    if (!folder)
        return std::nullopt;
    const auto status = folder->status(requirement.program.filename().string());
    if (!status)
        return std::nullopt;
    return identityOf(*status);
}

} // namespace

std::optional<std::string> kernelExecutableDigest(int procFd, const struct stat& executable)
{
    const UniqueFd fd(retry_eintr([&] { return ::openat(procFd, "exe", O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || identityOf(st) != identityOf(executable))
        return std::nullopt;
    return Sha256::hexOfFile(fd.get());
}

std::optional<CompanionPeerView> observeKernelPeer(int socketFd, const KernelPinnedPeer& peer,
                                                   const CompanionRequirement* requirement,
                                                   const KernelExecutableDigest& digest)
{
    CompanionPeerView view;
    view.ownEffectiveUID = ::geteuid();
    view.ownAuditSession = ownAuditSession();
    if (!peer.current(socketFd))
        return std::nullopt;
    view.peerUID = peer.uid;
    view.peerPID = peer.pid;
    view.peerAuditSession = kernelAuditSession(peer.proc.get(), "sessionid");
    struct stat executable {};
    if (::fstatat(peer.proc.get(), "exe", &executable, 0) == 0 && S_ISREG(executable.st_mode))
        view.peerExecutable = identityOf(executable);
    if (requirement) {
        view.installedProgram = installedProgram(*requirement);
        if (CompanionTrust::acceptsLocalPeer(view) && view.peerExecutable && view.peerExecutable == view.installedProgram)
            view.peerExecutableDigest = digest(peer.proc.get(), executable);
    }
    // Still the same live process, so everything read under its /proc folder was its own.
    if (!peer.current(socketFd))
        return std::nullopt;
    return view;
}

std::optional<CompanionPeerView> KernelPeerSource::observe(const CompanionRequirement* requirement)
{
    const auto peer = KernelPinnedPeer::pin(socketFd_);
    if (!peer)
        return std::nullopt;
    return observeKernelPeer(socketFd_, *peer, requirement, &kernelExecutableDigest);
}

} // namespace pelorin
