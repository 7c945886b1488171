// The transfer requests: the inspection, which takes no flag and meets the owner's turn beside any
// other request, and one step of a transfer or its restore, which takes the connection's launching
// flag, calls the one transfer owner in a task of its own and answers once. Refusals win in this
// order: untrustedPeer before the start, invalidRequest, unavailable, the owner's own failure,
// untrustedPeer when the peer was lost while the owner worked (the step stays done).

#include "companion/agent/CompanionConnectionTransfer.h"

#include "companion/protocol/CompanionTransfer.h"

namespace pelorin {
namespace {

using TransferOwner = LocalGatewayColdTransferOwner;

std::string transferReply(CompanionFailure failure)
{
    CompanionTransferReply reply;
    reply.error = failure;
    return CompanionTransferWire::encodeReply(reply);
}

std::string transferReply(const TransferOwner::Status& status)
{
    CompanionTransferReply reply;
    reply.status = CompanionConnectionTransfer::transferStatus(status);
    return CompanionTransferWire::encodeReply(reply);
}

// The owner's answer, or its failure, as the reply a still trusted peer gets.
std::string transferAnswer(CompanionConnectionSite& connection,
                           const TransferOwner::Result<TransferOwner::Status>& status)
{
    if (!status)
        return transferReply(CompanionConnectionTransfer::transferFailure(status.error()));
    if (!connection.stillAuthorized())
        return transferReply(CompanionFailure::untrustedPeer);
    return transferReply(*status);
}

} // namespace

CompanionFailure CompanionConnectionTransfer::transferFailure(const LocalGatewayColdTransferOwner::Error& error)
{
    if (const auto* failure = std::get_if<CompanionFailure>(&error))
        return *failure;
    const auto* own = std::get_if<TransferOwner::Failure>(&error);
    if (!own)
        return CompanionFailure::unavailable;
    using Kind = TransferOwner::Failure::Kind;
    switch (own->kind) {
    case Kind::blocked:
    case Kind::held: return CompanionFailure::responseUnconfirmed;
    case Kind::changed: return CompanionFailure::localStateChanged;
    case Kind::untrusted: return CompanionFailure::untrustedPeer;
    case Kind::unavailable: break;
    }
    return CompanionFailure::unavailable;
}

CompanionTransferStatus CompanionConnectionTransfer::transferStatus(const LocalGatewayColdTransferOwner::Status& status)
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

void CompanionConnectionTransfer::inspectGatewayTransfer(Reply reply)
{
    if (!site_.stillAuthorized())
        return reply(transferReply(CompanionFailure::untrustedPeer));
    // No flag: it may run beside a step of the same connection; the owner orders the two.
    auto work = [self = site_.hold(), reply] {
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
        site_.runTask(work);
    } catch (...) {
        reply(transferReply(CompanionFailure::unavailable));
    }
}

void CompanionConnectionTransfer::performGatewayTransfer(std::string document, Reply reply)
{
    if (!site_.stillAuthorized())
        return reply(transferReply(CompanionFailure::untrustedPeer));
    const auto request = CompanionTransferRequest::decode(document);
    if (!request)
        return reply(transferReply(CompanionFailure::invalidRequest));
    if (!site_.take(Flag::launching))
        return reply(transferReply(CompanionFailure::unavailable));
    site_.exclusive(Flag::launching, std::move(reply), transferReply, [self = site_.hold(), request = *request] {
        const auto& owner = self->transferOwner();
        const auto check = self->authorization();
        // An unset owner call throws, and the frame answers unavailable.
        switch (request.action) {
        case CompanionTransferAction::prepare:
            if (!request.expected)
                return transferReply(CompanionFailure::invalidRequest);
            return transferAnswer(*self,
                                  owner.prepare(request.transferID, *request.expected, request.retainedGeneration, check));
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

} // namespace pelorin
