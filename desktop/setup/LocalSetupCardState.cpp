/*
 * Turns one set of facts about the background service into what the setup card shows, keeping no
 * state between calls. LocalSetupCardState::of first settles whether the service shows as
 * connected, because the title, the detail and the name of the main control depend on it. It then
 * builds the transfer section, and uses the names of the main and transfer controls to reword the
 * reason of an automatic run. Last, it fills in either a progress text, a checking indicator or
 * the controls. serviceActions and primaryControlTitleOf test the same conditions in the same
 * order, so a change to one needs the same change in the other.
 */
#include "desktop/setup/LocalSetupCardState.h"

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using Card = LocalSetupCardState;
using Control = Card::Control;
using Does = Card::Does;
using Service = Card::Service;
using TransferAction = LocalGatewaySetup::TransferAction;

// These titles are shared by the buttons and by primaryControlTitleOf, so a reworded explanation
// names a button exactly as the card labels it.
const QString enableTitle = u"Enable background service"_s;
const QString checkAgainTitle = u"Check again"_s;
const QString stopAndStartTitle = u"Stop the old version and start the new one"_s;
const QString restartTitle = u"Start the service again"_s;
const QString verifyTitle = u"Verify connection"_s;
const QString openSettingsTitle = u"Open Autostart Folder"_s;

Control button(QString title, QString identifier, bool primary, Does does)
{
    Control control;
    control.title = std::move(title);
    control.identifier = std::move(identifier);
    control.primary = primary;
    control.does = does;
    return control;
}

// Built as a non-primary button and then switched to the link kind, so what it does when pressed
// is set in the same way as for a button.
Control link(QString title, QString identifier, Does does)
{
    Control control = button(std::move(title), std::move(identifier), false, does);
    control.kind = Control::Kind::link;
    return control;
}

// `does` keeps its default, which is `launch`, so `kind` is what marks a note as plain text; code
// that handles presses must not go by `does` alone.
Control note(QString text)
{
    Control control;
    control.kind = Control::Kind::note;
    control.title = std::move(text);
    return control;
}

Control supportAddress()
{
    Control control;
    control.kind = Control::Kind::supportAddress;
    return control;
}

// `transfer` holds the action only for controls whose `does` is `transfer`; other controls carry
// the default `check` there, which means nothing for them.
Control transferButton(QString title, QString identifier, bool primary, TransferAction action)
{
    Control control = button(std::move(title), std::move(identifier), primary, Does::transfer);
    control.transfer = action;
    return control;
}

// The status is optional: without one the service counts as not admitted, and the card offers to
// start rather than to verify.
bool admitted(const LocalGatewaySetupState& gateway)
{
    return gateway.status && gateway.status->phase == CompanionLaunchPhase::executionAdmitted;
}

QString titleOf(const Card::Facts& f, bool shownConnected)
{
    switch (f.service) {
    case Service::checking:
        return u"Checking the background service"_s;
    case Service::notRegistered:
        return u"Start with the background service"_s;
    case Service::enabled:
        // Connected is tested before connecting, so verifying again from a connected card keeps
        // this title while the progress text tells what is going on.
        if (shownConnected)
            return u"Running and connected"_s;
        if (f.connecting)
            return u"Connecting…"_s;
        return f.gateway.title();
    case Service::requiresApproval:
        return u"Allow Pelorin Desk in your desktop session"_s;
    case Service::notFound:
        return u"Background service not found"_s;
    case Service::unseen:
        return u"Turn on the background service"_s;
    case Service::unsupportedBuild:
        return u"Local setup unavailable in this build"_s;
    case Service::failed:
        return u"Background service needs attention"_s;
    }
    // Reached only for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new state is not handled.
    return {};
}

QString detailOf(const Card::Facts& f, bool shownConnected)
{
    switch (f.service) {
    case Service::checking:
        return u"Checking whether Pelorin Desk can connect to its background service on this computer."_s;
    case Service::notRegistered:
        return u"Enable Pelorin Desk’s background service, then verify this computer. It runs in the background so "
               u"your sessions and your iPhone can reach this computer."_s;
    case Service::enabled:
        // Unlike the title, the detail has no text of its own for connecting; until the service
        // shows as connected it is the gateway's.
        return shownConnected ? u"Your sessions and iPhone can reach this computer."_s : f.gateway.detail();
    case Service::requiresApproval:
        return u"Open Autostart Folder and allow Pelorin Desk to run in the background, then return here to "
               u"connect."_s;
    case Service::notFound:
        return u"Open the installed copy of Pelorin Desk, then choose Check again."_s;
    case Service::unseen:
        return u"Your desktop session hasn’t registered Pelorin Desk’s background service yet. Enable it, then "
               u"verify this computer."_s;
    case Service::unsupportedBuild:
        return u"This app build cannot enable local setup. You can still use an invitation below to connect to an "
               u"existing computer."_s;
    case Service::failed:
        return u"Your desktop session couldn’t confirm Pelorin Desk’s background service. Choose Check again. If "
               u"this keeps happening, contact support."_s;
    }
    return {};
}

