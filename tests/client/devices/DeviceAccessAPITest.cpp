/*
 * Checks the client that manages device access on a paired computer: the requests it builds, the
 * input it refuses before sending, and how replies become values or one readable sentence. A
 * FakeDeviceGateway stands in for the network; a test sets its answer, runs one call to its end
 * through wait, then looks at the result and the recorded requests. The answer can be replaced
 * between calls, and it may refer to a test's locals because each call ends while they still
 * exist.
 */
#include "client/devices/DeviceAccessAPI.h"
#include "tests/client/devices/FakeDeviceGateway.h"
#include "tests/client/devices/PairingSamples.h"

#include <gtest/gtest.h>

#include <QCoroTask>

using namespace pelorin;
using pelorin::test::FakeDeviceGateway;

namespace {

using test::sampleHostId;
using test::samplePairingCode;

// Lets the tests stay plain functions: the task is moved into finish, which gives back its result.
template <class T>
T wait(QCoro::Task<T>&& task) { return pelorin::test::finish(std::move(task)); }

// An error is either a pairing error, which has a sentence for the user, or a cancellation, which
// has none and gets a marker here.
QString sentence(const DeviceAccessError& error)
{
    const auto* pairing = std::get_if<DevicePairingError>(&error);
    return pairing ? pairing->description() : QStringLiteral("<cancelled>");
}

// The parsed link is dereferenced unchecked, so the origin passed in must give a valid invitation.
// All three values go into one arg call, which fills the places in a single pass. The encoded
// origin contains %3A and %2F, and chained calls would take their %3 and %2 for places to fill.
DevicePairingInvitation invitation(const QString& origin = QStringLiteral("https://studio.example"))
{
    return *DevicePairingInvitation::fromLink(
        QStringLiteral("vantra://pair?name=Studio&url=%1&code=%2&hostId=%3&expiresAt=2030-01-01T00:00:00Z")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(origin)), samplePairingCode, sampleHostId));
}

// Builds the computer's answer to a claim. The default date has a fraction of a second, so the
// tests that leave it alone also check that such a date is accepted.
QByteArray claimReceipt(const QString& receiptHost, const QString& id, const QString& name,
                        const QString& createdAt = QStringLiteral("2026-01-01T00:00:00.5Z"), bool revoked = false)
{
    QJsonObject device{{"id", id}, {"name", name}, {"createdAt", createdAt}};
    // Left out altogether unless revoked, so an ordinary receipt has no such member rather than a
    // null one.
    if (revoked)
        device.insert("revokedAt", "2026-01-02T00:00:00Z");
    return FakeDeviceGateway::json(QJsonObject{{"hostId", receiptHost}, {"device", device}});
}

} // namespace

TEST(DeviceAccessAPI, BuildsTheAddressAndHeaders)
{
    FakeDeviceGateway gateway;
    gateway.answer = [](const GatewayRequest&) {
        return FakeDeviceGateway::reply(200, R"({"hostId":"h","access":"owner"})");
    };
    // The address has spaces around it, a port and two closing slashes. The spaces and slashes
    // must go and the port must stay, or the path would not join on as the URL below expects.
    const DeviceAccessAPI api(Host{QUuid::createUuid(), "S", "  https://studio.example:8443//  "}, QStringLiteral("tok"),
                              gateway.transport());
    const auto receipt = wait(api.access());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->access, "owner");
    ASSERT_EQ(gateway.requests.size(), 1u);
    EXPECT_EQ(gateway.requests[0].url, "https://studio.example:8443/v1/devices/self");
    EXPECT_EQ(gateway.requests[0].header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(gateway.requests[0].header("Accept"), QByteArray("application/json"));
    // A plain query must leave the body unset, not send an empty one.
    EXPECT_FALSE(gateway.requests[0].body);
}

