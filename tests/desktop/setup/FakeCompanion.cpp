/*
 * Plays the companion's side of the protocol in memory: a request document is decoded, checked
 * against the held `gateway`, and answered with an encoded reply. Inspection, authorization and
 * rotation all send through answer(), so one flag decides whether their replies go out at once or
 * wait. A request that does not decode is refused as invalidRequest and is not recorded. Scripted
 * refusals come before the host and revision check. The gateway launch and transfer calls skip all
 * of this and reply unavailable directly.
 */
#include "tests/desktop/setup/FakeCompanion.h"

#include "base/Sha256.h"
#include "companion/protocol/CompanionInspection.h"
#include "companion/protocol/CompanionOwnerReply.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionWire.h"

#include <QUuid>

namespace pelorin::test {

// Hashes a fresh UUID, so the result differs from call to call; a rotation takes both its new
// token and its new revision from here.
std::string FakeCompanion::randomHex()
{
    return Sha256::hexOf(QUuid::createUuid().toString().toStdString());
}

void FakeCompanion::answer(Reply reply, std::string document)
{
    if (!deferReplies) {
        reply(std::move(document));
        return;
    }
    held_.push_back([reply = std::move(reply), document = std::move(document)] { reply(document); });
}

void FakeCompanion::releaseReplies()
{
    // The list is emptied before the first reply goes out. A reply that calls back in and has
    // another answer held adds to the fresh list, not to the one being looped over.
    for (auto& send : std::exchange(held_, {}))
        send();
}

void FakeCompanion::inspect(Reply reply)
{
    ++inspections;
    CompanionInspection inspection;
    if (inspectFailure) {
        inspection.error = inspectFailure;
    } else {
        inspection.hostID = gateway.hostID;
        inspection.revision = gateway.revision;
    }
    answer(std::move(reply), CompanionWire::encode(inspection));
    // With replies deferred this still runs now, while the reply is only queued.
    if (afterInspection)
        afterInspection(inspections);
}

void FakeCompanion::authorizeLocalOwner(std::string document, Reply reply)
{
    const auto request = CompanionOwnerRequest::decode(document);
    CompanionOwnerReply out;
    if (!request) {
        out.error = CompanionFailure::invalidRequest;
    } else {
        authorizations.push_back(request->operationID);
        if (!authorizeFailures.empty()) {
            out.error = authorizeFailures.front();
            authorizeFailures.pop_front();
        } else if (request->expectedHostID != gateway.hostID || request->expectedRevision != gateway.revision) {
            out.error = CompanionFailure::localStateChanged;
        } else {
            out.connection =
                CompanionOwnerConnection{request->operationID, gateway.hostID, gateway.revision, gateway.endpoint,
                                         gateway.token};
        }
    }
    answer(std::move(reply), CompanionWire::encode(out));
    if (afterAuthorize)
        afterAuthorize();
}

void FakeCompanion::rotateOwnerCredential(std::string document, Reply reply)
{
    const auto request = CompanionRotationRequest::decode(document);
    CompanionRotationReply out;
    if (!request) {
        out.error = CompanionFailure::invalidRequest;
    } else if (rotations.push_back(request->rotationID); applied_.contains(request->rotationID)) {
        // The first run replaced gateway.revision, so a repeat still naming the old one would fail
        // the check below. Looking up the id first returns the stored status and uses up no
        // scripted failure.
        out.status = applied_.at(request->rotationID);
    } else if (!rotationFailures.empty()) {
        out.error = rotationFailures.front();
        rotationFailures.pop_front();
    } else if (request->expectedHostID != gateway.hostID || request->expectedRevision != gateway.revision) {
        out.error = CompanionFailure::localStateChanged;
    } else {
        gateway.token = randomHex();
        gateway.revision = randomHex();
        const CompanionRotationStatus status{request->rotationID, gateway.hostID, gateway.revision};
        // Stored before the reply can be lost: after responseUnconfirmed, a retry with the same id
        // finds the result here and the token is not replaced again.
        applied_[request->rotationID] = status;
        if (tokenChanged)
            tokenChanged(gateway.token);
        if (std::exchange(loseNextRotationReply, false))
            out.error = CompanionFailure::responseUnconfirmed;
        else
            out.status = status;
    }
    answer(std::move(reply), CompanionRotationWire::encodeReply(out));
}

// Not part of owner authorization or rotation: a desk that calls these has gone wrong.
void FakeCompanion::inspectGatewayLaunch(Reply reply) { reply(std::string(CompanionWire::unavailableDocument)); }
void FakeCompanion::startGateway(std::string, Reply reply) { reply(std::string(CompanionWire::unavailableDocument)); }
void FakeCompanion::resumeGatewayLaunch(std::string, Reply reply)
{
    reply(std::string(CompanionWire::unavailableDocument));
}
void FakeCompanion::retireGatewayLaunch(std::string, Reply reply)
{
    reply(std::string(CompanionWire::unavailableDocument));
}
void FakeCompanion::initializeGateway(std::string, Reply reply) { reply(std::string(CompanionWire::unavailableDocument)); }
void FakeCompanion::inspectGatewayTransfer(Reply reply) { reply(std::string(CompanionWire::unavailableDocument)); }
void FakeCompanion::performGatewayTransfer(std::string, Reply reply)
{
    reply(std::string(CompanionWire::unavailableDocument));
}

} // namespace pelorin::test
