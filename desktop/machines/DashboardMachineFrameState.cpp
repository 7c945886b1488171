/*
 * Decides what frames the machine sections from the snapshot, loading flag, message and fixture
 * flag. The placeholder needs a missing snapshot and the sections need a present one, so they
 * never show together. The info line appears only when there is neither snapshot, loading nor
 * message.
 */
#include "desktop/machines/DashboardMachineFrameState.h"

namespace pelorin {

using namespace Qt::StringLiterals;

DashboardMachineFrameState DashboardMachineFrameState::make(const std::optional<DashboardStore::Snapshot>& snapshot,
                                                            bool loading, const std::optional<QString>& message,
                                                            bool fixture)
{
    DashboardMachineFrameState state;
    state.placeholder = loading && !snapshot;
    if (message) {
        // "Try again" only when nothing reads and nothing current is shown.
        const bool tryAgain = !loading && (!snapshot || snapshot->disconnectedAt);
        // With a disconnected snapshot, a message and no loading, this gives a warning with "Try
        // again" while the sections stay visible.
        state.notice = Notice{*message, !snapshot, tryAgain};
    }
    state.sections = snapshot.has_value();
    if (!snapshot && !loading && !message)
        state.info = fixture ? fixtureLine() : chooseLine();
    return state;
}

QString DashboardMachineFrameState::loadingTitle()
{
    return u"Reading your computer"_s;
}

QString DashboardMachineFrameState::tryAgainTitle()
{
    return u"Try again"_s;
}

QString DashboardMachineFrameState::fixtureLine()
{
    return u"Offline fixture: no computer readings are made."_s;
}

QString DashboardMachineFrameState::chooseLine()
{
    return u"Choose a connected computer to see current readings."_s;
}

} // namespace pelorin