TEST(DeviceAccessAPI, RefusesBeforeSending)
{
    FakeDeviceGateway gateway;
    // The gateway would answer with success, so a sentence below can come only from the client's
    // own checks.
    gateway.answer = [](const GatewayRequest&) { return FakeDeviceGateway::reply(200, "{}"); };
    const DeviceAccessAPI bad(Host{QUuid::createUuid(), "S", "ftp://x"}, QStringLiteral("t"), gateway.transport());
    EXPECT_EQ(sentence(wait(bad.access()).error()), "The computer address is invalid.");
    const DeviceAccessAPI noToken(Host{QUuid::createUuid(), "S", "https://x.example"}, QString(), gateway.transport());
    EXPECT_EQ(sentence(wait(noToken.devices()).error()), "Pair this phone before managing access.");
    // This client has no token either, yet the complaint is about the record: the arguments are
    // checked before the token. The same holds for the capability in the next call.
    EXPECT_EQ(sentence(wait(noToken.revoke("not-a-uuid")).error()), "This device record is invalid.");
    EXPECT_EQ(sentence(wait(noToken.grant(sampleHostId, "other")).error()), "This device capability is invalid.");
    EXPECT_TRUE(gateway.requests.empty());
}

// Runs each reply through a claim, since that call also has the case of a refused invitation. The
// order of the checks shows in the table: the same status can give different sentences depending
// on the body or the flag.
TEST(DeviceAccessAPI, MapsEveryReplyToOneSentence)
{
    struct Case {
        int status;
        QByteArray body;
        // Decides what a spent invitation becomes. With true, a 410 or a 409 with
        // invitation_already_used gives the kind invitationRefused; with false, the same replies
        // give the sentence in spent. A 409 with device_limit_reached keeps its own sentence even
        // with true.
        bool refusalIsFinal;
        QString expected;
    };
    const QString spent = QStringLiteral("This code was already used or has expired. Create a new one on the computer.");
    const QString repair = QStringLiteral("Update or repair Pelorin Desk on this computer to use device pairing.");
    // A 503 with a JSON body counts as a computer in need of an update, while a 502 with an HTML
    // body counts as a service that isn't running. The last row is one byte over the limit of
    // 1,048,576, and its size is reported rather than its unreadable content.
    const std::vector<Case> cases{
        {410, "", true, QStringLiteral("<refused>")},
        {410, "", false, spent},
        {409, R"({"code":"invitation_already_used"})", true, QStringLiteral("<refused>")},
        {409, R"({"code":"invitation_already_used"})", false, spent},
        {409, R"({"code":"device_limit_reached"})", true,
         QStringLiteral("This computer already has as many paired devices as it allows. Remove one on the computer, "
                        "then create a new invitation.")},
        {404, "", false, repair},
        {503, R"({"error":"x"})", false, repair},
        {502, "<html></html>", false, QStringLiteral("Your computer's service isn't running. Open Pelorin Desk on that "
                                                     "computer, go to Settings › Computers & connection and choose "
                                                     "Start the service again. After an update, Desk may first offer "
                                                     "to stop the old version, or ask you to restart the computer. On "
                                                     "a computer set up from the companion package, run its "
                                                     "start-gateway command instead.")},
        {500, R"({"error":"x"})", false,
         QStringLiteral("The computer could not complete this request. Check the connection in Settings and try again.")},
        {401, "", false, QStringLiteral("This phone no longer has access. Create a new invitation on the computer.")},
        {403, "", false, QStringLiteral("Manage other devices from the computer's owner connection.")},
        {429, "", false, QStringLiteral("Too many pairing attempts. Wait a minute before retrying.")},
        {302, "", false, QStringLiteral("The computer redirected this request. Use its final HTTPS address and create "
                                        "a new invitation.")},
        {200, "[]", false,
         QStringLiteral("The computer returned an unreadable response. Update Pelorin Desk on it and retry.")},
        {200, QByteArray(1024 * 1024 + 1, ' '), false,
         QStringLiteral("The computer returned an unexpectedly large response.")},
    };
    for (const auto& c : cases) {
        FakeDeviceGateway gateway;
        gateway.answer = [&](const GatewayRequest&) { return FakeDeviceGateway::reply(c.status, c.body); };
        const DeviceAccessAPI api(Host{QUuid::createUuid(), "S", "https://studio.example"}, QStringLiteral("t"),
                                  gateway.transport());
        const auto result = wait(api.claim(invitation(), QStringLiteral("vt_device_x"), "Desk", c.refusalIsFinal));
        ASSERT_FALSE(result) << c.status;
        const auto* pairing = std::get_if<DevicePairingError>(&result.error());
        ASSERT_TRUE(pairing);
        // The refusal is recognised by its kind and shown as a marker, so that the table can hold
        // it in the same column as the sentences.
        const QString got = pairing->kind == DevicePairingError::Kind::invitationRefused ? QStringLiteral("<refused>")
                                                                                           : pairing->description();
        // The body is cut to 40 bytes because the oversized row would otherwise print over a
        // million spaces on failure.
        EXPECT_EQ(got, c.expected) << c.status << " " << c.body.left(40).toStdString();
    }
}

