/*
 * Turns one set of inputs into what the paired devices section draws, and supplies its wording.
 * make() fills the result top to bottom: refresh, progress and notice first, then the device list,
 * then the owner-key rotation part, which is left out unless a real computer is selected. It calls
 * on pairedTime() and pairedLine() for dates and on remoteRotationAdvice() for the advice text.
 * The remaining functions return fixed or lightly filled-in text, some of it chosen by the
 * rotation card's mode. Nothing is remembered between calls, so equal inputs give an equal state.
 */
#include "desktop/devices/views/PairedDevicesViewState.h"

#include <QRegularExpression>

namespace pelorin {

using namespace Qt::StringLiterals;

PairedDevicesViewState PairedDevicesViewState::make(const PairedDevicesInputs& in, const QLocale& locale,
                                                    const QTimeZone& zone)
{
    PairedDevicesViewState state;
    state.refreshEnabled = !in.loading && !in.fixture;
    state.checking = in.loading;
    state.notice = in.message;

    // Until the list is verified, state.list keeps its default and no devices are added, so an
    // unread list is not passed off as an empty one.
    if (in.listVerified) {
        state.list = in.rows.empty() ? List::empty : List::devices;
        // One busy device locks the controls of all rows, not just its own.
        const bool controls = !in.busyDeviceId && !in.fixture;
        for (const PairedDeviceRow& row : in.rows) {
            Device device;
            device.id = row.device.id;
            device.name = row.device.name;
            device.revoked = row.device.revokedAt.has_value();
            // A creation time that does not parse only leaves the paired line unset; the device is
            // still listed.
            if (const auto at = pairedTime(row.device.createdAt))
                device.paired = pairedLine(*at, locale, zone);
            device.canStartAssistant = row.canStartAssistant;
            device.controlsEnabled = controls;
            state.devices.push_back(std::move(device));
        }
    }

    // The rotation section belongs to a real computer only.
    if (!in.selected || in.selected->baseURL == Host::demo().baseURL)
        return state;
    // The return above guarantees that in.selected holds a value here. It also means that no card,
    // advice or rotation message is set for the demo computer, while the list and notice already
    // are.
    const QUuid& host = in.selected->id;
    const bool pending = in.rotationPendingHostID == host;
    const bool unsupported = in.rotationUnsupportedHostID == host;
    const bool isThisComputer = in.localHostID == host;
    std::optional<LocalOwnerConnector::RevokedDevice> revokedHere;
    // A revoke made on another computer must not change the wording or bring up advice for this
    // one.
    if (in.lastRevokedDevice && in.lastRevokedDevice->hostID == host)
        revokedHere = in.lastRevokedDevice;

    // A pending rotation shows the card whatever else holds, even with an unverified list or no
    // rows, so it can still be finished. Otherwise all four conditions are needed: this computer
    // with two verified rows gets a card, with zero rows none.
    if (pending || (in.listVerified && isThisComputer && !in.rows.empty() && !unsupported)) {
        RotationCard card;
        // Pending outranks a recent revoke: with both, the mode is finish, not afterRevoke.
        card.mode = pending ? RotationCardMode::finish
                            : (revokedHere ? RotationCardMode::afterRevoke : RotationCardMode::rotate);
        card.enabled = !in.rotatingOwnerKey && !in.connecting && !in.fixture;
        card.rotating = in.rotatingOwnerKey;
        state.rotationCard = card;
    } else if (!isThisComputer && revokedHere && !unsupported) {
        // Excludes the card, and does not wait for a verified list.
        state.remoteAdvice = remoteRotationAdvice(revokedHere->name);
    }
    // Set with or without a card, so a message can outlast the card it came from.
    state.rotationMessage = in.rotationMessage;
    return state;
}

// rotatesHere has three cases. For a device named Tablet, no value gives just "Revoked Tablet.";
// true adds the offer to rotate here, and false points to the other computer.
QString PairedDevicesViewState::revokedAnnouncement(const QString& name, std::optional<bool> rotatesHere)
{
    const QString revoked = u"Revoked "_s + name + u"."_s;
    // Tests whether there is a value, not whether it is true; the dereference below relies on
    // this.
    if (!rotatesHere)
        return revoked;
    if (*rotatesHere)
        return revoked + u" You can also rotate this computer\u2019s owner key."_s;
    return revoked + u" If it may have copied this computer\u2019s owner key, rotate it on that computer."_s;
}

std::optional<QDateTime> PairedDevicesViewState::pairedTime(const QString& createdAt)
{
    // Qt reads more than an internet date-time (a date alone, a missing zone): only these two forms count.
    static const QRegularExpression internet(
        uR"(^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"_s);
    // Checks the shape only: 2024-13-01T00:00:00Z passes here and is turned down by isValid()
    // below.
    if (!internet.match(createdAt).hasMatch())
        return std::nullopt;
    // The pattern also accepts a lower-case t and z; upper-casing leaves Qt a single form to read.
    QDateTime at = QDateTime::fromString(createdAt.toUpper(), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at;
}

QString PairedDevicesViewState::pairedLine(const QDateTime& at, const QLocale& locale, const QTimeZone& zone)
{
    // Date and time must both come from the converted value: 23:30 UTC on March 5 is 01:30 on
    // March 6 in a zone two hours ahead.
    const QDateTime local = at.toTimeZone(zone);
    return u"Paired "_s + locale.toString(local.date(), u"MMM d, yyyy"_s) + u", "_s +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString PairedDevicesViewState::title() { return u"Paired devices"_s; }
QString PairedDevicesViewState::description()
{
    return u"Devices paired with an invitation. Revoke a lost device or let one start sessions."_s;
}
QString PairedDevicesViewState::checkingLine() { return u"Checking paired phones\u2026"_s; }
QString PairedDevicesViewState::emptyText() { return u"No devices are paired yet. Use Connect iPhone to add one."_s; }
QString PairedDevicesViewState::refreshTitle() { return u"Refresh"_s; }
QString PairedDevicesViewState::retryTitle() { return u"Retry"_s; }
QString PairedDevicesViewState::revokedChip() { return u"Revoked"_s; }
QString PairedDevicesViewState::switchLabel() { return u"Can start sessions from this iPhone"_s; }
QString PairedDevicesViewState::switchHint(const QString& name)
{
    return u"Lets "_s + name + u" start the assistant on this computer."_s;
}
QString PairedDevicesViewState::revokeTitle() { return u"Revoke\u2026"_s; }
// Names the device, since the Revoke… title is the same for each one.
QString PairedDevicesViewState::revokeLabel(const QString& name) { return u"Revoke "_s + name; }
QString PairedDevicesViewState::revokeHint(const QString& name)
{
    return u"Immediately removes "_s + name + u"'s access to this computer."_s;
}

QString PairedDevicesViewState::revokeQuestion() { return u"Revoke access?"_s; }
QString PairedDevicesViewState::revokeMessage(const QString& name)
{
    return u"Revoke "_s + name + u"? It will immediately lose access to this computer."_s;
}
QString PairedDevicesViewState::revokeConfirm() { return u"Revoke"_s; }
QString PairedDevicesViewState::revokeKeep() { return u"Keep access"_s; }

QString PairedDevicesViewState::rotationHeading(RotationCardMode mode)
{
    switch (mode) {
    case RotationCardMode::finish:
        return u"Finish rotating this computer\u2019s owner key"_s;
    case RotationCardMode::afterRevoke:
        return u"Also rotate this computer\u2019s owner key"_s;
    case RotationCardMode::rotate:
        break;
    }
    // Reached by rotate through its break, which also leaves the function with a return for a
    // value outside the enum.
    return u"Rotate this computer\u2019s owner key"_s;
}

QString PairedDevicesViewState::rotationExplanation(RotationCardMode mode)
{
    // The rotate and afterRevoke modes share the text below; only their headings differ.
    if (mode == RotationCardMode::finish)
        return u"An earlier rotation was not confirmed. Finishing it sends the same saved request again. Only if "
               u"that one never ran does a new rotation start in its place."_s;
    return u"This computer\u2019s owner key is the full-access credential it hands to a computer or an older phone "
           u"that connects with a key instead of an invitation. Rotating replaces it now, without restarting: this "
           u"computer stays connected, and other computers or older phones that connected with that key will need "
           u"a new invitation."_s;
}

QString PairedDevicesViewState::rotationButtonTitle(RotationCardMode mode)
{
    return mode == RotationCardMode::finish ? u"Finish rotating owner key\u2026"_s : u"Rotate owner key\u2026"_s;
}

QString PairedDevicesViewState::rotationButtonLabel(RotationCardMode mode)
{
    // Same choice as the title, without the ellipsis.
    return mode == RotationCardMode::finish ? u"Finish rotating owner key"_s : u"Rotate owner key"_s;
}

QString PairedDevicesViewState::rotationHint()
{
    return u"Replaces the owner key without restarting. This computer stays connected; other computers or older "
           u"phones that used the key need a new invitation."_s;
}

QString PairedDevicesViewState::rotatingLine() { return u"Rotating the owner key\u2026"_s; }
QString PairedDevicesViewState::rotationQuestion() { return u"Rotate this computer\u2019s owner key?"_s; }
QString PairedDevicesViewState::rotationMessageText()
{
    // Takes the rotate explanation whatever the card's mode, so editing that text changes this
    // confirmation too.
    return rotationExplanation(RotationCardMode::rotate) +
           u" After rotating, an older version of Pelorin Desk or its background helper can no longer start or "
           u"reconnect this computer\u2019s service until it is updated."_s;
}
QString PairedDevicesViewState::rotationConfirm() { return u"Rotate owner key"_s; }
QString PairedDevicesViewState::rotationKeep() { return u"Keep this key"_s; }

QString PairedDevicesViewState::remoteRotationAdvice(const QString& name)
{
    // The last step of the path repeats the wording of title(), so the two have to change
    // together.
    return u"If "_s + name +
           u" may have copied this computer\u2019s owner key, replace it on that computer: open Pelorin Desk there "
           u"\u2192 Settings \u203A Computers & connection \u203A Paired devices, and rotate its owner key."_s;
}

QString PairedDevicesViewState::dismissTitle() { return u"Dismiss"_s; }
QString PairedDevicesViewState::dismissLabel() { return u"Dismiss the owner key message"_s; }

} // namespace pelorin
