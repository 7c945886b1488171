#pragma once

// The service of one admitted desk connection: the ten requests, each answered exactly once, and
// what they share — the three flags under one lock, the authorization check repeated before every
// irreversible step, the task frame and the error-only replies.

#include "companion/agent/CompanionLaunchOperations.h"
#include "companion/agent/CompanionTransferOperations.h"
#include "companion/agent/LocalGatewayColdTransferOwner.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/agent/LocalOwnerCredentials.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLaunchStatus.h"
#include "companion/protocol/CompanionServiceProtocol.h"
#include "companion/protocol/CompanionStop.h"
#include "companion/protocol/CompanionTransfer.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

namespace pelorin {

// The connection's view of its peer while the listener keeps the connection open. The listener
// drops its link when the peer hangs up, and the connection holds it weakly: a request that
// outlives its peer finds it gone.
class CompanionPeerLink {
public:
    virtual ~CompanionPeerLink() = default;
    // Still the admitted desk: same user, same positive audit session, the agent not root, and
    // still the program it was admitted as.
    virtual bool acceptsPeer() = 0;
};

class CompanionConnection final : public CompanionServiceProtocol,
                                  public std::enable_shared_from_this<CompanionConnection> {
public:
    enum class Flag { launching, authorizing };
    using StillAuthorized = std::function<bool()>;
    using Reply = CompanionServiceProtocol::Reply;
    // Runs one request's owner call off the listener's thread.
    using TaskRunner = std::function<void(std::function<void()> task)>;

    struct Context {
        LocalGatewayState state;
        CompanionLaunchOperations owner;
        TaskRunner run;
        LocalOwnerCredentials credentials;  // the installation's owner checks and rotation
        CompanionTransferOperations transfer;  // the one transfer owner's calls
    };

    static std::shared_ptr<CompanionConnection> make(std::weak_ptr<CompanionPeerLink> peer, Context context);

    // ---- the requests ---------------------------------------------------------------------------
    void inspect(Reply reply) override;
    void authorizeLocalOwner(std::string request, Reply reply) override;
    void inspectGatewayLaunch(Reply reply) override;
    void startGateway(std::string request, Reply reply) override;
    void resumeGatewayLaunch(std::string request, Reply reply) override;
    void retireGatewayLaunch(std::string request, Reply reply) override;
    void initializeGateway(std::string request, Reply reply) override;
    void inspectGatewayTransfer(Reply reply) override;
    void performGatewayTransfer(std::string request, Reply reply) override;
    void rotateOwnerCredential(std::string request, Reply reply) override;

    // ---- what the handlers share ------------------------------------------------------------------
    // Not revoked, the peer still linked, and the peer still accepted.
    bool stillAuthorized();
    // The same check as a callable that keeps this connection alive, for the owners.
    StillAuthorized authorization();
    // The peer hung up; final.
    void revoke();
    bool revoked() const;
    bool flagged(Flag flag) const;
    // Takes `flag` unless the connection is revoked or `flag` or one of `alsoTested` is set.
    bool take(Flag flag, std::initializer_list<Flag> alsoTested = {});
    void clear(Flag flag);
    void runTask(std::function<void()> task);
    // A state-changing request once its flag is taken: runs `body` in a task of its own, clears
    // the flag, then hands its document (or `failure` of unavailable when it throws) to `reply`.
    void exclusive(Flag flag, Reply reply, std::string (*failure)(CompanionFailure),
                   std::function<std::string()> body);
    const LocalGatewayState& state() const { return context_.state; }
    const CompanionLaunchOperations& owner() const { return context_.owner; }
    const LocalOwnerCredentials& credentials() const { return context_.credentials; }
    const CompanionTransferOperations& transferOwner() const { return context_.transfer; }

    // Error-only replies: the canonical one ("error" before "schema") for the launch-wire
    // families, the plain one ("schema" first) for the inspection and the owner authorization.
    static std::string canonicalFailure(CompanionFailure failure);
    static std::string plainFailure(CompanionFailure failure);
    // A launch owner's error as the client is told it.
    static CompanionFailure launchFailure(const LocalGatewayLaunchOwner::Error& error);
    // The owner's status as the client sees it: no waited process, no false stoppedByBootChange.
    static CompanionLaunchStatus launchStatus(const LocalGatewayLaunchOwner::Status& status);
    // A transfer owner's error as the client is told it.
    static CompanionFailure transferFailure(const LocalGatewayColdTransferOwner::Error& error);
    // The transfer owner's status, field for field, with schema 2.
    static CompanionTransferStatus transferStatus(const LocalGatewayColdTransferOwner::Status& status);

    CompanionConnection(const CompanionConnection&) = delete;
    CompanionConnection& operator=(const CompanionConnection&) = delete;

private:
    CompanionConnection(std::weak_ptr<CompanionPeerLink> peer, Context context);

    // A start or a resume.
    void launch(std::string request, bool resume, Reply reply);
    void stopGatewayLaunch(const CompanionStopRequest& request, Reply reply);

    std::weak_ptr<CompanionPeerLink> peer_;
    Context context_;
    mutable std::mutex lock_;  // the three flags, nothing else
    bool revoked_ = false;
    bool launching_ = false;
    bool authorizing_ = false;};

} // namespace pelorin
