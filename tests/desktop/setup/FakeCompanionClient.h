#pragma once

#include "desktop/setup/UnavailableCompanionClient.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::test {

// The launch selection of the gateway this computer has installed.
CompanionLaunchSelection sampleSelection(std::string release = "2026.3.1");
// A digest-shaped text of one repeated hexadecimal digit.
std::string digestOf(char digit);

// A companion agent as the desk's client sees it, holding this computer's one launch and its
// transfer: it starts a launch for the request it is given, resumes only the launch it holds,
// initializes once per operation, retires and stops only the launch a request names, and carries
// out the transfer's steps. Every request it is sent is recorded; scripted failures answer the
// next calls of their kind; the owner calls answer "unavailable".
class FakeCompanionClient final : public UnavailableCompanionClient {
public:
    FakeCompanionClient();

    // The one launch as the companion holds it.
    CompanionLaunchStatus held;
    std::optional<CompanionTransferStatus> transfer;
    // The phase a start leaves the launch in.
    CompanionLaunchPhase startedPhase = CompanionLaunchPhase::executionAdmitted;
    CompanionRetirementDisposition retiredBy = CompanionRetirementDisposition::bootChange;
    // The retirement reply says complete; a retirement clears the launch it retires.
    bool retirementCompletes = true;
    bool retirementClearsLaunch = true;

    std::deque<CompanionFailure> inspectFailures;
    std::deque<CompanionFailure> launchFailures;
    std::deque<CompanionFailure> initializeFailures;
    std::deque<CompanionFailure> retireFailures;
    std::deque<CompanionFailure> stopFailures;
    // Of the transfer inspections and of the transfer steps.
    std::deque<CompanionFailure> transferFailures;
    std::deque<CompanionFailure> performFailures;
    // The next call of the kind is carried out, but its reply is lost ("responseUnconfirmed").
    bool loseNextLaunchReply = false;
    bool loseNextTransferReply = false;
    // Rewrites the next reply of the kind after the call is carried out.
    std::function<void(CompanionLaunchStatus&)> alterNextLaunchReply;
    std::function<void(CompanionRetirementStatus&)> alterNextRetirementReply;
    std::function<void(CompanionStopStatus&)> alterNextStopReply;
    std::function<void(CompanionTransferStatus&)> alterNextTransferReply;
    // Runs as each call arrives, before it is answered: a test cancels or changes things there.
    std::function<void(const char* call)> onCall;
    // What the calls find of the agent: unreached, an "unavailable" is nobody's answer.
    Reach reach;
    Reach lastReach() const override { return reach; }

    std::vector<CompanionLaunchRequest> starts;
    std::vector<CompanionLaunchRequest> resumes;
    std::vector<CompanionInitializationRequest> initializations;
    std::vector<CompanionRetirementRequest> retirements;
    std::vector<CompanionStopRequest> stops;
    std::vector<CompanionTransferRequest> transferRequests;
    int launchInspections = 0;
    int transferInspections = 0;
    // Every changing request, in order, by its name.
    std::vector<std::string> sent;

    QCoro::Task<Answer<CompanionLaunchStatus>> inspectGatewayLaunch(CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionLaunchStatus>> launch(CompanionLaunchRequest request, bool resume,
                                                      CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionInitializationStatus>> initializeGateway(CompanionInitializationRequest request,
                                                                         CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionRetirementStatus>> retireGatewayLaunch(CompanionRetirementRequest request,
                                                                       CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionStopStatus>> stopGatewayLaunch(CompanionStopRequest request,
                                                               CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionTransferStatus>> inspectGatewayTransfer(CancellationToken cancel = {}) override;
    QCoro::Task<Answer<CompanionTransferStatus>> performGatewayTransfer(CompanionTransferRequest request,
                                                                        CancellationToken cancel = {}) override;

    // The launch of an earlier start that this computer's restart ended.
    static CompanionLaunchStatus endedByRestart(Uuid operationID, CompanionLaunchSelection selection);

private:
    Answer<CompanionLaunchStatus> carryOutLaunch(const CompanionLaunchRequest& request, bool resume);
    Answer<CompanionTransferStatus> carryOutTransfer(const CompanionTransferRequest& request);

    std::map<Uuid, CompanionRetirementStatus> retired_;
};

} // namespace pelorin::test
