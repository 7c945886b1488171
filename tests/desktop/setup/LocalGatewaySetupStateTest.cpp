// What the setup card says and offers for each state of this computer's service, as tables over
// the model's published state.

#include "desktop/setup/LocalGatewaySetupState.h"
#include "tests/desktop/setup/FakeCompanionClient.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::digestOf;
using test::sampleSelection;
using Phase = CompanionLaunchPhase;
using Retirement = CompanionRetirementAvailability;
using Step = RestartRefusal::Step;
using TP = CompanionTransferPhase;
using SetupState = LocalGatewaySetupState;
using Change = std::function<void(SetupState&)>;

// One fixed identifier serves as the operation ID of a launch and as the transfer ID, since these
// tables look at whether an ID is present and not at which one it is. The parse result is
// dereferenced unchecked while the file's constants are initialised, so the literal has to stay a
// well-formed UUID.
const Uuid operation = *Uuid::parse("0F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D");

// A model with all its parts, its generation worked out, and nothing read from the companion yet.
SetupState built()
{
    SetupState state;
    // Starts with each capability present, so a case proves that one matters by switching just
    // that one off. A capability left off here would make the "no retire" or "no stop" cases pass
    // for the wrong reason.
    state.hasRetire = state.hasStop = state.hasLifecycle = state.hasLifecycleStop = state.hasTransfer = true;
    state.hasInitializationJournal = true;
    // Without this flag stoppedForRestart() and offersStop() are both false, so the restart and
    // update rows would fall through to later ones.
    state.generationResolved = true;
    return state;
}

// Builds the launch status for one phase. Retirement defaults to unavailable, which is why a plain
// stoppedObserved gives "The background service has stopped", while the same phase with a ready
// retirement is worded as a service that can be started again.
CompanionLaunchStatus launchIn(Phase phase, Retirement retirement = Retirement::unavailable)
{
    CompanionLaunchStatus status;
    status.selection = sampleSelection();
    // An available slot holds no launch, so it gets neither an operation ID nor an intent digest.
    // Every other phase describes a launch and carries both.
    if (phase != Phase::available) {
        status.operationID = operation;
        status.intentDigest = digestOf('e');
    }
    status.phase = phase;
    status.retirement = retirement;
    return status;
}

// This computer's restart ended the launch this desk started.
void endedByRestart(SetupState& s)
{
    // Replaces the whole status, so a change that edits a field through s.status-> has to come
    // after this one in the list; placed before it, the edit would be lost or would dereference an
    // empty optional.
    s.status = launchIn(Phase::stoppedObserved, Retirement::ready);
    // The flag is optional: true gives the title about the computer's restart, and an unset one
    // gives the plainer "isn’t running".
    s.status->stoppedByBootChange = true;
    s.hasSavedRequest = true;
}

// An update is waiting for the old version to stop. No launch status is set here, and
// stopUnsupported stays empty, so the stop is offered until a case gives a reason against it.
void awaitingStop(SetupState& s)
{
    s.updateAwaitsRestart = true;
    s.hasSavedRequest = true;
}

// The fixed service starts out disabled, not absent. That is enough for the model to treat an
// earlier service as present: with phase none the title is "An earlier service runs on this
// computer". Cases that want no earlier service must set absent themselves.
CompanionTransferStatus transferIn(TP phase)
{
    CompanionTransferStatus status;
    status.phase = phase;
    status.fixedService = CompanionFixedServiceState::disabled;
    status.selection = sampleSelection();
    // Phase none means no transfer exists, so there is no ID to report.
    if (phase != TP::none)
        status.transferID = operation;
    return status;
}

// Applies the changes in list order to a fresh model, so cases share no state. Order matters: a
// later change overrides an earlier one and may rely on a status that the earlier one created.
SetupState with(const std::vector<Change>& changes)
{
    SetupState state = built();
    for (const Change& change : changes)
        change(state);
    return state;
}

// One table row: the changes that produce a state and the exact text expected for it. The name
// appears in the failure output, which is how a failing row is found inside the loop.
struct TextCase {
    const char* name;
    std::vector<Change> changes;
    QString text;
};

