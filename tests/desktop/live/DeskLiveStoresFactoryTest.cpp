#include "client/store/OwnerOutboxFiles.h"
#include "desktop/DeskLiveStores.h"

#include <QDir>
#include <QTemporaryDir>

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
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_TRUE(outbox->documents().empty());
}

TEST(DeskLiveStoresTest, RoutingStaysUnsupportedUntilItsStoreIsPluggedIn)
{
    DeskLiveStores stores;
    const Host host{QUuid::createUuid(), QStringLiteral("Studio"), QStringLiteral("https://192.0.2.1:7443")};
    const auto routing = stores.makeRoutingStore(host, stores.makeRoutingClient(host, QStringLiteral("token")));
    EXPECT_EQ(routing->support(), DeskRoutingProbe::Support::unsupported);
}

} // namespace

} // namespace pelorin
