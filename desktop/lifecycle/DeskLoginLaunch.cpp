/*
 * Carries a launch from an unprepared start-up to a restored connection and a resumed service. The
 * steps run in that order, each waiting for the one before, and the window is shown if the
 * workspace cannot be prepared. When the resume is refused on a hidden launch, the owner gets a
 * notice, or the connection settings if it could not be posted. The start-up and the coordinator
 * may go away during a wait, so they are held weakly and checked again afterwards.
 */
#include "desktop/lifecycle/DeskLoginLaunch.h"

#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DeskStartup.h"
#include "desktop/lifecycle/AutostartEntry.h"

#include "client/core/async/NextEmission.h"

namespace pelorin {

DeskLoginLaunch::DeskLoginLaunch(Parts parts) : parts_(std::move(parts)) {}

bool DeskLoginLaunch::launchedAsLoginItem() const
{
    // The first argument is the program itself and is not searched.
    return parts_.arguments.mid(1).contains(QLatin1StringView(AutostartEntry::loginArgument));
}

QString DeskLoginLaunch::noticeTitle()
{
    return QStringLiteral("Pelorin Desk’s service needs attention");
}

QString DeskLoginLaunch::couldNotConnectBody()
{
    return QStringLiteral("Pelorin Desk couldn’t connect to its service when you logged in. Open Desk to see why.");
}

QString DeskLoginLaunch::couldNotStartBody()
{
    return QStringLiteral("Pelorin Desk couldn’t get its service running when you logged in. Open Desk to see why.");
}

void DeskLoginLaunch::reveal(DeskShellCoordinator* coordinator, bool handoffReceived, bool unlessHandoff,
                             DeskApplicationPresence* presence)
{
    // A handoff that has already arrived keeps its place when the caller asks for that; the window
    // is still revealed below.
    if (coordinator && !(unlessHandoff && handoffReceived))
        coordinator->go(DeskLocation{DeskPlace::settings, std::nullopt, DeskSettingsPane::connection, std::nullopt});
    if (presence)
        presence->reveal();
}

QCoro::Task<> DeskLoginLaunch::run(QPointer<DeskStartup> startup, bool hidden)
{
    if (!startup)
        co_return;
    if (startup->state().phase == DesktopStartupState::Phase::idle)
        co_await startup->prepareWorkspace();
    // Preparation may have been begun elsewhere, in which case the call above is skipped. The
    // phase is looked at again after each change, as a change need not be the end of it.
    while (startup && startup->state().phase == DesktopStartupState::Phase::preparing) {
        NextEmission changed(startup.data(), &DeskStartup::changed);
        co_await std::move(changed);
    }
    DeskShellCoordinator* coordinator = startup ? startup->coordinator() : nullptr;
    if (!coordinator) {
        // The owner sees the start-up screen with its problem.
        if (parts_.presence)
            parts_.presence->reveal();
        co_return;
    }
    const QPointer<DeskShellCoordinator> watched(coordinator);
    DeskServiceResuming* resuming = parts_.resuming ? parts_.resuming(*watched) : nullptr;
    // With no one to resume the service, the connection is restored and the launch ends there.
    if (!resuming) {
        watched->restoreLocalConnection();
        co_return;
    }
    // The resume looks at the connection the restore leaves, so it waits for it.
    co_await resuming->restoreLocalConnection();
    // A new coordinator may have replaced the old one during the wait; this run then has nothing
    // left to act on.
    if (!watched || !startup || startup->coordinator() != watched.data())
        co_return;
    const LoginServiceResume::Outcome outcome = co_await resuming->resumeServiceAtLaunch(hidden);
    if (!watched || !startup || startup->coordinator() != watched.data())
        co_return;
    // Only a refusal during a hidden launch goes on to a notice.
    if (outcome != LoginServiceResume::Outcome::refused || !hidden)
        co_return;
    const auto last = resuming->lastAutomaticRunOutcome();
    // A run that started but still ended in refusal failed to connect; no run, or one that did not
    // start, gets the other text.
    const QString body = last && last->started ? couldNotConnectBody() : couldNotStartBody();
    bool posted = false;
    if (parts_.notices) {
        const QString identifier = QString::fromLatin1(noticeIdentifier);
        const QString title = noticeTitle();
        posted = co_await parts_.notices->post(identifier, title, body);
    }
    if (!watched)
        co_return;
    // Also reached when there is no notice service, since posted then stays false.
    if (!posted)
        reveal(watched.data(), resuming->handoffReceived(), true, parts_.presence);
}

} // namespace pelorin