// Guards precedence as well as wording. Several rows hold two conditions at once: a refused retire
// also satisfies the stopped-by-restart row, and setup under way also has an available slot, yet
// the refusal and the setup win. Reordering the checks in title() shows up in those rows.
TEST(LocalGatewaySetupStateTest, TheTitleFollowsTheFirstRowThatHolds)
{
    // The step is captured by value because the returned change runs after this helper has
    // returned. The reason "Why." is missing from each expected title, which shows that the title
    // depends on the step alone.
    const auto refusal = [](Step step) { return [step](SetupState& s) { s.restartRefusal = RestartRefusal{step, u"Why."_s}; }; };
    const auto phase = [](Phase p) { return [p](SetupState& s) { s.status = launchIn(p); }; };
    const std::vector<TextCase> cases{
        {"a refused retire", {endedByRestart, refusal(Step::retire)}, u"Pelorin Desk’s service didn’t start again"_s},
        {"a refused start", {refusal(Step::start)}, u"Pelorin Desk’s service didn’t start again"_s},
        {"a refused stop", {refusal(Step::stop)}, u"Pelorin Desk couldn’t stop the old version"_s},
        {"a failed verification", {refusal(Step::verify)}, u"Pelorin Desk’s service started but isn’t connected"_s},
        {"stopped for an update",
         {endedByRestart, [](SetupState& s) { s.selectionChanged = s.packageUpdated = true; }},
         u"Pelorin Desk was updated. Start its service to use the new version."_s},
        {"stopped by a restart", {endedByRestart}, u"Pelorin Desk’s service stopped when this computer restarted"_s},
        {"stopped while running",
         {endedByRestart, [](SetupState& s) { s.status->stoppedByBootChange.reset(); }},
         u"Pelorin Desk’s service isn’t running"_s},
        {"a stop offered", {awaitingStop}, u"Pelorin Desk was updated. Stop the old version to use the new one."_s},
        {"a stop not possible",
         {awaitingStop, [](SetupState& s) { s.stopUnsupported = StopUnsupported::notOwned; }},
         u"Pelorin Desk was updated. Restart your computer to use the new version."_s},
        {"setup under way",
         {[](SetupState& s) { s.needsInitialization = s.hasInitializationRequest = true; }, phase(Phase::available)},
         u"Continue setting up this computer"_s},
        {"setup needed", {[](SetupState& s) { s.needsInitialization = true; }}, u"Set up this computer"_s},
        {"a failure", {[](SetupState& s) { s.message = u"No."_s; }}, u"Background service needs attention"_s},
        {"nothing known", {}, u"Connect your background service"_s},
        {"a saved start to finish",
         {phase(Phase::available), [](SetupState& s) { s.hasSavedRequest = true; }},
         u"Ready to finish starting this computer"_s},
        {"a free slot", {phase(Phase::available)}, u"Ready to start on this computer"_s},
        {"an earlier start held", {phase(Phase::originalHeld)}, u"An earlier start needs a check"_s},
        {"preparing", {phase(Phase::preparing)}, u"Starting the background service"_s},
        {"admitted while busy",
         {phase(Phase::executionAdmitted), [](SetupState& s) { s.busy = true; }},
         u"Connecting…"_s},
        {"admitted", {phase(Phase::executionAdmitted)}, u"Started. Choose Verify connection to finish."_s},
        {"stopped", {phase(Phase::stoppedObserved)}, u"The background service has stopped"_s},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(with(c.changes).title(), c.text) << c.name;
}

// The detail has its own precedence. Where a refusal's title is fixed by its step, here the
// refusal's own message is shown word for word, even over the long text for a service ended by a
// restart.
TEST(LocalGatewaySetupStateTest, TheDetailFollowsTheFirstRowThatHolds)
{
    // Sets a stopped launch together with the failure code it left, if there is one. Retirement
    // stays unavailable, so the row for starting again after a restart doesn't hold and the
    // startup failure gets to be explained.
    const auto stoppedWith = [](std::optional<QString> failure) {
        return [failure](SetupState& s) {
            s.status = launchIn(Phase::stoppedObserved);
            s.startupFailure = failure;
        };
    };
    // Shared opening of the details that have a failure code. Without a code the detail is "The
    // service is no longer running." and this prefix is not used. The two known codes are matched
    // differently: "local_launch_policy_required: more" still counts as the policy code despite
    // its suffix, while "local_launch_configuration_unavailable: x" no longer counts as the bare
    // configuration code and falls back to contacting support.
    const QString duringStartup = u"The service stopped during startup. "_s;
    const std::vector<TextCase> cases{
        {"a refusal wins",
         {endedByRestart, [](SetupState& s) { s.restartRefusal = RestartRefusal{Step::retire, u"Desk couldn’t clear it."_s}; }},
         u"Desk couldn’t clear it."_s},
        {"stopped for a restart", {endedByRestart},
         u"Your sessions and iPhone can’t reach this computer until it’s running again, and any sessions that were "
         u"running have ended. To have Desk start its service by itself after a restart, turn on “Start Pelorin "
         u"Desk’s service when you log in” below."_s},
        {"an older helper",
         {awaitingStop, [](SetupState& s) { s.stopUnsupported = StopUnsupported::olderHelper; }},
         u"The version from before the update may still be running, and it was installed before Desk could stop it. "
         u"Restarting your computer stops it for certain. Then open Pelorin Desk, go to Settings › Computers & "
         u"connection and choose Start the service again. If “Start Pelorin Desk’s service when you log in” is on, "
         u"Desk does this for you."_s},
        {"a helper that restarted",
         {awaitingStop, [](SetupState& s) { s.stopUnsupported = StopUnsupported::notOwned; }},
         u"The version from before the update may still be running, and Desk’s background helper has restarted "
         u"since it started that version, so Desk can’t stop it. Restarting your computer stops it for certain. Then "
         u"open Pelorin Desk, go to Settings › Computers & connection and choose Start the service again. If “Start "
         u"Pelorin Desk’s service when you log in” is on, Desk does this for you."_s},
        {"no stop without its parts",
         {awaitingStop, [](SetupState& s) { s.hasStop = false; }},
         u"The version from before the update may still be running, and Desk replaces its service only once it "
         u"knows that version has stopped. Restarting your computer stops it for certain. Then open Pelorin Desk, go "
         u"to Settings › Computers & connection and choose Start the service again. If “Start Pelorin Desk’s service "
         u"when you log in” is on, Desk does this for you. If this still shows after a restart, contact support."_s},
        {"a message", {[](SetupState& s) { s.message = u"Something failed."_s; }}, u"Something failed."_s},
        {"setup needed", {[](SetupState& s) { s.needsInitialization = true; }},
         u"Set up and start the background service. Then verify the connection and pair your iPhone with a QR "
         u"code."_s},
        {"nothing known", {},
         u"Check the service on this computer, then connect to your coding sessions. Your iPhone pairs next with a QR "
         u"code."_s},
        {"stopped, no reason", {stoppedWith(std::nullopt)}, u"The service is no longer running."_s},
        {"an outdated version", {stoppedWith(u"local_launch_policy_required: more"_s)},
         duringStartup + u"This computer is running an outdated version. Install the latest Pelorin Desk, then start "
                         u"again."_s},
        {"no configuration", {stoppedWith(u"local_launch_configuration_unavailable"_s)},
         duringStartup + u"Install the latest Pelorin Desk, then start again. If this keeps happening, contact "
                         u"support."_s},
        {"not exactly no configuration", {stoppedWith(u"local_launch_configuration_unavailable: x"_s)},
         duringStartup + u"Contact support if this keeps happening."_s},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(with(c.changes).detail(), c.text) << c.name;
}

// The button's label and its action are separate methods, so both are checked. The label depends
// on the phase and on whether a start request is saved: an available slot reads "Continue saved
// start" with one and "Start this computer’s service" without.
TEST(LocalGatewaySetupStateTest, TheMainButtonSaysWhatItDoes)
{
    // Sets the phase and the saved request together, because the label is chosen from the pair.
    const auto launch = [](Phase p, bool saved) {
        return [p, saved](SetupState& s) {
            s.status = launchIn(p);
            s.hasSavedRequest = saved;
        };
    };
    const std::vector<TextCase> cases{
        {"setup under way", {[](SetupState& s) { s.needsInitialization = s.hasInitializationRequest = true; }},
         u"Continue setup"_s},
        {"setup needed", {[](SetupState& s) { s.needsInitialization = true; }}, u"Set up this computer"_s},
        {"nothing known", {}, u"Check this computer"_s},
        {"a saved start", {launch(Phase::available, true)}, u"Continue saved start"_s},
        {"a free slot", {launch(Phase::available, false)}, u"Start this computer’s service"_s},
        {"a launch of this desk", {launch(Phase::executionAdmitted, true)}, u"Check the service"_s},
        {"a launch without its request", {launch(Phase::executionAdmitted, false)}, u"Check service status"_s},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(with(c.changes).actionTitle(), c.text) << c.name;
    // With no status read, the button can only look. An available slot turns it into a start, and
    // needed setup outranks that slot, so the third check expects initializeAndStart although the
    // phase alone would give startOrRecover.
    EXPECT_EQ(with({}).primaryAction(), LocalGatewaySetup::Action::inspect);
    EXPECT_EQ(with({launch(Phase::available, false)}).primaryAction(), LocalGatewaySetup::Action::startOrRecover);
    EXPECT_EQ(with({launch(Phase::available, false), [](SetupState& s) { s.needsInitialization = true; }}).primaryAction(),
              LocalGatewaySetup::Action::initializeAndStart);
}

// displayMessage() keeps the statement in a stored message but swaps its closing advice when that
// advice points at something this state doesn't offer. Matching is by the text of the advice, so
// rewording such a message where it is produced can leave the old advice on screen.
TEST(LocalGatewaySetupStateTest, AMessagePointsToWhatTheOwnerCanDoHere)
{
    // Carries the full advice: check again for the saved start, or verify an existing service
    // below. With no status and no saved request neither applies, so the whole sentence becomes
    // "Choose Check this computer to try again.", which names the button shown in that state. With
    // a saved request the message stays as it is.
    const QString unconfirmed = u"The background service could not be confirmed. Check again to recover the same saved "
                                u"start, or verify an existing service below."_s;
    // An earlier service is enabled and loaded but no transfer has begun. The first half of the
    // advice then survives, and just its ending changes, from verifying an existing service to
    // connecting with an invitation.
    const auto legacyRunning = [](SetupState& s) {
        s.transferStatus = transferIn(TP::none);
        s.transferStatus->fixedService = CompanionFixedServiceState::enabled;
        s.transferStatus->fixedServiceLoaded = true;
    };
    const auto message = [](QString text) { return [text](SetupState& s) { s.message = text; }; };
    // The last two rows mark the edges of the match. "Verify an existing service below." is
    // replaced even on its own, while "Nothing to verify." passes through untouched, so the word
    // "verify" by itself is not enough.
    const std::vector<TextCase> cases{
        {"no service to verify", {message(unconfirmed)},
         u"The background service could not be confirmed. Choose Check this computer to try again."_s},
        {"an earlier service in the way", {message(unconfirmed), legacyRunning},
         u"The background service could not be confirmed. Check again to recover the same saved start, or connect "
         u"with an invitation below."_s},
        {"a service that may exist", {message(unconfirmed), [](SetupState& s) { s.hasSavedRequest = true; }}, unconfirmed},
        {"the shortest pointer", {message(u"An earlier start is here. Verify an existing service below."_s)},
         u"An earlier start is here. Choose Check this computer to try again."_s},
        {"no pointer", {message(u"Nothing to verify."_s)}, u"Nothing to verify."_s},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(with(c.changes).displayMessage(), c.text) << c.name;
    // No stored message gives an empty optional, not an empty string, so a caller can tell that
    // there is nothing to show.
    EXPECT_EQ(with({}).displayMessage(), std::nullopt);
}

// Without a refusal the outcome is the success sentence. With one it is the refusal's title, a
// full stop and a space, then the refusal's message, so the titles used for refusals must not end
// in punctuation of their own.
TEST(LocalGatewaySetupStateTest, TheRestartOutcomeNamesTheStepThatFailed)
{
    EXPECT_EQ(with({}).restartOutcome(), u"Pelorin Desk’s service is running again and connected."_s);
    const SetupState refused = with({[](SetupState& s) {
        s.restartRefusal = RestartRefusal{
            Step::verify, u"The service started, but Desk couldn’t connect to it. Choose Verify connection to try again."_s};
    }});
    EXPECT_EQ(refused.restartOutcome(), u"Pelorin Desk’s service started but isn’t connected. The service started, but "
                                        u"Desk couldn’t connect to it. Choose Verify connection to try again."_s);
}

// showsConnected() needs two things to agree: the connection passed in as the argument, and a
// model whose launch is admitted. Either one missing hides the connected state.
TEST(LocalGatewaySetupStateTest, ConnectedIsShownOnlyForAnAdmittedLaunchWithNothingElseToSay)
{
    const auto admitted = [](SetupState& s) { s.status = launchIn(Phase::executionAdmitted); };
    EXPECT_TRUE(with({admitted}).showsConnected(true));
    EXPECT_FALSE(with({admitted}).showsConnected(false));
    // Each spoiler is applied on top of an admitted launch with the connection up, so it alone has
    // to turn the answer to false. The last one replaces the status outright, which works because
    // it runs after admitted.
    const std::vector<std::pair<const char*, Change>> spoilers{
        {"busy", [](SetupState& s) { s.busy = true; }},
        {"restarting", [](SetupState& s) { s.restarting = true; }},
        {"a refusal", [](SetupState& s) { s.restartRefusal = RestartRefusal{Step::verify, u"x"_s}; }},
        {"an update waiting", [](SetupState& s) { s.updateAwaitsRestart = true; }},
        {"setup needed", [](SetupState& s) { s.needsInitialization = true; }},
        {"a message", [](SetupState& s) { s.message = u"x"_s; }},
        {"a transfer shown", [](SetupState& s) { s.transferStatus = transferIn(TP::waitingForRestart); }},
        {"another phase", [](SetupState& s) { s.status = launchIn(Phase::preparing); }},
    };
    for (const auto& [why, spoil] : spoilers)
        EXPECT_FALSE(with({admitted, spoil}).showsConnected(true)) << why;
}

// The two answers exclude each other in these rows, and both stay false unless the launch has
// stopped. A failure code left beside an admitted launch, or beside no status at all, therefore
// asks for nothing.
TEST(LocalGatewaySetupStateTest, AStartupFailureAsksForANewVersionOrForSupport)
{
    struct Case {
        std::optional<Phase> phase;
        std::optional<QString> failure;
        bool newVersion;
        bool support;
    };
    // The second row has a suffix after the configuration code, so it asks for support and not for
    // a new version. This agrees with the detail text, where the same code with ": x" ends in
    // contacting support.
    for (const Case& c : std::vector<Case>{
             {Phase::stoppedObserved, u"local_launch_policy_required: a"_s, true, false},
             {Phase::stoppedObserved, u"local_launch_configuration_unavailable: a"_s, false, true},
             {Phase::stoppedObserved, std::nullopt, false, false},
             {Phase::executionAdmitted, u"local_launch_policy_required"_s, false, false},
             {std::nullopt, u"local_launch_policy_required"_s, false, false},
         }) {
        SetupState s = built();
        // An empty phase leaves the status unset, which is a different state from a status whose
        // phase is available.
        if (c.phase)
            s.status = launchIn(*c.phase);
        s.startupFailure = c.failure;
        EXPECT_EQ(s.stoppedNeedsNewVersion(), c.newVersion) << c.failure.value_or(u"none"_s).toStdString();
        EXPECT_EQ(s.stoppedNeedsSupport(), c.support) << c.failure.value_or(u"none"_s).toStdString();
    }
}

// Separates what the card states from what it lets the owner do. stoppedForRestart() and
// offersStop() describe the situation, while canStartAgain() and canStopOldVersion() also require
// that no other work is going on.
TEST(LocalGatewaySetupStateTest, AStopForARestartNeedsEveryPart)
{
    EXPECT_TRUE(with({endedByRestart}).stoppedForRestart());
    EXPECT_TRUE(with({endedByRestart}).canStartAgain());
    // Each entry takes away one condition from a state that otherwise passes. A new condition in
    // stoppedForRestart() needs an entry here, and endedByRestart or built() must satisfy it, or
    // the positive checks above fail first.
    const std::vector<std::pair<const char*, Change>> breakers{
        {"no retire", [](SetupState& s) { s.hasRetire = false; }},
        {"no lifecycle", [](SetupState& s) { s.hasLifecycle = false; }},
        {"no saved start", [](SetupState& s) { s.hasSavedRequest = false; }},
        {"the generation not worked out", [](SetupState& s) { s.generationResolved = false; }},
        {"a message", [](SetupState& s) { s.message = u"x"_s; }},
        {"a startup failure", [](SetupState& s) { s.startupFailure = u"code"_s; }},
        {"a transfer blocking", [](SetupState& s) { s.transferStatus = transferIn(TP::blocked); }},
        {"not ready to retire", [](SetupState& s) { s.status->retirement = Retirement::pending; }},
        {"a selection change without a new package", [](SetupState& s) { s.selectionChanged = true; }},
    };
    for (const auto& [why, breaker] : breakers)
        EXPECT_FALSE(with({endedByRestart, breaker}).stoppedForRestart()) << why;
    // A changed selection by itself breaks the state, but together with an updated package it is
    // accepted, and then a held original start counts as well as a stopped one. The phase is
    // edited after endedByRestart has created the status.
    EXPECT_TRUE(with({endedByRestart, [](SetupState& s) {
                    s.selectionChanged = s.packageUpdated = true;
                    s.status->phase = Phase::originalHeld;
                }}).stoppedForRestart());
    // Busy and restarting are checked against canStartAgain(), since a second start must not begin
    // while a step is still running.
    EXPECT_FALSE(with({endedByRestart, [](SetupState& s) { s.busy = true; }}).canStartAgain());
    EXPECT_FALSE(with({endedByRestart, [](SetupState& s) { s.restarting = true; }}).canStartAgain());

    EXPECT_TRUE(with({awaitingStop}).canStopOldVersion());
    // These breakers are tested through offersStop(), so the stop disappears from the card
    // altogether. The restarting case below goes through canStopOldVersion(), which asks whether
    // the stop can be carried out now.
    for (const Change& breaker : std::vector<Change>{[](SetupState& s) { s.message = u"x"_s; },
                                                     [](SetupState& s) { s.generationResolved = false; },
                                                     [](SetupState& s) { s.transferStatus = transferIn(TP::preparing); },
                                                     [](SetupState& s) { s.hasLifecycleStop = false; }})
        EXPECT_FALSE(with({awaitingStop, breaker}).offersStop());
    EXPECT_FALSE(with({awaitingStop, [](SetupState& s) { s.restarting = true; }}).canStopOldVersion());
}

// The rows follow the order of precedence. A start that is ready to retire gets the update wording
// when the selection has changed and the plain wording otherwise. A changed selection with no
// confirmed finish asks for another check, unless an update awaits its restart, in which case the
// section says nothing and leaves the explanation to the main card.
TEST(LocalGatewaySetupStateTest, TheRetirementSectionExplainsWhereTheRetirementStands)
{
    // A pending retirement was sent but not confirmed. It counts as in progress while the model
    // has its retire part, and finishing it repeats the saved request.
    const auto pending = [](SetupState& s) { s.status = launchIn(Phase::stoppedObserved, Retirement::pending); };
    const std::vector<std::pair<const char*, std::vector<Change>>> cases{
        {"The earlier start was retired and its record is kept. You can start the service again on this computer.",
         {[](SetupState& s) { s.retirementCompleted = true; }}},
        {"Retiring the earlier start was not confirmed. Finishing it sends the same saved request again; it never "
         "starts a second copy.",
         {pending}},
        {"This computer’s service has been updated since the earlier start. Retire that start to use the update. Its "
         "record is kept, and retiring launches nothing on its own.",
         {endedByRestart, [](SetupState& s) { s.selectionChanged = true; }}},
        {"The earlier start is finished and can be retired. Its record is kept, and retiring launches nothing on its "
         "own.",
         {endedByRestart}},
        {"", {[](SetupState& s) { s.updateAwaitsRestart = s.selectionChanged = true; }}},
        {"This computer’s service has been updated since the earlier start, and that start is not confirmed "
         "finished. Check it again before it can be retired.",
         {[](SetupState& s) { s.selectionChanged = true; }}},
        {"", {}},
    };
    // An empty string in the table stands for no detail. value_or folds the empty optional into an
    // empty string, so this comparison doesn't tell the two apart.
    for (const auto& [text, changes] : cases)
        EXPECT_EQ(with(changes).retirementDetail().value_or(QString()), QString::fromUtf8(text)) << text;
    EXPECT_FALSE(with({pending, [](SetupState& s) { s.hasRetire = false; }}).retirementInProgress());
    // A saved retirement counts as in progress even though the companion reports an admitted
    // launch with retirement unavailable. The saved record is enough to keep an interrupted
    // retirement from being forgotten.
    EXPECT_TRUE(with({[](SetupState& s) {
                    s.status = launchIn(Phase::executionAdmitted);
                    s.hasSavedRetirement = true;
                }}).retirementInProgress());
}

// Fixes, for each phase, which of the five actions is open and whether a start is held back. No
// row opens more than one action, and restoreWaitingForRestart and blocked open none.
TEST(LocalGatewaySetupStateTest, EachTransferPhaseHasItsTitleAndItsActions)
{
    struct Case {
        TP phase;
        const char* title;
        // The rows fill these flags by position, so their order here must match the table.
        // Swapping two of them would still compile and would quietly change what the rows claim.
        bool prepare, cancel, finish, restore, finishRestore, blocksStart;
    };
    for (const Case& c : std::vector<Case>{
             {TP::none, nullptr, true, false, false, false, false, false},
             {TP::preparing, "Preparing the transfer", false, true, false, false, false, true},
             {TP::waitingForRestart, "Restart this computer to finish the transfer", false, true, false, false, false,
              true},
             {TP::readyToFinish, "Ready to finish the transfer", false, false, true, false, false, true},
             {TP::preserving, "Finishing the transfer", false, false, true, false, false, true},
             {TP::finished, "Transferred to Pelorin Desk", false, false, false, true, false, false},
             {TP::restoreWaitingForRestart, "Restart this computer to restore the earlier service", false, false,
              false, false, false, true},
             {TP::restoreReady, "Ready to restore the earlier service", false, false, false, false, true, true},
             {TP::restoring, "Restoring the earlier service", false, false, false, false, true, true},
             {TP::restored, "The earlier service is restored", true, false, false, false, false, false},
             {TP::blocked, "The transfer needs attention", false, false, false, false, false, true},
         }) {
        SetupState s = built();
        s.transferStatus = transferIn(c.phase);
        // The title is read with the earlier service absent, because phase none would otherwise
        // give "An earlier service runs on this computer" where the table expects no title.
        s.transferStatus->fixedService = CompanionFixedServiceState::absent;
        SCOPED_TRACE(static_cast<int>(c.phase));
        EXPECT_EQ(s.transferTitle(), c.title ? std::optional(QString::fromUtf8(c.title)) : std::nullopt);
        // The service is put back to disabled before the actions are checked, since the prepare
        // column describes a computer that has an earlier service to transfer.
        s.transferStatus->fixedService = CompanionFixedServiceState::disabled;
        EXPECT_EQ(s.canPrepareTransfer(), c.prepare);
        EXPECT_EQ(s.canCancelTransfer(), c.cancel);
        EXPECT_EQ(s.canFinishTransfer(), c.finish);
        EXPECT_EQ(s.canRequestRestore(), c.restore);
        EXPECT_EQ(s.canFinishRestore(), c.finishRestore);
        EXPECT_EQ(s.transferBlocksStart(), c.blocksStart);
        // Once a status has been read, confirmed clear is the exact opposite of blocking a start.
        // For example, finished blocks nothing and is clear, while preparing blocks and is not.
        EXPECT_EQ(s.transferConfirmedClear(), !c.blocksStart);
        // Being busy closes all five actions whatever the phase, so one transfer step can't be
        // started on top of another.
        s.busy = true;
        EXPECT_FALSE(s.canPrepareTransfer() || s.canCancelTransfer() || s.canFinishTransfer() || s.canRequestRestore()
                     || s.canFinishRestore());
    }
    // An unread status is unknown, not clear, so a start can't slip past a transfer that hasn't
    // been seen yet. Where the transfer part doesn't exist there is nothing to wait for, and the
    // same empty status counts as clear.
    SetupState none = built();
    EXPECT_FALSE(none.transferConfirmedClear()) << "no transfer status read yet";
    none.hasTransfer = false;
    EXPECT_TRUE(none.transferConfirmedClear());
    none.transferMessage = u"x"_s;
    EXPECT_EQ(none.transferTitle(), std::nullopt) << "no title without a transfer bundle";

    SetupState legacy = built();
    legacy.transferStatus = transferIn(TP::none);
    EXPECT_EQ(legacy.transferTitle(), u"An earlier service runs on this computer"_s);
    // The phase is still none, which allowed preparing in the table. The admitted launch alone
    // closes it.
    legacy.status = launchIn(Phase::executionAdmitted);
    EXPECT_FALSE(legacy.canPrepareTransfer()) << "the companion runs a launch of its own";
    SetupState rotated = built();
    rotated.transferStatus = transferIn(TP::finished);
    // The finished row above allows a restore; a rotated owner key withdraws it, because restoring
    // would bring back the replaced key.
    rotated.transferStatus->ownerKey = CompanionTransferOwnerKey::rotated;
    EXPECT_FALSE(rotated.canRequestRestore());
}

TEST(LocalGatewaySetupStateTest, TheTransferDetailComposesWhatThePhaseLeavesBehind)
{
    // Builds a transfer status and then lets the case adjust it, so each row spells out just the
    // fields that its wording depends on.
    const auto status = [](TP phase, std::function<void(CompanionTransferStatus&)> change) {
        return [phase, change](SetupState& s) {
            s.transferStatus = transferIn(phase);
            change(s.transferStatus.value());
        };
    };
    const auto same = [](CompanionTransferStatus&) {};
    // Rows with the same phase show which field picks the sentence. Both finished rows open alike
    // and then differ by owner key: a rotated key rules out the restore, while notAdopted still
    // offers it but says the key can't be rotated. For restored, a loaded service gives the short
    // text, and retained generations add that an earlier start must be retired first.
    const std::vector<TextCase> cases{
        {"an earlier service", {status(TP::none, same)},
         u"Prepare the transfer to Pelorin Desk. Your current work continues until you restart this computer; "
         u"restarting ends running sessions. Nothing is copied or changed until after that restart."_s},
        {"finished with a rotated key",
         {status(TP::finished, [](auto& t) { t.ownerKey = CompanionTransferOwnerKey::rotated; })},
         u"The earlier service’s data was kept. Start Pelorin Desk’s service above. The earlier service can no longer "
         u"be restored, because this computer’s owner key was replaced after the transfer and restoring would bring "
         u"back the replaced key."_s},
        {"finished with a key not recorded",
         {status(TP::finished, [](auto& t) { t.ownerKey = CompanionTransferOwnerKey::notAdopted; })},
         u"The earlier service’s data was kept. Start Pelorin Desk’s service above. You can restore the earlier "
         u"service later from here. This computer’s owner key cannot be rotated from Pelorin Desk, because Desk did "
         u"not record its key file when it took the service over. The transfer was finished by an earlier version of "
         u"Pelorin Desk, or recording it was interrupted."_s},
        {"restore ready for a disabled service",
         {status(TP::restoreReady, [](auto& t) {
             t.restoreID = Uuid::parse("1F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D");
             t.originallyDisabled = true;
         })},
         u"This computer restarted. Finishing keeps Pelorin Desk’s data, puts the earlier service’s data back exactly, "
         u"and leaves the earlier service disabled as it was."_s},
        {"restored and running",
         {status(TP::restored, [](auto& t) { t.fixedServiceLoaded = true; })},
         u"The earlier service is running on its own data again. Pelorin Desk’s data is kept for a later transfer."_s},
        {"restored with kept data",
         {status(TP::restored, [](auto& t) { t.retainedNativeGenerations = {*Uuid::parse("2F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D")}; })},
         u"The earlier service’s data is back and the service is in its original state. Pelorin Desk’s data is kept: "
         u"you can transfer again and continue from it. Retire any earlier Pelorin Desk start above first."_s},
        {"blocked by the service manager",
         {status(TP::blocked, [](auto& t) { t.blockedReason = CompanionTransferBlockedReason::overrideUnknown; })},
         u"The service manager did not confirm the earlier service’s state, so this step went no further. Check "
         u"again."_s},
        {"a message wins", {status(TP::blocked, same), [](SetupState& s) { s.transferMessage = u"Failed."_s; }}, u"Failed."_s},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(with(c.changes).transferDetail(), c.text) << c.name;
    // With phase none and no earlier service there is nothing to transfer, so there is no detail
    // either. The first row has the same phase but a disabled service, and gets the invitation to
    // prepare.
    EXPECT_EQ(with({status(TP::none, [](auto& t) { t.fixedService = CompanionFixedServiceState::absent; })})
                  .transferDetail(),
              std::nullopt);
    // A block that comes without a reason still needs a sentence, so an empty reason maps to
    // general advice to check again.
    EXPECT_EQ(SetupState::explain(std::nullopt), u"The transfer cannot continue right now. Check again."_s);
}

TEST(LocalGatewaySetupStateTest, TurningTheServiceOffWouldInterruptAStepUnderWay)
{
    EXPECT_FALSE(with({}).turnOffWouldInterrupt());
    EXPECT_TRUE(with({[](SetupState& s) { s.busy = true; }}).turnOffWouldInterrupt());
    EXPECT_TRUE(with({[](SetupState& s) { s.restarting = true; }}).turnOffWouldInterrupt());
    // A transfer waiting for the restart counts as under way even though nothing is running at
    // that moment: busy and restarting are both false here, and the phase alone has to give the
    // warning.
    EXPECT_TRUE(with({[](SetupState& s) { s.transferStatus = transferIn(TP::waitingForRestart); }}).turnOffWouldInterrupt());
}

} // namespace
} // namespace pelorin
