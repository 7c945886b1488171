// Retiring an ended launch, stopping the version from before an update, and starting the service
// again: one saved request per launch, sent again unchanged, and the step each sequence stopped at.

#include "tests/desktop/setup/SetupModelFixture.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::awaitTask;
using test::digestOf;
using test::FakeCompanionClient;
using test::ModelParts;
using test::sampleSelection;
using Phase = CompanionLaunchPhase;
using Step = RestartRefusal::Step;


// A separate function and not a coroutine lambda: a coroutine copies its parameters into its own
// frame, whereas a lambda's captures stay in the lambda object, which may be gone when the body
// resumes. The counter goes in as a pointer, so it has to outlive the task.
QCoro::Task<bool> answer(bool connected, int* calls)
{
    ++*calls;
    co_return connected;
}

// Adds to the shared fixture a scripted connection check that counts its runs, and the state left
// by an update while the old service keeps running. Members are public because the case tables
// below reach them through a reference to the fixture.
class SetupRestartTest : public test::SetupModelFixture {
public:
    int verifications = 0;

    LocalGatewaySetup::Verify verify(bool connected)
    {
        // The lambda copies this pointer and the answer, so it can be handed to the model by
        // value. The counter belongs to the fixture, which lives until the awaited operation has
        // ended.
        int* calls = &verifications;
        return [connected, calls] { return answer(connected, calls); };
    }

    // This desk's launch of the version from before the update, still running it.
    CompanionLaunchRequest oldVersionRunning()
    {
        // The saved start names 2026.2.0 while the companion reports the same operationID with the
        // current selection. The matching identifier marks the launch as this desk's own, the
        // differing package marks it as old, and retirement is unavailable because it still runs.
        const CompanionLaunchRequest saved = saveStart(0, sampleSelection("2026.2.0"));
        companion->held = CompanionLaunchStatus{sampleSelection(), saved.operationID, Phase::executionAdmitted,
                                                CompanionRetirementAvailability::unavailable, digestOf('e'),
                                                std::nullopt};
        return saved;
    }
};

TEST_F(SetupRestartTest, AnEndedLaunchIsRetiredAndTheNextGenerationBegins)
{
    // endedLaunch gives a launch of this desk that a restart has ended, with its start saved in
    // generation 0. That combination lets the model offer both retiring and starting again after
    // one refresh.
    const CompanionLaunchRequest original = endedLaunch();
    build();
    awaitTask(model->refresh());
    EXPECT_TRUE(model->canRetire());
    EXPECT_TRUE(model->stoppedForRestart());
    EXPECT_TRUE(model->canStartAgain());

    awaitTask(model->retireOriginal());
    ASSERT_EQ(companion->retirements.size(), 1u);
    const CompanionRetirementRequest& sent = companion->retirements[0];
    EXPECT_EQ(sent.originalOperationID, original.operationID);
    // A retirement names the launch by its identifier and also by the digest of its intent. Either
    // one differing makes it a request for something else, as the row with digest 'f' further down
    // shows.
    EXPECT_EQ(sent.originalIntentDigest, digestOf('e'));
    EXPECT_EQ(savedRetirement(0), sent);
    EXPECT_TRUE(model->retirementCompleted());
    EXPECT_EQ(model->retirementDisposition(), CompanionRetirementDisposition::bootChange);
    // The generation moves from 0 to 1 once the retirement is confirmed. hasSavedRequest looks at
    // generation 1, where nothing is saved yet, while the start of generation 0 stays readable
    // under its own number.
    EXPECT_EQ(model->generation(), 1);
    EXPECT_FALSE(model->hasSavedRequest()) << "the new generation has no start yet";
    EXPECT_EQ(model->status()->phase, Phase::available);
    EXPECT_EQ(model->message(), std::nullopt);
    EXPECT_EQ(savedStart(0), original) << "the retired launch's request stays";
}

