// The setup model's launch flows against a scripted companion: what is saved before each request,
// which request goes out again after an interruption, and what the owner is told.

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
using Action = LocalGatewaySetup::Action;
using Phase = CompanionLaunchPhase;

// Expected wherever a setup request is outstanding: after its reply was not confirmed, after the
// confirmation names another gateway, and when a start is tried before setup is done. The failure
// table further down ties the same text to responseUnconfirmed during setup.
const QString setupUnconfirmed = u"Setup could not be confirmed. Continue the saved setup to check it again. Existing "
                                 u"service data is kept intact."_s;
// Expected when the saved start no longer agrees with what the companion reports. The launch test
// reaches it through a whole flow and the failure table through Start::changed, so both have to
// keep giving the same sentence.
const QString startChanged = u"This computer’s setup has changed since the saved request. The earlier request is "
                             u"kept, and no replacement start was sent."_s;

// The fixture supplies the shared state: records is the storage, companion the scripted peer,
// model the object under test. Tests that replace companion do so before build(), so that the new
// model talks to the new peer. Calling build() again over the same records plays a new run of the
// desk.
class SetupModelTest : public test::SetupModelFixture {};

// Follows one launch from an unknown state to a running one. The order of saving and sending can't
// be seen from the end state, where both have happened, so the test looks at storage from inside
// the companion's start call.
TEST_F(SetupModelTest, AFirstStartIsSavedAndReadBackBeforeItIsSent)
{
    build();
    EXPECT_EQ(model->primaryAction(), Action::inspect) << "nothing is known before the first check";
    awaitTask(model->perform(Action::inspect));
    ASSERT_TRUE(model->status());
    EXPECT_EQ(model->status()->phase, Phase::available);
    EXPECT_FALSE(model->hasSavedRequest());
    EXPECT_TRUE(model->generationResolved());
    EXPECT_TRUE(companion->sent.empty()) << "a check sends nothing";
    EXPECT_EQ(model->primaryAction(), Action::startOrRecover);

    companion->onCall = [this](const char* call) {
        // The hook gets the name of the call being made, and inspections pass through it too.
        // Without this test of the name, starts.back() would be read while starts is still empty.
        // It also relies on the fake having recorded the request before it runs the hook.
        if (std::string(call) == "start") {
            EXPECT_EQ(savedStart(0), companion->starts.back()) << "the request is saved before it leaves";
        }
    };
    awaitTask(model->perform(Action::startOrRecover));
    ASSERT_EQ(companion->starts.size(), 1u);
    EXPECT_TRUE(companion->resumes.empty());
    EXPECT_EQ(companion->starts[0].expected, sampleSelection());
    EXPECT_EQ(savedStart(0), companion->starts[0]);
    ASSERT_TRUE(model->status());
    EXPECT_EQ(model->status()->phase, Phase::executionAdmitted);
    EXPECT_EQ(model->status()->operationID, companion->starts[0].operationID);
    EXPECT_TRUE(model->hasSavedRequest());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->message(), std::nullopt);
}

// A saved request is the only one ever sent for its launch: as a start while the companion has no
// launch, as a resume once it reports that very launch.
TEST_F(SetupModelTest, TheSavedStartGoesOutAgainWithTheSameIdentifier)
{
    struct Case {
        const char* name;
        bool companionHoldsIt;
        bool resumed;
    };
    for (const Case c : {Case{"the companion never saw it", false, false}, Case{"the companion holds it", true, true}}) {
        SCOPED_TRACE(c.name);
        // Storage and companion are both renewed for each row, and before saveStart, which writes
        // into that storage. Left over from the first row, the sent list would hold two entries in
        // the second and the count of one would fail.
        records = {};
        companion = std::make_shared<FakeCompanionClient>();
        const CompanionLaunchRequest saved = saveStart(0);
        // What the companion holds decides the route. If held carries the saved operationID, the
        // request must go out as a resume. If held is left as the fake made it, the same request
        // must go out as a start.
        if (c.companionHoldsIt) {
            companion->held.operationID = saved.operationID;
            companion->held.phase = Phase::preparing;
            companion->held.intentDigest = digestOf('e');
        }
        build();
        // The model is new and has made no check, yet a request goes out: performAction inspects
        // the companion itself before it chooses between start and resume. No refresh has to come
        // first.
        awaitTask(model->performAction());
        const auto& sent = c.resumed ? companion->resumes : companion->starts;
        // companion->sent lists the requests of both kinds, so a size of one here rules out a
        // start and a resume going out together. The local sent then shows that the one request
        // took the expected route.
        ASSERT_EQ(companion->sent.size(), 1u);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], saved);
        EXPECT_EQ(model->message(), std::nullopt);
        EXPECT_EQ(model->status()->operationID, saved.operationID);
    }
}

