#pragma once

#include "client/models/Host.h"
#include "desktop/devices/PairedDevicesStore.h"
#include "desktop/setup/LocalOwnerConnector.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// What the paired-devices screen reads each time it draws: the selected computer, the
// coordinator's rotation fields and the store's published values.
struct PairedDevicesInputs {
    std::optional<Host> selected;  // none: no computer selected
    bool fixture = false;
    bool connecting = false;
    bool rotatingOwnerKey = false;
    std::optional<QUuid> localHostID;  // none: not known yet, read as another computer
    std::optional<QUuid> rotationPendingHostID;
    std::optional<QUuid> rotationUnsupportedHostID;
    std::optional<LocalOwnerConnector::RevokedDevice> lastRevokedDevice;
    std::optional<QString> rotationMessage;

    std::vector<PairedDeviceRow> rows;
    bool loading = false;
    std::optional<QString> message;
    bool listVerified = false;  // the store's checkedAt is present
    std::optional<QString> busyDeviceId;
};

// What the paired-devices screen shows, as a pure function of its inputs, so its rules read as
// tables.
struct PairedDevicesViewState {
    enum class RotationCardMode { finish, afterRevoke, rotate };

    struct Device {
        QString id;
        QString name;
        bool revoked = false;
        std::optional<QString> paired;  // "Paired <date and time>", when createdAt reads as a time
        bool canStartAssistant = false;
        bool controlsEnabled = false;  // the switch and Revoke…; absent altogether on a revoked device

        bool operator==(const Device&) const = default;
    };

    struct RotationCard {
        RotationCardMode mode = RotationCardMode::rotate;
        bool enabled = false;   // the rotate or finish button
        bool rotating = false;  // the progress line shows

        bool operator==(const RotationCard&) const = default;
    };

    enum class List { none, empty, devices };

    bool refreshEnabled = true;  // Refresh and Retry
    bool checking = false;
    std::optional<QString> notice;
    std::optional<RotationCard> rotationCard;
    std::optional<QString> remoteAdvice;
    std::optional<QString> rotationMessage;
    List list = List::none;
    std::vector<Device> devices;  // in the store's order, only for List::devices

    bool operator==(const PairedDevicesViewState&) const = default;

    static PairedDevicesViewState make(const PairedDevicesInputs& inputs, const QLocale& locale, const QTimeZone& zone);

    // The text posted after a successful revoke: none when this desk cannot rotate that
    // computer's key, true when it is this computer's own service, false for another computer.
    static QString revokedAnnouncement(const QString& name, std::optional<bool> rotatesHere);

    // An internet date-time with or without fractional seconds; none for anything else.
    static std::optional<QDateTime> pairedTime(const QString& createdAt);
    // "Paired " and the time with the date abbreviated and the time shortened.
    static QString pairedLine(const QDateTime& at, const QLocale& locale, const QTimeZone& zone);

    static QString title();
    static QString description();
    static QString checkingLine();
    static QString emptyText();
    static QString refreshTitle();
    static QString retryTitle();
    static QString revokedChip();
    static QString switchLabel();
    static QString switchHint(const QString& name);
    static QString revokeTitle();
    static QString revokeLabel(const QString& name);
    static QString revokeHint(const QString& name);

    // The revoke confirmation.
    static QString revokeQuestion();
    static QString revokeMessage(const QString& name);
    static QString revokeConfirm();
    static QString revokeKeep();

    // The owner-key rotation card and its confirmation.
    static QString rotationHeading(RotationCardMode mode);
    static QString rotationExplanation(RotationCardMode mode);
    static QString rotationButtonTitle(RotationCardMode mode);
    static QString rotationButtonLabel(RotationCardMode mode);
    static QString rotationHint();
    static QString rotatingLine();
    static QString rotationQuestion();
    static QString rotationMessageText();
    static QString rotationConfirm();
    static QString rotationKeep();
    static QString remoteRotationAdvice(const QString& name);
    static QString dismissTitle();
    static QString dismissLabel();
};

} // namespace pelorin
