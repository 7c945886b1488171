// The companion's authorization check, which runs before every irreversible step of a request:
// the first check after the desk's file changed hashes its whole executable, every later one, of
// any connection, compares the pinned process's executable and the installed program by device,
// inode and change time. Goal: each repeated check under 5 ms.
//
// The benchmark is its own peer (a socket pair) and its own installed "desk".

#include "benchmarks/BenchGoals.h"

#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/agent/CompanionConnectionPeer.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace pelorin {
namespace {

struct Peer {
    UniqueFd ours, theirs;
    CompanionRequirement requirement;
};

Peer makePeer()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("no socket pair");
    Peer peer{UniqueFd(ends[0]), UniqueFd(ends[1]), {}};
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const UniqueFd exe(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    peer.requirement = {CompanionPeer::desktopApp, "com.lindqvale.vantra.desktop", self,
                        Sha256::hexOfFile(exe.get()).value_or("")};
    return peer;
}

void firstAuthorization(benchmark::State& state)
{
    IterationSamples samples;
    for (auto _ : state) {
        Peer peer = makePeer();
        QElapsedTimer timer;
        timer.start();
        // Digests of the listener's own, new: the first look at the desk hashes it.
        const auto pinned =
            CompanionConnectionPeer::pin(peer.ours.get(), std::make_shared<CompanionConnectionPeer::Digests>());
        const auto view = pinned ? pinned->observe(&peer.requirement) : std::nullopt;
        samples.add(state, timer.nsecsElapsed());
        if (!view || view->peerExecutableDigest != peer.requirement.digest) {
            state.SkipWithError("the peer could not be read");
            return;
        }
    }
    samples.report(state);
}
BENCHMARK(firstAuthorization)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void repeatedCheck(benchmark::State& state)
{
    Peer peer = makePeer();
    const auto pinned =
        CompanionConnectionPeer::pin(peer.ours.get(), std::make_shared<CompanionConnectionPeer::Digests>());
    if (!pinned || !pinned->observe(&peer.requirement)) {
        state.SkipWithError("the peer could not be pinned");
        return;
    }
    IterationSamples samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto view = pinned->observe(&peer.requirement);
        samples.add(state, timer.nsecsElapsed());
        if (!view || view->peerExecutableDigest != peer.requirement.digest) {
            state.SkipWithError("the peer could not be read");
            return;
        }
    }
    samples.report(state);
}
BENCHMARK(repeatedCheck)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

const std::vector<Goal> goals = {
    Goal::below("a repeated authorization check (ms)", "repeatedCheck/iterations:500/manual_time", "median_ms", 5),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