// A lost reply leaves it open whether the launch was taken. The model therefore drops its status
// but keeps the saved request, and the next check settles the question. The counts go from one
// start and no resume to one start and one resume, both carrying the same request.
TEST_F(SetupModelTest, AStartWhoseReplyIsLostIsResumedWithTheSameRequest)
{
    build();
    companion->loseNextLaunchReply = true;
    awaitTask(model->performAction());
    EXPECT_EQ(model->status(), std::nullopt);
    EXPECT_EQ(model->message(), test::unconfirmedText);
    EXPECT_TRUE(model->hasSavedRequest());
    ASSERT_EQ(companion->starts.size(), 1u);

    // This check finds the launch that the companion took although its reply was lost. The action
    // offered is still startOrRecover, since one action covers both a first start and the
    // resumption of a saved one.
    awaitTask(model->refresh());
    EXPECT_EQ(model->primaryAction(), Action::startOrRecover);
    awaitTask(model->performAction());
    ASSERT_EQ(companion->resumes.size(), 1u);
    EXPECT_EQ(companion->resumes[0], companion->starts[0]);
    EXPECT_EQ(companion->starts.size(), 1u) << "never a second start";
    EXPECT_EQ(model->message(), std::nullopt);
}

// Where the companion's state no longer fits the saved request, nothing is sent and the owner is
// told; the saved request stays.
TEST_F(SetupModelTest, AStartThatNoLongerFitsSendsNothing)
{
    const QString notMatching = u"This computer has an earlier start without a matching request in this app. You "
                                u"can verify an existing service below."_s;
    struct Case {
        const char* name;
        // Prepares the companion (and the saved request, when the case has one).
        std::function<void(test::SetupModelFixture&, FakeCompanionClient&)> prepare;
        // An empty value is an expectation too: the row demands that no message is shown. It
        // doesn't mean that the message goes unchecked.
        std::optional<QString> message;
        bool updateAwaitsRestart;
        bool selectionChanged;
        bool packageUpdated;
    };
    // Saves a start for package 2026.2.0 and lets the companion report the same operationID with
    // the current sample selection. The launch is thus recognised as this desk's own and the
    // difference lies in the selection. The retirement argument picks between an ended launch and
    // a running one.
    const auto olderSaved = [](test::SetupModelFixture& f, FakeCompanionClient& companion, auto retirement) {
        const auto saved = f.saveStart(0, sampleSelection("2026.2.0"));
        companion.held = FakeCompanionClient::endedByRestart(saved.operationID, sampleSelection());
        companion.held.retirement = retirement;
        // endedByRestart describes a launch that a restart ended. For the running variant the
        // boot-change mark has to go and the phase has to be set back, or the status would
        // describe a launch as both ended and running.
        if (retirement == CompanionRetirementAvailability::unavailable) {
            companion.held.stoppedByBootChange.reset();
            companion.held.phase = Phase::executionAdmitted;
        }
    };
    const std::vector<Case> cases{
        {"a launch this desk did not save",
         [](auto&, FakeCompanionClient& companion) {
             // Nothing is saved in this row, so the new identifier can't match a request. The
             // later comparison of savedStart(0) then compares empty with empty, which shows that
             // the refused action didn't save a start either.
             companion.held.operationID = newCompanionUuid();
             companion.held.phase = Phase::executionAdmitted;
         },
         notMatching, false, false, false},
        {"an older package whose launch can be retired",
         [&](auto& f, FakeCompanionClient& companion) {
             olderSaved(f, companion, CompanionRetirementAvailability::ready);
         },
         startChanged, false, true, true},
        {"an older package whose launch still runs",
         [&](auto& f, FakeCompanionClient& companion) {
             // The package differs as in the row above, but here the old launch can't be retired
             // yet. The model reports that through updateAwaitsRestart and leaves the message
             // empty, where the row above gives the startChanged text and keeps that flag false.
             olderSaved(f, companion, CompanionRetirementAvailability::unavailable);
         },
         std::nullopt, true, true, true},
        {"another configuration while the launch runs",
         [](auto& f, FakeCompanionClient& companion) {
             // The difference here is the configuration digest and not the package. The start is
             // still refused with startChanged, while selectionChanged and packageUpdated both
             // stay false, so neither flag can be used as the test for whether a saved start fits.
             CompanionLaunchSelection selection = sampleSelection();
             selection.configSelectionDigest = digestOf('9');
             const auto saved = f.saveStart(0, selection);
             companion.held.operationID = saved.operationID;
             companion.held.phase = Phase::executionAdmitted;
             companion.held.intentDigest = digestOf('e');
         },
         startChanged, false, false, false},
        {"a transfer under way",
         [](auto&, FakeCompanionClient& companion) {
             // There is no launch and no saved start in this row. The transfer alone has to hold
             // back the start, which would otherwise go out as in the first test, where the
             // companion has neither a launch nor a transfer.
             CompanionTransferStatus transfer;
             transfer.phase = CompanionTransferPhase::waitingForRestart;
             transfer.transferID = newCompanionUuid();
             transfer.fixedService = CompanionFixedServiceState::disabled;
             transfer.sameBoot = true;
             transfer.selection = sampleSelection();
             companion.transfer = transfer;
         },
         test::unconfirmedText, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records = {};
        companion = std::make_shared<FakeCompanionClient>();
        c.prepare(*this, *companion);
        // Read after prepare has written its records and before the model exists, so the
        // comparison at the end covers whatever the check or the action might do to the stored
        // request.
        const auto before = savedStart(0);
        build();
        awaitTask(model->refresh());
        awaitTask(model->performAction());
        EXPECT_TRUE(companion->sent.empty());
        EXPECT_EQ(model->message(), c.message);
        EXPECT_EQ(model->updateAwaitsRestart(), c.updateAwaitsRestart);
        EXPECT_EQ(model->selectionChanged(), c.selectionChanged);
        EXPECT_EQ(model->packageUpdated(), c.packageUpdated);
        EXPECT_EQ(savedStart(0), before) << "the saved request stays as it was";
        EXPECT_FALSE(model->busy());
    }
}

// Drives accept directly, without asking the companion, through one launch that has ended, then
// runs, then gets an invalid reading. What accept derives, such as the startup failure and the end
// of an automatic run's outcome, has to follow the phase.
TEST_F(SetupModelTest, AStatusIsAcceptedWithWhatFollowsFromItsPhase)
{
    build();
    const Uuid stopped = newCompanionUuid();
    // Startup failures are looked up by operationID, so the text is stored under the identifier
    // that the status below carries.
    startupFailures[stopped] = u"local_launch_policy_required: darwin"_s;
    CompanionLaunchStatus status = FakeCompanionClient::endedByRestart(stopped, sampleSelection());
    ASSERT_TRUE(model->accept(status, std::nullopt));
    EXPECT_EQ(model->startupFailure(), u"local_launch_policy_required: darwin"_s);
    EXPECT_TRUE(model->state().stoppedNeedsNewVersion());

    model->setLastAutomaticRunOutcome(AutomaticRunOutcome{u"It did not start."_s, false});
    status.phase = Phase::executionAdmitted;
    status.retirement = CompanionRetirementAvailability::unavailable;
    status.stoppedByBootChange.reset();
    ASSERT_TRUE(model->accept(status, std::nullopt));
    // The text is still stored under this same operationID. It is gone from the model because the
    // launch now runs, not because the lookup found nothing.
    EXPECT_EQ(model->startupFailure(), std::nullopt);
    EXPECT_EQ(model->lastAutomaticRunOutcome(), std::nullopt) << "a run that did not start is over";

    // The second value tells whether the run started the service. With false, the outcome ended
    // above as soon as a running launch was accepted. With true it survives the same status, and
    // localConnectionVerified is what clears it.
    const AutomaticRunOutcome started{u"Started, not yet connected."_s, true};
    model->setLastAutomaticRunOutcome(started);
    ASSERT_TRUE(model->accept(status, std::nullopt));
    EXPECT_EQ(model->lastAutomaticRunOutcome(), started) << "a run that started stays until verified";
    model->localConnectionVerified();
    EXPECT_EQ(model->lastAutomaticRunOutcome(), std::nullopt);

    // A copy with just the digest spoiled, so the refusal can be put down to that field. The
    // untouched status serves afterwards to show that the earlier reading is still the published
    // one.
    CompanionLaunchStatus broken = status;
    broken.intentDigest = "not a digest";
    const auto refused = model->accept(broken, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isSetupError(refused.error(), CompanionFailure::responseUnconfirmed));
    EXPECT_EQ(model->status(), status) << "a status that fails the strict reading is not published";
}

// Three models are built over the same storage. The first sends a setup request and gets no
// confirmation, the second sends it again and goes on to the start, and the third has to learn
// from storage alone that setup is done.
TEST_F(SetupModelTest, SetupIsSavedOnceConfirmedAndThenStarts)
{
    build();
    // One queued failure spoils one answer, so the retry further down succeeds without the
    // companion being changed. The request is recorded despite the failure, which is why
    // initializations already holds one entry after this attempt.
    companion->initializeFailures.push_back(CompanionFailure::responseUnconfirmed);
    awaitTask(model->perform(Action::initializeAndStart));
    EXPECT_EQ(model->message(), setupUnconfirmed);
    EXPECT_TRUE(model->needsInitialization());
    EXPECT_TRUE(model->hasInitializationRequest());
    EXPECT_FALSE(model->initializing());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->primaryAction(), Action::initializeAndStart);
    ASSERT_EQ(companion->initializations.size(), 1u);

    // A new run of the desk finds the saved request test::unconfirmedText and sends it again.
    build();
    awaitTask(model->refresh());
    EXPECT_TRUE(model->needsInitialization());
    EXPECT_EQ(model->state().title(), u"Continue setting up this computer"_s);
    awaitTask(model->perform(Action::initializeAndStart));
    ASSERT_EQ(companion->initializations.size(), 2u);
    // Equality covers the identifier as well, so the second attempt is the saved request itself
    // and not a new one with the same purpose.
    EXPECT_EQ(companion->initializations[1], companion->initializations[0]);
    EXPECT_FALSE(model->needsInitialization()) << "the status agrees with the confirmation";
    EXPECT_EQ(model->message(), std::nullopt);
    ASSERT_EQ(companion->starts.size(), 1u);
    EXPECT_EQ(model->status()->phase, Phase::executionAdmitted);

    build();
    awaitTask(model->refresh());
    EXPECT_FALSE(model->needsInitialization()) << "the saved confirmation is found again";
}