TEST(DeviceAccessAPI, ExactlyOneMebibyteIsDecodedAndTransportFailuresAreUnreachable)
{
    // The JSON is 31 bytes long, and spaces after it fill the body up to exactly 1,048,576. JSON
    // allows trailing white space, so the size alone is tested, and the limit itself still counts
    // as allowed.
    QByteArray body = R"({"hostId":"h","access":"owner"})";
    body += QByteArray(1024 * 1024 - body.size(), ' ');
    FakeDeviceGateway gateway;
    gateway.answer = [&](const GatewayRequest&) { return FakeDeviceGateway::reply(200, body); };
    const DeviceAccessAPI api(Host{QUuid::createUuid(), "S", "https://studio.example"}, QStringLiteral("t"),
                              gateway.transport());
    EXPECT_TRUE(wait(api.access()));
    gateway.answer = [](const GatewayRequest&) -> Expected<GatewayResponse, TransportError> {
        return Unexpected{TransportError{UrlError{UrlErrorCode::timedOut}}};
    };
    const auto timedOut = wait(api.access());
    ASSERT_FALSE(timedOut);
    // A timeout is turned into a pairing error, so the user gets a sentence for it.
    EXPECT_EQ(std::get<DevicePairingError>(timedOut.error()).kind, DevicePairingError::Kind::unreachable);
    gateway.answer = [](const GatewayRequest&) -> Expected<GatewayResponse, TransportError> {
        return Unexpected{TransportError{TaskCancelled{}}};
    };
    const auto cancelled = wait(api.access());
    ASSERT_FALSE(cancelled);
    // A cancellation keeps its own type instead of becoming unreachable, so callers can tell a
    // request they gave up from a failed one.
    EXPECT_TRUE(std::holds_alternative<TaskCancelled>(cancelled.error()));
}

// A claim proves itself with the code of the invitation and the new device token in its body. The
// client here does have a token, and it must not go along. The receipt is then compared with what
// was asked for.
TEST(DeviceAccessAPI, ClaimSendsNoBearerAndChecksTheReceipt)
{
    const QString deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    struct Case {
        const char* what;
        QByteArray receipt;
        bool accepted;
    };
    // A host id in capitals still matches, as UUIDs are compared without regard to case. The other
    // rows each spoil one thing in an otherwise matching receipt: the host, the form of the device
    // id, the revocation, the name or the date.
    const std::vector<Case> cases{
        {"matching", claimReceipt(sampleHostId, deviceId, "Desk"), true},
        {"host in capitals", claimReceipt(sampleHostId.toUpper(), deviceId, "Desk"), true},
        {"other host", claimReceipt(QUuid::createUuid().toString(QUuid::WithoutBraces), deviceId, "Desk"), false},
        {"id not uuid", claimReceipt(sampleHostId, "dev-1", "Desk"), false},
        {"revoked", claimReceipt(sampleHostId, deviceId, "Desk", "2026-01-01T00:00:00Z", true), false},
        {"renamed", claimReceipt(sampleHostId, deviceId, "Desk2"), false},
        {"bad date", claimReceipt(sampleHostId, deviceId, "Desk", "yesterday"), false},
    };
    for (const auto& c : cases) {
        FakeDeviceGateway gateway;
        gateway.answer = [&](const GatewayRequest&) { return FakeDeviceGateway::reply(200, c.receipt); };
        // The address has spaces and a closing slash that the invitation's origin lacks. It must
        // still count as the same computer, or the claim would be refused before sending.
        const DeviceAccessAPI api(Host{QUuid::createUuid(), "S", " https://studio.example/ "}, QStringLiteral("owner"),
                                  gateway.transport());
        // The name sent is the one the receipt must repeat, which is why a receipt for Desk2 is
        // turned down.
        const auto result = wait(api.claim(invitation(), QStringLiteral("vt_device_x"), "Desk", true));
        EXPECT_EQ(result.has_value(), c.accepted) << c.what;
        ASSERT_EQ(gateway.requests.size(), 1u);
        EXPECT_FALSE(gateway.requests[0].header("Authorization")) << c.what;
        // The body is dereferenced without a check, which the single recorded request of a claim
        // allows.
        const auto body = QJsonDocument::fromJson(*gateway.requests[0].body).object();
        EXPECT_EQ(body.value("deviceToken").toString(), "vt_device_x");
        EXPECT_EQ(body.value("hostId").toString(), sampleHostId);
        if (!c.accepted) {
            EXPECT_EQ(sentence(result.error()), "The computer returned an unexpected pairing receipt. Check the "
                                                "computer before trying again.");
        }
    }
    // A fresh gateway, so the empty request list at the end speaks for this call alone. The
    // client's address differs from the invitation's, and the code must not be sent to a computer
    // that did not issue it.
    FakeDeviceGateway gateway;
    gateway.answer = [](const GatewayRequest&) { return FakeDeviceGateway::reply(200, "{}"); };
    const DeviceAccessAPI elsewhere(Host{QUuid::createUuid(), "S", "https://other.example"}, std::nullopt,
                                    gateway.transport());
    const auto moved = wait(elsewhere.claim(invitation(), QStringLiteral("vt_device_x"), "Desk", true));
    EXPECT_EQ(sentence(moved.error()), "The computer address changed. Scan its invitation again.");
    EXPECT_TRUE(gateway.requests.empty());
}

