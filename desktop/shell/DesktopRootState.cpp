/*
 * Turns the coordinator's answers at one moment into a plain value that a window can compare with
 * the one it showed before, and supplies the fixed texts of its notices. make() only reads from
 * the coordinator, so equal answers give an equal state.
 */
#include "desktop/shell/DesktopRootState.h"

#include <QDateTime>

namespace pelorin {

QString DesktopRootState::storageMessage()
{
    return QStringLiteral("Pelorin Desk couldn’t read or save its session data, so answering questions is turned "
                          "off. Quit and reopen Pelorin Desk. If this stays, contact support.");
}

QString DesktopRootState::localServiceMessage()
{
    return QStringLiteral("This computer’s service isn’t running.");
}

QString DesktopRootState::refreshHelpText(const std::optional<time_point>& lastUpdated, const QLocale& locale)
{
    if (!lastUpdated)
        return QStringLiteral("Refresh");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lastUpdated->time_since_epoch()).count();
    // fromMSecsSinceEpoch() without a time zone gives local time, so the tooltip follows the
    // computer's own clock.
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms).time();
    return QStringLiteral("Refresh · updated ") + locale.toString(time, QLocale::ShortFormat);
}

DesktopRootState DesktopRootState::make(const DeskShellCoordinator& coordinator, time_point now,
                                        const QLocale& locale)
{
    DesktopRootState state;
    // One paired host is enough for the split view; none gives the landing.
    state.face = coordinator.pairedHosts().empty() ? Face::landing : Face::split;
    state.handoffNotice = coordinator.handoffNotice();
    state.place = coordinator.place();
    state.terminalInFront = coordinator.terminalInFront();
    state.refreshEnabled = !coordinator.refreshing();
    state.refreshHelp = refreshHelpText(coordinator.lastUpdated(), locale);
    // On the landing these fields keep their defaults, so a change in the storage error alone, for
    // example, leaves the state equal.
    if (state.face == Face::split) {
        state.storageNotice = coordinator.runtimePersistenceError().has_value();
        state.localServiceNotice = coordinator.localServiceOffline(now);
        state.workPaneBar = state.place == DeskPlace::work;
        state.questionsSheet = coordinator.questionSheetBinding() == DeskSheet::questions;
        state.assistantPanel = coordinator.assistantPanelOpen();
    }
    return state;
}

} // namespace pelorin
