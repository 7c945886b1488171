// What the setup card shows and offers for each registration of the background service and each
// state of the setup model, as tables.

#include "desktop/setup/LocalSetupCardState.h"
#include "tests/desktop/setup/FakeCompanionClient.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::digestOf;
using test::sampleSelection;
using Card = LocalSetupCardState;
using Service = Card::Service;
using Does = Card::Does;
using Phase = CompanionLaunchPhase;
using Retirement = CompanionRetirementAvailability;
using TP = CompanionTransferPhase;
using GatewayChange = std::function<void(LocalGatewaySetupState&)>;

// Starts from a baseline with the six has flags on and the generation resolved, then applies the
// changes in list order. A later change sees, and can overwrite, what an earlier one set; an empty
// list gives the plain baseline.
LocalGatewaySetupState gatewayWith(std::vector<GatewayChange> changes)
{
    LocalGatewaySetupState g;
    // With these flags on, a control absent from a card is absent because of the state under test,
    // not because the model lacks the matching ability.
    g.hasRetire = g.hasStop = g.hasLifecycle = g.hasLifecycleStop = g.hasTransfer = g.hasInitializationJournal = true;
    g.generationResolved = true;
    for (const GatewayChange& change : changes)
        change(g);
    return g;
}

// A status in the available phase is left without an operation id and a digest. The other phases
// get the same fixed pair, so a test that wants a launch in progress or ended need only name its
// phase.
CompanionLaunchStatus launch(Phase phase, Retirement retirement = Retirement::unavailable)
{
    CompanionLaunchStatus status;
    status.selection = sampleSelection();
    if (phase != Phase::available) {
        status.operationID = Uuid::parse("0F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D");
        status.intentDigest = digestOf('e');
    }
    status.phase = phase;
    status.retirement = retirement;
    return status;
}

void admitted(LocalGatewaySetupState& g) { g.status = launch(Phase::executionAdmitted); }
// The boot-change flag is written through the status, so the status has to be assigned first. With
// retirement ready, the tests can also check that the restart button stands alone instead of
// beside a retire control.
void stoppedByRestart(LocalGatewaySetupState& g)
{
    g.status = launch(Phase::stoppedObserved, Retirement::ready);
    g.status->stoppedByBootChange = true;
    g.hasSavedRequest = true;
}
// The ability to stop comes from the baseline in gatewayWith, so this adds just the waiting update
// and the saved request. No launch status is set.
void stopOffered(LocalGatewaySetupState& g)
{
    g.updateAwaitsRestart = true;
    g.hasSavedRequest = true;
}

// Mind the order: the parameters are connected, then connecting, while Facts takes connecting
// before connected. Passing true as the second argument gives a connected card, and false, true
// gives one that is still verifying.
Card::Facts enabledWith(std::vector<GatewayChange> changes, bool connected = false, bool connecting = false)
{
    return Card::Facts{Service::enabled, gatewayWith(std::move(changes)), connecting, connected, Card::Hosted::all()};
}

// Reduces controls to one string apiece, in card order, so that comparing lists also checks the
// order. A support address becomes the word address whatever its text; a control without an
// identifier is named by its title, which is why the tables mix dotted identifiers with visible
// wording.
std::vector<QString> identifiers(const std::vector<Card::Control>& controls)
{
    std::vector<QString> ids;
    for (const Card::Control& control : controls)
        ids.push_back(control.kind == Card::Control::Kind::supportAddress ? u"address"_s
                      : control.identifier.isEmpty()                     ? control.title
                                                                          : control.identifier);
    return ids;
}