// Several of these flags can be set at once, and the first match wins: a stop or restart is named
// ahead of the connection attempt. The last text also serves as the fallback for work that sets
// none of the tested flags.
QString progressOf(const Card::Facts& f)
{
    if (f.gateway.stopping)
        return u"Stopping the old version…"_s;
    if (f.gateway.restarting)
        return u"Starting the service again…"_s;
    if (f.connecting)
        return u"Verifying the connection…"_s;
    if (f.gateway.initializing)
        return u"Setting up this computer…"_s;
    return u"Checking the background service…"_s;
}

// The host must have passed the action and the gateway must be in the matching state. If the host
// did not pass it, the card falls through to the next choice instead of showing a button that
// cannot act.
bool restartGroup(const Card::Facts& f) { return f.hosted.restart && f.gateway.stoppedForRestart(); }
bool stopGroup(const Card::Facts& f) { return f.hosted.stopAndStart && f.gateway.offersStop(); }

// Picks one group of main buttons for an enabled service, in this order: stop and start, restart,
// connected, admitted, then plain start. The retire button can follow each group except restart,
// which returns early.
std::vector<Control> serviceActions(const Card::Facts& f, bool shownConnected)
{
    const LocalGatewaySetupState& g = f.gateway;
    std::vector<Control> controls;
    // Built once as a secondary button, since it stands beside the stop or verify button; the last
    // branch makes its own copy primary.
    const Control start = button(g.actionTitle(), u"localSetup.start"_s, false, Does::launch);
    if (stopGroup(f)) {
        Control stop = button(stopAndStartTitle, u"localSetup.stopAndStart"_s, true, Does::stopAndStart);
        // The button stays visible but disabled while the old version cannot be stopped, so the
        // card keeps its layout. The restart button below works the same way.
        stop.enabled = g.canStopOldVersion();
        controls = {stop, start};
    } else if (restartGroup(f)) {
        Control restart = button(restartTitle, u"localSetup.restart"_s, true, Does::restart);
        restart.enabled = g.canStartAgain();
        // Returns at once, so restart stands alone without the retire button; `of` leaves out the
        // retirement detail in the same situation.
        return {restart};
    } else if (shownConnected) {
        controls = {button(checkAgainTitle, u"localSetup.checkAgain"_s, false, Does::verify)};
    } else if (admitted(g)) {
        controls = {button(verifyTitle, u"localSetup.connect"_s, true, Does::verify), start};
    } else {
        Control main = start;
        main.primary = true;
        controls = {main};
        // The note and the verify button exclude each other: when an earlier service blocks
        // verification, offering to verify it would contradict the note. automaticPointerRewrites
        // takes the same condition to redirect texts that mention the hidden button.
        if (g.legacyServiceBlocksLocalVerification())
            controls.push_back(note(u"An earlier version of Pelorin Desk left a service running on this computer. "
                                    u"Choose "_s
                                    + g.actionTitle()
                                    + u" to replace it, or paste a pairing invitation link below if you'd rather "
                                      u"connect without replacing it."_s));
        else if (g.mayHaveExistingService())
            controls.push_back(button(u"Verify existing service"_s, u"localSetup.connect"_s, false, Does::verify));
    }
    // A retirement already in progress keeps the button even when a new one could not begin, so
    // that it can be finished; only the label changes.
    if (f.hosted.retire && (g.canRetire() || g.retirementInProgress()))
        controls.push_back(button(g.retirementInProgress() ? u"Finish retiring the earlier start"_s
                                                           : u"Retire the earlier start"_s,
                                  u"localSetup.retire"_s, false, Does::retire));
    return controls;
}

