/*
 * Answers the setup model's interface from plain public fields, so a test scripts a situation by
 * writing fields and reads back what was asked of it. Nearly every getter returns its field
 * untouched, and nothing here keeps the fields consistent with one another. State moves in
 * startServiceAgain, which logs the attempt note, then either leaves the scripted refusal or
 * awaits the caller's check and marks the service as running. stopAgain puts the stopped status
 * back for a second run on the same object.
 */
#pragma once

#include "desktop/loginitem/LocalGatewaySetup.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace pelorin::test {

// The status of a service the last restart stopped.
inline CompanionLaunchStatus stoppedByRestart()
{
    CompanionLaunchStatus status;
    // The identifier matters by being present: tests reset it to reach the reasons given for a
    // service without a known operation.
    status.operationID = Uuid::parse("0F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D");
    status.phase = CompanionLaunchPhase::stoppedObserved;
    status.stoppedByBootChange = true;
    return status;
}

// A setup model of this computer's service that answers as scripted: stopped by a restart and
// ready to start again unless told otherwise.
class FakeSetup : public LocalGatewaySetup {
public:
    bool busy_ = false;
    bool restarting_ = false;
    std::optional<CompanionLaunchStatus> status_ = stoppedByRestart();
    bool hasSavedRequest_ = true;
    std::optional<QString> message_;
    bool updateAwaitsRestart_ = false;
    bool needsInitialization_ = false;
    bool generationResolved_ = true;
    bool startupFailure_ = false;
    std::optional<RestartRefusal> restartRefusal_;
    bool legacyBlocks_ = false;
    bool stoppedForRestart_ = true;
    bool transferConfirmedClear_ = true;
    bool canStartAgain_ = true;
    bool transferBlocksStart_ = false;
    bool offersStop_ = false;
    bool retirementInProgress_ = false;
    std::optional<AutomaticRunOutcome> outcome_;

    int refreshes = 0;
    // What a start leaves behind: a refusal, or the service running.
    std::optional<RestartRefusal> startRefusal;
    // Gets one entry per start asked for, refused ones included, so its size is also the number of
    // starts.
    std::vector<std::optional<QString>> attemptNoteAtStart;
    std::function<std::optional<QString>()> attemptNote;
    std::vector<bool> verified;

    bool busy() const override { return busy_; }
    bool restarting() const override { return restarting_; }
    std::optional<CompanionLaunchStatus> status() const override { return status_; }
    bool hasSavedRequest() const override { return hasSavedRequest_; }
    std::optional<QString> message() const override { return message_; }
    bool updateAwaitsRestart() const override { return updateAwaitsRestart_; }
    bool needsInitialization() const override { return needsInitialization_; }
    bool generationResolved() const override { return generationResolved_; }
    bool hasStartupFailure() const override { return startupFailure_; }
    std::optional<RestartRefusal> restartRefusal() const override { return restartRefusal_; }
    bool legacyServiceBlocksLocalVerification() const override { return legacyBlocks_; }
    bool stoppedForRestart() const override { return stoppedForRestart_; }
    bool transferConfirmedClear() const override { return transferConfirmedClear_; }
    bool canStartAgain() const override { return canStartAgain_; }
    bool transferBlocksStart() const override { return transferBlocksStart_; }
    bool offersStop() const override { return offersStop_; }
    bool retirementInProgress() const override { return retirementInProgress_; }
    std::optional<AutomaticRunOutcome> lastAutomaticRunOutcome() const override { return outcome_; }
    void setLastAutomaticRunOutcome(std::optional<AutomaticRunOutcome> outcome) override { outcome_ = outcome; }

    QCoro::Task<> refresh() override
    {
        ++refreshes;
        co_return;
    }

    QCoro::Task<> startServiceAgain(bool onlyAfterBootChange, bool afterStop, Verify verify) override
    {
        EXPECT_TRUE(onlyAfterBootChange);
        EXPECT_FALSE(afterStop);
        attemptNoteAtStart.push_back(attemptNote ? attemptNote() : std::nullopt);
        // A scripted refusal returns before the check is called: verified stays as it was and the
        // status still reads stopped.
        if (startRefusal) {
            restartRefusal_ = startRefusal;
            co_return;
        }
        const bool usable = co_await verify();
        // The result is logged but decides nothing. A check that answers false still ends with the
        // service running, so a failed check is scripted through startRefusal.
        verified.push_back(usable);
        restartRefusal_.reset();
        // Written through the optional without a test, so status_ must hold a value whenever a
        // start gets this far.
        status_->phase = CompanionLaunchPhase::executionAdmitted;
        status_->stoppedByBootChange.reset();
    }

    // The service stops again later in the same boot.
    void stopAgain()
    {
        // The logs, startRefusal and outcome_ keep their values, so counts run on across both
        // stops.
        status_ = stoppedByRestart();
        restartRefusal_.reset();
    }
};

} // namespace pelorin::test
