#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/RealClock.h"
#include "client/devices/DeviceAccessAPI.h"
#include "client/devices/DevicePairingInvitation.h"
#include "client/models/Host.h"
#include "desktop/connection/PhoneSetupGuide.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>

namespace pelorin {

// The model of the phone screen for the selected computer: how a phone reaches it, at most one
// phone invitation, made only after owner access and the computer's identity were proved at the
// selected address and at the phone's, and the phone that claims it. Once an invitation request
// has left, the store never sends another until the shown invitation expired; a new screen makes
// a new store.
//
// Confined to the UI thread. It keeps no files and no secrets: every call is handed the
// computer's token. None of its operations fails; each reports through the published state and
// emits changed(). A result whose ticket went stale, or whose computer is no longer current, is
// dropped.
class PhoneInvitationStore : public QObject {
    Q_OBJECT

public:
    using Transport = DeviceAccessTransport;
    using MakeTransport = std::function<Transport(const Host&)>;
    using Now = std::function<QDateTime()>;
    using IsCurrent = std::function<bool()>;

    struct PairedPhone {
        QString name;     // new devices' names joined by ", " when inferred from the device list
        bool confirmed = false;  // the invitation's own status named the device

        bool operator==(const PairedPhone&) const = default;
    };

    // The generation the screen saw when the owner asked for an invitation.
    struct Admission {
        QUuid generation;
        bool operator==(const Admission&) const = default;
    };

    // How the store reaches a computer: `transport` for every computer when given, else
    // `makeTransport(host)` when given, else the device client's own connection (https only, system
    // trust) for creating and watching, and no reachability check at all.
    struct Connections {
        std::optional<Transport> transport;
        MakeTransport makeTransport;
        // The spans of that own connection; it must outlive the store's work. Absent: the system's
        // monotonic clock.
        MonotonicClock* ownConnectionClock = nullptr;
    };

    PhoneInvitationStore(Connections connections, Now now, QObject* parent = nullptr);
    ~PhoneInvitationStore() override;

    bool busy() const { return busy_; }
    const std::optional<DevicePairingInvitation>& invitation() const { return invitation_; }
    const std::optional<QString>& message() const { return message_; }
    bool attempted() const { return attempted_; }
    const PhoneSetupGuide& guide() const { return guide_; }
    bool checkingReachability() const { return checkingReachability_; }
    const std::optional<PairedPhone>& pairedPhone() const { return pairedPhone_; }
    // The store's clock, which the screen reads to tell whether the invitation is still usable.
    QDateTime now() const { return now_(); }

    Admission currentAdmission() const { return Admission{generation_}; }

    QCoro::Task<> checkReachability(Host host, QString token, bool restart, IsCurrent isCurrent,
                                    CancellationToken cancel = {});
    void useManualSetup();

    // `origin`: the https address the phone will use; `name`: the computer name the invitation
    // carries; `confirmed`: the owner confirmed the address.
    QCoro::Task<> create(Admission admission, Host host, QString token, QString origin, QString name, bool confirmed,
                         IsCurrent isCurrent, CancellationToken cancel = {});
    // `host` is the selected computer, not the phone address.
    QCoro::Task<> checkPaired(Host host, QString token, IsCurrent isCurrent, CancellationToken cancel = {});

    // The shown invitation while its expiry is strictly later than `at`.
    std::optional<DevicePairingInvitation> usableInvitation(const QDateTime& at) const;
    // Drops what is shown and every running result; a store whose request left stays blocked.
    void invalidate();
    // For a shown invitation that expired: the owner may create a new one.
    void invalidateExpired();

    // The address a phone can use, trimmed, or none: https only, no loopback, unspecified,
    // shorthand IPv4, zone or unusable port.
    static std::optional<QString> phoneOrigin(const QString& text);

    static constexpr qsizetype maximumNameLength = 80;
    static constexpr qsizetype maximumOriginBytes = 2048;

    // The owner's sentences.
    static QString credentialUnavailableMessage();
    static QString inputRefusedMessage();
    static QString deviceAccessMessage(const QString& computerName);
    static QString unconfirmedMessage();
    static QString unverifiedMessage();
    static QString tailscaleMessage();
    static QString noLongerDisplayedMessage();

signals:
    void changed();

private:
    // The rule every operation uses; none only for a reachability check without transport.
    std::optional<Transport> transportFor(const Host& host);
    Transport accessTransportFor(const Host& host);
    // Whether a creation is still wanted: not cancelled, its admission current, its computer selected.
    bool wanted(const Admission& admission, const IsCurrent& isCurrent, const CancellationToken& cancel) const;
    // The common end of a failed creation; the cause is never shown, only whether the request left.
    void failAttempt(const Admission& admission);
    // Whether a pairing check's answer still concerns the invitation on screen.
    bool stillWatching(const QUuid& remembered, const DevicePairingInvitation& shown, const IsCurrent& isCurrent,
                       const CancellationToken& cancel) const;

    std::optional<Transport> transport_;
    MakeTransport makeTransport_;
    MonotonicClock* ownConnectionClock_;
    Now now_;

    bool busy_ = false;
    std::optional<DevicePairingInvitation> invitation_;
    std::optional<QString> message_;
    bool attempted_ = false;
    PhoneSetupGuide guide_ = PhoneSetupGuide::checking();
    bool checkingReachability_ = false;
    std::optional<PairedPhone> pairedPhone_;

    std::optional<std::set<QString>> devicesBeforeInvitation_;
    QUuid generation_;
    QUuid guideGeneration_;
};

} // namespace pelorin
