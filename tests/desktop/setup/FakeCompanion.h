#pragma once

#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionLocalEndpoint.h"
#include "companion/protocol/CompanionRotation.h"
#include "companion/protocol/CompanionServiceProtocol.h"
#include "companion/protocol/Uuid.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

// A companion agent that follows a script: it answers inspections with the gateway it holds,
// authorizes any request that names that gateway's host and revision, and rotates the owner token
// once per rotation id (the same id again gets the same answer, as the real agent's journal
// gives). Every request it reads is recorded by its identifier. Replies come back inside the call
// unless `deferReplies` holds them until `releaseReplies()`.
class FakeCompanion : public CompanionServiceProtocol {
public:
    struct Gateway {
        std::string hostID;
        std::string revision;
        std::string token;
        CompanionLocalEndpoint endpoint;
    };

    Gateway gateway;
    // Answered by every inspection instead of the gateway.
    std::optional<CompanionFailure> inspectFailure;
    // Runs after each inspection has answered, with the number of inspections so far: a test
    // changes the gateway there between two inspections.
    std::function<void(int inspections)> afterInspection;
    // Runs after each authorization has answered.
    std::function<void()> afterAuthorize;
    // Refusals of the next calls, in order.
    std::deque<CompanionFailure> authorizeFailures;
    std::deque<CompanionFailure> rotationFailures;
    // The next rotation is carried out but its reply is lost on the way ("responseUnconfirmed").
    bool loseNextRotationReply = false;
    // Told the new token whenever a rotation replaces it, so the gateway can accept it.
    std::function<void(const std::string& token)> tokenChanged;

    bool deferReplies = false;
    void releaseReplies();

    int inspections = 0;
    std::vector<Uuid> authorizations;
    std::vector<Uuid> rotations;

    static std::string randomHex();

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

private:
    void answer(Reply reply, std::string document);

    std::map<Uuid, CompanionRotationStatus> applied_;
    std::vector<std::function<void()>> held_;
};

} // namespace pelorin::test
