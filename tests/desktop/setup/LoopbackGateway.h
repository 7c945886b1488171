#pragma once

#include "companion/protocol/CompanionOwnerConnection.h"
#include "tests/desktop/setup/FakeCompanion.h"
#include "tests/gateway-double/GatewayDouble.h"

#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace pelorin::test {

// The gateway double standing for this computer's own gateway: one per test program, named at the
// start of each test with a fresh host, incarnation and owner token.
class LoopbackGateway {
public:
    static GatewayDouble& shared()
    {
        static GatewayDouble* gateway = new GatewayDouble;
        return *gateway;
    }

    // Resets the double and names a new gateway; false when the double is not running.
    bool start()
    {
        GatewayDouble& gateway = shared();
        if (!gateway.isRunning())
            return false;
        gateway.reset();
        hostID = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        incarnation = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        token = FakeCompanion::randomHex();
        revision = FakeCompanion::randomHex();
        gateway.setToken(QString::fromStdString(token));
        name(hostID, incarnation);
        return true;
    }

    void name(const std::string& host, const std::string& incarnationID)
    {
        shared().control("POST", "/local-owner",
                         QJsonObject{{QStringLiteral("hostId"), QString::fromStdString(host)},
                                     {QStringLiteral("incarnationID"), QString::fromStdString(incarnationID)}});
    }

    // The endpoint of a listener as a companion would hand it over, pinning a certificate.
    CompanionLocalEndpoint endpoint(GatewayDouble::Listener listener = GatewayDouble::Listener::gateway,
                                    GatewayDouble::Certificate pinned = GatewayDouble::Certificate::pinned) const
    {
        const QByteArray der = shared().certificate(pinned);
        return CompanionLocalEndpoint{1, hostID, *Uuid::parse(incarnation), shared().origin(listener).toStdString(),
                                      std::vector<std::uint8_t>(der.begin(), der.end())};
    }

    CompanionOwnerConnection connection() const
    {
        return CompanionOwnerConnection{*Uuid::parse(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()),
                                        hostID, revision, endpoint(), token};
    }

    // What the gateway holds, for a fake companion to hand over.
    FakeCompanion::Gateway companionView() const { return FakeCompanion::Gateway{hostID, revision, token, endpoint()}; }

    // The paths read with the owner's check, in order.
    std::vector<QString> reads() const
    {
        std::vector<QString> paths;
        for (const auto& request : shared().requestsAt(GatewayDouble::Listener::gateway))
            paths.push_back(request.toObject().value(QStringLiteral("url")).toString());
        return paths;
    }

    std::string hostID;
    std::string incarnation;
    std::string token;
    std::string revision;
};

} // namespace pelorin::test