TEST(DeviceAccessAPI, PhoneInvitationExpiryLimits)
{
    const QDateTime now = QDateTime::fromString("2026-05-01T10:00:00Z", Qt::ISODate);
    struct Case {
        QString expiresAt;
        bool accepted;
    };
    // Measured from 10:00:00, a lifetime of 310 s is accepted and 310.5 s is not, so fractions
    // count. An expiry equal to now leaves no life and is refused, like one in the past.
    const std::vector<Case> cases{{"2026-05-01T10:05:10Z", true},
                                  {"2026-05-01T10:05:10.500Z", false},
                                  {"2026-05-01T10:00:00Z", false},
                                  {"2026-05-01T09:00:00Z", false}};
    for (const auto& c : cases) {
        FakeDeviceGateway gateway;
        gateway.answer = [&](const GatewayRequest&) {
            return FakeDeviceGateway::reply(
                200, FakeDeviceGateway::json({{"code", samplePairingCode}, {"hostId", sampleHostId.toUpper()}, {"expiresAt", c.expiresAt}}));
        };
        const DeviceAccessAPI api(Host{QUuid::createUuid(), "S", "https://studio.example"}, QStringLiteral("t"),
                                  gateway.transport());
        // This form takes a fixed time, which keeps the limits exact whenever the test runs.
        const auto result = wait(api.createPhoneInvitation("Phone", sampleHostId, now));
        EXPECT_EQ(result.has_value(), c.accepted) << c.expiresAt.toStdString();
        if (!c.accepted) {
            // The computer may have created the invitation even though its reply is refused, so
            // the sentence calls the creation unconfirmed, not failed.
            EXPECT_EQ(sentence(result.error()),
                      "The invitation expiry could not be verified. Creation remains unconfirmed.");
        }
    }
}

