/*
 * Answers the owner steps from public fields a test sets beforehand, and turns their calls into
 * counters and kept values it reads afterwards. Saved computers flow from the JSON given to the
 * constructor through in-memory preferences into the host store, which pairedHosts() filters.
 */
#pragma once

#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "desktop/setup/LocalOwnerDesk.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/SecretStore.h"

#include <QUuid>

#include <map>
#include <memory>
#include <set>

namespace pelorin::test {

// The coordinator as the owner steps see it, over real saved computers, a real transport hub and
// whatever secret store the test gives; it records what the steps asked of it.
class TestDesk : public LocalOwnerDesk {
public:
    // The saved preferences go in first: the saved computers are read when the desk is built.
    TestDesk(std::shared_ptr<SecretStore> secrets, MonotonicClock& clock, QJsonObject saved = {})
        : preferences(std::move(saved)), secrets_(std::move(secrets)), hosts_(preferences, *secrets_), hub_(clock)
    {
    }

    bool fixture() const override { return fixtureMode; }
    std::shared_ptr<SecretStore> secrets() const override { return secrets_; }
    HostStore& hosts() const override { return hosts_; }
    PreferencesStore& connectionDefaults() const override { return preferences; }
    MacGatewayTransportHub& transports() const override { return hub_; }
    std::vector<Host> pairedHosts() const override
    {
        std::vector<Host> paired;
        // The demo computer is told apart by its address, not its ID, so a host with the same
        // baseURL is left out too.
        for (const Host& host : hosts_.hosts()) {
            if (host.baseURL != Host::demo().baseURL)
                paired.push_back(host);
        }
        return paired;
    }
    bool connecting() const override { return connecting_; }
    void setConnecting(bool value) override
    {
        connecting_ = value;
        // Counts calls with true, even repeated ones: true, false, true gives 2.
        if (value)
            ++connectingRaised;
    }
    std::optional<QString> connectionMessage() const override { return message; }
    void setConnectionMessage(std::optional<QString> value) override { message = std::move(value); }
    void rememberHandoffHost(const Host& host, const QString& gatewayID) override { handoffs[gatewayID] = host; }
    QCoro::Task<> refreshEverything() override
    {
        ++refreshes;
        co_return;
    }
    // Separate from connecting(): this one is set by the test through firstReadRunning, that one
    // by setConnecting().
    bool isConnecting() const override { return firstReadRunning; }
    bool isConnected(const Host& host) const override { return connected.contains(host.id); }
    void localConnectionVerified() override { ++verifiedReports; }

    // Mutable, like the host store and the hub below, because const accessors hand out non-const
    // references. Declared ahead of hosts_, which is built from it.
    mutable InMemoryPreferencesStore preferences;
    bool fixtureMode = false;
    std::optional<QString> message;
    int connectingRaised = 0;
    int refreshes = 0;
    int verifiedReports = 0;
    std::map<QString, Host> handoffs;
    bool firstReadRunning = false;
    std::set<QUuid> connected;

private:
    // Must stand before hosts_ and must not be null: the constructor dereferences it to build the
    // host store.
    std::shared_ptr<SecretStore> secrets_;
    mutable HostStore hosts_;
    mutable MacGatewayTransportHub hub_;
    bool connecting_ = false;
};

} // namespace pelorin::test
