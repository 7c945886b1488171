#pragma once

// The agent's service of one login session: it claims the session (a lock beside the socket),
// listens on the private socket, admits only the installed desk of the same user and session,
// and serves each admitted connection from one epoll thread. It owns, for the life of the
// process, the one launch owner, the one transfer owner and what the launch owner reports the
// screen-control demand to.

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/agent/CompanionConnection.h"
#include "companion/agent/CompanionConnectionPeer.h"
#include "companion/agent/CompanionLoginSession.h"
#include "companion/agent/LocalGatewayColdTransferOwner.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionInstallFolder.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/CompanionStartStages.h"
#include "companion/protocol/CompanionTrust.h"

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pelorin {

class CompanionListener {
public:
    using HandsDemand = std::function<void(bool wanted, const std::optional<LocalGatewayProcessIdentity::Snapshot>&)>;

    struct Parts {
        // The launch owner's parts; its hands-demand callback is replaced by `hands`.
        LocalGatewayLaunchOwner::Dependencies launch;
        HandsDemand hands;
        // The transfer owner's parts; unset: the live ones for the state.
        std::optional<LocalGatewayColdTransferOwner::Dependencies> transfer;
        // The desk program a peer must be running; a failure refuses every peer.
        std::function<Expected<CompanionRequirement, CompanionTrust::ConfigurationError>()> deskRequirement;
        CompanionSocketPlace place;
        // The installed program this agent runs and the file it was started from. Once the path
        // holds another file (the desk was updated), no desk trusts this agent any more: it leaves
        // as soon as no request runs, so that the installed one takes its place, and stops the
        // gateway it started before it goes. Unset: never.
        struct Program {
            std::filesystem::path path;
            dev_t device = 0;
            ino_t inode = 0;
        };
        std::optional<Program> program;
        // Told how far the start has come: the session claimed, the first package check's outcome,
        // listening. Unset: nobody asks.
        std::shared_ptr<CompanionStartStages> stages;
        // SIGTERM, SIGINT and SIGHUP, which the service blocks in every thread, make the agent
        // leave as an update does: the launch it started ends with it (the service manager's end
        // of a job). Unset: they keep their dispositions.
        bool leavesOnEndSignal = false;
        // The login session this agent serves, watched from the claim on: once it has ended the
        // agent leaves as it leaves on an update. Unset, or nothing made: the session never ends.
        std::function<std::unique_ptr<CompanionLoginSession>()> loginSession;
    };

    // Builds the launch owner and the transfer owner, and starts its one start-up inspection (its result is dropped; it
    // matters only for the screen-control demand it reports).
    CompanionListener(LocalGatewayState state, Parts parts);
    // Stops serving, closes every connection and waits for running requests.
    ~CompanionListener();
    CompanionListener(const CompanionListener&) = delete;
    CompanionListener& operator=(const CompanionListener&) = delete;

    enum class Claim {
        listening,
        alreadyServed,  // another agent holds this session's lock
        failed,
    };
    // Takes this session's lock without waiting, removes a stale socket and listens. A holder
    // that no longer listens is leaving, and is waited for (at most two minutes). The session is
    // this process's own unless given (tests). The service sets umask(077) first, so that the
    // socket is its user's alone. Raises the soft descriptor limit to the hard one, and bounds
    // the connections by it.
    Claim claim(std::optional<std::uint32_t> session = std::nullopt);
    // Why the last claim failed, as one sentence for the agent's standard error; empty otherwise.
    const std::string& claimFailure() const { return claimFailure_; }

    // Serves until stop(); claim() first.
    void run();
    // From any thread.
    void stop();

    // What is bound, once claimed.
    const std::filesystem::path& socketPath() const { return socketPath_; }
    LocalGatewayLaunchOwner& launchOwner() { return *launchOwner_; }
    LocalGatewayColdTransferOwner& transferOwner() { return *transferOwner_; }

    // How many connections one peer process is served at once.
    static constexpr int connectionsPerPeer = 16;
    // What each served connection costs in descriptors: its socket, its peer's pidfd and /proc folder.
    static constexpr int descriptorsPerConnection = 3;
    // Descriptors no connection may take: the requests' own files, the admission's look at a peer.
    static constexpr int descriptorReserve = 128;
    // At most this many connections in all, whatever the descriptor limit allows.
    static constexpr int connectionsAtMost = 1024;
    // Replies every peer has not read yet, in all; past it the peer holding most is let go.
    static constexpr std::size_t unreadInAll = std::size_t{8} << 20;

    // How many connections all peers are served at once: what the descriptor limit leaves after
    // the reserve, at three a connection.
    int connectionLimit() const { return connectionLimit_; }

private:
    struct Served;
    class Unread;
    static constexpr int listenQueue = 16;
    static constexpr int acceptsPerTurn = 16;
    // Peers refused by the kernel's facts alone cost a glance, so many more of them are taken
    // in a turn: the queue empties faster than a loop of connects can fill it.
    static constexpr int refusalsPerTurn = 1024;
    static constexpr int receivesPerTurn = 16;

    // Notes why the claim failed.
    Claim refuse(std::string why);
    class Tasks;
    class Walks;
    struct Admitting;
    // A peer holding more descriptors than this is walked beside the epoll thread at admission.
    static constexpr std::size_t walkedHere = 256;

    // The installed program is no longer the file this agent runs.
    bool programReplaced() const;
    // What of the install this agent runs from someone else could change.
    std::optional<CompanionInstallProblem> unsafeInstall() const;
    // Watches the program's folder, so that a replacement is noticed while no desk calls.
    void watchProgram();
    // Hears the end signals, when the agent leaves on them.
    void watchEndSignals();
    // Watches the login session, so that its end is noticed while no desk calls.
    void watchLoginSession();
    void accept();
    // False when the peer was refused by its kernel facts alone.
    bool admit(UniqueFd socket);
    // Serves a connection whose peer passed every check.
    void serve(UniqueFd socket, const std::shared_ptr<CompanionConnectionPeer>& peer, std::uint64_t started);
    // At the connection limit: lets go of a connection of the process that holds most, of those
    // holding as many the one that started last; false when that is `pid` itself, which started
    // at `started`.
    bool makeRoomFor(pid_t pid, std::uint64_t started);
    // Stops taking connections: the socket is closed and removed, what waited in its queue closed.
    void stopListening();
    void receive(int fd);
    // The walks that ended: each connection's request that waited for one is served or let go.
    void walked();
    void hangUp(int fd);
    void dispatch(const std::shared_ptr<Served>& served, CompanionFrame frame, bool truncated);

    LocalGatewayState state_;
    Parts parts_;
    std::shared_ptr<LocalGatewayLaunchOwner> launchOwner_;
    CompanionLaunchOperations operations_;
    std::shared_ptr<LocalGatewayColdTransferOwner> transferOwner_;
    CompanionTransferOperations transferOperations_;
    std::unique_ptr<Tasks> tasks_;
    std::unique_ptr<Walks> walks_;  // made at the claim, with its eventfd in the epoll set
    UniqueFd epoll_;
    UniqueFd wake_;  // an eventfd that stop() writes
    UniqueFd programWatch_;  // inotify on the program's folder
    UniqueFd endSignals_;  // a signalfd of the end signals
    bool leaving_ = false;  // the program was replaced, or the agent was asked to end
    std::unique_ptr<CompanionLoginSession> loginSession_;  // its end sets leaving_ too
    UniqueFd lock_;
    UniqueFd listening_;
    // Kept open so that, out of descriptors, the agent can still take a waiting connection and
    // close it: one left in the backlog keeps the listening socket ready and the loop turning.
    UniqueFd spare_;
    std::filesystem::path socketPath_;
    std::string claimFailure_;
    std::map<int, std::shared_ptr<Served>> served_;  // by socket, epoll thread only
    std::map<int, std::shared_ptr<Admitting>> admitting_;  // by socket, epoll thread only
    // Served connections and the ones admitting by peer process, epoll thread only.
    std::map<pid_t, int> connections_;
    std::uint64_t admitted_ = 0;  // admissions so far, which orders them
    int connectionLimit_ = 0;
    std::optional<std::uint32_t> ownSession_;  // this process's audit session, read at the claim
    std::shared_ptr<Unread> unread_;
    std::shared_ptr<KernelExecutableDigests> digests_ = std::make_shared<KernelExecutableDigests>();
};

} // namespace pelorin
