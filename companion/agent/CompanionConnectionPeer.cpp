#include "companion/agent/CompanionConnectionPeer.h"

#include "base/FdIo.h"
#include "base/UniqueFd.h"
#include "companion/protocol/linux/KernelPeerSource.h"

#include <fcntl.h>
#include <unistd.h>

namespace pelorin {

CompanionConnectionPeer::CompanionConnectionPeer(int socket, KernelPinnedPeer peer, std::shared_ptr<KernelExecutableDigests> digests)
    : socket_(socket), peer_(std::move(peer)), digests_(std::move(digests))
{
}

std::shared_ptr<CompanionConnectionPeer> CompanionConnectionPeer::pin(int socket, std::shared_ptr<KernelExecutableDigests> digests)
{
    auto peer = KernelPinnedPeer::pin(socket);
    if (!peer)
        return nullptr;
    return std::shared_ptr<CompanionConnectionPeer>(
        new CompanionConnectionPeer(socket, std::move(*peer), std::move(digests)));
}

std::optional<CompanionPeerView> CompanionConnectionPeer::observe(const CompanionRequirement* requirement)
{
    return observeKernelPeer(socket_, peer_, requirement,
                             [this](int folderFd, const char* name, const struct stat& executable) {
                                 return digests_->digest(folderFd, name, executable);
                             });
}

bool CompanionConnectionPeer::observedAccepted()
{
    const auto view = observe(&requirement_);
    const bool accepted =
        view && CompanionTrust::acceptsLocalPeer(*view) && CompanionTrust::satisfiesRequirement(*view, requirement_);
    hidden_ = accepted && view->peerHidesProgram;
    return accepted;
}

bool CompanionConnectionPeer::acceptsPeer()
{
    return observedAccepted();
}

bool CompanionConnectionPeer::admits(CompanionRequirement requirement)
{
    return observedAdmits(std::move(requirement)) && holdsOwnConnection();
}

bool CompanionConnectionPeer::observedAdmits(CompanionRequirement requirement)
{
    requirement_ = std::move(requirement);
    return observedAccepted();
}

bool CompanionConnectionPeer::holdsOwnConnection()
{
    // A peer that hides its program hides its descriptors as well; no other process can copy them
    // (pidfd_getfd asks what ptrace asks), and the listener serves only what it sends itself.
    if (hidden_)
        return true;
    return kernelPeerHoldsConnection(peer_, socket_);
}

std::optional<std::size_t> CompanionConnectionPeer::descriptorCount() const
{
    // Newer kernels give a descriptor folder the number of its entries as its size.
    struct stat folder {};
    if (::fstatat(peer_.proc.get(), "fd", &folder, 0) != 0 || folder.st_size <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(folder.st_size);
}

} // namespace pelorin