// The conditions are independent, so several buttons can appear together. Their order matters
// beyond layout, because `of` takes the first plain transfer button as the one that explanations
// point to.
std::vector<Control> transferButtons(const Card::Facts& f)
{
    const LocalGatewaySetupState& g = f.gateway;
    std::vector<Control> controls;
    if (g.canPrepareTransfer()) {
        controls.push_back(transferButton(u"Prepare transfer to Pelorin Desk"_s, u"localSetup.transfer.prepare"_s, true,
                                          TransferAction::prepare));
        if (f.hosted.transferRetaining) {
            // One button for each kept generation. They share title and identifier, so `retained`
            // is what tells them apart: two kept generations give two buttons with the same label
            // and different ids.
            for (const Uuid& generation : g.retainedNativeGenerations()) {
                Control retaining = button(u"Prepare transfer, continuing from kept Pelorin Desk data"_s,
                                           u"localSetup.transfer.prepareRetained"_s, false, Does::transferRetaining);
                retaining.retained = generation;
                controls.push_back(retaining);
            }
        }
    }
    if (g.canCancelTransfer())
        controls.push_back(transferButton(u"Cancel and keep the earlier service"_s, u"localSetup.transfer.cancel"_s,
                                          false, TransferAction::cancel));
    if (g.canFinishTransfer())
        controls.push_back(
            transferButton(u"Finish transfer"_s, u"localSetup.transfer.finish"_s, true, TransferAction::finish));
    if (g.canRequestRestore())
        controls.push_back(transferButton(u"Restore the earlier service"_s, u"localSetup.transfer.restore"_s, false,
                                          TransferAction::requestRestore));
    if (g.canFinishRestore())
        controls.push_back(transferButton(u"Finish restoring the earlier service"_s,
                                          u"localSetup.transfer.finishRestore"_s, true, TransferAction::finishRestore));
    if (g.transferRetryable()) {
        Control retry = transferButton(u"Check the transfer again"_s, u"localSetup.transfer.retry"_s, false,
                                       TransferAction::check);
        // Marks the action above as a placeholder: the action to retry is read from the model at
        // the moment of the press, not when the card is built.
        retry.transferRetry = true;
        controls.push_back(retry);
    }
    if (g.canCheckTransfer())
        controls.push_back(
            transferButton(u"Check transfer status"_s, u"localSetup.transfer.check"_s, false, TransferAction::check));
    return controls;
}

// Names the control that explanations should point to. For an enabled service the tests follow
// serviceActions; for the other states the names match the first button of stateControls where
// there is one.
QString primaryControlTitleOf(const Card::Facts& f, bool shownConnected)
{
    switch (f.service) {
    case Service::notRegistered:
    case Service::unseen:
        return enableTitle;
    case Service::enabled:
        if (stopGroup(f))
            return stopAndStartTitle;
        if (restartGroup(f))
            return restartTitle;
        if (shownConnected)
            return checkAgainTitle;
        if (admitted(f.gateway))
            return verifyTitle;
        return f.gateway.actionTitle();
    case Service::requiresApproval:
        return openSettingsTitle;
    case Service::notFound:
    case Service::failed:
        return checkAgainTitle;
    // These two states offer no main button, so the gateway's action title below stands in and the
    // name is not left empty.
    case Service::checking:
    case Service::unsupportedBuild:
        break;
    }
    return f.gateway.actionTitle();
}

// Writes `arrangement` only for states that need a particular layout; the others leave the
// caller's value, which is `row` in a new card.
std::vector<Control> stateControls(Service service, Card::Arrangement& arrangement)
{
    switch (service) {
    case Service::notRegistered:
    case Service::unseen:
        return {button(enableTitle, u"localSetup.enable"_s, true, Does::enable)};
    case Service::requiresApproval:
        arrangement = Card::Arrangement::row;
        return {button(openSettingsTitle, QString(), true, Does::settings),
                button(checkAgainTitle, QString(), false, Does::refresh)};
    case Service::notFound:
        arrangement = Card::Arrangement::column;
        return {button(checkAgainTitle, QString(), false, Does::refresh),
                link(u"Contact support"_s, u"localSetup.notFound.contactSupport"_s, Does::openSupport),
                link(u"Support page"_s, u"localSetup.notFound.supportPage"_s, Does::openSupportPage),
                supportAddress()};
    case Service::unsupportedBuild: {
        arrangement = Card::Arrangement::column;
        Control next = note(u"To set up this computer, get the newest Pelorin Desk from the download page in "
                            u"Settings › About & support, and open that copy instead."_s);
        next.identifier = u"localSetup.unsupported.nextStep"_s;
        return {next, link(u"Contact support"_s, u"localSetup.unsupported.contactSupport"_s, Does::openSupport),
                supportAddress()};
    }
    case Service::failed:
        return {button(checkAgainTitle, QString(), false, Does::refresh)};
    case Service::checking:
    case Service::enabled:
        break;
    }
    return {};
}

} // namespace

