#include "desktop/routing/RoutingStore.h"
#include "tests/desktop/routing/UnreachableRouting.h"

#include <gtest/gtest.h>

namespace pelorin {

namespace {

Host computer()
{
    return Host{QUuid::createUuid(), QStringLiteral("Studio"), QStringLiteral("https://192.0.2.1:7443")};
}

TEST(RoutingStoreTest, StartsEmptyWithoutReadingTheComputer)
{
    const Host host = computer();
    const auto api = std::make_shared<UnreachableRouting>();
    const QDateTime fixed = QDateTime::fromMSecsSinceEpoch(1775000000000, Qt::UTC);
    RoutingStore store(host, api, [fixed] { return fixed; });

    EXPECT_EQ(store.host(), host);
    EXPECT_EQ(store.api(), api);
    EXPECT_EQ(store.now(), fixed);
    EXPECT_EQ(store.support(), RoutingStore::Support::unknown);
    EXPECT_FALSE(store.overview());
    EXPECT_EQ(store.draft(), RoutingDraft{});
    EXPECT_FALSE(store.loading() || store.saving() || store.conflict() || store.confirmingReset());
    EXPECT_FALSE(store.readMessage() || store.message() || store.savedNote());
    EXPECT_TRUE(store.fieldErrors().empty() && store.thresholdText().empty() && store.thresholdTextErrors().empty());
    EXPECT_EQ(store.previewClass(), JobClass::implementation);
    EXPECT_EQ(store.previewRisk(), Risk::medium);
    EXPECT_FALSE(store.previewUrgent() || store.previewing());
    EXPECT_FALSE(store.preview() || store.previewMessage());
    EXPECT_FALSE(store.decisions() || store.decisionsMessage());
    EXPECT_FALSE(store.readTicket().isNull());
    EXPECT_FALSE(store.probedAt());
}

TEST(RoutingStoreTest, DefaultClockIsTheCurrentTime)
{
    RoutingStore store(computer(), nullptr);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime read = store.now();
    EXPECT_GE(read, before);
    EXPECT_LE(read, QDateTime::currentDateTimeUtc());
}

TEST(RoutingStoreTest, SupportChangedFiresOnlyOnAChange)
{
    RoutingStore store(computer(), std::make_shared<UnreachableRouting>());
    // The construction-time callback does nothing.
    store.setSupport(RoutingStore::Support::unsupported);
    EXPECT_EQ(store.support(), RoutingStore::Support::unsupported);

    int calls = 0;
    int announcements = 0;
    store.setSupportChanged([&] { ++calls; });
    QObject::connect(&store, &DeskStore::changed, [&] { ++announcements; });
    store.setSupport(RoutingStore::Support::unsupported);
    EXPECT_EQ(calls, 0);
    store.setSupport(RoutingStore::Support::available);
    store.setSupport(RoutingStore::Support::available);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(announcements, 1);
    store.setSupport(RoutingStore::Support::unknown);
    EXPECT_EQ(calls, 2);
}

TEST(RoutingStoreTest, TwoStoresOfOneComputerHaveTheirOwnReadTicket)
{
    const Host host = computer();
    RoutingStore first(host, nullptr);
    RoutingStore second(host, nullptr);
    EXPECT_NE(first.readTicket(), second.readTicket());
}

} // namespace

} // namespace pelorin