TEST(DeviceAccessAPI, PhoneInvitationReplyShapes)
{
    const QDateTime now = QDateTime::fromString("2026-05-01T10:00:00Z", Qt::ISODate);
    const QString expiry = QStringLiteral("2026-05-01T10:05:00Z");
    // Two kinds of refusal: unexpected for a reply of the wrong shape or from another computer,
    // invalid for one of the right shape whose values do not make an invitation.
    const QString unexpected = QStringLiteral("The computer returned an unexpected invitation. Creation remains unconfirmed.");
    const QString invalid = QStringLiteral("The computer returned an invalid invitation. Creation remains unconfirmed.");
    struct Case {
        const char* what;
        QByteArray body;
        // Empty when the reply must be accepted.
        std::optional<QString> failure;
        QString expectedHost = sampleHostId;
    };
    // Starts from a good reply and lays the given members over it: a known key replaces its value,
    // as with hostId, and an unknown one is added, as with note. Each row thus differs from the
    // good reply in one respect.
    const auto reply = [&](const QJsonObject& more) {
        QJsonObject object{{"code", samplePairingCode}, {"hostId", sampleHostId.toUpper()}, {"expiresAt", expiry}};
        for (auto it = more.begin(); it != more.end(); ++it)
            object.insert(it.key(), it.value());
        return FakeDeviceGateway::json(object);
    };
    // The shape is strict: one member too many is refused just like one too few. For the host id
    // that is no UUID, the caller expects studio too; otherwise the reply would already fail as
    // coming from another computer and never reach the check for invalid values.
    const std::vector<Case> cases{
        {"exact", reply({}), std::nullopt},
        {"an extra member", reply({{"note", "x"}}), unexpected},
        {"a member missing", R"({"code":"x","hostId":"y"})", unexpected},
        {"another computer", reply({{"hostId", "1f8fad5b-d9cb-469f-a165-70867728950e"}}), unexpected},
        {"a number for the expiry", reply({{"expiresAt", 1777629900}}), unexpected},
        {"an array", "[]", unexpected},
        {"not JSON", "<html>", unexpected},
        {"a host id that is no UUID", reply({{"hostId", "studio"}}), invalid, "studio"},
        {"a broken code", reply({{"code", "vt_pair_short"}}), invalid},
    };
    for (const auto& c : cases) {
        FakeDeviceGateway gateway;
        gateway.answer = [&](const GatewayRequest&) { return FakeDeviceGateway::reply(200, c.body); };
        const Host host{QUuid::createUuid(), "Studio", " https://studio.example/ "};
        const DeviceAccessAPI api(host, QStringLiteral("t"), gateway.transport());
        const auto result = wait(api.createPhoneInvitation("Desk", c.expectedHost, now));
        // Asserted before the request is read, and for the refused rows as well: these failures
        // come from the reply, so the request must have gone out.
        ASSERT_EQ(gateway.requests.size(), 1u) << c.what;
        EXPECT_EQ(gateway.requests[0].url, "https://studio.example/v1/devices/invitations") << c.what;
        EXPECT_EQ(gateway.requests[0].method, "POST") << c.what;
        // The creating POST carries no body; the name given to the call is used for the resulting
        // host, as checked below.
        EXPECT_FALSE(gateway.requests[0].body) << c.what;
        if (c.failure) {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(sentence(result.error()), *c.failure) << c.what;
            // A refused reply has no invitation, so the checks of its content must be skipped.
            continue;
        }
        ASSERT_TRUE(result) << c.what;
        // The client's own computer, under the given name, at its trimmed address.
        EXPECT_EQ(result->host, (Host{host.id, "Desk", "https://studio.example"})) << c.what;
        // The reply spells the id in capitals, but the result must have it as sampleHostId spells
        // it.
        EXPECT_EQ(result->hostId, sampleHostId) << c.what;
        EXPECT_EQ(result->expiresAt, QDateTime::fromString(expiry, Qt::ISODate)) << c.what;
    }
}

TEST(DeviceAccessAPI, PhoneInvitationExpiryIsCheckedWhenTheReplyArrives)
{
    // The clock moves on while the request is out: an invitation with no life left is refused.
    QDateTime clock = QDateTime::fromString("2026-05-01T10:00:00Z", Qt::ISODate);
    FakeDeviceGateway gateway;
    gateway.answer = [&](const GatewayRequest&) {
        // The reply promises 300 s from the time of asking, then the clock moves on 301 s, so the
        // invitation has been over for one second when the reply arrives. Checked against the time
        // of sending, 300 s would lie within the accepted lifetime and pass.
        const QString expiresAt = clock.addSecs(300).toString(Qt::ISODate);
        clock = clock.addSecs(301);
        return FakeDeviceGateway::reply(
            200, FakeDeviceGateway::json({{"code", samplePairingCode}, {"hostId", sampleHostId}, {"expiresAt", expiresAt}}));
    };
    const DeviceAccessAPI api(Host{QUuid::createUuid(), "S", "https://studio.example"}, QStringLiteral("t"),
                              gateway.transport());
    // The time is passed as a function here, so the client can ask for it once the reply is there.
    const auto result = wait(api.createPhoneInvitation("Phone", sampleHostId, [&] { return clock; }));
    ASSERT_FALSE(result);
    EXPECT_EQ(sentence(result.error()), "The invitation expiry could not be verified. Creation remains unconfirmed.");
}

