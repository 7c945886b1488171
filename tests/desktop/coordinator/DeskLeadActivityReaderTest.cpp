/*
 * Reads lead activity from a gateway double through the reader that the coordinator hands out. The
 * fixture saves a computer, selects its verified local connection and stores its token, then puts
 * one event in the feed. The reader is a callable that outlives the coordinator, so the tests also
 * cover what it answers once the coordinator is gone.
 */
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QJsonArray>
#include <QJsonObject>

namespace pelorin::test {
namespace {

// The reader the conversation view installs, over the coordinator's own hub and secret store,
// against the double's feed.
class DeskLeadActivityReaderTest : public GatewayDoubleSuite<CoordinatorHarness> {
protected:
    void SetUp() override
    {
        GatewayDoubleSuite::SetUp();
        // A fatal assertion in the base SetUp() leaves only that function, so without this check
        // the setup would go on with a gateway that may not be ready.
        if (HasFatalFailure())
            return;
        saveHosts({computer});
        ASSERT_TRUE(transports->selectVerifiedLocal(computer, gateway->certificate(GatewayDouble::Certificate::pinned),
                                                    QUuid::createUuid()));
        ASSERT_TRUE(finish(secrets->set(gateway->token(), HostStore::tokenAccount(computer.id))));
        gateway->control("POST", "/lead/activity",
                         {{"events", QJsonArray{QJsonObject{{"kind", "tool"}, {"id", "e1"}, {"tool", "shell"},
                                                            {"phase", "completed"}}}}});
    }

    // Counted by the gateway, so a read refused before it gets there does not show up.
    static qsizetype reads()
    {
        return gateway->control("GET", "/lead/activity-reads").value("reads").toArray().size();
    }

    // Initialised when the fixture is constructed, before SetUp(), so the gateway must already
    // have an origin by then.
    Host computer{QUuid::createUuid(), QStringLiteral("Studio"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(DeskLeadActivityReaderTest, ThereIsNoReaderInFixtureMode)
{
    auto o = options();
    o.fixture = true;
    EXPECT_FALSE(build(o).leadActivityReader());
}

TEST_F(DeskLeadActivityReaderTest, ReadsThroughTheHubUntilTheCoordinatorIsGone)
{
    const std::optional<LeadActivityReader> reader = build().leadActivityReader();
    ASSERT_TRUE(reader);
    const auto page = finish((*reader)(computer, std::nullopt));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->events.size(), 1u);
    EXPECT_EQ(page->events[0].id, "e1");
    // The cursor is refused as invalid, but the request did reach the gateway and makes the count
    // 2.
    const auto expired = finish((*reader)(computer, QString("a7")));
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error(), LeadActivityReadError::invalidCursor);
    EXPECT_EQ(reads(), 2);

    // The reader is still held here. Its third call ends as unavailable and the count stays at 2,
    // so nothing was sent.
    coordinator.reset();
    clock.settle();
    const auto gone = finish((*reader)(computer, page->cursor));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), LeadActivityReadError::unavailable);
    EXPECT_EQ(reads(), 2);
}

} // namespace
} // namespace pelorin::test
