/*
 * Checks how the coordinator hands connecting to its pairing piece and to the local authorization,
 * and what it reads back from earlier pairings at start. Both ways of connecting share one flag
 * and one message, which the tests read through the desk and partly through desk.pairing(). Time
 * is virtual: settle() runs what is ready, and advance() moves past the companion's wait. Pairing
 * records have to be in the secret store before build(), since they are read when the coordinator
 * starts.
 */
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/persistence/DesktopPendingPairing.h"
#include "desktop/setup/UnavailableCompanionClient.h"
#include "desktop/setup/LocalOwnerConnector.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

// A companion agent that takes ten seconds of virtual time to answer, and then is unavailable.
class SlowCompanion final : public UnavailableCompanionClient {
public:
    // Keeps only a reference to the clock, which therefore has to outlive the companion.
    explicit SlowCompanion(MonotonicClock& clock) : clock_(clock) {}

    QCoro::Task<Answer<CompanionInspection>> inspect(CancellationToken = {}) override
    {
        // Counted before the wait, so a test can see that an inspection has begun while it is
        // still pending. The caller's token is ignored and the sleep gets one that is never
        // cancelled, so the answer takes the full ten seconds.
        ++inspections;
        const CancellationToken never;
        co_await clock_.sleepFor(std::chrono::seconds(10), never);
        co_return Unexpected{CompanionFailure::unavailable};
    }

    int inspections = 0;

private:
    MonotonicClock& clock_;
};

class DesktopCoordinatorConnectingTest : public CoordinatorHarness {
protected:
    DesktopCoordinator::Platform platform()
    {
        // For a test that makes its coordinator directly instead of through build().
        return virtualPlatform(clock, factory, transports, &clock.monotonic());
    }
};

TEST_F(DesktopCoordinatorConnectingTest, OneConnectingFlagKeepsPairingAndLocalAuthorizationApart)
{
    DesktopCoordinator& desk = build();
    const auto companion = std::make_shared<SlowCompanion>(clock.monotonic());
    // Set after the build but before the first connectLocal(), which is what asks for the client.
    // Returning the same object keeps all inspections in one count.
    desk.makeCompanionClient = [companion] { return companion; };

    const auto local = started(desk.connectLocal());
    clock.settle();
    // Settling does not move the clock through the ten seconds, so the first authorization is
    // still waiting and the flag stays up for the calls below.
    ASSERT_FALSE(local->done);
    EXPECT_TRUE(desk.connecting());
    EXPECT_TRUE(desk.pairing().connecting());

    // Pairing by hand and a second local authorization both find the flag raised and do nothing.
    const auto byHand = started(desk.connect(QStringLiteral("Studio"), QStringLiteral("https://studio.example"),
                                             QStringLiteral("token")));
    const auto again = started(desk.connectLocal());
    clock.settle();
    EXPECT_TRUE(byHand->done);
    ASSERT_TRUE(again->done);
    // A finished call that did not connect gives false, which differs from the empty value of a
    // call that has not finished. The inspection count of 1 shows that the second call turned back
    // before asking the companion.
    EXPECT_EQ(again->value, std::optional<bool>(false));
    EXPECT_EQ(companion->inspections, 1);
    EXPECT_EQ(desk.pairedHosts(), (std::vector<Host>{alpha, beta}));

    // Ends the companion's wait. The refusal has to lower the flag again, or no later attempt to
    // connect could start.
    clock.advance(std::chrono::seconds(10));
    ASSERT_TRUE(local->done);
    EXPECT_EQ(local->value, std::optional<bool>(false));
    EXPECT_FALSE(desk.connecting());
    EXPECT_FALSE(desk.pairing().connecting());
    // The refusal is the one owner line, the same whichever piece is asked.
    ASSERT_TRUE(desk.connectionMessage().has_value());
    EXPECT_EQ(desk.pairing().connectionMessage(), desk.connectionMessage());
}