TEST_F(SetupModelTest, AConfirmationForAnotherGatewayIsAChangedLocalState)
{
    build();
    // The gateway the companion reports changes between the confirmed setup and the start.
    companion->onCall = [this](const char* call) {
        // The change is tied to the launch inspection, so the status that follows the confirmation
        // carries another host ID than the confirmation does. Setting the same value again on a
        // later inspection changes nothing more.
        if (std::string(call) == "inspectGatewayLaunch")
            companion->held.selection.hostID = "11111111-2222-4333-8444-555555555555";
    };
    awaitTask(model->initializeAndStart());
    EXPECT_TRUE(model->needsInitialization());
    EXPECT_EQ(model->status(), std::nullopt);
    EXPECT_EQ(model->message(), setupUnconfirmed);
    // One setup request went out and no start followed, which places the refusal between the two:
    // a confirmation alone isn't enough, the status must name the same gateway.
    EXPECT_EQ(companion->initializations.size(), 1u);
    EXPECT_TRUE(companion->starts.empty());
}

TEST_F(SetupModelTest, AStartWhileSetupIsNeededSendsNothing)
{
    build();
    // A setup request without a confirmation stands for a setup that was begun and not finished.
    // It is written after build(), and the model still finds it, so records are read when an
    // operation runs and not just at construction.
    records.record(QString(DeskJournalBindings::initializeAccount))->bytes =
        canonical(CompanionInitializationRequest{2, newCompanionUuid()});
    awaitTask(model->performAction());
    EXPECT_TRUE(model->needsInitialization());
    EXPECT_EQ(model->message(), setupUnconfirmed);
    EXPECT_TRUE(companion->sent.empty());
    EXPECT_FALSE(model->busy());

    // The unfinished request is still in storage, but this model has no journal to read it with.
    // It therefore gives the general text in place of setupUnconfirmed, and sends nothing.
    build(ModelParts{.initialization = false});
    awaitTask(model->initializeAndStart());
    EXPECT_EQ(model->message(), test::unconfirmedText) << "without a journal there is no setup to send";
    EXPECT_EQ(companion->initializations.size(), 0u);
}

