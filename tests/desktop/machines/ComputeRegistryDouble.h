/*
 * Gives the registry tests ready-made form fields, gateway records and a fixture that steers the
 * gateway double. The fixture's static helpers post to the double's control routes to set the
 * access receipt, fill the registry or arm a fault, and read back the requests it took. A test
 * therefore sets up the double first, runs client code against it through the fixture's transport,
 * and then compares what was seen.
 */
#pragma once

#include "client/core/Codec.h"
#include "desktop/machines/AddComputerAPI.h"
#include "desktop/machines/AddComputerFields.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin::test {

inline const QString computeOwnerHost = QStringLiteral("3B8F2C1D-5E6A-4B7C-9D0E-1F2A3B4C5D6E");
inline const QString computeKey =
    QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKk7Zx0m1Qp8r3Vt6Yb2Wc9Ue4Ns5Ho1Lj0Ag7Fd2Se3 build@lab");

// The fields of a computer that passes every check.
inline AddComputerFields computeFields()
{
    AddComputerFields fields;
    fields.label = QStringLiteral("Build box");
    fields.sshAlias = QStringLiteral("build-box");
    fields.publicKey = computeKey;
    fields.platform = QStringLiteral("linux");
    fields.machineClass = QStringLiteral("server");
    return fields;
}

// A registered computer as the gateway lists it; `members` replace the defaults.
inline QJsonObject computeRecord(const QJsonObject& members = {})
{
    QJsonObject record{
        {"id", "6d1e3f7a-0b2c-4d5e-8f90-a1b2c3d4e5f6"},
        {"revision", 3},
        {"label", "Lab server"},
        {"aliases", QJsonArray{"lab", "LAB-OLD", "lab.local"}},
        {"platform", "linux"},
        {"machineClass", "server"},
        {"disposition", QJsonObject{{"kind", "reserved"}, {"reason", "Waiting for the owner"}}},
        {"capacity", QJsonObject{{"declared", QJsonObject{{"cpuCores", 16}, {"memoryGb", 64}, {"diskGb", 512}}}}},
        {"capabilities", QJsonArray{"build", "test"}},
        {"connections", QJsonArray{QJsonObject{{"transport", "tailscale"}, {"reference", "lab.tail"}},
                                   QJsonObject{{"transport", "ssh"}, {"reference", "lab-old"}}}},
        {"identity", QJsonObject{{"algorithm", "ssh-ed25519"}, {"publicKey", computeKey}, {"fingerprint", "SHA256:x"}}},
        {"observations", QJsonObject{{"tailscaleAt", "2026-12-18T08:00:00Z"}}},
        {"readiness", QJsonObject{{"eligible", false}, {"reasons", QJsonArray{}}}},
    };
    // Replaces whole top-level members and merges nothing: passing an identity with a fingerprint
    // and verifiedAt drops the default algorithm and public key.
    for (auto it = members.begin(); it != members.end(); ++it)
        record[it.key()] = it.value();
    return record;
}

inline ComputeHost computeHost(const QJsonObject& members = {})
{
    auto host = decodeJson<ComputeHost>(QJsonDocument(computeRecord(members)).toJson());
    // A record that doesn't decode marks the test as failed and yields a default host, because a
    // function with a return value can't use ASSERT.
    EXPECT_TRUE(host) << (host ? "" : host.error().message().toStdString());
    return host ? *host : ComputeHost{};
}

// This computer's own gateway on the double, answering devices/self for its owner, with the
// registry of remote build computers empty.
class ComputeRegistryTest : public LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this test
        // the access would be set on a gateway that may not be running.
        if (HasFatalFailure())
            return;
        setAccess(QJsonObject{{"hostId", computeOwnerHost}, {"access", "owner"}});
    }

    AddComputerAPI client(const Host& host, const QString& token)
    {
        return AddComputerAPI(host, token, hub.dataTransport(host));
    }
    AddComputerAPI client() { return client(local, gateway->token()); }

    // devices/self answers `receipt`, and from the (after+1)-th read on, with `then`'s members.
    static void setAccess(const QJsonObject& receipt, int after = 0, const QJsonObject& then = {})
    {
        QJsonObject body{{"receipt", receipt}};
        // Without `then` the receipt is sent alone and `after` is ignored. With `after` at 1 the
        // first read gets the receipt and the second the changed one.
        if (!then.isEmpty()) {
            body["after"] = after;
            body["then"] = then;
        }
        gateway->control("POST", "/dashboard/access", body);
    }
    static void setRegistry(const QJsonArray& hosts) { gateway->control("POST", "/compute/registry", {{"hosts", hosts}}); }
    static void fault(const QString& route, const QString& kind, const QJsonObject& more = {})
    {
        QJsonObject body = more;
        // Written after `more` is copied, so route and kind win over members of the same name.
        body["route"] = route;
        body["kind"] = kind;
        gateway->control("POST", "/compute/write-fault", body);
    }
    static QJsonObject registrySeen() { return gateway->control("GET", "/compute/requests"); }
    // The registry requests of `route` the double took, bodies parsed.
    static QJsonArray seenOf(const QString& route)
    {
        QJsonArray out;
        // Asks the double afresh on each call, so this can be polled while a request is on its
        // way.
        for (const QJsonValue& entry : registrySeen()["requests"].toArray()) {
            if (entry["route"].toString() == route)
                out.append(entry);
        }
        return out;
    }
    static QJsonObject bodyOf(const QJsonValue& entry)
    {
        // The double hands the body over as text. Text that isn't a JSON object gives an empty
        // object, not an error.
        return QJsonDocument::fromJson(entry["body"].toString().toUtf8()).object();
    }
};

} // namespace pelorin::test