TEST(LocalSetupCardStateTest, EachRegistrationHasItsTextsAndControls)
{
    struct Case {
        Service service;
        QString title;
        std::vector<QString> controls;
    };
    // "Check again" and "Open Autostart Folder" stand here as titles because those controls carry
    // no identifier. A row with an empty list demands a card with no controls, not a card whose
    // controls go unchecked.
    const std::vector<Case> cases{
        {Service::checking, u"Checking the background service"_s, {}},
        {Service::notRegistered, u"Start with the background service"_s, {u"localSetup.enable"_s}},
        {Service::requiresApproval, u"Allow Pelorin Desk in your desktop session"_s,
         {u"Open Autostart Folder"_s, u"Check again"_s}},
        {Service::notFound, u"Background service not found"_s,
         {u"Check again"_s, u"localSetup.notFound.contactSupport"_s, u"localSetup.notFound.supportPage"_s, u"address"_s}},
        {Service::unseen, u"Turn on the background service"_s, {u"localSetup.enable"_s}},
        {Service::unsupportedBuild, u"Local setup unavailable in this build"_s,
         {u"localSetup.unsupported.nextStep"_s, u"localSetup.unsupported.contactSupport"_s, u"address"_s}},
        {Service::failed, u"Background service needs attention"_s, {u"Check again"_s}},
    };
    for (const Case& c : cases) {
        // The gateway baseline and the hosted actions are the same for each row, so the
        // registration alone accounts for the differences between the cards.
        const Card card = Card::of(Card::Facts{c.service, gatewayWith({}), false, false, Card::Hosted::all()});
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(card.title, c.title);
        EXPECT_EQ(identifiers(card.controls), c.controls);
        EXPECT_EQ(card.checkingIndicator, c.service == Service::checking);
        // None of these registrations is enabled, and without that the card has no transfer block,
        // even though the baseline has hasTransfer on and Hosted::all() is passed.
        EXPECT_FALSE(card.transfer);
    }
    // For a failed registration the support links sit in help, apart from the controls. The
    // notFound and unsupportedBuild rows above list theirs among the controls, so moving them
    // changes which list a test has to look at.
    const Card failed = Card::of(Card::Facts{Service::failed, gatewayWith({}), false, false, Card::Hosted::all()});
    EXPECT_EQ(identifiers(failed.help), (std::vector<QString>{u"localSetup.failed.contactSupport"_s, u"address"_s}));
    // The title cannot tell the two actions apart: a connected card has a "Check again" as well,
    // under the identifier localSetup.checkAgain. Hence the check on does.
    EXPECT_EQ(failed.controls.at(0).does, Does::refresh) << "a check of the registration, not the verify step";
    EXPECT_EQ(failed.detail, u"Your desktop session couldn’t confirm Pelorin Desk’s background service. Choose Check "
                             u"again. If this keeps happening, contact support."_s);
}

