/*
 * Decides whether the desk may start this computer's service by itself at launch, tries it at most
 * once per boot, and leaves a readable reason when it doesn't. run() first lets other work settle
 * and refreshes the setup model, then goes through its checks, notes the attempt in the preference
 * and starts the service. Refusals go to the setup model as an AutomaticRunOutcome, worded by
 * Texts, with lookReason() choosing the text from the model's state. The setup model may vanish at
 * each wait, so run() looks at its QPointer again afterwards.
 */
#include "desktop/lifecycle/LoginServiceResume.h"

namespace pelorin {

namespace {

using Texts = LoginServiceResume::Texts;

// The argument continues this sentence, so it starts in lower case and brings its own full stop.
// It is decoded as UTF-8 because the texts hold characters such as ’ and ›.
QString because(const char* rest)
{
    return QStringLiteral("Pelorin Desk didn’t start its service by itself because ") + QString::fromUtf8(rest);
}

} // namespace

QString Texts::backgroundService()
{
    return because("the background service isn’t turned on. Turn on the background service under Settings › "
                   "Computers & connection.");
}
QString Texts::notOpeningAtLogin()
{
    return because("your desktop session isn’t opening Pelorin Desk when you log in. Turn on Start Pelorin Desk’s "
                   "service when you log in under Settings › Computers & connection.");
}
QString Texts::stoppedWhileRunning()
{
    return because("it stopped while this computer was running. Choose Start this computer’s service to bring it "
                   "back.");
}
QString Texts::cannotTellRestart()
{
    return because("it couldn’t tell whether this computer restarted. Restart your computer, then choose Start this "
                   "computer’s service if it still isn’t running.");
}
// The fallback for a second try in one boot, used when the first left no reason of its own.
QString Texts::alreadyTried()
{
    return because("it already tried once since this computer started up. Choose Start this computer’s service, or "
                   "restart your computer.");
}
// Used by run() when the transfer state isn't confirmed clear; transferUnfinished() is for a
// transfer that the model says blocks the start.
QString Texts::transferUnconfirmed()
{
    return because("it couldn’t confirm that no transfer is under way. Choose Check transfer status under Settings "
                   "› Computers & connection, then open Desk again.");
}
QString Texts::ownerKey()
{
    return because("a change to this computer’s owner key isn’t finished. Open Settings › Computers & connection "
                   "and finish rotating the owner key, or wait for it to finish.");
}
QString Texts::stepUnderWay()
{
    return because("another step was already under way on this computer. Wait for it to finish, then choose Start "
                   "this computer’s service.");
}
QString Texts::noteNotSaved()
{
    return because("it couldn’t save a note that it had tried. Choose Start this computer’s service.");
}
// Covers both a message on the setup model and a state that couldn't be determined: no status, or
// an unresolved generation.
QString Texts::checkFailed()
{
    return because("it couldn’t check this computer’s service. Choose Check this computer, then start the service "
                   "if nothing is running.");
}
QString Texts::oldVersionMayRun()
{
    return because("it was updated and the version from before the update may still be running. Choose Stop the "
                   "old version and start the new one, or restart your computer.");
}
QString Texts::oldVersionUnconfirmed()
{
    return because("it was updated and the version from before the update isn’t confirmed stopped. Restart your "
                   "computer to use the new version.");
}
QString Texts::notSetUp()
{
    return because("this computer isn’t set up yet. Choose Set up this computer.");
}
QString Texts::transferUnfinished()
{
    return because("a transfer from the earlier service isn’t finished. Choose Finish transfer or Check transfer "
                   "status under Settings › Computers & connection.");
}
QString Texts::savedStart()
{
    return because("a start you began earlier isn’t finished. Choose Continue saved start.");
}
QString Texts::waitingForYou()
{
    return because("the service is waiting for you to start it. Choose Start this computer’s service.");
}
QString Texts::noRecord()
{
    return because("it has no record of starting the service on this computer. Choose Verify existing service.");
}
QString Texts::retirementUnfinished()
{
    return because("clearing the earlier start isn’t finished. Choose Finish retiring the earlier start.");
}
QString Texts::failedAtStartup()
{
    return because("the service stopped while starting up last time. Choose Start this computer’s service to try "
                   "again.");
}
QString Texts::stopUnconfirmed()
{
    return because("it couldn’t confirm the service had stopped. Choose Check the service.");
}
// Ends with a space because the refusal's own reason is appended directly.
QString Texts::triedPrefix()
{
    return QStringLiteral("Pelorin Desk tried to start its service by itself. ");
}

QCoro::Task<> pauseWhile(std::function<bool()> holds, ContinuousClock* clock, std::chrono::milliseconds pause,
                         int pauses, CancellationToken cancel)
{
    // The condition is asked before each pause and not after the last: with 3 pauses and a
    // condition that stays true, it sleeps three times and returns. If it is false at once, the
    // clock isn't touched.
    for (int i = 0; i < pauses && holds(); ++i) {
        // A pause cut short counts like one that ran; the loop still ends after `pauses`.
        const Slept slept = co_await clock->sleepFor(pause, cancel);
        // Cancelled, every later pause would be cut short too; the clock may be gone by now.
        if (slept == Slept::cancelled)
            co_return;
    }
}

// Picks the text for the first matching state, so the order is the priority: a failed check hides
// everything else, and a pending update comes before the setup and transfer states. The last text
// is what remains when no state matches.
QString LoginServiceResume::lookReason(const LocalGatewaySetup& setup)
{
    if (setup.message())
        return Texts::checkFailed();
    if (setup.updateAwaitsRestart())
        return setup.offersStop() ? Texts::oldVersionMayRun() : Texts::oldVersionUnconfirmed();
    if (setup.needsInitialization())
        return Texts::notSetUp();
    if (setup.transferBlocksStart())
        return Texts::transferUnfinished();
    const auto status = setup.status();
    if (!status || !setup.generationResolved())
        return Texts::checkFailed();
    // The operation and the saved request are weighed together. No operation but a saved request
    // gives savedStart(), neither gives waitingForYou(), and an operation without a saved request
    // gives noRecord().
    if (!status->operationID)
        return setup.hasSavedRequest() ? Texts::savedStart() : Texts::waitingForYou();
    if (!setup.hasSavedRequest())
        return Texts::noRecord();
    if (setup.retirementInProgress())
        return Texts::retirementUnfinished();
    if (setup.hasStartupFailure())
        return Texts::failedAtStartup();
    return Texts::stopUnconfirmed();
}

QCoro::Task<LoginServiceResume::Outcome> LoginServiceResume::run(LoginServiceResume resume,
                                                                 QPointer<LocalGatewaySetup> setup,
                                                                 LocalGatewaySetup::Verify verify,
                                                                 ContinuousClock* clock, CancellationToken cancel)
{
    // Every refusal made through here stores its text with the flag false; the verify case further
    // down sets its own outcome.
    const auto refuse = [&setup](const QString& text) {
        if (setup)
            setup->setLastAutomaticRunOutcome(AutomaticRunOutcome{text, false});
        return Outcome::refused;
    };
    const auto clear = [&setup] {
        if (setup)
            setup->setLastAutomaticRunOutcome(std::nullopt);
    };

    // Skipping here leaves the last outcome on the model as it was, unlike the later skips that
    // call clear().
    if (!setup || !resume.preference.startAtLogin())
        co_return Outcome::skipped;
    if (!resume.backgroundServiceOn())
        co_return refuse(Texts::backgroundService());

    // The wait gets its own QPointer, so a model that goes away meanwhile reads as not busy and
    // the wait ends.
    const QPointer<LocalGatewaySetup> watched = setup;
    std::function<bool()> busy = [watched] { return watched && (watched->busy() || watched->restarting()); };
    co_await pauseWhile(std::move(busy), clock, settlePause, settlePauses, cancel);
    // The desk is going: nothing starts on its way out.
    if (!setup || cancel.isCancelled())
        co_return Outcome::skipped;
    // The checks below need the state as it is after the wait, not as it was at launch.
    co_await setup->refresh();
    if (!setup)
        co_return Outcome::skipped;

    // A service that is preparing or already admitted needs no start, and an earlier refusal would
    // no longer fit, so it is cleared.
    const auto status = setup->status();
    if (status && (status->phase == CompanionLaunchPhase::preparing ||
                   status->phase == CompanionLaunchPhase::executionAdmitted)) {
        clear();
        co_return Outcome::skipped;
    }
    if (setup->legacyServiceBlocksLocalVerification() && !setup->hasSavedRequest()) {
        clear();
        co_return Outcome::skipped;
    }
    if (!resume.opensAtLogin())
        co_return refuse(Texts::notOpeningAtLogin());
    if (!setup->stoppedForRestart())
        co_return refuse(lookReason(*setup));
    // Only a stop put down to a change of boot is made good automatically; anything but a plain
    // true, including a missing status, counts as a stop while the computer was running.
    if (!status || status->stoppedByBootChange != true)
        co_return refuse(Texts::stoppedWhileRunning());
    // Without a boot identity the once-per-boot rule can't be kept, so nothing is started.
    const auto boot = resume.currentBootSession();
    if (!boot)
        co_return refuse(Texts::cannotTellRestart());
    // With B noted and boot A running, the launch goes on and notes A below. Another launch in
    // boot A that gets this far finds A equal to A and repeats the stored reason, or
    // alreadyTried() if there is none.
    if (resume.preference.lastAttemptBoot() == *boot)
        co_return refuse(resume.preference.attemptReason(*boot).value_or(Texts::alreadyTried()));
    if (!setup->transferConfirmedClear())
        co_return refuse(Texts::transferUnconfirmed());
    // Asked late because it may read the journal, and that wait is why the model and the
    // cancellation are checked again.
    const bool ownerKeyUnfinished = co_await resume.ownerKeyChangeUnfinished();
    if (!setup || cancel.isCancelled())
        co_return Outcome::skipped;
    if (ownerKeyUnfinished)
        co_return refuse(Texts::ownerKey());
    // Asked after the last wait before the start, since another step may have begun meanwhile.
    // Refusals up to here don't note an attempt, so a later launch in the same boot may still try.
    if (!setup->canStartAgain())
        co_return refuse(Texts::stepUnderWay());
    // Noted before anything starts: a crash from here on still counts as this boot's attempt.
    if (!resume.preference.recordAttempt(*boot))
        co_return refuse(Texts::noteNotSaved());

    co_await setup->startServiceAgain(true, false, std::move(verify));
    // With the model gone there is nowhere to put a reason, but the attempt stays noted for this
    // boot.
    if (!setup)
        co_return Outcome::refused;
    // The reason is stored under this boot as well as on the model, so a later launch in the same
    // boot can show it again. The flag is true only when the refusal came from the verify step.
    if (const auto refusal = setup->restartRefusal()) {
        const QString text = Texts::triedPrefix() + refusal->reason;
        resume.preference.recordAttemptReason(text, *boot);
        setup->setLastAutomaticRunOutcome(AutomaticRunOutcome{text, refusal->step == RestartRefusal::Step::verify});
        co_return Outcome::refused;
    }
    // Only executionAdmitted counts as started; preparing isn't enough here. Recording no reason
    // removes what an earlier failure may have left for this boot.
    if (const auto after = setup->status(); after && after->phase == CompanionLaunchPhase::executionAdmitted) {
        resume.preference.recordAttemptReason(std::nullopt, *boot);
        clear();
        co_return Outcome::started;
    }
    // Neither refused nor admitted: the reason is read from the model's state, without the "tried"
    // prefix, and kept for this boot too.
    const QString text = lookReason(*setup);
    resume.preference.recordAttemptReason(text, *boot);
    co_return refuse(text);
}

} // namespace pelorin
