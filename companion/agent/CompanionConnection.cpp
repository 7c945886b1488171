#include "companion/agent/CompanionConnection.h"

// What every request of a connection shares, the inspection, then each family of requests: the
// owner authorization, the launch requests, the transfer requests and the rotation.

#include "companion/agent/LocalGatewayReadiness.h"
#include "companion/agent/LocalGatewayUnixHTTP.h"
#include "companion/agent/LocalOwnerAuthorization.h"
#include "companion/agent/LocalOwnerRotation.h"
#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionInspection.h"
#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionOwnerReply.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionRetireRequest.h"
#include "companion/protocol/CompanionRotation.h"
#include "companion/protocol/CompanionTransfer.h"
#include "companion/protocol/CompanionWire.h"

#include <memory>

namespace pelorin {

CompanionConnection::CompanionConnection(std::weak_ptr<CompanionPeerLink> peer, Context context)
    : peer_(std::move(peer)), context_(std::move(context))
{
}

std::shared_ptr<CompanionConnection> CompanionConnection::make(std::weak_ptr<CompanionPeerLink> peer, Context context)
{
    return std::shared_ptr<CompanionConnection>(new CompanionConnection(std::move(peer), std::move(context)));
}

// ---- flags and the authorization check ----------------------------------------------------------

bool CompanionConnection::stillAuthorized()
{
    if (revoked())
        return false;
    const auto peer = peer_.lock();
    return peer && peer->acceptsPeer();
}

CompanionConnection::StillAuthorized CompanionConnection::authorization()
{
    return [self = shared_from_this()] { return self->stillAuthorized(); };
}

void CompanionConnection::revoke()
{
    const std::lock_guard guard(lock_);
    revoked_ = true;
}

bool CompanionConnection::revoked() const
{
    const std::lock_guard guard(lock_);
    return revoked_;
}

bool CompanionConnection::flagged(Flag flag) const
{
    const std::lock_guard guard(lock_);
    return flag == Flag::launching ? launching_ : authorizing_;
}

bool CompanionConnection::take(Flag flag, std::initializer_list<Flag> alsoTested)
{
    const std::lock_guard guard(lock_);
    const auto held = [this](Flag f) { return f == Flag::launching ? launching_ : authorizing_; };
    if (revoked_ || held(flag))
        return false;
    for (const Flag tested : alsoTested)
        if (held(tested))
            return false;
    (flag == Flag::launching ? launching_ : authorizing_) = true;
    return true;
}

void CompanionConnection::clear(Flag flag)
{
    const std::lock_guard guard(lock_);
    (flag == Flag::launching ? launching_ : authorizing_) = false;
}

void CompanionConnection::runTask(std::function<void()> task)
{
    context_.run(std::move(task));
}

void CompanionConnection::exclusive(Flag flag, Reply reply, std::string (*failure)(CompanionFailure),
                                    std::function<std::string()> body)
{
    // The flag is cleared once the work is done and before the reply leaves: a desk may send its
    // next request the moment it has the answer, and must not find this one still running. Every
    // path answers once.
    auto finish = [self = shared_from_this(), flag, reply, failure](std::function<std::string()> work) {
        std::string document;
        try {
            document = work();
        } catch (...) {
            document = failure(CompanionFailure::unavailable);
        }
        self->clear(flag);
        reply(std::move(document));
    };
    try {
        runTask([finish, body = std::move(body)]() mutable { finish(std::move(body)); });
    } catch (...) {
        // No task could be started: the request is answered here instead.
        finish([failure] { return failure(CompanionFailure::unavailable); });
    }
}

// ---- failures and replies -----------------------------------------------------------------------

std::string CompanionConnection::canonicalFailure(CompanionFailure failure)
{
    return R"({"error":")" + std::string(wireName(failure)) + R"(","schema":2})";
}

std::string CompanionConnection::plainFailure(CompanionFailure failure)
{
    return R"({"schema":2,"error":")" + std::string(wireName(failure)) + R"("})";
}

// ---- the inspection -----------------------------------------------------------------------------

void CompanionConnection::inspect(Reply reply)
{
    const auto answer = [&](CompanionInspection inspection) { reply(CompanionWire::encode(inspection)); };
    CompanionInspection failed;
    if (!stillAuthorized()) {
        failed.error = CompanionFailure::untrustedPeer;
        return answer(failed);
    }
    const auto snapshot = context_.state.inspect();
    if (!snapshot) {
        failed.error = snapshot.error();
        return answer(failed);
    }
    if (!stillAuthorized()) {
        failed.error = CompanionFailure::untrustedPeer;
        return answer(failed);
    }
    CompanionInspection inspection;
    inspection.hostID = snapshot->hostID;
    inspection.revision = snapshot->revision;
    answer(inspection);
}

// ---- the owner authorization --------------------------------------------------------------------

// The owner authorization request: the desk becomes the local owner of the running gateway. The
// agent answers with the loopback endpoint and the owner token only once the gateway behind the
// private socket is proven to be the one the state directory describes (and, when the agent
// launched it, its own launch's node), with nothing changed while it checked. Nothing is written
// here; the node-ready record is the readiness's.

namespace {

std::string ownerReplyFailure(CompanionFailure failure)
{
    CompanionOwnerReply reply;
    reply.error = failure;
    return CompanionWire::encode(reply);
}

// A failure the handler did not decide itself: a companion failure as it is, anything else as an
// unverified gateway.
CompanionFailure ownerFailure(const LocalGatewayReadiness::Error& error)
{
    return LocalGatewayReadiness::companionFailureOf(error).value_or(CompanionFailure::gatewayUnverified);
}

CompanionCheck ownerCheck(const LocalGatewayReadiness::Result<LocalGatewayReadiness::Done>& result)
{
    if (!result)
        return Unexpected{ownerFailure(result.error())};
    return checkPassed();
}

std::string authorizeOwner(const std::shared_ptr<CompanionConnection>& self, const CompanionOwnerRequest& request)
{
    const auto& credentials = self->credentials();
    if (!credentials.authorize)
        return ownerReplyFailure(CompanionFailure::unavailable);
    const LocalGatewayState state = self->state();
    const auto stillAuthorized = self->authorization();
    const auto dependencies = credentials.readinessDependencies();

    auto captured = LocalGatewayReadiness::capture(state, stillAuthorized, dependencies);
    if (!captured)
        return ownerReplyFailure(ownerFailure(captured.error()));
    const std::optional<LocalGatewayReadiness> readiness = std::move(*captured);

    // Without a launch of its own the agent answers only while none appears.
    std::function<LocalGatewayReadiness::Result<LocalGatewayReadiness::Done>()> admission =
        [stillAuthorized, state,
         owned = readiness.has_value()]() -> LocalGatewayReadiness::Result<LocalGatewayReadiness::Done> {
        if (!stillAuthorized())
            return Unexpected{LocalGatewayReadiness::Error{CompanionFailure::untrustedPeer}};
        if (!owned)
            return LocalGatewayReadiness::requireUnowned(state);
        return LocalGatewayReadiness::Done{};
    };

    LocalGatewayUnixHTTP::Configuration http;
    http.state = state;
    http.timeout = 8;
    http.validateAdmission = [admission] { return ownerCheck(admission()); };
    http.now = dependencies.now;
    if (readiness) {
        http.originalSocket = readiness->socket();
        http.validateOriginal = [readiness] {
            const auto node = readiness->validate();
            return node ? checkPassed() : CompanionCheck(Unexpected{ownerFailure(node.error())});
        };
        http.absoluteDeadline = readiness->absoluteDeadline();
    }
    const auto client = std::make_shared<const LocalGatewayUnixHTTP>(std::move(http));

    LocalOwnerAuthorization authorization;
    authorization.state = state;
    authorization.read = [client](std::string_view path, std::string_view token)
        -> LocalOwnerAuthorization::Result<std::string> {
        auto body = client->read(path, token).get();
        if (!body)
            return Unexpected{LocalGatewayReadiness::Error{body.error()}};
        return std::move(*body);
    };
    authorization.readiness = readiness;
    authorization.validateAdmission = admission;

    auto connection = credentials.authorize(authorization, request, stillAuthorized);
    if (!connection)
        return ownerReplyFailure(ownerFailure(connection.error()));
    // The token leaves only while the desk is still the one admitted.
    if (!self->stillAuthorized())
        return ownerReplyFailure(CompanionFailure::untrustedPeer);
    CompanionOwnerReply reply;
    reply.connection = std::move(*connection);
    return CompanionWire::encode(reply);
}

} // namespace

void CompanionConnection::authorizeLocalOwner(std::string document, Reply reply)
{
    if (!stillAuthorized())
        return reply(ownerReplyFailure(CompanionFailure::untrustedPeer));
    auto request = CompanionOwnerRequest::decode(document);
    if (!request)
        return reply(ownerReplyFailure(CompanionFailure::invalidRequest));
    // Beside a launch, stop, retirement, initialization or transfer of the same connection; only
    // another authorization or a rotation excludes it.
    if (!take(Flag::authorizing))
        return reply(ownerReplyFailure(CompanionFailure::unavailable));
    exclusive(Flag::authorizing, std::move(reply), &ownerReplyFailure,
              [self = shared_from_this(), request = std::move(*request)] { return authorizeOwner(self, request); });
}

// ---- the launch requests: inspect, start, resume, stop or retire, initialize --------------------

// The launch requests: each decodes and checks its document, takes the connection's launching
// flag where it changes state, calls the launch owner in a task of its own and answers once.
// Refusals win in this order: untrustedPeer before the start, invalidRequest, unavailable, the
// owner's own failure, untrustedPeer when the peer was lost while the owner worked.

namespace {

std::string launchReply(CompanionFailure failure)
{
    CompanionLaunchReply reply;
    reply.error = failure;
    return CompanionLaunchWire::encodeReply(reply);
}

std::string stopReply(CompanionFailure failure)
{
    CompanionStopReply reply;
    reply.error = failure;
    return CompanionLaunchWire::encodeStopReply(reply);
}

std::string retirementReply(CompanionFailure failure)
{
    CompanionRetirementReply reply;
    reply.error = failure;
    return CompanionLaunchWire::encodeRetirementReply(reply);
}

std::string initializationReply(CompanionFailure failure)
{
    CompanionInitializationReply reply;
    reply.error = failure;
    return CompanionInitializationWire::encodeReply(reply);
}

CompanionRetirementDisposition disposition(LocalGatewayLaunchOwner::Journal::Retirement::Disposition value)
{
    return value == LocalGatewayLaunchOwner::Journal::Retirement::Disposition::bootChange
        ? CompanionRetirementDisposition::bootChange
        : CompanionRetirementDisposition::childExit;
}

} // namespace

CompanionFailure CompanionConnection::launchFailure(const LocalGatewayLaunchOwner::Error& error)
{
    return companionFailure(error);
}

CompanionLaunchStatus CompanionConnection::launchStatus(const LocalGatewayLaunchOwner::Status& status)
{
    CompanionLaunchStatus out;
    out.selection = status.selection;
    out.operationID = status.operationID;
    out.phase = status.phase;
    out.retirement = status.retirement;
    out.intentDigest = status.intentDigest;
    if (status.stoppedByBootChange)
        out.stoppedByBootChange = true;
    return out;
}

void CompanionConnection::inspectGatewayLaunch(Reply reply)
{
    if (!stillAuthorized())
        return reply(launchReply(CompanionFailure::untrustedPeer));
    // No flag: an inspection may run beside a state-changing request of the same connection.
    auto self = shared_from_this();
    auto work = [self, reply] {
        std::string document;
        try {
            if (!self->stillAuthorized()) {
                document = launchReply(CompanionFailure::untrustedPeer);
            } else if (const auto status = self->owner().inspect(); !status) {
                document = launchReply(launchFailure(status.error()));
            } else if (!self->stillAuthorized()) {
                document = launchReply(CompanionFailure::untrustedPeer);
            } else {
                CompanionLaunchReply answer;
                answer.status = launchStatus(*status);
                document = CompanionLaunchWire::encodeReply(answer);
            }
        } catch (...) {
            document = launchReply(CompanionFailure::unavailable);
        }
        reply(std::move(document));
    };
    try {
        runTask(work);
    } catch (...) {
        reply(launchReply(CompanionFailure::unavailable));
    }
}

void CompanionConnection::startGateway(std::string request, Reply reply)
{
    launch(std::move(request), false, std::move(reply));
}

void CompanionConnection::resumeGatewayLaunch(std::string request, Reply reply)
{
    launch(std::move(request), true, std::move(reply));
}

void CompanionConnection::launch(std::string document, bool resume, Reply reply)
{
    if (!stillAuthorized())
        return reply(launchReply(CompanionFailure::untrustedPeer));
    const auto request = CompanionLaunchRequest::decode(document);
    if (!request)
        return reply(launchReply(CompanionFailure::invalidRequest));
    if (!take(Flag::launching))
        return reply(launchReply(CompanionFailure::unavailable));
    exclusive(Flag::launching, std::move(reply), launchReply,
              [self = shared_from_this(),
               ownerRequest = LocalGatewayLaunchOwner::Request{request->operationID, request->expected}, resume] {
                  const auto check = self->authorization();
                  const auto status =
                      resume ? self->owner().resume(ownerRequest, check) : self->owner().start(ownerRequest, check);
                  if (!status)
                      return launchReply(launchFailure(status.error()));
                  if (!self->stillAuthorized())
                      return launchReply(CompanionFailure::untrustedPeer);
                  CompanionLaunchReply answer;
                  answer.status = launchStatus(*status);
                  return CompanionLaunchWire::encodeReply(answer);
              });
}

void CompanionConnection::retireGatewayLaunch(std::string document, Reply reply)
{
    if (!stillAuthorized())
        return reply(retirementReply(CompanionFailure::untrustedPeer));
    // The stop form is tried first; a document of neither form is a retirement's invalidRequest.
    auto request = readRetireRequest(document);
    if (!request)
        return reply(retirementReply(CompanionFailure::invalidRequest));
    if (const auto* stop = std::get_if<CompanionStopRequest>(&*request))
        return stopGatewayLaunch(*stop, std::move(reply));

    const auto& retirement = std::get<CompanionRetirementRequest>(*request);
    if (!take(Flag::launching))
        return reply(retirementReply(CompanionFailure::unavailable));
    exclusive(Flag::launching, std::move(reply), retirementReply,
              [self = shared_from_this(),
               ownerRequest = LocalGatewayLaunchOwner::RetirementRequest{
                   retirement.retirementID, retirement.originalOperationID, retirement.originalIntentDigest}] {
                  const auto outcome = self->owner().retire(ownerRequest, self->authorization());
                  if (!outcome)
                      return retirementReply(launchFailure(outcome.error()));
                  if (!self->stillAuthorized())
                      return retirementReply(CompanionFailure::untrustedPeer);
                  CompanionRetirementStatus status;
                  status.retirementID = outcome->retirementID;
                  status.originalOperationID = outcome->originalOperationID;
                  status.originalIntentDigest = outcome->originalIntentDigest;
                  status.disposition = disposition(outcome->disposition);
                  status.completed = outcome->completed;
                  status.launch = launchStatus(outcome->launch);
                  CompanionRetirementReply answer;
                  answer.status = std::move(status);
                  return CompanionLaunchWire::encodeRetirementReply(answer);
              });
}

void CompanionConnection::stopGatewayLaunch(const CompanionStopRequest& request, Reply reply)
{
    if (!take(Flag::launching))
        return reply(stopReply(CompanionFailure::unavailable));
    exclusive(Flag::launching, std::move(reply), stopReply,
                    [self = shared_from_this(),
                     ownerRequest = LocalGatewayLaunchOwner::StopRequest{request.stopID, request.originalOperationID,
                                                       request.originalIntentDigest}] {
                        const auto outcome = self->owner().stop(ownerRequest, self->authorization());
                        if (!outcome)
                            return stopReply(launchFailure(outcome.error()));
                        if (!self->stillAuthorized())
                            return stopReply(CompanionFailure::untrustedPeer);
                        CompanionStopStatus status;
                        status.stopID = outcome->stopID;
                        status.originalOperationID = outcome->originalOperationID;
                        status.originalIntentDigest = outcome->originalIntentDigest;
                        status.launch = launchStatus(outcome->launch);
                        CompanionStopReply answer;
                        answer.status = std::move(status);
                        return CompanionLaunchWire::encodeStopReply(answer);
              });
}

void CompanionConnection::initializeGateway(std::string document, Reply reply)
{
    if (!stillAuthorized())
        return reply(initializationReply(CompanionFailure::untrustedPeer));
    const auto request = CompanionInitializationRequest::decode(document);
    if (!request)
        return reply(initializationReply(CompanionFailure::invalidRequest));
    if (!take(Flag::launching))
        return reply(initializationReply(CompanionFailure::unavailable));
    exclusive(Flag::launching, std::move(reply), initializationReply,
                    [self = shared_from_this(), operationID = request->operationID] {
                        const auto snapshot = self->owner().initialize(operationID, self->authorization());
                        if (!snapshot)
                            return initializationReply(launchFailure(snapshot.error()));
                        if (!self->stillAuthorized())
                            return initializationReply(CompanionFailure::untrustedPeer);
                        CompanionInitializationReply answer;
                        answer.status =
                            CompanionInitializationStatus{operationID, snapshot->hostID, snapshot->revision};
                        return CompanionInitializationWire::encodeReply(answer);
              });
}

// ---- the transfer requests: the inspection and one step of a transfer or its restore ------------

// The transfer requests: the inspection, which takes no flag and meets the owner's turn beside any
// other request, and one step of a transfer or its restore, which takes the connection's launching
// flag, calls the one transfer owner in a task of its own and answers once. Refusals win in this
// order: untrustedPeer before the start, invalidRequest, unavailable, the owner's own failure,
// untrustedPeer when the peer was lost while the owner worked (the step stays done).

namespace {

std::string transferReply(CompanionFailure failure)
{
    CompanionTransferReply reply;
    reply.error = failure;
    return CompanionTransferWire::encodeReply(reply);
}

std::string transferReply(const LocalGatewayColdTransferOwner::Status& status)
{
    CompanionTransferReply reply;
    reply.status = CompanionConnection::transferStatus(status);
    return CompanionTransferWire::encodeReply(reply);
}

// The owner's answer, or its failure, as the reply a still trusted peer gets.
std::string transferAnswer(CompanionConnection& connection,
                           const LocalGatewayColdTransferOwner::Result<LocalGatewayColdTransferOwner::Status>& status)
{
    if (!status)
        return transferReply(CompanionConnection::transferFailure(status.error()));
    if (!connection.stillAuthorized())
        return transferReply(CompanionFailure::untrustedPeer);
    return transferReply(*status);
}

} // namespace

CompanionFailure CompanionConnection::transferFailure(const LocalGatewayColdTransferOwner::Error& error)
{
    if (const auto* failure = std::get_if<CompanionFailure>(&error))
        return *failure;
    const auto* own = std::get_if<LocalGatewayColdTransferOwner::Failure>(&error);
    if (!own)
        return CompanionFailure::unavailable;
    using Kind = LocalGatewayColdTransferOwner::Failure::Kind;
    switch (own->kind) {
    case Kind::blocked:
    case Kind::held: return CompanionFailure::responseUnconfirmed;
    case Kind::changed: return CompanionFailure::localStateChanged;
    case Kind::untrusted: return CompanionFailure::untrustedPeer;
    case Kind::unavailable: break;
    }
    return CompanionFailure::unavailable;
}

CompanionTransferStatus CompanionConnection::transferStatus(const LocalGatewayColdTransferOwner::Status& status)
{
    CompanionTransferStatus out;
    out.schema = 2;
    out.phase = status.phase;
    out.transferID = status.transferID;
    out.restoreID = status.restoreID;
    out.cancelledTransferID = status.cancelledTransferID;
    out.fixedService = status.fixedService;
    out.fixedServiceLoaded = status.fixedServiceLoaded;
    out.originallyDisabled = status.originallyDisabled;
    out.sameBoot = status.sameBoot;
    out.retainedNativeGenerations = status.retainedNativeGenerations;
    out.selection = status.selection;
    out.blockedReason = status.blockedReason;
    out.ownerKey = status.ownerKey;
    return out;
}

void CompanionConnection::inspectGatewayTransfer(Reply reply)
{
    if (!stillAuthorized())
        return reply(transferReply(CompanionFailure::untrustedPeer));
    // No flag: it may run beside a step of the same connection; the owner orders the two.
    auto work = [self = shared_from_this(), reply] {
        std::string document;
        try {
            if (!self->stillAuthorized())
                document = transferReply(CompanionFailure::untrustedPeer);
            else if (!self->transferOwner().inspect)
                document = transferReply(CompanionFailure::unavailable);
            else
                document = transferAnswer(*self, self->transferOwner().inspect());
        } catch (...) {
            document = transferReply(CompanionFailure::unavailable);
        }
        reply(std::move(document));
    };
    try {
        runTask(work);
    } catch (...) {
        reply(transferReply(CompanionFailure::unavailable));
    }
}

void CompanionConnection::performGatewayTransfer(std::string document, Reply reply)
{
    if (!stillAuthorized())
        return reply(transferReply(CompanionFailure::untrustedPeer));
    const auto request = CompanionTransferRequest::decode(document);
    if (!request)
        return reply(transferReply(CompanionFailure::invalidRequest));
    if (!take(Flag::launching))
        return reply(transferReply(CompanionFailure::unavailable));
    exclusive(Flag::launching, std::move(reply), transferReply, [self = shared_from_this(), request = *request] {
        const auto& owner = self->transferOwner();
        const auto check = self->authorization();
        // An unset owner call throws, and the frame answers unavailable.
        switch (request.action) {
        case CompanionTransferAction::prepare:
            if (!request.expected)
                return transferReply(CompanionFailure::invalidRequest);
            return transferAnswer(
                *self, owner.prepare(request.transferID, *request.expected, request.retainedGeneration, check));
        case CompanionTransferAction::cancel: return transferAnswer(*self, owner.cancel(request.transferID, check));
        case CompanionTransferAction::finish:
            return transferAnswer(*self, owner.finish(request.transferID, request.retainedGeneration, check));
        case CompanionTransferAction::requestRestore:
            if (!request.restoreID)
                return transferReply(CompanionFailure::invalidRequest);
            return transferAnswer(*self, owner.requestRestore(request.transferID, *request.restoreID, check));
        case CompanionTransferAction::finishRestore:
            if (!request.restoreID)
                return transferReply(CompanionFailure::invalidRequest);
            return transferAnswer(*self, owner.finishRestore(request.transferID, *request.restoreID, check));
        }
        return transferReply(CompanionFailure::invalidRequest);
    });
}

// ---- the owner-credential rotation --------------------------------------------------------------

// The owner-credential rotation request: the desk asks for a new owner token of the running
// gateway. Only three failures reach the desk as they are; every other one, an unknown outcome at
// the gateway included, is followed by a recovery that settles what became of this rotation id,
// and the desk gets that.

namespace {

std::string rotationReplyFailure(CompanionFailure failure)
{
    CompanionRotationReply reply;
    reply.error = failure;
    return CompanionRotationWire::encodeReply(reply);
}

std::string rotationReplyStatus(const LocalOwnerRotation::Outcome& outcome)
{
    CompanionRotationReply reply;
    reply.status = CompanionRotationStatus{outcome.rotationID, outcome.hostID, outcome.revision};
    return CompanionRotationWire::encodeReply(reply);
}

// One attempt: the readiness for rotation, the socket client, and the installation's rotation.
LocalOwnerRotation::Result<LocalOwnerRotation::Outcome>
rotationAttempt(const std::shared_ptr<CompanionConnection>& self, const CompanionRotationRequest& request)
{
    const auto& credentials = self->credentials();
    const LocalGatewayState state = self->state();
    const auto stillAuthorized = self->authorization();
    const auto dependencies = credentials.readinessDependencies();

    auto captured = LocalGatewayReadiness::captureForRotation(state, stillAuthorized, dependencies);
    if (!captured)
        return Unexpected{captured.error()};
    const LocalGatewayReadiness readiness = std::move(*captured);

    LocalGatewayUnixHTTP::Configuration http;
    http.state = state;
    http.timeout = 8;
    http.originalSocket = readiness.socket();
    http.validateOriginal = [readiness] {
        const auto node = readiness.validateForRotation();
        if (!node)
            return CompanionCheck(Unexpected{
                LocalGatewayReadiness::companionFailureOf(node.error()).value_or(CompanionFailure::gatewayUnverified)});
        return checkPassed();
    };
    http.absoluteDeadline = readiness.absoluteDeadline();
    http.validateAdmission = [stillAuthorized] {
        return stillAuthorized() ? checkPassed() : CompanionCheck(Unexpected{CompanionFailure::untrustedPeer});
    };
    http.now = dependencies.now;
    const auto client = std::make_shared<const LocalGatewayUnixHTTP>(std::move(http));

    LocalOwnerRotation rotation{state, readiness, {}, {}, credentials.rotationDependencies(state, stillAuthorized)};
    rotation.rotate = [client](std::string_view presented,
                               std::string_view replacement) -> LocalOwnerRotation::Result<LocalOwnerRotation::Done> {
        const auto body = client->rotateOwnerCredential(presented, replacement).get();
        if (!body)
            return Unexpected{LocalGatewayReadiness::Error{body.error()}};
        return LocalOwnerRotation::Done{};
    };
    rotation.validateAdmission = [stillAuthorized]() -> LocalOwnerRotation::Result<LocalOwnerRotation::Done> {
        if (!stillAuthorized())
            return Unexpected{LocalGatewayReadiness::Error{CompanionFailure::untrustedPeer}};
        return LocalOwnerRotation::Done{};
    };
    return credentials.perform(rotation, request, stillAuthorized);
}

std::string rotateCredential(const std::shared_ptr<CompanionConnection>& self,
                             const CompanionRotationRequest& request)
{
    const auto& credentials = self->credentials();
    if (!credentials.perform || !credentials.rotationDependencies)
        return rotationReplyFailure(CompanionFailure::unavailable);

    const auto attempt = rotationAttempt(self, request);
    if (attempt) {
        if (!self->stillAuthorized())
            return rotationReplyFailure(CompanionFailure::untrustedPeer);
        return rotationReplyStatus(*attempt);
    }
    if (LocalOwnerRotation::definiteRefusal(attempt.error()))
        return rotationReplyFailure(*LocalGatewayReadiness::companionFailureOf(attempt.error()));
    // A desk that is gone gets no recovery: its next request on a new connection settles it.
    if (!self->stillAuthorized())
        return rotationReplyFailure(CompanionFailure::untrustedPeer);
    // Without a recovery the rotation's own failure is the answer.
    if (!credentials.recover || !credentials.recovery)
        return rotationReplyFailure(
            LocalGatewayReadiness::companionFailureOf(attempt.error()).value_or(CompanionFailure::responseUnconfirmed));

    const auto stillAuthorized = self->authorization();
    const LocalGatewayState state = self->state();
    const auto recovered =
        credentials.recover(request, state, credentials.recovery(state, stillAuthorized), stillAuthorized);
    if (!recovered)
        return rotationReplyFailure(LocalGatewayReadiness::companionFailureOf(recovered.error())
                                        .value_or(CompanionFailure::responseUnconfirmed));
    if (!self->stillAuthorized())
        return rotationReplyFailure(CompanionFailure::untrustedPeer);
    return rotationReplyStatus(*recovered);
}

} // namespace

void CompanionConnection::rotateOwnerCredential(std::string document, Reply reply)
{
    if (!stillAuthorized())
        return reply(rotationReplyFailure(CompanionFailure::untrustedPeer));
    auto request = CompanionRotationRequest::decode(document);
    if (!request)
        return reply(rotationReplyFailure(CompanionFailure::invalidRequest));
    // Exclusive with every state-changing request of the connection and with its authorization.
    if (!take(Flag::launching, {Flag::authorizing}))
        return reply(rotationReplyFailure(CompanionFailure::unavailable));
    exclusive(Flag::launching, std::move(reply), &rotationReplyFailure,
              [self = shared_from_this(), request = std::move(*request)] { return rotateCredential(self, request); });
}

} // namespace pelorin
