#pragma once

#include <functional>
#include <string>

namespace pelorin {

// The companion service as both ends see it: the agent implements it, the app's client calls it
// through a proxy. Every call carries at most one JSON document and is answered exactly once with
// one document of its family; a failure travels in that document's "error" member, never as a
// transport error. The order of the methods is part of the protocol.
class CompanionServiceProtocol {
public:
    using Reply = std::function<void(std::string document)>;

    virtual ~CompanionServiceProtocol() = default;

    // Answered with a CompanionInspection.
    virtual void inspect(Reply reply) = 0;
    // A CompanionOwnerRequest, answered with a CompanionOwnerReply.
    virtual void authorizeLocalOwner(std::string request, Reply reply) = 0;
    // Answered with a CompanionLaunchReply.
    virtual void inspectGatewayLaunch(Reply reply) = 0;
    // A CompanionLaunchRequest, answered with a CompanionLaunchReply.
    virtual void startGateway(std::string request, Reply reply) = 0;
    // A CompanionLaunchRequest, answered with a CompanionLaunchReply.
    virtual void resumeGatewayLaunch(std::string request, Reply reply) = 0;
    // A stop or a retirement request (readRetireRequest), answered with a reply of the same form;
    // a document of neither form gets a retirement reply.
    virtual void retireGatewayLaunch(std::string request, Reply reply) = 0;
    // A CompanionInitializationRequest, answered with a CompanionInitializationReply.
    virtual void initializeGateway(std::string request, Reply reply) = 0;
    // Answered with a CompanionTransferReply.
    virtual void inspectGatewayTransfer(Reply reply) = 0;
    // A CompanionTransferRequest, answered with a CompanionTransferReply.
    virtual void performGatewayTransfer(std::string request, Reply reply) = 0;
    // A CompanionRotationRequest, answered with a CompanionRotationReply.
    virtual void rotateOwnerCredential(std::string request, Reply reply) = 0;
};

} // namespace pelorin
