/*
 * Checks what DeskLiveStores builds for the owner outbox and for routing, by casting the returned
 * interfaces to concrete types and then driving them. The routing tests share a fixture: SetUp
 * passes secrets, hub and clocks to the factory through prepare(), and verify() pins the double's
 * certificate in that same hub. A client is made from a host and a token, a store from the host
 * and that client, and what they report is compared with the requests the double logged.
 * Verification has to come before makeRoutingClient, because a client made earlier goes on being
 * refused.
 */
#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/networking/RoutingAPI.h"
#include "client/store/OwnerOutboxFiles.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/routing/RoutingStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelorin {

namespace {

TEST(DeskLiveStoresTest, OwnerOutboxIsTheRealOneOverItsFolderAndTouchesNothing)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = QDir(temp.path()).filePath(QStringLiteral("owner-outbox"));
    DeskLiveStores stores;
    const auto outbox = stores.makeOwnerOutbox(folder);
    ASSERT_NE(outbox, nullptr);
    const auto* files = dynamic_cast<const OwnerOutboxFiles*>(&outbox->persistence());
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->directory(), folder);
    // Making the outbox and asking for its directory must not create it: the temporary directory
    // exists, its owner-outbox child does not, and a missing folder reads as an empty document
    // list.
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_TRUE(outbox->documents().empty());
}

// The factory's routing side against the gateway double: each paired computer's client goes
// through the hub with the token it is given, inside a store on the desk's wall clock.
class LiveRoutingFactoryTest : public test::GatewayDoubleSuite<> {
protected:
    void SetUp() override
    {
        GatewayDoubleSuite::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure is
        // checked here before the factory is prepared.
        if (HasFatalFailure())
            return;
        // The hub is shared, not built by the factory, so a pin that verify() adds later counts
        // for clients made after it. The empty environment keeps variables of the machine running
        // the tests out of the result.
        stores.prepare(DeskStoreFactory::Reach{secrets, hub, clock.wall(), clock.monotonic(), clock.continuous(),
                                               QProcessEnvironment()});
    }

    void verify(const Host& host)
    {
        ASSERT_TRUE(hub->selectVerifiedLocal(host, gateway->certificate(test::GatewayDouble::Certificate::pinned),
                                             QUuid::createUuid()));
    }

    // Declared first because the hub's initializer takes its monotonic clock; being first, it is
    // also destroyed last.
    VirtualClock clock;
    std::shared_ptr<MacGatewayTransportHub> hub = std::make_shared<MacGatewayTransportHub>(clock.monotonic());
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    DeskLiveStores stores;
    // The origin is read while the fixture is constructed, before SetUp runs, so the double must
    // already be listening by then.
    Host studio{QUuid::createUuid(), QStringLiteral("Studio"),
                gateway->origin(test::GatewayDouble::Listener::gateway)};
};