TEST_F(DesktopCoordinatorConnectingTest, TheDefaultCompanionIsUnavailable)
{
    DesktopCoordinator& desk = build();
    const int before = announcements;

    // No companion client is injected and the clock is never advanced, so the default one has to
    // refuse without waiting.
    const auto local = started(desk.connectLocal());
    clock.settle();

    ASSERT_TRUE(local->done);
    EXPECT_EQ(local->value, std::optional<bool>(false));
    EXPECT_FALSE(desk.connecting());
    EXPECT_TRUE(desk.connectionMessage().has_value());
    // Only a rise is checked, so the number of announcements for one attempt may change freely.
    EXPECT_GT(announcements, before);
    EXPECT_EQ(desk.pairedHosts(), (std::vector<Host>{alpha, beta}));
}

TEST_F(DesktopCoordinatorConnectingTest, ConnectingByHandReachesThePairing)
{
    DesktopCoordinator& desk = build();

    // The address is the only bad part, which is enough for the pairing to refuse the whole entry.
    // Its message comes out through the desk, and no computer is added.
    const auto byHand = started(desk.connect(QStringLiteral("Studio"), QStringLiteral("not an address"),
                                             QStringLiteral("token")));
    clock.settle();

    ASSERT_TRUE(byHand->done);
    EXPECT_EQ(desk.connectionMessage(),
              std::optional<QString>(QStringLiteral("Enter a name, a valid computer address and an access token.")));
    EXPECT_FALSE(desk.connecting());
    EXPECT_EQ(desk.pairedHosts(), (std::vector<Host>{alpha, beta}));
}

TEST_F(DesktopCoordinatorConnectingTest, APendingPairingFromAnEarlierRunIsReadAtStart)
{
    const auto token = DevicePairingInvitation::makeDeviceToken();
    ASSERT_TRUE(token.has_value());
    // The expiry is taken from the virtual clock, not the system's: 300,000 ms from now, so the
    // pairing has five minutes left when the coordinator reads it.
    const DesktopPendingPairing pending{
        makeHost("cccccccc-0000-4000-8000-000000000003", "Studio", "https://studio.example"),
        QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("vt_pair_") + QString(43, u'B'),
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count() +
                300'000,
            Qt::UTC),
        *token};
    const QString account(DeskPairing::pendingAccount);
    const QString text = QString::fromUtf8(DesktopPendingPairing::encode(pending));
    // Stops here if the record could not be encoded, as the checks below would then say nothing
    // about reading it.
    ASSERT_FALSE(text.isEmpty());
    const auto saved = started(secrets->set(text, account));
    clock.settle();
    ASSERT_TRUE(saved->done);

    DesktopCoordinator& desk = build();
    clock.settle();

    EXPECT_TRUE(desk.hasPendingPairing());
    EXPECT_FALSE(desk.pairingStorageUnavailable());
}

TEST_F(DesktopCoordinatorConnectingTest, UnreadablePairingRecordsAreReportedAtStart)
{
    const QString account(DeskPairing::pendingAccount);
    // Text that is present but cannot be decoded is reported as unavailable storage, not taken as
    // having no pending pairing. The owner also gets a message.
    const QString garbage = QStringLiteral("not a pairing");
    const auto saved = started(secrets->set(garbage, account));
    clock.settle();
    ASSERT_TRUE(saved->done);

    DesktopCoordinator& desk = build();
    clock.settle();

    EXPECT_TRUE(desk.pairingStorageUnavailable());
    EXPECT_FALSE(desk.hasPendingPairing());
    EXPECT_TRUE(desk.connectionMessage().has_value());
}

TEST_F(DesktopCoordinatorConnectingTest, ALocalServiceNeverSetUpIsNotOffline)
{
    // Nothing but the constructor has run before the question is asked, so the answer rests on the
    // saved state alone.
    coordinator = std::make_unique<DesktopCoordinator>(options(), platform());
    EXPECT_FALSE(coordinator->connecting());
    const auto offline = started(coordinator->localServiceOffline());
    clock.settle();
    ASSERT_TRUE(offline->done);
    // No local service was ever set up, so it cannot be offline.
    EXPECT_EQ(offline->value, std::optional<bool>(false));
}

} // namespace
} // namespace pelorin::test
