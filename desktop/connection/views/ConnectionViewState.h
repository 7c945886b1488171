#pragma once

#include "client/devices/DevicePairingInvitation.h"
#include "client/models/KeepAwakeSetting.h"
#include "desktop/connection/views/ConnectionLocalService.h"
#include "desktop/coordinator/pairing/DeskPairing.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// What the connection pane reads of the coordinator, its own fields and the two outside parts at
// one instant. Gathered afresh for every drawing.
struct ConnectionInputs {
    bool embedded = false;  // given a width by its host
    bool fixture = false;
    bool connecting = false;
    bool hasPendingPairing = false;
    bool pairingStorageUnavailable = false;
    bool hasPairedHosts = false;
    // Some paired computer passes the connected test at the drawing's instant.
    bool anyConnected = false;
    // The local computer record passes it.
    bool localConnected = false;
    // The selected computer is a real one reached with owner access.
    bool ownerAccess = false;
    std::optional<QString> verifiedAccessLabel;
    std::optional<QString> message;
    std::optional<QString> connectionMessage;
    bool stoppedForRestart = false;
    std::vector<DeskPairing::RecoverableConnection> recoverable;
    std::optional<QDateTime> pendingExpiresAt;
    QDateTime now;

    ConnectionLocalService::State serviceState = ConnectionLocalService::State::checking;
    bool startsAtLogin = false;
    std::optional<KeepAwakeSetting> keepAwake;
    std::optional<QString> keepAwakeProblem;
    bool handsShows = false;
    std::optional<QString> handsUnavailable;
};

// The pane as a pure function of its inputs.
struct ConnectionViewState {
    struct Header {
        QString title;
        QString intro;

        bool operator==(const Header&) const = default;
    };

    Header header;
    // Stand-alone: the screen header "Connection" carries the intro; embedded: the intro line.
    bool screenHeader = true;

    bool thisComputer = false;  // this computer's section (setup card, switches)
    bool loginSwitch = false;
    bool keepAwakeSwitch = false;
    bool permissionCard = false;
    std::optional<QString> handsNotice;

    bool otherDevices = false;  // "iPhone and other devices"
    bool pendingBlock = false;
    bool advanced = false;

    bool ownerRows = false;
    std::optional<QString> notice;
    std::optional<QString> currentConnection;
    bool checkStorage = false;
    std::vector<DeskPairing::RecoverableConnection> recoverable;  // the menu, when not empty
    bool expiryBlock = false;

    // Every button and the menu; text fields are never disabled.
    bool controlsEnabled = false;
    QString verifyTitle;

    bool operator==(const ConnectionViewState&) const = default;

    static ConnectionViewState make(const ConnectionInputs& in);
    // The first row that holds decides.
    static Header headerFor(bool hasPendingPairing, bool connected, bool hasPairedHosts);
    // A pending pairing counts as expired from the instant its expiry is reached.
    static bool expired(const std::optional<QDateTime>& expiresAt, const QDateTime& now);

    static QString screenTitle();
    static QString invalidInvitationMessage();
};

// What a press of "Verify this connection" does with the pasted link: an empty link leaves the
// typed fields to the coordinator; a link that parses and has not expired is the invitation to
// use; anything else is refused before anything is sent.
struct ManualConnection {
    struct UseFields {
        bool operator==(const UseFields&) const = default;
    };
    struct Refused {
        bool operator==(const Refused&) const = default;
    };
    using Decision = std::variant<UseFields, DevicePairingInvitation, Refused>;

    // The text is used exactly as entered.
    static Decision decide(const QString& invitationText, const QDateTime& now);
};

} // namespace pelorin
