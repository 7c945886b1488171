#pragma once

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionSocketFrame.h"
#include "companion/protocol/CompanionTrust.h"
#include "desktop/setup/CompanionAgentLauncher.h"
#include "desktop/setup/CompanionServiceClient.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

// One call to the companion agent over its socket: its own connection, one request datagram, at
// most one reply datagram, then the connection is closed. The agent must be the installed agent of
// the release manifest, running as this user in this audit session, before the request is sent, and
// still this user and session when its reply arrives. The first of reply, close, time-out or
// cancellation fixes the outcome; nothing is ever sent twice.
//
// A full listen queue is a busy agent: the connection waits its turn within the call's time. When
// nobody listens and the agent is registered, the installed agent is started and connecting is
// tried again for a little while, within the call's time, the socket's path worked out afresh
// each time.
class CompanionClientExchange {
public:
    using Exchanged = Expected<std::string, CompanionFailure>;

    struct Limits {
        // The whole call, from its start.
        std::chrono::milliseconds reply{35000};
        // Connecting again after the agent was started goes on while it runs, within `reply`; once
        // it has ended, until this long after the start.
        std::chrono::milliseconds startup{3000};
        std::chrono::milliseconds retryPause{25};
    };

    // What the calls over these parts last found, from any thread.
    class ReachNote {
    public:
        CompanionClient::Reach last() const;
        void note(CompanionClient::Reach reach);

    private:
        mutable std::mutex mutex_;
        CompanionClient::Reach last_;
    };

    struct Parts {
        // Where this session's agent listens; none: "unavailable".
        std::function<std::optional<std::filesystem::path>()> socketPath;
        // The program a peer must be running; none: "untrustedPeer", and no connection is made.
        std::function<Expected<CompanionRequirement, CompanionTrust::ConfigurationError>()> agentRequirement;
        // Whether the agent is registered to run: only then is it started on demand.
        std::function<bool()> registered;
        // Absent: never started on demand.
        std::shared_ptr<CompanionAgentLauncher> launcher;
        // Absent: nothing noted.
        std::shared_ptr<ReachNote> reach;
        Limits limits;
    };

    // The desk's own: this session's socket, the agent and its registration in the install root;
    // `starts` hears how far each start of the agent comes (the launcher's first caller sets it).
    static Parts live(const std::filesystem::path& installRoot, std::function<bool()> registered,
                      CompanionAgentLauncher::StartListener starts = {});

    // Stops a call from another thread; the call wakes at once.
    class Cancel {
    public:
        Cancel();
        void cancel();
        bool cancelled() const { return cancelled_.load(); }
        int descriptor() const { return fd_.get(); }

    private:
        UniqueFd fd_;  // an eventfd, readable once cancelled
        std::atomic<bool> cancelled_{false};
    };

    // The call on the calling thread, which it blocks.
    static Exchanged performExchange(const Parts& parts, CompanionMethod method, std::string_view document,
                                     const Cancel& cancel);

    // The client's exchange: each call on a thread of its own, its outcome on the main loop.
    static CompanionServiceClient::Exchange over(Parts parts);

    // The running desk's client: its install root's agent, started on demand while the agent's
    // autostart entry enables it.
    static std::shared_ptr<CompanionClient> deskClient(CompanionAgentLauncher::StartListener starts = {});
};

} // namespace pelorin
