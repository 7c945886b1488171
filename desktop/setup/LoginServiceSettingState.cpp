/*
 * Builds the login setting's display values from plain inputs and supplies its fixed wording.
 * Nothing is remembered between calls, so equal inputs give equal states and a caller can compare
 * two results to see whether a redraw is needed.
 */
#include "desktop/setup/LoginServiceSettingState.h"

namespace pelorin {

using namespace Qt::StringLiterals;

// Approval does not alter the switch: enabled and needsApproval both true gives on = true together
// with the approval text.
LoginServiceSettingState LoginServiceSettingState::of(bool enabled, bool needsApproval,
                                                      const std::optional<QString>& problem, bool fixture)
{
    LoginServiceSettingState state;
    state.on = enabled;
    state.switchEnabled = !fixture;
    // Without a pending approval the optional stays empty, which means no approval block rather
    // than a blank one.
    if (needsApproval)
        state.approval = approvalText();
    state.approvalButtonsEnabled = !fixture;
    state.problem = problem;
    return state;
}

QString LoginServiceSettingState::switchTitle() { return u"Start Pelorin Desk’s service when you log in"_s; }

QString LoginServiceSettingState::explanation()
{
    return u"Pelorin Desk opens when you log in, usually in the background. Whenever it opens after this computer "
           u"restarted, it starts its service again so your sessions and iPhone can reach it. If it can’t, or the "
           u"service stopped for any other reason, Desk leaves the service for you and shows why under Settings › "
           u"Computers & connection."_s;
}

QString LoginServiceSettingState::approvalText()
{
    return u"Your desktop session needs your approval before Pelorin Desk can open at login. Open Autostart Folder "
           u"and turn on Pelorin Desk, then come back here."_s;
}

QString LoginServiceSettingState::openSettingsTitle() { return u"Open Autostart Folder"_s; }

} // namespace pelorin