TEST_F(SetupRestartTest, AnUnconfirmedRetirementIsSentAgainWithTheSameIdentifier)
{
    endedLaunch();
    build();
    // The queue holds one failure, so the first attempt goes unconfirmed and the second, sent by a
    // new model, succeeds. In between the request must survive in storage, since the second model
    // has no other source for its identifier.
    companion->retireFailures.push_back(CompanionFailure::responseUnconfirmed);
    awaitTask(model->retireOriginal());
    EXPECT_EQ(model->message(), test::unconfirmedText);
    EXPECT_TRUE(model->hasSavedRetirement());
    EXPECT_FALSE(model->retirementCompleted());

    build();
    awaitTask(model->refresh());
    EXPECT_TRUE(model->retirementInProgress());
    EXPECT_EQ(model->state().retirementDetail(),
              u"Retiring the earlier start was not confirmed. Finishing it sends the same saved request again; it "
              u"never starts a second copy."_s);
    awaitTask(model->retireOriginal());
    ASSERT_EQ(companion->retirements.size(), 2u);
    EXPECT_EQ(companion->retirements[1], companion->retirements[0]);
    EXPECT_TRUE(model->retirementCompleted());
}

TEST_F(SetupRestartTest, ARetirementThatDoesNotFitSendsNothing)
{
    struct Case {
        const char* name;
        std::function<void(SetupRestartTest&)> prepare;
        QString message;
        bool savesRetirement;
    };
    const QString originalMissing =
        u"The earlier start is not confirmed finished, so it cannot be retired yet. Check it again."_s;
    const std::vector<Case> cases{
        {"a saved retirement for another start of the launch",
         [](auto& t) {
             const auto original = t.endedLaunch();
             // The identifier is right but the digest is 'f', where the ended launch has 'e'. A
             // saved retirement isn't replaced by a fitting one: nothing is sent and the record
             // stays as it was.
             t.saveRetirement(0, original.operationID, digestOf('f'));
         },
         u"The earlier start on this computer no longer matches the saved retirement. The saved records are kept, "
         u"and nothing was retired."_s,
         true},
        {"a launch still running",
         [](auto& t) {
             const auto saved = t.saveStart(0);
             t.companion->held = CompanionLaunchStatus{sampleSelection(), saved.operationID, Phase::executionAdmitted,
                                                       CompanionRetirementAvailability::unavailable, digestOf('e'),
                                                       std::nullopt};
         },
         originalMissing, false},
        {"a retirement pending with nothing saved",
         [](auto& t) {
             const auto saved = t.saveStart(0);
             // The companion says that a retirement is pending, but this desk has no saved request
             // for it. With no identifier to send again, the model neither makes up a new one nor
             // saves anything.
             t.companion->held = CompanionLaunchStatus{sampleSelection(), saved.operationID, Phase::stoppedObserved,
                                                       CompanionRetirementAvailability::pending, digestOf('e'),
                                                       std::nullopt};
         },
         originalMissing, false},
        {"a launch this desk did not start",
         [](auto& t) {
             // The launch could be retired, but no start is saved for it. That it has ended isn't
             // enough: the model retires a launch only where its own saved start matches.
             t.companion->held = FakeCompanionClient::endedByRestart(newCompanionUuid(), sampleSelection());
         },
         test::unconfirmedText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records = {};
        companion = std::make_shared<FakeCompanionClient>();
        c.prepare(*this);
        const auto before = savedRetirement(0);
        build();
        awaitTask(model->retireOriginal());
        EXPECT_TRUE(companion->retirements.empty());
        EXPECT_EQ(model->message(), c.message);
        // The first check tells whether a retirement exists at all, the second that it is the same
        // one as before. Together they cover both a record wrongly created and a saved one wrongly
        // changed.
        EXPECT_EQ(savedRetirement(0).has_value(), c.savesRetirement);
        EXPECT_EQ(savedRetirement(0), before);
        EXPECT_FALSE(model->busy());
    }
}

TEST_F(SetupRestartTest, ARetirementReplyIsTakenOnlyForThatRetirementAndThatOutcome)
{
    endedLaunch();
    build();
    // The reply is well formed but carries another retirementID. The model has to compare it with
    // the request it sent, and must not take over the disposition of a reply that belongs to a
    // different retirement.
    companion->alterNextRetirementReply = [](CompanionRetirementStatus& reply) { reply.retirementID = newCompanionUuid(); };
    awaitTask(model->retireOriginal());
    EXPECT_EQ(model->message(), test::unconfirmedText);
    EXPECT_EQ(model->retirementDisposition(), std::nullopt);
    EXPECT_FALSE(model->retirementCompleted());

    records = {};
    companion = std::make_shared<FakeCompanionClient>();
    endedLaunch();
    // Here the reply itself fits, but the companion goes on reporting the launch. The generation
    // stays at 0, because moving on would leave the model looking for a start in generation 1
    // while the old launch is still there.
    companion->retirementClearsLaunch = false;
    build();
    awaitTask(model->retireOriginal());
    EXPECT_FALSE(model->retirementCompleted()) << "the companion still reports the retired launch";
    EXPECT_EQ(model->generation(), 0);
}

TEST_F(SetupRestartTest, AStartAgainAfterARestartRetiresStartsAndVerifies)
{
    endedLaunch();
    build();
    awaitTask(model->refresh());
    // The first argument limits the start to launches ended by a restart, the second says whether
    // a stop came just before, and the last one checks the connection. The launch here was ended
    // by a restart, so the limit doesn't hold it back.
    awaitTask(model->startServiceAgain(true, false, verify(true)));
    EXPECT_EQ(companion->sent, (std::vector<std::string>{"retire", "start"}));
    EXPECT_EQ(savedStart(1), companion->starts.at(0)) << "the new launch is saved in the next generation";
    EXPECT_EQ(verifications, 1);
    EXPECT_EQ(model->restartRefusal(), std::nullopt);
    EXPECT_FALSE(model->restarting());
    // The retirement is a step on the way here. Once the new launch is running, the model must not
    // go on showing it as the latest result.
    EXPECT_FALSE(model->retirementCompleted());
    EXPECT_EQ(model->status()->phase, Phase::executionAdmitted);
    EXPECT_EQ(model->state().restartOutcome(), u"Pelorin Desk’s service is running again and connected."_s);
}

TEST_F(SetupRestartTest, AStartAgainEndsAtTheStepThatDidNotHappen)
{
    struct Case {
        const char* name;
        std::function<void(SetupRestartTest&)> prepare;
        bool onlyAfterBootChange;
        bool afterStop;
        bool connected;
        std::optional<RestartRefusal> refusal;
        // The requests that went out show how far the sequence came, and the refusal names the
        // step that failed. For example, a retire alone with a refusal at start means that the
        // model itself decided not to send the start.
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases{
        {"an automatic run after the gateway exited",
         [](auto& t) { t.companion->retiredBy = CompanionRetirementDisposition::childExit; }, true, false, true,
         RestartRefusal{Step::start, u"The earlier start was cleared, but the service didn’t start. It stopped while "
                                     u"this computer was running, so Desk didn’t start it again by itself. Choose "
                                     u"Start this computer’s service when you’re ready."_s},
         {"retire"}},
        {"a connection that fails", [](auto&) {}, false, false, false,
         RestartRefusal{Step::verify, u"The service started, but Desk couldn’t connect to it. Choose Verify "
                                      u"connection to try again."_s},
         {"retire", "start"}},
        {"a retirement not confirmed after a stop",
         [](auto& t) { t.companion->retireFailures.push_back(CompanionFailure::responseUnconfirmed); }, false, true,
         true,
         RestartRefusal{Step::retire, u"Desk couldn’t clear the earlier start, so nothing was started. "_s + test::unconfirmedText
                                          + u" If it still can’t, restart your computer to use the new version."_s},
         {"retire"}},
        {"a start still preparing",
         [](auto& t) { t.companion->startedPhase = Phase::preparing; }, false, false, true,
         RestartRefusal{Step::start, u"The earlier start was cleared, but the service didn’t start. It is still "
                                     u"starting. Wait a moment, then check this computer again."_s},
         {"retire", "start"}},
        {"a start that fails during startup",
         [](auto& t) {
             t.companion->startedPhase = Phase::stoppedObserved;
             t.companion->onCall = [&t](const char* call) {
                 // The identifier of the new launch doesn't exist until the start is made, so the
                 // failure text can't be stored in advance. The hook stores it while the start
                 // call runs, before the model reads the stopped status.
                 if (std::string(call) == "start")
                     t.startupFailures[t.companion->starts.back().operationID] = u"local_launch_policy_required"_s;
             };
         },
         false, false, true,
         RestartRefusal{Step::start, u"The earlier start was cleared, but the service didn’t start. The service "
                                     u"stopped during startup. This computer is running an outdated version. Install "
                                     u"the latest Pelorin Desk, then start again."_s},
         {"retire", "start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records = {};
        companion = std::make_shared<FakeCompanionClient>();
        startupFailures.clear();
        verifications = 0;
        // The ended launch comes first and the row's changes come on top of it, both on the new
        // companion and before build(). The startup failures are cleared as well, since they live
        // in the fixture and not in the records.
        endedLaunch();
        c.prepare(*this);
        build();
        awaitTask(model->refresh());
        // Each row must begin from a launch that can be started again. Otherwise the refusal could
        // come from the starting state and not from the step that the row is about.
        ASSERT_TRUE(model->canStartAgain());
        awaitTask(model->startServiceAgain(c.onlyAfterBootChange, c.afterStop, verify(c.connected)));
        EXPECT_EQ(model->restartRefusal(), c.refusal);
        EXPECT_EQ(companion->sent, c.sent);
        EXPECT_FALSE(model->restarting());
        EXPECT_FALSE(model->busy());
    }
}

TEST_F(SetupRestartTest, TheOldVersionIsStoppedThenTheNewOneStarts)
{
    const CompanionLaunchRequest old = oldVersionRunning();
    build();
    awaitTask(model->refresh());
    EXPECT_TRUE(model->updateAwaitsRestart());
    EXPECT_EQ(model->message(), std::nullopt);
    ASSERT_TRUE(model->offersStop());
    EXPECT_EQ(model->state().title(), u"Pelorin Desk was updated. Stop the old version to use the new one."_s);

    awaitTask(model->stopOldVersionAndStartNew(verify(true)));
    // The order matters: a running launch can't be retired, so the stop has to come first, and the
    // next generation opens for the new start only after the retirement. The stop is kept in
    // generation 0, beside the launch it ends.
    EXPECT_EQ(companion->sent, (std::vector<std::string>{"stop", "retire", "start"}));
    ASSERT_EQ(companion->stops.size(), 1u);
    EXPECT_EQ(companion->stops[0].originalOperationID, old.operationID);
    EXPECT_EQ(savedStop(0), companion->stops[0]);
    EXPECT_EQ(companion->starts.at(0).expected, sampleSelection()) << "the new version";
    EXPECT_EQ(model->generation(), 1);
    EXPECT_EQ(model->restartRefusal(), std::nullopt);
    EXPECT_EQ(verifications, 1);
    EXPECT_FALSE(model->stopping());
}

TEST_F(SetupRestartTest, ARefusedStopTellsTheOwnerToRestart)
{
    const QString prefix = u"Desk couldn’t stop the version from before the update, so nothing was started. "_s;
    struct Case {
        const char* name;
        std::function<void(FakeCompanionClient&)> prepare;
        // Holds a reason just where the companion said it can't stop this launch. In those rows
        // offersStop turns false, since trying again wouldn't help. The row with a wrong reply has
        // no such reason and keeps the offer.
        std::optional<StopUnsupported> unsupported;
        QString reason;
        bool offersStopAfter;
    };
    const std::vector<Case> cases{
        {"a helper that restarted",
         [](auto& companion) { companion.stopFailures.push_back(CompanionFailure::stopNotOwned); },
         StopUnsupported::notOwned,
         prefix + u"Desk’s background helper has restarted since it started the version from before the update, so "
                  u"it can’t stop that version. Restart your computer to use the new version."_s,
         false},
        {"an older helper",
         [](auto& companion) { companion.stopFailures.push_back(CompanionFailure::invalidRequest); },
         StopUnsupported::olderHelper,
         prefix + u"The version from before the update was installed before Desk could stop it. Restart your "
                  u"computer to use the new version."_s,
         false},
        {"a reply for another stop",
         [](auto& companion) {
             // A stop confirmed under another stopID doesn't count as confirmed. The old version
             // may still be running, so the sequence ends at the stop and neither a retire nor a
             // start goes out.
             companion.alterNextStopReply = [](CompanionStopStatus& reply) { reply.stopID = newCompanionUuid(); };
         },
         std::nullopt,
         prefix + u"Choose Stop the old version and start the new one to try again. It sends the same request again. "
                  u"Or restart your computer to use the new version."_s,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records = {};
        companion = std::make_shared<FakeCompanionClient>();
        oldVersionRunning();
        c.prepare(*companion);
        build();
        awaitTask(model->refresh());
        awaitTask(model->stopOldVersionAndStartNew(verify(true)));
        EXPECT_EQ(model->stopUnsupported(), c.unsupported);
        // The explanation appears in the restart refusal and the message stays empty, so the owner
        // doesn't read the same reason twice. updateAwaitsRestart stays set because the old
        // version hasn't been replaced.
        EXPECT_EQ(model->message(), std::nullopt);
        EXPECT_TRUE(model->updateAwaitsRestart());
        EXPECT_EQ(model->restartRefusal(), (RestartRefusal{Step::stop, c.reason}));
        EXPECT_EQ(model->offersStop(), c.offersStopAfter);
        EXPECT_EQ(companion->sent, std::vector<std::string>{"stop"});
        ASSERT_TRUE(savedStop(0));
    }

    // The next attempt sends the saved stop again.
    const CompanionStopRequest first = *savedStop(0);
    // Continues from the last row, which still offers the stop and has one saved. The altered
    // reply applied to one call, so this attempt gets a true answer, and the request it sends must
    // equal the first one, identifier included.
    awaitTask(model->stopOldVersionAndStartNew(verify(true)));
    ASSERT_EQ(companion->stops.size(), 2u);
    EXPECT_EQ(companion->stops[1], first);
}

TEST_F(SetupRestartTest, NothingIsStoppedWhenTheRunningLaunchIsAlreadyTheNewVersion)
{
    const CompanionLaunchRequest saved = saveStart(0);
    companion->held = CompanionLaunchStatus{sampleSelection(), saved.operationID, Phase::executionAdmitted,
                                            CompanionRetirementAvailability::unavailable, digestOf('e'), std::nullopt};
    build();
    awaitTask(model->refresh());
    // Sets the flag by hand, although the saved start and the companion agree on the selection.
    // The offer is thus out of step with the launch, and the stop has to check the launch again
    // and not rely on the offer.
    model->failed(UpdateAwaitsRestart{});
    ASSERT_TRUE(model->offersStop());
    awaitTask(model->stopOldVersionAndStartNew(verify(true)));
    EXPECT_TRUE(companion->sent.empty());
    // The refusal comes before the stop is saved. A stored stop would otherwise remain for a
    // launch that already runs the new version, ready to be sent on a later attempt.
    EXPECT_EQ(savedStop(0), std::nullopt);
    EXPECT_EQ(model->message(), test::unconfirmedText);
    ASSERT_TRUE(model->restartRefusal());
    EXPECT_EQ(model->restartRefusal()->step, Step::stop);
    EXPECT_EQ(model->restartRefusal()->reason,
              u"Desk couldn’t stop the version from before the update, so nothing was started. "_s + test::unconfirmedText);
}

TEST_F(SetupRestartTest, WithoutItsPartsTheModelOffersNoRestart)
{
    endedLaunch();
    // Leaves out one part at a time, so each of the two is shown to be necessary. The ended launch
    // is the same one that offers a retirement in the tests above, which means that the missing
    // part is what takes the offer away.
    for (const ModelParts parts : {ModelParts{.lifecycle = false}, ModelParts{.retire = false}}) {
        build(parts);
        awaitTask(model->refresh());
        EXPECT_FALSE(model->canRetire());
        EXPECT_FALSE(model->stoppedForRestart());
        EXPECT_FALSE(model->retirementInProgress());
        awaitTask(model->retireOriginal());
        EXPECT_EQ(model->message(), test::unconfirmedText);
        EXPECT_TRUE(companion->retirements.empty());
    }
    build(ModelParts{.stop = false});
    // Replaces the ended launch with one that still runs the old version. It may come after
    // build() because the refresh below reads both the storage and the companion. Without the part
    // for stopping, the title advises a restart of the computer where it otherwise offers the
    // stop.
    oldVersionRunning();
    awaitTask(model->refresh());
    EXPECT_FALSE(model->offersStop());
    EXPECT_EQ(model->state().title(), u"Pelorin Desk was updated. Restart your computer to use the new version."_s);
}

} // namespace
} // namespace pelorin