TEST_F(LiveRoutingFactoryTest, StoreReadsTheComputerThroughItsClient)
{
    verify(studio);
    const auto client = stores.makeRoutingClient(studio, gateway->token());
    const auto* api = dynamic_cast<const RoutingAPI*>(client.get());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->host(), studio);
    EXPECT_EQ(api->token(), gateway->token());

    const auto probe = stores.makeRoutingStore(studio, client);
    auto* store = dynamic_cast<RoutingStore*>(probe.get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->host(), studio);
    EXPECT_EQ(store->api(), client);
    // The store's time is the desk's wall clock, not the system's.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        clock.wall().now().time_since_epoch());
    EXPECT_EQ(store->now(), QDateTime::fromMSecsSinceEpoch(since.count(), QTimeZone::utc()));
    // Ten virtual minutes are 600 s, or 600,000 ms. The expected value adds them to the earlier
    // reading, so a store that kept the time of its construction would fail here.
    clock.advance(std::chrono::minutes(10));
    EXPECT_EQ(store->now(), QDateTime::fromMSecsSinceEpoch(since.count() + 600'000, QTimeZone::utc()));

    const auto read = test::finish(store->api()->overview());
    ASSERT_TRUE(read);
    // The quotation marks are part of the etag; the save test expects it to be sent back in
    // exactly this form.
    EXPECT_EQ(read->etag, "\"routing-12\"");
    const QJsonArray requests = gateway->requests();
    // One request in the whole log: making the client and the store, and asking the store for its
    // time, sent nothing.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(test::loggedHeader(requests[0].toObject(), "Authorization"), "Bearer " + gateway->token());
}

// The store's own work, run to its end on the real main loop.
QCoro::Task<bool> routingStoreRan(QCoro::Task<> work)
{
    // A task without a result gives a test nothing to assert on, so the true returned after this
    // await stands for having reached the end.
    co_await std::move(work);
    co_return true;
}

TEST_F(LiveRoutingFactoryTest, StoreSavesOnlyTheChangesWithTheReadEtagAndRevision)
{
    verify(studio);
    const auto probe = stores.makeRoutingStore(studio, stores.makeRoutingClient(studio, gateway->token()));
    auto* store = dynamic_cast<RoutingStore*>(probe.get());
    ASSERT_NE(store, nullptr);
    // The probe's read supplies the overview, etag and revision that the save depends on, so it
    // has to finish before the edits.
    ASSERT_TRUE(test::finish(routingStoreRan(store->probeIfDue())));
    EXPECT_EQ(store->support(), DeskRoutingProbe::Support::available);
    ASSERT_TRUE(store->overview());
    ASSERT_TRUE(store->canEdit());

    store->setEffort(JobClass::longContext, Risk::high, EffortCell::max);
    store->setThreshold(RoutingThreshold::maxPerSeat, 4);
    store->setLane(QStringLiteral("haiku"), true);
    ASSERT_TRUE(test::finish(routingStoreRan(store->save())));
    ASSERT_TRUE(store->overview());
    EXPECT_EQ(store->overview()->revision, 13);
    EXPECT_EQ(store->overview()->effective.effort.longContext.high, EffortCell::max);

    const QJsonArray log = gateway->routingRequests();
    // Entry 0 is the probe's read and entry 1 the save: the three edits sent nothing by themselves
    // and share one PUT.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1].toObject().value("method").toString(), "PUT");
    const QJsonObject body = QJsonDocument::fromJson(log[1].toObject().value("body").toString().toUtf8()).object();
    const QJsonObject expected{
        {"etag", "\"routing-12\""},
        {"revision", 12},
        {"patch", QJsonObject{{"effort", QJsonObject{{"long-context", QJsonObject{{"high", "max"}}}}},
                              {"thresholds", QJsonObject{{"maxPerSeat", 4}}}}},
        {"laneEnabled", QJsonObject{{"haiku", true}}},
    };
    // The whole body is compared, so an unchanged setting sent along would fail. The body carries
    // revision 12, the one that was read, while the store shows 13 once the save is answered.
    EXPECT_EQ(body, expected);
}

TEST_F(LiveRoutingFactoryTest, OlderServiceLeavesRoutingUnsupported)
{
    verify(studio);
    gateway->addRoutingFault({{"route", "*"}, {"kind", "older"}, {"times", 0}});
    const auto probe = stores.makeRoutingStore(studio, stores.makeRoutingClient(studio, gateway->token()));
    ASSERT_TRUE(test::finish(routingStoreRan(probe->probeIfDue({}))));
    EXPECT_EQ(probe->support(), DeskRoutingProbe::Support::unsupported);
    // One answer settles the verdict; no second routing request follows it.
    EXPECT_EQ(gateway->routingRequests().size(), 1);
}

TEST_F(LiveRoutingFactoryTest, ConnectionIsResolvedOnceWhenTheClientIsMade)
{
    // Made before the computer's local connection was verified: refused for good.
    const auto early = stores.makeRoutingClient(studio, gateway->token());
    // Verifying now does not rescue the early client. Its failure is the hub's
    // localVerificationRequired, while a new client for the same host and token succeeds.
    verify(studio);
    const auto refused = test::finish(early->overview());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), RoutingFailure{TransportError{MacGatewayTransportHubFailure::localVerificationRequired}});
    EXPECT_TRUE(test::finish(stores.makeRoutingClient(studio, gateway->token())->overview()));
    // Two reads were made but one arrived: the refused one never left the process.
    EXPECT_EQ(gateway->routingRequests().size(), 1);
}

TEST_F(LiveRoutingFactoryTest, StoreWithoutAClientSendsNothing)
{
    verify(studio);
    // With the computer verified first, the missing client is the one reason left for the read to
    // fail. The store still offers an api object, whose reads end in unavailable, so callers get
    // an error and not a null pointer.
    const auto probe = stores.makeRoutingStore(studio, nullptr);
    auto* store = dynamic_cast<RoutingStore*>(probe.get());
    ASSERT_NE(store, nullptr);
    ASSERT_NE(store->api(), nullptr);
    const auto read = test::finish(store->api()->overview());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), RoutingFailure{RoutingAPIError::unavailable()});
    EXPECT_TRUE(gateway->requests().isEmpty());
}

} // namespace

} // namespace pelorin
