// The registry client against the gateway double over real TLS on 127.0.0.1: the address and
// headers it sends, which answers it decodes, and the refusals that send nothing.

#include "desktop/machines/AddComputerAPI.h"

#include "tests/desktop/machines/ComputeRegistryDouble.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

namespace pelorin {

namespace add_computer_api_test {

namespace {

using test::GatewayDouble;

// Each test sends calls through AddComputerAPI to a gateway double and checks two things: how the
// call ended and what the gateway logged. endingOf() folds a result and its error variant into one
// Ending, and nameOf() turns that into a word, so that a failed comparison prints readable text.
// Replies come either from the double's own registry or from a script for one path. Tests that
// loop reset the gateway before each case, because they go on to inspect or count the requests of
// that case.
enum class Ending { decoded, unavailable, invalidResponse, decodeFailure, transportFailure };

// The enumerator's value is the index into the array, so the names must stay in the order of
// Ending, and a new ending needs its name at the same position.
const char* nameOf(Ending ending)
{
    constexpr const char* names[] = {"decoded", "unavailable", "invalidResponse", "decodeFailure", "transportFailure"};
    return names[static_cast<int>(ending)];
}

// Sorts a result by which error type the variant holds. What remains after the two checks is read
// as DashboardReadError, and std::get throws if the variant holds anything else. Of that type only
// invalidResponse keeps its own ending; its other values all count as unavailable.
template <class T>
Ending endingOf(const Expected<T, AddComputerFailure>& result)
{
    if (result)
        return Ending::decoded;
    if (std::holds_alternative<DecodeError>(result.error()))
        return Ending::decodeFailure;
    if (std::holds_alternative<TransportError>(result.error()))
        return Ending::transportFailure;
    return std::get<DashboardReadError>(result.error()) == DashboardReadError::invalidResponse ? Ending::invalidResponse
                                                                                               : Ending::unavailable;
}

// Adds nothing to the shared fixture but a suite name of its own for these tests.
class AddComputerAPITest : public test::ComputeRegistryTest {};

TEST_F(AddComputerAPITest, OneAddressFromTheSavedBaseHowEverItIsWritten)
{
    const QString origin = gateway->origin(GatewayDouble::Listener::gateway);
    // One base ends in a slash, the other has a leading space and two slashes. Both must lead to
    // /v1/compute/hosts, with no doubled slash and no space left in the path.
    for (const QString& base : {origin + u'/', u' ' + origin + QStringLiteral("//")}) {
        SCOPED_TRACE(base.toStdString());
        gateway->reset();
        // The address is changed on a copy, so the fixture's own host stays as it was for the next
        // pass.
        Host host = local;
        host.baseURL = base;
        auto listed = test::finish(client(host, gateway->token()).hosts());
        ASSERT_TRUE(listed);
        const QJsonObject request = onlyRequest();
        EXPECT_EQ(request["url"].toString(), QStringLiteral("/v1/compute/hosts"));
        EXPECT_EQ(request["method"].toString(), QStringLiteral("GET"));
    }
}

TEST_F(AddComputerAPITest, HeadersCarryTheTokenAndAContentTypeOnlyWithABody)
{
    AddComputerAPI api = client();
    // The access check goes first and has no body, the enrollment second with one. The log keeps
    // that order, so index 0 and index 1 below stand for these two calls.
    ASSERT_TRUE(test::finish(api.access()));
    auto created = test::finish(api.create(enrollmentBytes(test::computeFields(), QUuid::createUuid(), std::nullopt)));
    ASSERT_TRUE(created) << nameOf(endingOf(created));
    EXPECT_EQ(created->revision, 1);
    EXPECT_TRUE(created->identity.fingerprint.startsWith(u"SHA256:"));

    const QJsonArray requests = gateway->requests();
    // An ASSERT, because the lines below index both requests.
    ASSERT_EQ(requests.size(), 2);
    for (const QJsonValue& request : requests) {
        const QJsonObject r = request.toObject();
        EXPECT_EQ(test::loggedHeader(r, "Authorization"), QStringLiteral("Bearer ") + gateway->token());
        EXPECT_EQ(test::loggedHeader(r, "Accept"), QStringLiteral("application/json"));
    }
    // A header that was not sent reads as an empty string here.
    EXPECT_TRUE(test::loggedHeader(requests[0].toObject(), "Content-Type").isEmpty());
    EXPECT_EQ(test::loggedHeader(requests[1].toObject(), "Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(requests[1]["method"].toString(), QStringLiteral("POST"));
}

TEST_F(AddComputerAPITest, OnlyAPlainSuccessFromTheAddressAskedWithinTheCapIsDecoded)
{
    const QByteArray prefix = R"({"hosts":[],"padding":")";
    // Builds a valid host list of a chosen size: the prefix opens a padding string, the fill
    // stretches it and the suffix closes the JSON. The list itself is empty and the client ignores
    // the extra key, so size alone separates the first two cases, 1048576 and 1048577 bytes.
    const auto padded = [&](int size) {
        return QJsonObject{{"repeat", QJsonObject{{"prefix", QString::fromUtf8(prefix)}, {"fill", "x"},
                                                  {"size", size}, {"suffix", "\"}"}}}};
    };
    const QJsonObject record = test::computeRecord();
    struct Case {
        const char* name;
        QJsonObject reply;
        Ending ending;
    };
    // The status is judged before the body. A 204 is a success and goes on to decoding, where the
    // empty body fails, while a 409 is unavailable although its body is a well-formed list. A
    // redirect is not followed, even to the same path on the same gateway.
    const Case cases[] = {
        {"exactly 1 MiB", padded(1024 * 1024), Ending::decoded},
        {"1 MiB and one byte", padded(1024 * 1024 + 1), Ending::unavailable},
        {"204 without a body", {{"status", 204}}, Ending::decodeFailure},
        {"201 with a record", {{"status", 201}, {"json", QJsonObject{{"hosts", QJsonArray{record}}}}}, Ending::decoded},
        {"409 whatever its body says", {{"status", 409}, {"json", QJsonObject{{"hosts", QJsonArray{}}}}},
         Ending::unavailable},
        {"500", {{"status", 500}, {"json", QJsonObject{{"error", "boom"}}}}, Ending::unavailable},
        {"a redirect to the same path", {{"redirect", QJsonObject{{"status", 307}, {"to", "gateway"},
                                                                  {"path", "/v1/compute/hosts"}}}},
         Ending::unavailable},
        {"a 200 that is no list", {{"json", QJsonObject{{"hosts", "none"}}}}, Ending::decodeFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway->reset();
        script(QStringLiteral("/v1/compute/hosts"), c.reply);
        const auto listed = test::finish(client().hosts());
        EXPECT_STREQ(nameOf(endingOf(listed)), nameOf(c.ending));
        // Whatever the reply says, no request may turn up at the second listener.
        EXPECT_EQ(gateway->requestsAt(GatewayDouble::Listener::foreign).size(), 0);
    }
}

TEST_F(AddComputerAPITest, RefusalsSendNothing)
{
    Host bare = local;
    bare.baseURL = QStringLiteral("https://gateway.example/api");
    struct Case {
        const char* name;
        // The call is wrapped in a function so that it starts inside the loop, after the gateway
        // was reset, and not while the table is being built.
        std::function<AddComputerResult<ComputeHost>()> call;
        Ending ending;
    };
    const QString id = QStringLiteral("6d1e3f7a-0b2c-4d5e-8f90-a1b2c3d4e5f6");
    // Two kinds of refusal: an unusable host, token or address ends as unavailable, a malformed id
    // as invalidResponse. The first case passes a real token, so it is the sample host that stops
    // it. QUuid can parse an id in braces, so successful parsing is not enough for an id that
    // becomes part of the request path.
    const Case cases[] = {
        {"the sample computer, with a token", [&] { return client(Host::demo(), gateway->token()).create("{}"); },
         Ending::unavailable},
        {"an empty token", [&] { return client(local, QString()).verify(id, QUuid::createUuid(), 1); },
         Ending::unavailable},
        {"an address that is refused", [&] { return client(bare, gateway->token()).measure(id, QUuid::createUuid(), 1); },
         Ending::unavailable},
        {"a verify id that is no UUID", [&] { return client().verify("lab-server", QUuid::createUuid(), 1); },
         Ending::invalidResponse},
        {"a measure id in braces", [&] { return client().measure(u'{' + id + u'}', QUuid::createUuid(), 1); },
         Ending::invalidResponse},
        {"an update id with a path in it", [&] { return client().update(id + QStringLiteral("/../x"), "{}"); },
         Ending::invalidResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway->reset();
        const auto result = test::finish(c.call());
        EXPECT_STREQ(nameOf(endingOf(result)), nameOf(c.ending));
        // The same ending could also come from a reply, so only the empty log proves that the
        // client stopped before sending.
        EXPECT_EQ(gateway->requests().size(), 0);
        EXPECT_EQ(gateway->requestsAt(GatewayDouble::Listener::foreign).size(), 0);
    }
}

TEST_F(AddComputerAPITest, AChecksBodyCarriesTheRequestIdInLowerCaseAndTheIdAsGiven)
{
    // The id is in upper case on purpose: it must appear in the path exactly as the registry gave
    // it, while the request id in the body is written in lower case.
    QJsonObject record = test::computeRecord({{"id", "6D1E3F7A-0B2C-4D5E-8F90-A1B2C3D4E5F6"}});
    setRegistry(QJsonArray{record});
    const QUuid requestId = QUuid::fromString(QStringLiteral("ABCDEF01-2345-4678-9ABC-DEF012345678"));
    const auto checked = test::finish(client().verify(record["id"].toString(), requestId, 3));
    ASSERT_TRUE(checked) << nameOf(endingOf(checked));
    EXPECT_TRUE(checked->identity.verifiedAt);
    // The check was sent with expected revision 3 and the record comes back as 4, so a successful
    // verify raises the revision by one.
    EXPECT_EQ(checked->revision, 4);

    const QJsonObject request = onlyRequest();
    EXPECT_EQ(request["url"].toString(), QStringLiteral("/v1/compute/hosts/6D1E3F7A-0B2C-4D5E-8F90-A1B2C3D4E5F6/verify"));
    const QJsonObject body = QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
    EXPECT_EQ(body, (QJsonObject{{"requestId", "abcdef01-2345-4678-9abc-def012345678"}, {"expectedRevision", 3}}));
    // Comparing parsed objects hides whitespace, so the compact form without line breaks needs a
    // check of its own.
    EXPECT_FALSE(request["body"].toString().contains(u'\n'));
}

TEST_F(AddComputerAPITest, APairedDevicesTokenIsRefusedAndChangesNothing)
{
    const QString deviceToken = QStringLiteral("device-token-of-a-phone");
    // Makes the token known to the gateway as that of a paired device, so the refusal concerns a
    // token it recognises.
    gateway->control("POST", "/compute/devices", {{"tokens", QJsonArray{deviceToken}}});
    const auto created = test::finish(client(local, deviceToken).create(
        enrollmentBytes(test::computeFields(), QUuid::createUuid(), std::nullopt)));
    EXPECT_STREQ(nameOf(endingOf(created)), "unavailable");
    const QJsonArray seen = seenOf("create");
    // Unlike the refusals that send nothing, this request does reach the gateway. The client
    // reports unavailable in both situations, and the log tells them apart.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0]["outcome"].toString(), QStringLiteral("refused"));
    EXPECT_TRUE(registrySeen()["hosts"].toArray().isEmpty());
}

} // namespace

} // namespace add_computer_api_test

} // namespace pelorin