TEST_F(SetupModelTest, AnOperationWhileAnotherRunsChangesNothing)
{
    build();
    const AutomaticRunOutcome outcome{u"Tried at login."_s, false};
    model->setLastAutomaticRunOutcome(outcome);
    int checked = 0;
    // Runs in the middle of the outer performAction. QCoro tasks start running when called, so
    // each nested call has already met the busy model by the time it returns its task. If one of
    // them got through, its own inspection would enter this hook again.
    companion->onCall = [&](const char*) {
        ++checked;
        // The model is busy here: each of these returns at once.
        const auto refreshed = model->refresh();
        const auto performed = model->perform(Action::startOrRecover);
        const auto retired = model->retireOriginal();
        const auto transferred = model->performTransfer(LocalGatewaySetup::TransferAction::prepare);
        EXPECT_TRUE(model->busy());
        EXPECT_EQ(model->lastAutomaticRunOutcome(), outcome);
    };
    awaitTask(model->performAction());
    // Guards the test itself: had the hook never run, the checks inside it would have been skipped
    // and the rest would still pass. The single start below belongs to the outer action.
    EXPECT_GT(checked, 0);
    EXPECT_EQ(companion->starts.size(), 1u);
    EXPECT_EQ(companion->transferRequests.size(), 0u);
    EXPECT_FALSE(model->busy());
}

