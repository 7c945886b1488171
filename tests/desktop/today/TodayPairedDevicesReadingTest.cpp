/*
 * Checks the paired-device count that TodayPairedDevicesReading takes from a gateway double, and
 * the folder-serving client that uses the same kind of transport hub. A test sets up the double
 * through its control routes, runs a read to its end and compares the Outcome. Its first field
 * tells whether the result still applies, and its second holds the count, or nullopt when no
 * verified list was obtained.
 */
#include "desktop/today/TodayPairedDevicesReading.h"

#include "desktop/devices/PairedDevicesStore.h"
#include "desktop/projects/RavlinProjectFolderServing.h"

#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using Outcome = TodayPairedDevicesReading::Outcome;

// The phone count of the get-started card, read from the double over TLS as this computer's gateway.
class TodayPairedDevicesReadingTest : public test::LocalGatewayTest {
protected:
    // Has to run before a read that should find a list: until the computer is named, the double
    // has no devices route and the reading gives no count.
    static void nameComputer()
    {
        gateway->control("POST", "/devices", QJsonObject{{"hostId", u"0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f"_s}});
    }
    static void pair(QJsonArray devices) { gateway->control("POST", "/devices/paired", {{"devices", devices}}); }

    // isCurrent is an empty function by default, and the reading must take that as still current:
    // the tests that pass none expect true in the first field.
    Outcome read(const Host& host, const QString& token, std::function<bool()> isCurrent = {})
    {
        return test::finish(TodayPairedDevicesReading::read(
            TodayPairedDevicesReading::client(host, token, hub.dataTransport(host)), std::move(isCurrent)));
    }
    Outcome read() { return read(local, gateway->token()); }
};

TEST_F(TodayPairedDevicesReadingTest, CountsOnlyDevicesThatAreNotRevoked)
{
    nameComputer();
    pair({QJsonObject{{"name", "Phone"}},
          QJsonObject{{"name", "Old phone"}, {"revokedAt", "2026-11-02T10:00:00Z"}},
          QJsonObject{{"name", "Tablet"}}});
    // Three devices are paired and one has revokedAt, which leaves two.
    EXPECT_EQ(read(), (Outcome{true, 2}));

    // The paired-devices store's verified read: access, the list and its capabilities, access again.
    QStringList urls;
    for (const auto& request : gateway->requests()) {
        EXPECT_EQ(request.toObject().value("method").toString(), u"GET"_s);
        EXPECT_EQ(test::loggedHeader(request.toObject(), "authorization"), u"Bearer "_s + gateway->token());
        urls << request.toObject().value("url").toString();
    }
    EXPECT_TRUE(urls.contains(u"/v1/devices"_s)) << urls.join(u' ').toStdString();
    // The access check must both open and close the read, so that the list between them is known
    // to have been fetched with owner access. The order of the requests in between is left free.
    EXPECT_EQ(urls.first(), u"/v1/devices/self"_s);
    EXPECT_EQ(urls.last(), u"/v1/devices/self"_s);
}

// Only the owner's connection counts: a list read through a paired phone's access is not verified.
TEST_F(TodayPairedDevicesReadingTest, AConnectionThatIsNotTheOwnersGivesNoCount)
{
    nameComputer();
    pair({QJsonObject{{"name", "Phone"}}});
    // The double normally reports its access as "owner". The capital letter alone costs the
    // reading its count, so the comparison must be case-sensitive.
    gateway->control("POST", "/devices/faults", QJsonObject{{"access", u"Owner"_s}});
    EXPECT_EQ(read(), (Outcome{true, std::nullopt}));
}

// Zero is a real count, distinct from the nullopt of a failed read. The first read finds a list
// with nothing paired, the second a list whose single entry is revoked.
TEST_F(TodayPairedDevicesReadingTest, NoDevicesOrOnlyRevokedOnesCountZero)
{
    nameComputer();
    EXPECT_EQ(read(), (Outcome{true, 0}));
    pair({QJsonObject{{"name", "Old phone"}, {"revokedAt", "2026-11-02T10:00:00Z"}}});
    EXPECT_EQ(read(), (Outcome{true, 0}));
}

TEST_F(TodayPairedDevicesReadingTest, AListThatCannotBeReadGivesNoCount)
{
    // A gateway without the route.
    EXPECT_EQ(read(), (Outcome{true, std::nullopt}));

    nameComputer();
    pair({QJsonObject{{"name", "Phone"}}});
    // A token the gateway does not know.
    EXPECT_EQ(read(local, u"not-the-token"_s), (Outcome{true, std::nullopt}));
    // A computer the hub refuses (no https): nothing is sent.
    const qsizetype sent = gateway->requests().size();
    // The request count was taken just before, so an unchanged count afterwards shows that the
    // refusal came before anything reached the double.
    const Host plain{QUuid::createUuid(), u"Plain"_s, u"http://127.0.0.1:9"_s};
    EXPECT_EQ(read(plain, gateway->token()), (Outcome{true, std::nullopt}));
    EXPECT_EQ(gateway->requests().size(), sent);
}

// The same paired phone gives {false, nullopt} when isCurrent answers false and {true, 1} when it
// answers true, so a stale reader can be told from a failed read, which keeps true in the first
// field.
TEST_F(TodayPairedDevicesReadingTest, AReaderNoLongerCurrentLeavesTheCountAlone)
{
    nameComputer();
    pair({QJsonObject{{"name", "Phone"}}});
    EXPECT_EQ(read(local, gateway->token(), [] { return false; }), (Outcome{false, std::nullopt}));
    EXPECT_EQ(read(local, gateway->token(), [] { return true; }), (Outcome{true, 1}));
}

// The add-folder control's client reaches this computer's gateway through the hub, with its token.
TEST_F(TodayPairedDevicesReadingTest, TheFolderControlsClientGoesThroughTheHub)
{
    nameComputer();
    // This test makes its own hub instead of using the fixture's, so that it can release it below.
    auto transports = std::make_shared<MacGatewayTransportHub>(clock);
    trustLocal(*transports, *secrets, local);
    const ProjectFolderServingFactory factory = RavlinProjectFolderServing::factory(secrets, transports);
    const auto client = factory(local);
    ASSERT_NE(client, nullptr);
    const auto receipt = test::finish(client->access());
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->access, u"owner"_s);
    EXPECT_EQ(test::loggedHeader(onlyRequest(), "authorization"), u"Bearer "_s + gateway->token());

    // The factory must not keep the hub alive. This drops the test's own reference, and the
    // factory then has to answer null rather than build a client without a transport.
    transports.reset();
    EXPECT_EQ(factory(local), nullptr) << "nothing is made once the hub has gone";
}

TEST(TodayPairedDevicesReading, LiveCountSkipsEveryRevokedRecordWhateverItHolds)
{
    // Only the first row has nullopt in its last device field, so the count is 1. The presence of
    // a revocation value decides, not its content, and the shared name shows that rows are not
    // merged by name.
    const std::vector<PairedDeviceRow> rows = {
        {PairedDevice{u"a"_s, u"Phone"_s, u"2026-01-01"_s, std::nullopt}},
        {PairedDevice{u"b"_s, u"Phone"_s, u"2026-01-01"_s, u""_s}},
        {PairedDevice{u"c"_s, u"Phone"_s, u"2026-01-01"_s, u"2026-02-01"_s}, true}};
    EXPECT_EQ(TodayPairedDevicesReading::liveCount(rows), 1);
    EXPECT_EQ(TodayPairedDevicesReading::liveCount({}), 0);
}

} // namespace
} // namespace pelorin