// The pairs are applied one after another to the same text, so a later pair also sees what an
// earlier one put in. Without a transfer title, phrases about the transfer stay as they are.
std::vector<std::pair<QString, QString>> LocalSetupCardState::automaticPointerRewrites(
    const QString& primary, const std::optional<QString>& transfer, bool hidesVerifyExistingService)
{
    std::vector<std::pair<QString, QString>> pairs{
        {u"Set up this computer"_s, primary},
        {u"Continue setup"_s, primary},
        {u"Start this computer’s service"_s, primary},
        {u"Continue saved start"_s, primary},
        {u"Check the service"_s, primary},
        {u"Check this computer"_s, primary},
        {stopAndStartTitle, primary},
    };
    if (hidesVerifyExistingService)
        pairs.emplace_back(u"Verify existing service"_s, primary);
    if (transfer) {
        // The two-part phrase before its halves.
        pairs.emplace_back(u"Finish transfer or Check transfer status"_s, *transfer);
        // With "Check transfer status" as the replacement, "Finish transfer or Check transfer
        // status" has already become the single name. Had the halves gone first, it would read
        // "Check transfer status or Check transfer status".
        pairs.emplace_back(u"Finish transfer"_s, *transfer);
        pairs.emplace_back(u"Check transfer status"_s, *transfer);
    }
    return pairs;
}

LocalSetupCardState LocalSetupCardState::of(const Facts& f)
{
    const LocalGatewaySetupState& g = f.gateway;
    LocalSetupCardState card;
    const bool enabled = f.service == Service::enabled;
    // Connection flags count only while the service is enabled; a connection under another
    // registration state does not make the card show as connected.
    card.shownConnected = enabled && g.showsConnected(f.connected);
    card.title = titleOf(f, card.shownConnected);
    card.detail = detailOf(f, card.shownConnected);
    card.primaryControlTitle = primaryControlTitleOf(f, card.shownConnected);

    std::vector<Control> transfers;
    if (enabled && f.hosted.transfer && g.transferTitle()) {
        card.transfer = Transfer{*g.transferTitle(), g.transferDetail(), {}};
        // While busy, the section keeps its title and detail but has no buttons.
        // transferControlTitle then stays empty, so no explanation is pointed at a button that is
        // not there.
        if (!g.busy) {
            transfers = transferButtons(f);
            card.transfer->controls = transfers;
            for (const Control& control : transfers) {
                // The first plain transfer action gives the name: when only finish and check are
                // offered, it is "Finish transfer".
                if (control.does == Does::transfer) {
                    card.transferControlTitle = control.title;
                    break;
                }
            }
        }
    }

    // Needs both control titles, so it must come after the transfer section. A restart refusal
    // hides the outcome of the automatic run.
    if (!g.restartRefusal && g.lastAutomaticRunOutcome) {
        // A copy, so the rewording changes the card and not the gateway state it came from.
        QString reason = g.lastAutomaticRunOutcome->reason;
        for (const auto& [find, replacement] : automaticPointerRewrites(
                 card.primaryControlTitle, card.transferControlTitle, g.legacyServiceBlocksLocalVerification()))
            reason.replace(find, replacement);
        card.automaticRun = reason;
    }

    if (enabled && g.stoppedNeedsSupport())
        card.help = {link(u"Contact support"_s, u"localSetup.stopped.contactSupport"_s, Does::openSupport),
                     supportAddress()};
    // Appended rather than assigned, so when both conditions hold the download link follows the
    // support link and address.
    if (enabled && g.stoppedNeedsNewVersion())
        card.help.push_back(link(u"Get the latest Pelorin Desk"_s, u"localSetup.stopped.download"_s, Does::openDownload));
    // Assigning cannot lose the links set above, because those need the enabled state and this one
    // the failed state.
    if (f.service == Service::failed)
        card.help = {link(u"Contact support"_s, u"localSetup.failed.contactSupport"_s, Does::openSupport),
                     supportAddress()};

    // Hidden when the host offers restart for a stopped service, where serviceActions shows no
    // retire button for it to explain.
    if (enabled && !g.restarting && !(f.hosted.restart && g.stoppedForRestart()))
        card.retirementDetail = g.retirementDetail();

    // Work in progress wins over every registration state, including checking: the card then shows
    // the progress text and leaves `controls` empty, so no second action can be started from them.
    const bool working = f.connecting || g.busy || g.restarting;
    if (working) {
        card.progress = progressOf(f);
    } else if (f.service == Service::checking) {
        card.checkingIndicator = true;
    } else if (enabled) {
        card.controls = serviceActions(f, card.shownConnected);
        card.arrangement = Arrangement::rowWhenItFits;
    } else {
        card.controls = stateControls(f.service, card.arrangement);
    }
    return card;
}

} // namespace pelorin
