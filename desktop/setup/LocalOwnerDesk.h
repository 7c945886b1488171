#pragma once

#include "client/models/Host.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class HostStore;
class MacGatewayTransportHub;
class PreferencesStore;
class SecretStore;

// What the owner steps of this computer's own service need of the desk coordinator: the stores
// and the hub it owns, and the connection state it shares with connecting and pairing. Main
// thread only.
class LocalOwnerDesk {
public:
    virtual ~LocalOwnerDesk() = default;

    virtual bool fixture() const = 0;
    // The store every local-service journal and every token of the desk lives in.
    virtual std::shared_ptr<SecretStore> secrets() const = 0;
    virtual HostStore& hosts() const = 0;
    // Where `hosts` keeps the saved computers.
    virtual PreferencesStore& connectionDefaults() const = 0;
    virtual MacGatewayTransportHub& transports() const = 0;
    // The saved computers without the sample computer, in saved order.
    virtual std::vector<Host> pairedHosts() const = 0;

    // True while a connection, a pairing or a local authorization runs.
    virtual bool connecting() const = 0;
    virtual void setConnecting(bool connecting) = 0;
    // The one owner-facing line of connecting, pairing and the local service.
    virtual std::optional<QString> connectionMessage() const = 0;
    virtual void setConnectionMessage(std::optional<QString> message) = 0;

    // Lets phone handoffs that name this gateway find the computer.
    virtual void rememberHandoffHost(const Host& host, const QString& gatewayID) = 0;
    // One read of every paired computer, covering every route.
    virtual QCoro::Task<> refreshEverything() = 0;
    // Before the first reading of the refresh loop has finished.
    virtual bool isConnecting() const = 0;
    // Answered within the freshness window, without an issue, as of now.
    virtual bool isConnected(const Host& host) const = 0;
    // Tells the setup model of the local service that the owner connection was verified.
    virtual void localConnectionVerified() = 0;
};

} // namespace pelorin