TEST_F(SetupModelTest, ARefreshThatCannotReadItsRecordsStillReadsTheTransfer)
{
    build();
    awaitTask(model->refresh());
    ASSERT_TRUE(model->status());
    records.record(QString(DeskJournalBindings::initializeAccount))->unreadable = true;
    // Taken after the first refresh, so that checks it made don't count. The second refresh fails
    // on the setup record, and the increase of one shows that it still went on to ask about the
    // transfer.
    const int transferChecks = companion->transferInspections;
    awaitTask(model->refresh());
    EXPECT_EQ(model->status(), std::nullopt);
    EXPECT_EQ(model->message(), test::unconfirmedText);
    EXPECT_EQ(companion->transferInspections, transferChecks + 1);
    EXPECT_FALSE(model->busy());

    // The setup record can be read again, and now the start record is at fault: it can be read,
    // but its content isn't a whole request. The model reports this with the same text as a start
    // journal that is unavailable.
    records.record(QString(DeskJournalBindings::initializeAccount))->unreadable = false;
    records.record(DeskJournalBindings::startAccount, 0)->bytes = "{\"schema\":2}";
    awaitTask(model->refresh());
    EXPECT_EQ(model->message(), u"The saved start request could not be read or confirmed in secure storage. Check "
                                u"again before starting the service."_s);
}

