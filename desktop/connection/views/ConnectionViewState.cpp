/*
 * Decides, without touching a widget, what the connection pane shows and what a pasted invitation
 * link leads to. The inputs of one instant go into make, which picks the header through headerFor,
 * tests a waiting pairing with expired and fills a fresh state; decide does the same for one press
 * of the verify button. Both take the time as an argument, so neither reads a clock and a result
 * can be repeated.
 */
#include "desktop/connection/views/ConnectionViewState.h"

#include <QUrl>

namespace pelorin {

using namespace Qt::StringLiterals;

ConnectionViewState::Header ConnectionViewState::headerFor(bool hasPendingPairing, bool connected,
                                                           bool hasPairedHosts)
{
    const QString connectIntro = u"Connect your computer to see its coding sessions, answer questions and bring your "
                                 u"work to your iPhone."_s;
    // The order ranks the cases: with a pairing waiting and another computer connected, the title
    // is still "Finish connecting".
    if (hasPendingPairing)
        return {u"Finish connecting"_s,
                u"The invitation you used is saved. Check the connection before you try another invitation."_s};
    if (connected)
        return {u"Your computers, connected"_s, u"Open a computer to see its coding sessions, answer questions and "
                                                u"bring your work to your iPhone."_s};
    if (hasPairedHosts)
        return {u"Your computers"_s, connectIntro};
    return {u"Set up this computer"_s, connectIntro};
}

bool ConnectionViewState::expired(const std::optional<QDateTime>& expiresAt, const QDateTime& now)
{
    // The bound is inclusive: an expiry of 12:00:00 counts as expired at 12:00:00. A missing or
    // invalid expiry counts as not expired.
    return expiresAt && expiresAt->isValid() && *expiresAt <= now;
}

QString ConnectionViewState::screenTitle()
{
    return u"Connection"_s;
}

QString ConnectionViewState::invalidInvitationMessage()
{
    return u"This invitation is invalid or has expired. Create a new invitation on the computer."_s;
}

ConnectionViewState ConnectionViewState::make(const ConnectionInputs& in)
{
    ConnectionViewState s;
    s.header = headerFor(in.hasPendingPairing, in.anyConnected, in.hasPairedHosts);
    s.screenHeader = !in.embedded;

    s.thisComputer = !in.hasPendingPairing;
    // Either condition is enough, so a start-at-login setting that is on keeps its switch in view
    // while the service is not enabled.
    s.loginSwitch = s.thisComputer && (in.serviceState == ConnectionLocalService::State::enabled || in.startsAtLogin);
    // A keep-awake problem shows the row even when no setting could be read.
    s.keepAwakeSwitch = s.thisComputer && !in.fixture &&
                        ((in.keepAwake && in.keepAwake->supported) || in.keepAwakeProblem.has_value());
    // The screen-control block shows whether or not a pairing waits.
    s.permissionCard = in.handsShows;
    s.handsNotice = in.handsUnavailable;

    s.otherDevices = !in.hasPendingPairing;
    s.pendingBlock = in.hasPendingPairing;
    s.advanced = in.hasPairedHosts;

    s.ownerRows = in.ownerAccess;
    // The pane's own message wins over the coordinator's. During a stop for restart the
    // coordinator's message is held back, the pane's own is not.
    if (in.message)
        s.notice = in.message;
    else if (!in.stoppedForRestart)
        s.notice = in.connectionMessage;
    if (in.verifiedAccessLabel)
        s.currentConnection = u"Current connection: "_s + *in.verifiedAccessLabel;
    s.checkStorage = in.pairingStorageUnavailable;
    // The recover menu belongs to the other-devices section only.
    if (s.otherDevices)
        s.recoverable = in.recoverable;
    s.expiryBlock = in.hasPendingPairing && expired(in.pendingExpiresAt, in.now);

    s.controlsEnabled = !in.connecting && !in.fixture;
    s.verifyTitle = in.connecting ? u"Verifying connection\u2026"_s : u"Verify this connection"_s;
    return s;
}

ManualConnection::Decision ManualConnection::decide(const QString& invitationText, const QDateTime& now)
{
    if (invitationText.isEmpty())
        return UseFields{};
    // Strict mode rejects a malformed link instead of repairing it, as QUrl's tolerant mode would.
    const QUrl url(invitationText, QUrl::StrictMode);
    if (!url.isValid())
        return Refused{};
    std::optional<DevicePairingInvitation> invitation = DevicePairingInvitation::fromLink(invitationText);
    // An expiry equal to now is refused, the same boundary that expired uses.
    if (!invitation || !(invitation->expiresAt > now))
        return Refused{};
    return *invitation;
}

} // namespace pelorin