TEST(LocalSetupCardStateTest, TheServiceActionsAreTheFirstGroupThatHolds)
{
    struct Case {
        const char* name;
        Card::Facts facts;
        std::vector<QString> controls;
        QString primaryControlTitle;
    };
    // Same gateway state as the first row, with one hosted action taken away. The card then falls
    // through to start and connect, the pair that a saved request alone gives, and the primary
    // title changes from stopping the old version to "Check this computer".
    Card::Facts withoutStop = enabledWith({stopOffered});
    withoutStop.hosted.stopAndStart = false;
    const std::vector<Case> cases{
        {"a stop offered", enabledWith({stopOffered}), {u"localSetup.stopAndStart"_s, u"localSetup.start"_s},
         u"Stop the old version and start the new one"_s},
        {"a stop offered without its action", withoutStop, {u"localSetup.start"_s, u"localSetup.connect"_s},
         u"Check this computer"_s},
        {"stopped for a restart", enabledWith({stoppedByRestart}), {u"localSetup.restart"_s},
         u"Start the service again"_s},
        {"connected", enabledWith({admitted}, true), {u"localSetup.checkAgain"_s}, u"Check again"_s},
        {"admitted, not yet verified", enabledWith({admitted}), {u"localSetup.connect"_s, u"localSetup.start"_s},
         u"Verify connection"_s},
        {"nothing known", enabledWith({}), {u"localSetup.start"_s}, u"Check this computer"_s},
        {"a service that may exist", enabledWith({[](auto& g) { g.hasSavedRequest = true; }}),
         {u"localSetup.start"_s, u"localSetup.connect"_s}, u"Check this computer"_s},
        {"an earlier service in the way",
         enabledWith({[](auto& g) {
             g.hasSavedRequest = true;
             // The optional has to hold a value before its fields are written. An enabled and
             // loaded fixed service turns the connect control of the row above into a paragraph of
             // text; it has no identifier, so the whole paragraph appears in the expected list.
             g.transferStatus = CompanionTransferStatus{};
             g.transferStatus->fixedService = CompanionFixedServiceState::enabled;
             g.transferStatus->fixedServiceLoaded = true;
         }}),
         {u"localSetup.start"_s,
          u"An earlier version of Pelorin Desk left a service running on this computer. Choose Check this computer to "
          u"replace it, or paste a pairing invitation link below if you'd rather connect without replacing it."_s},
         u"Check this computer"_s},
        {"an ended launch to retire",
         enabledWith({[](auto& g) {
             // A held launch with retirement ready keeps start and connect and adds retire at the
             // end. The start control keeps its identifier, but the primary title is now "Check
             // the service" instead of "Check this computer".
             g.status = launch(Phase::originalHeld, Retirement::ready);
             g.hasSavedRequest = true;
         }}),
         {u"localSetup.start"_s, u"localSetup.connect"_s, u"localSetup.retire"_s}, u"Check the service"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Card card = Card::of(c.facts);
        EXPECT_EQ(identifiers(card.controls), c.controls);
        EXPECT_EQ(card.primaryControlTitle, c.primaryControlTitle);
        // Controls and progress exclude each other: these rows show controls and must have no
        // progress, while the progress table below expects the reverse.
        EXPECT_EQ(card.progress, std::nullopt);
    }

    const Card restart = Card::of(enabledWith({stoppedByRestart}));
    EXPECT_EQ(restart.retirementDetail, std::nullopt) << "no retirement text beside the restart button";
    EXPECT_TRUE(Card::of(enabledWith({stopOffered})).controls.at(0).enabled);
    EXPECT_FALSE(Card::of(enabledWith({stopOffered, [](auto& g) { g.stopUnsupported.reset(); g.restarting = false;
                                                                   g.busy = false; g.hasStop = true; }}))
                     .controls.empty());
    // The same admitted status without the connected flag gives the verify row of the table, so
    // the running title and shownConnected rest on the flag and not on the launch phase.
    const Card connected = Card::of(enabledWith({admitted}, true));
    EXPECT_EQ(connected.title, u"Running and connected"_s);
    EXPECT_EQ(connected.detail, u"Your sessions and iPhone can reach this computer."_s);
    EXPECT_TRUE(connected.shownConnected);
    // The phase matches stoppedByRestart, but the boot-change flag is not set, so the card does
    // not take the restart branch. A pending retirement is worded as finishing one already begun,
    // and it comes last among the controls.
    const Card retiring = Card::of(enabledWith({[](auto& g) {
        g.status = launch(Phase::stoppedObserved, Retirement::pending);
    }}));
    EXPECT_EQ(retiring.controls.back().title, u"Finish retiring the earlier start"_s);
}

TEST(LocalSetupCardStateTest, WhileSomethingRunsOnlyProgressIsShown)
{
    struct Case {
        const char* name;
        Card::Facts facts;
        QString progress;
    };
    const auto gatewayFacts = [](GatewayChange change) { return enabledWith({change}); };
    // Two rows set a pair of flags to fix which text wins. Stopping beats restarting, since both
    // are true while the old version is being stopped, and initializing beats plain busy. Testing
    // the broader flag first in the card would hide the narrower text.
    const std::vector<Case> cases{
        {"stopping and restarting",
         gatewayFacts([](auto& g) { g.stopping = g.restarting = true; }), u"Stopping the old version…"_s},
        {"restarting", gatewayFacts([](auto& g) { g.restarting = true; }), u"Starting the service again…"_s},
        {"verifying", enabledWith({}, false, true), u"Verifying the connection…"_s},
        {"setting up", gatewayFacts([](auto& g) { g.busy = g.initializing = true; }), u"Setting up this computer…"_s},
        {"checking", gatewayFacts([](auto& g) { g.busy = true; }), u"Checking the background service…"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Card card = Card::of(c.facts);
        EXPECT_EQ(card.progress, c.progress);
        EXPECT_TRUE(card.controls.empty());
    }
    // With an admitted launch, the title and detail still describe the connection attempt. The
    // verifying row above has no status, so it covers the progress text but not this wording.
    const Card connecting = Card::of(enabledWith({admitted}, false, true));
    EXPECT_EQ(connecting.title, u"Connecting…"_s);
    EXPECT_EQ(connecting.detail, u"The service started. Verify the connection before you use sessions or pair your "
                                 u"iPhone."_s);
}

TEST(LocalSetupCardStateTest, TheTransferBlockListsEveryActionThatHolds)
{
    // Builds a change for gatewayWith; phase and open are captured by value because the change
    // runs after this call has returned. An open record goes with the preparing cases, and the
    // restored ones have none.
    const auto transferIn = [](TP phase, bool open) {
        return [phase, open](LocalGatewaySetupState& g) {
            g.transferStatus = CompanionTransferStatus{};
            g.transferStatus->phase = phase;
            g.transferStatus->fixedService = CompanionFixedServiceState::disabled;
            // The two retained ids differ in their first digit, which is enough to tell below
            // which generation a control belongs to.
            g.transferStatus->retainedNativeGenerations = {*Uuid::parse("1F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D"),
                                                           *Uuid::parse("2F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D")};
            if (open)
                g.openTransferRecord = LocalGatewayTransferJournal::Record{
                    CompanionTransferRequest{2, CompanionTransferAction::prepare, *Uuid::parse(
                                                 "3F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D"),
                                             std::nullopt, sampleSelection(), std::nullopt},
                    false, CompanionTransferAction::cancel, std::nullopt};
        };
    };
    const Card restored = Card::of(enabledWith({transferIn(TP::restored, false)}));
    ASSERT_TRUE(restored.transfer);
    EXPECT_EQ(restored.transfer->title, u"The earlier service is restored"_s);
    // One plain prepare, then one prepareRetained for each retained generation: with two
    // generations, 1 + 2 = 3 controls.
    EXPECT_EQ(identifiers(restored.transfer->controls),
              (std::vector<QString>{u"localSetup.transfer.prepare"_s, u"localSetup.transfer.prepareRetained"_s,
                                    u"localSetup.transfer.prepareRetained"_s}));
    // Both retained controls share an identifier, so the generation they carry is what separates
    // them. Index 2 holding the second id shows that they follow the order of the status.
    EXPECT_EQ(restored.transfer->controls[2].retained, *Uuid::parse("2F7B2C1A-9D4E-4B6A-8C3F-2E1D0A9B8C7D"));
    EXPECT_EQ(restored.transferControlTitle, u"Prepare transfer to Pelorin Desk"_s);

    const Card preparing = Card::of(enabledWith({transferIn(TP::preparing, true)}));
    EXPECT_EQ(identifiers(preparing.transfer->controls),
              (std::vector<QString>{u"localSetup.transfer.cancel"_s, u"localSetup.transfer.retry"_s}));
    // Retry is marked by a flag on the control, not just by its identifier.
    EXPECT_TRUE(preparing.transfer->controls[1].transferRetry);

    // Being busy keeps the block but empties it, and the transfer title goes too, so no text can
    // point to a control that is not shown. Without the hosted transfer action, below, the block
    // itself is gone.
    const Card busy = Card::of(enabledWith({transferIn(TP::preparing, true), [](auto& g) { g.busy = true; }}));
    ASSERT_TRUE(busy.transfer);
    EXPECT_TRUE(busy.transfer->controls.empty());
    EXPECT_EQ(busy.transferControlTitle, std::nullopt);

    Card::Facts withoutTransfer = enabledWith({transferIn(TP::preparing, true)});
    withoutTransfer.hosted.transfer = false;
    EXPECT_FALSE(Card::of(withoutTransfer).transfer);
    EXPECT_EQ(Card::of(withoutTransfer).transferControlTitle, std::nullopt);
    Card::Facts withoutRetaining = enabledWith({transferIn(TP::restored, false)});
    withoutRetaining.hosted.transferRetaining = false;
    // Without the retaining action the two retained controls drop out and the plain prepare stays:
    // 3 becomes 1.
    EXPECT_EQ(Card::of(withoutRetaining).transfer->controls.size(), 1u);
}

TEST(LocalSetupCardStateTest, AnAutomaticRunPointsToTheControlsShownNow)
{
    // These sizes pin the table of rewrites, so a phrase added to or dropped from it has to be
    // matched here.
    EXPECT_EQ(Card::automaticPointerRewrites(u"P"_s, std::nullopt, false).size(), 7u);
    EXPECT_EQ(Card::automaticPointerRewrites(u"P"_s, u"T"_s, true).size(), 11u);

    // The reason is captured by value, as the returned change outlives this call.
    const auto outcome = [](QString reason) {
        return [reason](LocalGatewaySetupState& g) { g.lastAutomaticRunOutcome = AutomaticRunOutcome{reason, false}; };
    };
    // Both phrases in the reason name controls that this card lacks. The restart state has "Start
    // the service again" as its primary title, so each is replaced by it and the sentence names
    // the same control twice.
    const Card card = Card::of(enabledWith(
        {stoppedByRestart, outcome(u"Desk tried: choose Start this computer’s service, or Check this computer."_s)}));
    EXPECT_EQ(card.automaticRun, u"Desk tried: choose Start the service again, or Start the service again."_s);

    // Two kinds of pointer are replaced here. "Finish transfer or Check transfer status" collapses
    // into the one transfer title, and "Verify existing service" becomes the primary title, which
    // for an enabled and loaded earlier service is "Check this computer".
    const Card transfer = Card::of(enabledWith(
        {outcome(u"Finish transfer or Check transfer status, then Verify existing service."_s),
         [](auto& g) {
             g.hasSavedRequest = true;
             g.transferStatus = CompanionTransferStatus{};
             g.transferStatus->fixedService = CompanionFixedServiceState::enabled;
             g.transferStatus->fixedServiceLoaded = true;
         }}));
    EXPECT_EQ(transfer.automaticRun, u"Prepare transfer to Pelorin Desk, then Check this computer."_s);

    // A refused restart suppresses the text of the automatic run altogether, even though an
    // outcome is present.
    const Card refused = Card::of(enabledWith({outcome(u"x"_s), [](auto& g) {
                                                   g.restartRefusal = RestartRefusal{RestartRefusal::Step::start, u"No."_s};
                                               }}));
    EXPECT_EQ(refused.automaticRun, std::nullopt);
}

TEST(LocalSetupCardStateTest, AStoppedLaunchLinksToHelp)
{
    // The boot-change flag stays unset, so this is a launch that stopped with a failure and not
    // one that a restart of the computer ended.
    const auto stoppedWith = [](QString failure) {
        return [failure](LocalGatewaySetupState& g) {
            g.status = launch(Phase::stoppedObserved);
            g.startupFailure = failure;
        };
    };
    // The failure text picks the help: an exit of the gateway leads to support and its address,
    // while a missing launch policy leads to the download link alone.
    EXPECT_EQ(identifiers(Card::of(enabledWith({stoppedWith(u"gateway_exit: 3"_s)})).help),
              (std::vector<QString>{u"localSetup.stopped.contactSupport"_s, u"address"_s}));
    EXPECT_EQ(identifiers(Card::of(enabledWith({stoppedWith(u"local_launch_policy_required"_s)})).help),
              std::vector<QString>{u"localSetup.stopped.download"_s});
}

} // namespace
} // namespace pelorin
