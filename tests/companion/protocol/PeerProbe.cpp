// Checks the process at the other end of an inherited socket with the real peer checks and
// reports through its exit status: 10, plus 1 when the local-peer check accepts, plus 2 when the
// program requirement holds. Anything below 10 is a usage or setup fault.
//
// The two probes greet each other before they look, so that neither looks at a process that has
// not yet become the probe, and again before they leave, so that both stay alive while the other
// looks.
//
//     companion_peer_probe <socket fd> <release manifest> desktop|agent
//
// A listening socket is accepted on first. The kernel records a connection's peer as the process
// that connected or listened, so whoever prepares the socket does so in the probe's own process.

#include "base/FdIo.h"
#include "companion/protocol/CompanionTrust.h"
#include "companion/protocol/linux/KernelPeerSource.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv)
{
    using namespace pelorin;
    if (argc != 4)
        return 2;
    int fd = std::atoi(argv[1]);
    const std::string_view expected = argv[3];
    if (fd < 3 || (expected != "desktop" && expected != "agent"))
        return 2;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) {
        fd = retry_eintr([&] { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); });
        if (fd < 0)
            return 4;
    }
    const CompanionPeer peer = expected == "desktop" ? CompanionPeer::desktopApp : CompanionPeer::companionAgent;

    const auto exchange = [fd](char mine) {
        char theirs = 0;
        return write_all(fd, &mine, 1) && read_full(fd, &theirs, 1) == ReadFull::complete;
    };
    if (!exchange('h'))
        return 3;

    KernelPeerSource source(fd);
    const bool local = CompanionTrust::acceptsLocalPeer(source);
    const auto requirement = CompanionTrust::requirement(peer, argv[2]);
    const bool program = requirement && CompanionTrust::satisfiesRequirement(source, *requirement);
    if (const auto view = source.observe(requirement ? &*requirement : nullptr))
        std::fprintf(stderr, "probe %d: own uid %u session %d, peer pid %d uid %u session %d, exe %s, digest %s\n",
                     static_cast<int>(::getpid()), view->ownEffectiveUID,
                     static_cast<int>(view->ownAuditSession.value_or(0)), view->peerPID, view->peerUID,
                     static_cast<int>(view->peerAuditSession.value_or(0)), view->peerExecutable ? "read" : "unread",
                     view->peerExecutableDigest ? view->peerExecutableDigest->c_str() : "unread");

    if (!exchange('d'))
        return 3;
    return 10 + (local ? 1 : 0) + (program ? 2 : 0);
}