// The one failure mapping, row by row.
TEST_F(SetupModelTest, EachFailureHasItsMessageAndFlags)
{
    using Start = LocalGatewayStartJournal::Failure;
    using Retirement = LocalGatewayRetirementJournal::Failure;
    using Stop = LocalGatewayStopJournal::Failure;
    // needsInitialization is the state before the failure and needsInitializationAfter the one
    // expected from it. Both are needed because the mapping depends on the state: SetupCancelled
    // gives the setup sentence while setup is needed and the check sentence otherwise, and
    // setupMissing turns the flag from false to true.
    struct Case {
        const char* name;
        LocalGatewaySetupError error;
        bool needsInitialization;
        std::optional<QString> message;
        bool needsInitializationAfter;
    };
    const std::vector<Case> cases{
        {"stop changed", Stop::changed, false,
         u"The earlier start on this computer no longer matches the saved stop request. The saved records are kept, "
         u"and nothing was stopped."_s,
         false},
        {"stop unavailable", Stop::unavailable, false,
         u"The stop request could not be read or confirmed in secure storage. Check this computer again before "
         u"stopping the old version."_s,
         false},
        {"cancelled during setup", SetupCancelled{}, true,
         u"Setup was interrupted. Continue setup to check the request already saved on this computer."_s, true},
        {"cancelled", SetupCancelled{}, false,
         u"The check was interrupted. Any saved start request is kept so you can continue it."_s, false},
        {"retirement unavailable", Retirement::unavailable, false,
         u"The retirement request could not be read or confirmed in secure storage. Check this computer again before "
         u"retiring the earlier start."_s,
         false},
        {"retirement changed", Retirement::changed, false,
         u"The earlier start on this computer no longer matches the saved retirement. The saved records are kept, "
         u"and nothing was retired."_s,
         false},
        {"retirement original missing", Retirement::originalMissing, false,
         u"The earlier start is not confirmed finished, so it cannot be retired yet. Check it again."_s, false},
        {"setup request unavailable", LocalGatewayInitializationJournal::Failure::unavailable, true,
         u"The saved setup request could not be confirmed in secure storage. Check again before setting up this "
         u"computer."_s,
         true},
        {"start unavailable", Start::unavailable, false,
         u"The saved start request could not be read or confirmed in secure storage. Check again before starting "
         u"the service."_s,
         false},
        {"start changed", Start::changed, false, startChanged, false},
        {"start original missing", Start::originalMissing, false,
         u"An earlier start belongs to this computer, but its request is not saved in this app. Verify an existing "
         u"service below."_s,
         false},
        {"setup missing with a journal", CompanionFailure::setupMissing, false, std::nullopt, true},
        {"test::unconfirmedText during setup", CompanionFailure::responseUnconfirmed, true, setupUnconfirmed, true},
        {"a store that cannot be read", SecretStoreError::unreadable, false, test::unconfirmedText, false},
        {"unreachable", CompanionFailure::unavailable, false, test::unconfirmedText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        if (c.needsInitialization) {
            records.record(QString(DeskJournalBindings::initializeAccount))->bytes =
                canonical(CompanionInitializationRequest{2, newCompanionUuid()});
            awaitTask(model->refresh());
            ASSERT_TRUE(model->needsInitialization());
        } else {
            awaitTask(model->refresh());
        }
        // There must be a status beforehand, or the expectation that failed() removes it would
        // hold without failed() doing anything.
        ASSERT_TRUE(model->status());
        model->failed(c.error);
        EXPECT_EQ(model->status(), std::nullopt);
        EXPECT_EQ(model->message(), c.message);
        EXPECT_EQ(model->needsInitialization(), c.needsInitializationAfter);
        EXPECT_FALSE(model->updateAwaitsRestart());
        // Cleared at the end of the row because build() opens the next one. A setup request left
        // behind would make the following row begin with setup needed. The model built after the
        // loop needs the empty storage as well.
        records = {};
    }

    build(ModelParts{.initialization = false});
    // The table holds the same failure with a journal, where it asks for setup and shows no
    // message. Without a journal no setup can be offered, so the flag stays false and the owner
    // gets the sentence about the installation.
    model->failed(CompanionFailure::setupMissing);
    EXPECT_FALSE(model->needsInitialization());
    EXPECT_EQ(model->message(), u"This installation is missing its background service setup. You can still connect "
                                u"to an existing computer with an invitation below."_s);
}

// The card says what the agent said: its own answer in the sentence for that answer, nobody's
// answer as such, and the reason an agent this desk started wrote as it ended without serving.
TEST_F(SetupModelTest, TheCardSaysWhatTheAgentSaid)
{
    const QString unread = u"Pelorin Desk couldn’t read the state of its background service on this computer: the "
                           u"service didn’t answer, so nothing was started or changed. Check again; if this keeps "
                           u"happening, contact support."_s;
    const std::string noSession = "cannot serve this session: this process belongs to no login session (its audit "
                                  "session is unset), so there is no session to serve; start it from a desktop "
                                  "session you logged in to.";
    struct Case {
        const char* name;
        // Tells whether the agent answered and, if not, what it wrote as it ended. As the rows use
        // it, the default value is an agent that answered, and false with no text is one that
        // nobody heard from.
        CompanionClient::Reach reach;
        CompanionFailure answer;
        std::optional<QString> message;
        bool needsInitialization;
    };
    const std::vector<Case> cases{
        {"the agent answered it cannot", {}, CompanionFailure::unavailable, test::unconfirmedText, false},
        {"nobody answered", {false, std::nullopt}, CompanionFailure::unavailable, unread, false},
        {"the agent started ended as it said why", {false, noSession}, CompanionFailure::unavailable,
         u"Pelorin Desk’s background service couldn’t start on this computer: "_s + QString::fromStdString(noSession),
         false},
        {"an install without its gateway package, or a computer not set up", {}, CompanionFailure::setupMissing,
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        companion = std::make_shared<FakeCompanionClient>();
        build();
        // The first three rows share the failure unavailable, so the reach is what separates their
        // three messages. It is set on the companion that the model already holds, and before the
        // refresh that uses it.
        companion->reach = c.reach;
        companion->inspectFailures.push_back(c.answer);
        awaitTask(model->refresh());
        EXPECT_EQ(model->message(), c.message);
        EXPECT_EQ(model->needsInitialization(), c.needsInitialization);
        records = {};
    }

    // Setting up cannot make what the install itself lacks: the setup's own answer says so.
    companion = std::make_shared<FakeCompanionClient>();
    build();
    companion->inspectFailures.push_back(CompanionFailure::setupMissing);
    awaitTask(model->refresh());
    ASSERT_TRUE(model->needsInitialization());
    // The same answer means different things at the two places. To the inspection above it asked
    // for setup without a message. Coming from the setup request itself, it shows that setup can't
    // help, so the message appears while needsInitialization stays true.
    companion->initializeFailures.push_back(CompanionFailure::setupMissing);
    awaitTask(model->initializeAndStart());
    EXPECT_EQ(model->message(), u"This installation is missing its background service setup. You can still connect "
                                u"to an existing computer with an invitation below."_s);
    EXPECT_TRUE(model->needsInitialization());
}

TEST_F(SetupModelTest, AnUpdateOrARefusedStopAwaitsARestart)
{
    build();
    // An ordinary failure comes first and leaves a message behind. The refused stop after it has
    // to clear that message, which is what the check for an empty one relies on.
    model->failed(CompanionFailure::unavailable);
    model->failed(StopRefused{StopUnsupported::notOwned});
    EXPECT_TRUE(model->updateAwaitsRestart());
    EXPECT_TRUE(model->selectionChanged());
    EXPECT_TRUE(model->packageUpdated());
    EXPECT_EQ(model->message(), std::nullopt);
    EXPECT_EQ(model->stopUnsupported(), StopUnsupported::notOwned);
    model->failed(StopRefused{});
    EXPECT_EQ(model->stopUnsupported(), StopUnsupported::notOwned) << "a refusal without a reason keeps the earlier";
    model->failed(UpdateAwaitsRestart{});
    EXPECT_TRUE(model->updateAwaitsRestart());
    EXPECT_EQ(model->stopUnsupported(), StopUnsupported::notOwned);
    // The flag for an awaited restart lasts no longer than the failures that stand for one. Any
    // other row of the mapping, such as this one, takes it back.
    model->failed(CompanionFailure::responseUnconfirmed);
    EXPECT_FALSE(model->updateAwaitsRestart());
}

TEST_F(SetupModelTest, ACancelledCheckSendsNothingAndSaysSo)
{
    build();
    companion->onCall = [this](const char* call) {
        // Cancels while the first inspection is under way, before the flow has reached the point
        // of saving. That is why savedStart(0) is empty below, where a later interruption would
        // have left a request to continue.
        if (std::string(call) == "inspectGatewayLaunch")
            cancel.cancel();
    };
    awaitTask(model->performAction());
    EXPECT_EQ(model->message(), u"The check was interrupted. Any saved start request is kept so you can continue it."_s);
    EXPECT_TRUE(companion->sent.empty());
    EXPECT_EQ(savedStart(0), std::nullopt);
    EXPECT_FALSE(model->busy());
}

} // namespace
} // namespace pelorin
