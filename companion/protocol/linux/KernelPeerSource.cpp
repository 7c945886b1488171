#include "companion/protocol/linux/KernelPeerSource.h"

#include "base/ChangeTimes.h"
#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionInstallFolder.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/CompanionTrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <cstdint>
#include <string>

namespace pelorin {
namespace {

FileIdentity identityOf(const struct stat& st)
{
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The installed program as it is now, found only through a chain nobody else can write.
struct Installed {
    CompanionInstallFolder folder;
    std::string name;
    struct stat status {};
};

std::optional<Installed> installedProgram(const CompanionRequirement& requirement)
{
    auto folder = CompanionInstallFolder::open(requirement.program.parent_path());
    if (!folder)
        return std::nullopt;
    std::string name = requirement.program.filename().string();
    const auto status = folder->status(name);
    if (!status)
        return std::nullopt;
    return Installed{std::move(*folder), std::move(name), *status};
}

// Whether the file last changed before the process began, `began` in clock ticks since boot as the
// kernel counts a process's start (cut down to its tick, so the start came no earlier). The change
// time is a wall-clock time from the coarse clock, which may lag the change by one of its steps;
// it is taken to the boot clock here.
bool changedBeforeBegan(const struct stat& file, std::uint64_t began)
{
    struct timespec wall {};
    struct timespec boot {};
    struct timespec step {};
    const long hertz = ::sysconf(_SC_CLK_TCK);
    if (hertz <= 0 || ::clock_gettime(CLOCK_REALTIME, &wall) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0
        || ::clock_getres(CLOCK_REALTIME_COARSE, &step) != 0)
        return false;
    constexpr std::int64_t second = 1'000'000'000;
    const auto nanos = [](const struct timespec& t) { return std::int64_t{t.tv_sec} * second + t.tv_nsec; };
    const std::int64_t changed = nanos(file.st_ctim) - (nanos(wall) - nanos(boot));
    const std::int64_t start = static_cast<std::int64_t>(began) * (second / hertz);
    return changed + nanos(step) < start;
}

} // namespace

std::optional<std::string> kernelExecutableDigest(int folderFd, const char* name, const struct stat& file)
{
    const UniqueFd fd(retry_eintr([&] { return ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || identityOf(st) != identityOf(file))
        return std::nullopt;
    return Sha256::hexOfFile(fd.get());
}

KernelExecutableDigests::Stamp KernelExecutableDigests::Stamp::of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), status.st_size,
            status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

std::optional<std::string> KernelExecutableDigests::digest(int folderFd, const char* name, const struct stat& file)
{
    const Stamp stamp = Stamp::of(file);
    {
        const std::lock_guard guard(mutex_);
        if (stamp_ == stamp)
            return digest_;
    }
    const auto start = changeClockNow();
    const UniqueFd fd(retry_eintr([&] { return ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || Stamp::of(opened) != stamp)
        return std::nullopt;
    auto digest = Sha256::hexOfFile(fd.get());
    // A file written during the hashing has a new change time: not kept.
    struct stat after {};
    if (digest && start && ::fstat(fd.get(), &after) == 0 && Stamp::of(after) == stamp &&
        changedBefore(stamp, *start)) {
        const std::lock_guard guard(mutex_);
        stamp_ = stamp;
        digest_ = *digest;
    }
    return digest;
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
    if (::fstatat(peer.proc.get(), "exe", &executable, 0) == 0) {
        if (S_ISREG(executable.st_mode))
            view.peerExecutable = identityOf(executable);
    } else {
        // Only a live peer's link is refused rather than gone; the pidfd says it lived (below).
        view.peerHidesProgram = errno == EACCES;
    }
    if (requirement) {
        const auto installed = installedProgram(*requirement);
        if (installed)
            view.installedProgram = identityOf(installed->status);
        if (CompanionTrust::acceptsLocalPeer(view) && view.peerExecutable && view.peerExecutable == view.installedProgram)
            view.peerExecutableDigest = digest(peer.proc.get(), "exe", executable);
        if (CompanionTrust::acceptsLocalPeer(view) && view.peerHidesProgram && installed) {
            const auto began = peer.started();
            view.installedBeforePeerBegan = began && changedBeforeBegan(installed->status, *began);
            if (view.installedBeforePeerBegan)
                view.installedProgramDigest =
                    digest(installed->folder.fd(), installed->name.c_str(), installed->status);
        }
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
    if (!digests_)
        return observeKernelPeer(socketFd_, *peer, requirement, &kernelExecutableDigest);
    return observeKernelPeer(socketFd_, *peer, requirement,
                             [this](int folderFd, const char* name, const struct stat& file) {
                                 return digests_->digest(folderFd, name, file);
                             });
}

} // namespace pelorin
