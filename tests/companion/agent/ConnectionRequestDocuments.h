#pragma once

// The request documents a connection's tests send, for transfer 1 and launch operation 1 of one
// host, the transfer owner's status they are answered with, and the failure text a reply carries.

#include "companion/agent/LocalGatewayColdTransferOwner.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionInitialization.h"
#include "companion/protocol/CompanionLaunchRequest.h"
#include "companion/protocol/CompanionRetirement.h"
#include "companion/protocol/CompanionStop.h"
#include "companion/protocol/CompanionTransfer.h"

#include <string>

namespace pelorin::test::connection_documents {

inline const std::string hostID = "6f1c2d3e-4b5a-4c6d-8e7f-90ab12cd34ef";

inline Uuid uuid(char c)
{
    const std::string text = std::string(8, c) + "-" + std::string(4, c) + "-" + std::string(4, c) + "-"
                             + std::string(4, c) + "-" + std::string(12, c);
    return *Uuid::parse(text);
}

inline CompanionLaunchSelection selection()
{
    return {hostID, std::string(64, 'c'), "2026.12.1-desk_3", std::string(64, 'a'), std::string(64, 'b'),
            std::string(64, 'd')};
}

inline std::string launchDocument(char operation = '1')
{
    CompanionLaunchRequest request;
    request.operationID = uuid(operation);
    request.expected = selection();
    return request.write().value();
}

inline std::string stopDocument(char stop = '2', char original = '1')
{
    CompanionStopRequest request;
    request.stopID = uuid(stop);
    request.originalOperationID = uuid(original);
    request.originalIntentDigest = std::string(64, 'e');
    if (stop == original) {  // not writable through the checked writer
        const std::string text = R"({"action":"stop","originalIntentDigest":")" + std::string(64, 'e')
                                 + R"(","originalOperationID":")" + uuid(original).upperText()
                                 + R"(","schema":2,"stopID":")" + uuid(stop).upperText() + R"("})";
        return text;
    }
    return request.write().value();
}

inline std::string retirementDocument()
{
    CompanionRetirementRequest request;
    request.retirementID = uuid('3');
    request.originalOperationID = uuid('1');
    request.originalIntentDigest = std::string(64, 'e');
    return request.write().value();
}

inline std::string initializationDocument()
{
    CompanionInitializationRequest request;
    request.operationID = uuid('4');
    return request.write().value();
}

// A valid request of `action` for transfer 1: prepare with the expected selection and retained
// generation 7, finish with 7, the restore actions with restore 2.
inline std::string transferDocument(CompanionTransferAction action)
{
    CompanionTransferRequest request;
    request.action = action;
    request.transferID = uuid('1');
    if (action == CompanionTransferAction::prepare) {
        request.expected = selection();
        request.retainedGeneration = uuid('7');
    }
    if (action == CompanionTransferAction::finish)
        request.retainedGeneration = uuid('7');
    if (action == CompanionTransferAction::requestRestore || action == CompanionTransferAction::finishRestore)
        request.restoreID = uuid('2');
    return request.write().value();
}

// Transfer 1 waiting for the restart, the fixed service disabled and loaded, generation 7 kept.
inline LocalGatewayColdTransferOwner::Status waitingTransfer()
{
    LocalGatewayColdTransferOwner::Status status;
    status.phase = CompanionTransferPhase::waitingForRestart;
    status.transferID = uuid('1');
    status.fixedService = CompanionFixedServiceState::disabled;
    status.fixedServiceLoaded = true;
    status.originallyDisabled = false;
    status.sameBoot = true;
    status.retainedNativeGenerations = {uuid('7')};
    status.selection = selection();
    return status;
}

// What a reply refusing with `failure` holds.
inline std::string failed(CompanionFailure failure)
{
    return "\"error\":\"" + std::string(wireName(failure)) + "\"";
}

} // namespace pelorin::test::connection_documents