TEST(DeviceAccessAPI, InvitationStatusWithoutRouteIsNothing)
{
    FakeDeviceGateway gateway;
    gateway.answer = [](const GatewayRequest&) { return FakeDeviceGateway::reply(404, "{}"); };
    const DeviceAccessAPI api(Host{QUuid::createUuid(), "S", "https://studio.example"}, QStringLiteral("t"),
                              gateway.transport());
    const auto missing = wait(api.invitationStatus(invitation()));
    // There are two layers: the call succeeded, but the status inside is empty. A caller can thus
    // tell a computer without this route from a failed request.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_EQ(gateway.requests.back().url, "https://studio.example/v1/devices/invitations/status");
    // The code goes in the body, not in the address, and nothing else is sent with it.
    EXPECT_EQ(QJsonDocument::fromJson(*gateway.requests.back().body).object(), (QJsonObject{{"code", samplePairingCode}}));
    // Only a missing route is "no status"; a null or any other status is a failure.
    for (const QByteArray& body : {QByteArray("null"), QByteArray("{}")}) {
        gateway.answer = [&](const GatewayRequest&) { return FakeDeviceGateway::reply(200, body); };
        EXPECT_FALSE(wait(api.invitationStatus(invitation()))) << body.toStdString();
    }
    // A 410 is a failure here, unlike the 404 above, which counts as an answer without a status.
    gateway.answer = [](const GatewayRequest&) { return FakeDeviceGateway::reply(410, "{}"); };
    EXPECT_FALSE(wait(api.invitationStatus(invitation())));
    // Revoking accepts an empty object, but a member ok that is text instead of a boolean makes
    // the reply unreadable.
    gateway.answer = [](const GatewayRequest&) { return FakeDeviceGateway::reply(200, "{}"); };
    EXPECT_TRUE(wait(api.revoke(sampleHostId)));
    gateway.answer = [](const GatewayRequest&) { return FakeDeviceGateway::reply(200, R"({"ok":"yes"})"); };
    EXPECT_FALSE(wait(api.revoke(sampleHostId)));
}

TEST(DeviceAccessRecords, OptionalMembersAndEquality)
{
    // A null revokedAt and a missing one must decode to equal records, and the unknown member x is
    // passed over. This is looser than the invitation reply, where an extra member is refused.
    const auto withNull = decodeJson<PairedDevice>(R"({"id":"a","name":"n","createdAt":"c","revokedAt":null,"x":1})");
    const auto without = decodeJson<PairedDevice>(R"({"id":"a","name":"n","createdAt":"c"})");
    ASSERT_TRUE(withNull && without);
    EXPECT_EQ(*withNull, *without);
    // An empty optional member is left out when encoding, so a null that was read does not come
    // back as a null.
    EXPECT_FALSE(encodeJson(*withNull)->contains("revokedAt"));
    EXPECT_TRUE(decodeJson<DeviceAccessReceipt>(R"({"hostId":"h","access":"device"})"));
    EXPECT_FALSE(decodeJson<DeviceAccessReceipt>(R"({"hostId":"h"})"));
    // The device in the list lacks createdAt; one broken entry makes the whole receipt fail
    // instead of being dropped from the list.
    EXPECT_FALSE(decodeJson<PairedDevicesReceipt>(R"({"hostId":"h","devices":[{"id":"a","name":"n"}]})"));
    // Records compare their text exactly, so H and h differ. Ignoring the case of a host id is up
    // to the checks that compare receipts, not to this equality.
    EXPECT_NE(*decodeJson<DeviceAccessReceipt>(R"({"hostId":"H","access":"owner"})"),
              *decodeJson<DeviceAccessReceipt>(R"({"hostId":"h","access":"owner"})"));
}
