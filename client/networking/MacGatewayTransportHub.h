#pragma once

#include "base/Expected.h"
#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/networking/GatewayDataTransport.h"
#include "client/networking/GatewaySocketFactory.h"
#include "client/networking/MacGatewayTransport.h"
#include "client/networking/TransportError.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// Decides which transport serves a saved computer, and is the only place where they are made:
// one per computer id and address, https only, a loopback computer only through the certificate
// pinned when this computer's background service was verified, every other computer with system
// trust. Stores and sockets take their request and socket functions from here when they are
// built; those keep the outcome, so after a change of the saved computers or of the local
// selection the old functions fail with invalidated and their owners are rebuilt.
//
// Main thread only. The clock must outlive the hub and every transport it made.
class MacGatewayTransportHub {
public:
    using Failure = MacGatewayTransportHubFailure;

    MacGatewayTransportHub(MonotonicClock& clock, MacGatewayTransport::Limits limits);
    explicit MacGatewayTransportHub(MonotonicClock& clock);
    ~MacGatewayTransportHub();
    MacGatewayTransportHub(const MacGatewayTransportHub&) = delete;
    MacGatewayTransportHub& operator=(const MacGatewayTransportHub&) = delete;

    // Fails with secureAddressRequired, localVerificationRequired, or the transport's invalidPolicy.
    Expected<std::shared_ptr<MacGatewayTransport>, TransportError> connection(const Host& host);

    GatewayDataTransport dataTransport(const Host& host);
    GatewaySocketFactory socketFactory(const Host& host);

    // Installs the pinned loopback transport of a computer. The same host, certificate and
    // revision again change nothing; anything else replaces every transport of the computer.
    Expected<std::monostate, MacGatewayTransport::Failure> selectVerifiedLocal(const Host& host,
                                                                               const QByteArray& certificateDER,
                                                                               const QUuid& revision);
    // None when nothing is selected for this revision; false when the selection for it pins
    // another certificate.
    std::optional<bool> verifiedLocalMatches(const Host& host, const QByteArray& certificateDER,
                                             const QUuid& revision) const;

    // Test builds only (the desk's loopback pin): every computer at this loopback origin, a computer
    // still being verified included, is served as if selected with this certificate.
    void trustLoopbackOrigin(const QString& origin, const QByteArray& certificateDER);

    // Drops and ends every transport of one computer.
    void invalidate(const QUuid& hostID);
    // After any change of the saved computers: local selections of computers still saved move to
    // fresh transports, the rest go, and every remote transport is rebuilt on its next use.
    void savedConnectionsChanged(const std::vector<Host>& hosts);

    // Whether a host name or address means this computer: localhost and *.localhost, 127.0.0.0/8
    // and 0.0.0.0/8 in any form inet_aton reads, ::, ::1 and IPv4-mapped forms of those.
    static bool isLoopback(QStringView host);

private:
    struct Key {
        QUuid hostID;
        QString origin;
        bool operator<(const Key& other) const;
    };
    struct LocalSelection {
        QUuid revision;
        std::shared_ptr<MacGatewayTransport> transport;
    };

    static Key keyOf(const Host& host);
    bool selectionPins(const Key& key, const LocalSelection& selection, const QByteArray& certificateDER) const;

    MonotonicClock& clock_;
    MacGatewayTransport::Limits limits_;
    std::map<Key, LocalSelection> local_;
    std::map<Key, std::shared_ptr<MacGatewayTransport>> remote_;
    std::map<QString, QByteArray> trustedLoopback_;
    QUuid trustedRevision_ = QUuid::createUuid();
};

} // namespace pelorin
