// The desk's owner steps towards this computer's own service, against a scripted companion, the
// gateway double over real pinned TLS, and the journals in a real Secret Service.

#include "base/FaultPoints.h"
#include "client/core/async/VirtualClock.h"
#include "client/store/DesktopSecretStore.h"
#include "desktop/setup/CompanionServiceClient.h"
#include "desktop/setup/DeskJournalBindings.h"
#include "desktop/setup/LocalOwnerConnector.h"
#include "desktop/setup/LocalOwnerMessages.h"
#include "desktop/setup/UnavailableCompanionClient.h"
#include "tests/desktop/setup/FakeCompanion.h"
#include "tests/desktop/setup/LoopbackGateway.h"
#include "tests/desktop/setup/TestDesk.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/PrivateSecretService.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QPromise>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

using test::awaitTask;
using State = LocalOwnerRotationJournal::State;
using Result = LocalOwnerConnector::OwnerRotationResult;
namespace Messages = LocalOwnerMessages;

// True when the step died at an armed fault point, as the process would have.
QCoro::Task<bool> crashes(QCoro::Task<bool> step)
{
    try {
        // A QCoro task starts running as soon as it is called and keeps any exception it ends with
        // until it is awaited, so a crash raised before the first suspension also surfaces here,
        // inside the try.
        co_await std::move(step);
    } catch (const SimulatedCrash&) {
        co_return true;
    }
    // The step's own result is dropped. False only says that it ran to its end without a simulated
    // crash, whether it succeeded or not.
    co_return false;
}

// The desk's secret store, whose strict reads wait while it holds them, as a keyring that has not
// answered yet: a step can be caught inside its read whatever the computer's speed.
class HoldingSecretStore : public DesktopSecretStore {
public:
    void hold()
    {
        // A finished promise cannot be used again, so each hold makes a new one, started but not
        // finished, for the reads to wait on.
        gate_ = std::make_shared<QPromise<void>>();
        gate_->start();
        heldReads_ = 0;
    }
    void release()
    {
        // Finishing the promise resumes the waiting reads, and resetting the pointer lets later
        // reads straight through. Without a preceding hold there is no gate and this does nothing.
        if (gate_)
            gate_->finish();
        gate_.reset();
    }
    // Reads waiting since the last hold.
    int heldReads() const { return heldReads_; }

    // The count goes up before the read suspends, so a test that sees heldReads() above zero knows
    // a step is inside its read. The future is taken from the gate before the wait, so release()
    // may drop the gate while reads still wait on it.
    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> pairingRecord(QString account) override
    {
        if (gate_) {
            ++heldReads_;
            co_await gate_->future();
        }
        // The real read happens only after the wait, so it returns what the store holds at release
        // time, not what it held when the read was asked for.
        co_return co_await DesktopSecretStore::pairingRecord(std::move(account));
    }

private:
    std::shared_ptr<QPromise<void>> gate_;
    // Not lowered by release(); only the next hold() sets it back to zero.
    int heldReads_ = 0;
};

// Runs a real connector over a test desk. The companion and the gateway double are the two ends
// that have to agree, while the secret store and the clock outlive any one desk, so that
// rebuildDesk() can stand for a restart.
class LocalOwnerConnectorTest : public test::SecretServiceTest {
protected:
    // Also called a second time from inside a test body to begin again, so it has to clear what an
    // earlier pass left in the secret store and not rely on a new fixture.
    void SetUp() override
    {
        SecretServiceTest::SetUp();
        // GTEST_FAIL returns from SetUp, so no desk or connector is built when the gateway double
        // does not start.
        if (!gateway.start())
            GTEST_FAIL() << "gateway double: " << test::LoopbackGateway::shared().error().toStdString();
        // Both journals live in the secret store and would survive rebuildDesk(). A leftover
        // started rotation or completed setup would change what the next connect or restore does.
        for (const QLatin1StringView account : {DeskJournalBindings::setupAccount, DeskJournalBindings::ownerRotationAccount})
            awaitTask(secrets->remove(QString(account)));
        companion->gateway = gateway.companionView();
        // A rotation changes the key on the companion's side. Passing it on makes the gateway
        // double accept the new key, which the desk needs to stay connected after rotating.
        companion->tokenChanged = [](const std::string& token) {
            test::LoopbackGateway::shared().setToken(QString::fromStdString(token));
        };
        rebuildDesk({});
    }

    // Another run of the desk: the same secret store and saved computers, nothing in memory.
    void rebuildDesk(const QJsonObject& saved)
    {
        // The connector was built on the desk, so it goes before the desk does.
        connector.reset();
        // The new desk is fully built before the assignment destroys the old one, so the saved
        // values may come from the old desk's own preferences.
        desk = std::make_unique<test::TestDesk>(secrets, clock.monotonic(), saved);
        connector = std::make_unique<LocalOwnerConnector>(*desk);
    }

    // Every call makes a new client over the same companion, so the companion's counters and
    // recorded requests add up across calls and across desks.
    std::shared_ptr<CompanionClient> client() const { return std::make_shared<CompanionServiceClient>(companion); }
    LocalConnectionVerifier verifier() { return LocalConnectionVerifier(clock.monotonic()); }

    bool connect(std::optional<LocalSetupJournal::Record> restoring = std::nullopt)
    {
        return awaitTask(connector->connectLocal(client(), verifier(), false, std::move(restoring)));
    }
    void restore() { awaitTask(connector->restoreLocalConnection(client(), verifier(), false)); }
    bool rotate() { return awaitTask(connector->rotateLocalOwnerKey(client(), verifier(), false)); }

    // Read from the secret store and not through the desk, so a test sees what was really saved.
    // An empty optional means that nothing is stored for that computer.
    std::optional<QString> token(const QUuid& host) { return awaitTask(secrets->pairingRecord(HostStore::tokenAccount(host))).value(); }
    LocalSetupJournal::Archive setups() { return awaitTask(connector->setupJournal().load()).value(); }
    std::vector<LocalOwnerRotationJournal::Record> rotations() { return awaitTask(connector->rotationJournal().load()).value(); }
    bool pinned(const Host& host) { return bool(desk->transports().connection(host)); }
    // Needs at least one saved computer. Where a test saves a second one, it takes this first
    // entry beforehand.
    Host local() const { return desk->hosts().hosts().at(0); }

    test::LoopbackGateway gateway;
    VirtualClock clock;
    std::shared_ptr<HoldingSecretStore> secrets = std::make_shared<HoldingSecretStore>();
    std::shared_ptr<test::FakeCompanion> companion = std::make_shared<test::FakeCompanion>();
    std::unique_ptr<test::TestDesk> desk;
    // Declared after the desk, so it is destroyed before the desk it was built on.
    std::unique_ptr<LocalOwnerConnector> connector;
};

TEST_F(LocalOwnerConnectorTest, TheFirstConnectionSavesThisComputerAndPinsItsCertificate)
{
    ASSERT_TRUE(connect());
    EXPECT_EQ(desk->message, Messages::connected());
    // An assertion and not an expectation, because local() reads the first entry and needs it to
    // exist.
    ASSERT_EQ(desk->hosts().hosts().size(), 1u);
    const Host host = local();
    EXPECT_EQ(host.name, QStringLiteral("This computer"));
    EXPECT_EQ(host.baseURL, test::LoopbackGateway::shared().origin(test::GatewayDouble::Listener::gateway));
    EXPECT_EQ(desk->hosts().selectedHostId(), host.id);
    EXPECT_EQ(token(host.id), QString::fromStdString(gateway.token));
    EXPECT_TRUE(pinned(host));
    EXPECT_FALSE(desk->connecting());
    EXPECT_EQ(desk->refreshes, 1);
    EXPECT_EQ(desk->verifiedReports, 1);
    // The hand-off is filed under the gateway's own host ID, which is a different identifier from
    // the one the desk gave the saved computer.
    EXPECT_EQ(desk->handoffs.at(QString::fromStdString(gateway.hostID)), host);

    const auto archive = setups();
    ASSERT_EQ(archive.records.size(), 1u);
    EXPECT_TRUE(archive.records[0].completed);
    // The completed record holds the whole computer as saved, so name and address are compared
    // here along with the ID.
    EXPECT_EQ(archive.records[0].publishedHost, host);
    EXPECT_EQ(archive.records[0].desktopHostID, host.id);
    EXPECT_EQ(awaitTask(connector->localHostID()), host.id);
    // One connect inspects the companion twice, with the authorization between the two calls. That
    // gap is what the test of a changing inspection uses.
    EXPECT_EQ(companion->inspections, 2);
}

TEST_F(LocalOwnerConnectorTest, EveryStartReconnectsTheSavedSetupAndKeepsTheOwnersSelection)
{
    ASSERT_TRUE(connect());
    const Host host = local();
    const Host other{QUuid::createUuid(), QStringLiteral("studio"), QStringLiteral("https://studio.example:8443")};
    ASSERT_TRUE(awaitTask(desk->hosts().add(other, QStringLiteral("studio-token"))));
    // The first connection selected this computer. Choosing another one here shows that the
    // restore pins the local computer without taking the selection back.
    desk->hosts().select(other);

    // Computers and selection come back from the preferences, the setup journal from the secret
    // store. The pin comes from neither, so the restore has to make it again.
    rebuildDesk(desk->preferences.values());
    EXPECT_FALSE(pinned(host)) << "the loopback selection lives in memory only";
    restore();
    EXPECT_TRUE(connector->attemptedLocalRestore());
    EXPECT_EQ(desk->message, Messages::connected());
    EXPECT_TRUE(pinned(host));
    EXPECT_EQ(desk->hosts().selectedHostId(), other.id);
    // The completed request is the one sent again; nothing new is saved.
    ASSERT_EQ(companion->authorizations.size(), 2u);
    EXPECT_EQ(companion->authorizations[0], companion->authorizations[1]);
    EXPECT_EQ(setups().records.size(), 1u);

    // One restore per run.
    restore();
    // The second restore in the same run returns without asking the companion, so the count stays
    // at the two requests from the connect and the first restore.
    EXPECT_EQ(companion->authorizations.size(), 2u);
}

TEST_F(LocalOwnerConnectorTest, ACrashAfterTheRequestIsSavedResendsItOnlyWhenTheOwnerConnects)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    {
        // The inner block ends the scope before the later connect, which has to get past the same
        // point to finish the setup.
        FaultPoints::Scope faults;
        FaultPoints::arm("local-owner.authorize.begun");
        // The connector is called directly so that the task itself reaches crashes(), which has to
        // do the awaiting to catch the exception.
        EXPECT_TRUE(awaitTask(crashes(connector->connectLocal(client(), verifier(), false, std::nullopt))));
    }
    // Nothing was sent, yet one record is saved: the fault point lies after the journal write and
    // before the request to the companion.
    EXPECT_TRUE(companion->authorizations.empty());
    const auto saved = setups();
    ASSERT_EQ(saved.records.size(), 1u);
    EXPECT_FALSE(saved.records[0].completed);

    // The next start sends nothing on its own: an unfinished setup is not reconnected.
    rebuildDesk(desk->preferences.values());
    // The connect that crashed may already have inspected the companion, so the restore is
    // measured against the count at this moment and not against zero.
    const int inspections = companion->inspections;
    restore();
    EXPECT_TRUE(companion->authorizations.empty());
    EXPECT_EQ(companion->inspections, inspections);
    EXPECT_EQ(desk->message, std::nullopt);
    // The record already carries a desktop host ID, but an unfinished setup does not count as this
    // computer.
    EXPECT_EQ(awaitTask(connector->localHostID()), std::nullopt);

    // The owner's connect sends the saved request, with its identifier.
    ASSERT_TRUE(connect());
    ASSERT_EQ(companion->authorizations.size(), 1u);
    EXPECT_EQ(companion->authorizations[0], saved.records[0].request.operationID);
    // The desk's ID for the computer was fixed when the request was first saved, so finishing
    // after the crash uses that ID and does not make a second one.
    EXPECT_EQ(local().id, saved.records[0].desktopHostID);
}

TEST_F(LocalOwnerConnectorTest, AnInspectionThatChangesBetweenItsTwoCallsIsRefusedAndDropsThePin)
{
    ASSERT_TRUE(connect());
    const Host host = local();
    ASSERT_TRUE(pinned(host));
    // The first inspection sees the old revision and the second a new random one, so the
    // connection rests on an answer that no longer holds. The earlier successful connect is there
    // to give this refusal a pin to drop.
    companion->afterAuthorize = [this] { companion->gateway.revision = test::FakeCompanion::randomHex(); };
    EXPECT_FALSE(connect());
    EXPECT_EQ(desk->message, Messages::notConfirmed());
    EXPECT_FALSE(pinned(host));
    EXPECT_EQ(token(host.id), QString::fromStdString(gateway.token)) << "the saved key stays";
    EXPECT_FALSE(desk->connecting());
}

TEST_F(LocalOwnerConnectorTest, CompanionRefusalsAreWordedForTheOwner)
{
    // A case refuses at one of the two steps. With inspect set, the authorization is not reached;
    // with only authorize set, the inspection succeeds first.
    struct Case {
        const char* name;
        std::optional<CompanionFailure> inspect;
        std::optional<CompanionFailure> authorize;
        QString sentence;
    };
    const std::vector<Case> cases{
        {"unavailable", CompanionFailure::unavailable, std::nullopt, Messages::serviceUnavailable()},
        {"not set up", CompanionFailure::setupMissing, std::nullopt, Messages::setupMissing()},
        {"untrusted", CompanionFailure::untrustedPeer, std::nullopt, Messages::setupUnverified()},
        {"gateway unverified", std::nullopt, CompanionFailure::gatewayUnverified, Messages::serviceUnverified()},
        {"state changed", std::nullopt, CompanionFailure::localStateChanged, Messages::setupUnverified()},
    };
    for (const Case& c : cases) {
        // Assigned in every pass, so an empty value also clears the previous case's failure.
        // Authorization failures are queued instead, one for the connect that follows.
        companion->inspectFailure = c.inspect;
        if (c.authorize)
            companion->authorizeFailures.push_back(*c.authorize);
        EXPECT_FALSE(connect()) << c.name;
        EXPECT_EQ(desk->message, c.sentence) << c.name;
        EXPECT_TRUE(desk->hosts().hosts().empty()) << c.name;
    }
    // The client that stands in where there is no service has to lead to the same sentence as a
    // companion that reports itself unavailable.
    const std::shared_ptr<CompanionClient> unavailable = std::make_shared<UnavailableCompanionClient>();
    EXPECT_FALSE(awaitTask(connector->connectLocal(unavailable, verifier(), false, std::nullopt)));
    EXPECT_EQ(desk->message, Messages::serviceUnavailable());
}

TEST_F(LocalOwnerConnectorTest, AGatewayThatDoesNotMatchTheHandOverIsNotSaved)
{
    // The host ID stays the same and only the second identifier changes, so a check of the host ID
    // alone would not notice. The companion's view was taken in SetUp, before this change.
    gateway.name(gateway.hostID, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    EXPECT_FALSE(connect());
    EXPECT_EQ(desk->message, Messages::serviceUnverified());
    EXPECT_TRUE(desk->hosts().hosts().empty());
    EXPECT_FALSE(setups().records.back().completed) << "the request stays saved for another check";
}

TEST_F(LocalOwnerConnectorTest, AStaleSavedKeyIsReplacedByTheOwnersConnectAndKeptAsARecoveryCopy)
{
    ASSERT_TRUE(connect());
    const Host host = local();
    // Overwrites the key under the account that the desk reads, while the gateway double still
    // expects the one from the first connect.
    ASSERT_TRUE(awaitTask(secrets->set(QStringLiteral("stale-key"), HostStore::tokenAccount(host.id))));

    rebuildDesk(desk->preferences.values());
    restore();
    // A restore runs without the owner asking, so it reports the difference and leaves the stored
    // key alone. Only the explicit connect below replaces it.
    EXPECT_EQ(desk->message, Messages::savedKeyDiffers());
    EXPECT_FALSE(pinned(host));
    EXPECT_EQ(token(host.id), QStringLiteral("stale-key"));

    ASSERT_TRUE(connect());
    EXPECT_EQ(token(host.id), QString::fromStdString(gateway.token));
    // The replaced key moves to a recovery account of its own, so the owner's connect does not
    // destroy the only copy.
    EXPECT_EQ(awaitTask(secrets->pairingRecord(DesktopSecretStore::connectionRecoveryAccount(host.id))).value(),
              QStringLiteral("stale-key"));
    EXPECT_TRUE(pinned(host));
}

TEST_F(LocalOwnerConnectorTest, RotatingReplacesTheKeyAndStaysConnected)
{
    ASSERT_TRUE(connect());
    const Host host = local();
    // A copy taken before the rotation, needed both to see that the key changed and to check the
    // digest in the journal.
    const std::string oldToken = gateway.token;
    // Set only so that the end of the test can show that a successful rotation clears it.
    connector->setLastRevokedDevice(LocalOwnerConnector::RevokedDevice{host.id, QStringLiteral("old phone")});
    ASSERT_TRUE(rotate());
    EXPECT_EQ(desk->message, Messages::keyReplaced());
    EXPECT_EQ(connector->ownerRotationMessage(), Messages::keyReplaced());
    ASSERT_EQ(companion->rotations.size(), 1u);
    EXPECT_EQ(token(host.id), QString::fromStdString(companion->gateway.token));
    EXPECT_NE(companion->gateway.token, oldToken);
    const auto records = rotations();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, State::completed);
    // The journal identifies the replaced key by its digest, not by the key itself.
    EXPECT_EQ(records[0].previousTokenSHA256, LocalOwnerRotationJournal::digest(QString::fromStdString(oldToken)));
    EXPECT_EQ(connector->ownerRotationPendingHostID(), std::nullopt);
    EXPECT_EQ(connector->lastRevokedDevice(), std::nullopt);
    EXPECT_FALSE(connector->rotatingOwnerKey());
    EXPECT_TRUE(pinned(host));
    EXPECT_EQ(desk->hosts().hosts().size(), 1u);
}

TEST_F(LocalOwnerConnectorTest, ARotationLeftUnconfirmedIsFinishedWithItsOwnIdentifier)
{
    // The three ways to finish a rotation whose reply was lost: the owner asks again, the owner
    // connects, or the desk starts anew.
    enum class Next { request, connection, start };
    for (const Next next : {Next::request, Next::connection, Next::start}) {
        SCOPED_TRACE(static_cast<int>(next));
        // The test framework has already run SetUp once. Running it again gives every pass empty
        // journals, an empty desk and a companion wired to the gateway double.
        SetUp();
        ASSERT_TRUE(connect());
        const Host host = local();
        const QString before = *token(host.id);
        // The companion carries out the rotation but its answer is lost. The desk therefore still
        // holds the old key, and only repeating the same rotation ID can bring it the new one.
        companion->loseNextRotationReply = true;
        EXPECT_FALSE(rotate());
        EXPECT_EQ(desk->message, Messages::rotationNotConfirmed());
        EXPECT_EQ(connector->ownerRotationPendingHostID(), host.id);
        ASSERT_EQ(rotations().back().state, State::started);
        EXPECT_EQ(token(host.id), before) << "the new key was never seen";
        // Kept to show that the second send repeats this ID. A new ID would ask for another
        // rotation instead of the result of this one.
        const Uuid rotation = rotations().back().rotationID;

        switch (next) {
        case Next::request:
            EXPECT_TRUE(rotate());
            break;
        case Next::connection:
            EXPECT_TRUE(connect());
            // One report from the first connect and one from this one: finishing the rotation on
            // the way does not add a third.
            EXPECT_EQ(desk->verifiedReports, 2);
            break;
        case Next::start:
            rebuildDesk(desk->preferences.values());
            // The setup was completed earlier, so the restore may act without the owner, and it
            // finishes the saved rotation too.
            restore();
            break;
        }
        EXPECT_EQ(desk->message, Messages::keyReplaced());
        // The lost send and its repeat. The companion is overwritten in place at the end of each
        // pass, so the count begins at zero again.
        ASSERT_EQ(companion->rotations.size(), 2u);
        EXPECT_EQ(companion->rotations[1], rotation);
        EXPECT_EQ(rotations().size(), 1u);
        EXPECT_EQ(rotations().back().state, State::completed);
        EXPECT_EQ(token(host.id), QString::fromStdString(companion->gateway.token));
        EXPECT_EQ(connector->ownerRotationPendingHostID(), std::nullopt);
        EXPECT_TRUE(pinned(host));
        *companion = test::FakeCompanion{};
    }
}

TEST_F(LocalOwnerConnectorTest, RefusedRotationsAreAbandonedAndWorded)
{
    // Retry and unsupported say which of the connector's two markers should name this computer
    // after the refusal. The rotation limit sets neither.
    struct Case {
        CompanionFailure refusal;
        QString sentence;
        bool retry;
        bool unsupported;
    };
    const std::vector<Case> cases{
        {CompanionFailure::rotationLimit, Messages::rotationLimit(), false, false},
        {CompanionFailure::rotationUnsupported, Messages::rotationUnsupported(), false, true},
        {CompanionFailure::rotationNotStarted, Messages::rotationNotStarted(), true, false},
    };
    ASSERT_TRUE(connect());
    const Host host = local();
    const QString key = *token(host.id);
    for (const Case& c : cases) {
        companion->rotationFailures.push_back(c.refusal);
        EXPECT_FALSE(rotate());
        EXPECT_EQ(desk->message, c.sentence);
        // An abandoned record is settled, so the next case begins a new rotation instead of
        // resending the refused one.
        EXPECT_EQ(rotations().back().state, State::abandoned);
        // An empty optional compares unequal to the ID, so false also covers a marker that is not
        // set. The third case expects unsupported to be false right after the second set it, so a
        // new attempt has to clear the old marker.
        EXPECT_EQ(connector->ownerRotationRetryHostID() == host.id, c.retry);
        EXPECT_EQ(connector->ownerRotationUnsupportedHostID() == host.id, c.unsupported);
        EXPECT_EQ(token(host.id), key);
    }
    // A later connection clears the unsupported marker again.
    companion->rotationFailures.push_back(CompanionFailure::rotationUnsupported);
    EXPECT_FALSE(rotate());
    ASSERT_TRUE(connect());
    EXPECT_EQ(connector->ownerRotationUnsupportedHostID(), std::nullopt);
}

TEST_F(LocalOwnerConnectorTest, ASavedRotationThatNeverRanIsReplacedWithinTheSameRequest)
{
    ASSERT_TRUE(connect());
    // Saved before a crash, so the companion never saw it.
    const auto saved = awaitTask(connector->rotationJournal().begin(local().id, QString::fromStdString(gateway.hostID),
                                                                  QString::fromStdString(gateway.revision), *token(local().id)));
    ASSERT_TRUE(saved);
    // Only one refusal is queued, so it meets the saved rotation, and the replacement sent within
    // the same request goes through. In the refusal test the rotation was new, and the same answer
    // ended the request.
    companion->rotationFailures.push_back(CompanionFailure::rotationNotStarted);
    EXPECT_TRUE(rotate());
    ASSERT_EQ(companion->rotations.size(), 2u);
    EXPECT_EQ(companion->rotations[0], saved->rotationID);
    EXPECT_NE(companion->rotations[1], saved->rotationID);
    const auto records = rotations();
    ASSERT_EQ(records.size(), 2u);
    // The saved rotation is settled as abandoned before a second is begun, since the journal holds
    // one started rotation at a time.
    EXPECT_EQ(records[0].state, State::abandoned);
    EXPECT_EQ(records[1].state, State::completed);
    EXPECT_EQ(desk->message, Messages::keyReplaced());
}

TEST_F(LocalOwnerConnectorTest, RotatingNeedsAConnectedComputerAndAFreeDesk)
{
    EXPECT_FALSE(rotate());
    EXPECT_EQ(desk->message, Messages::rotationNeedsConnection());
    EXPECT_TRUE(companion->rotations.empty());

    // Marks the desk as busy with another step. Rotating and connecting are then both turned down.
    desk->setConnecting(true);
    desk->message = QStringLiteral("kept");
    EXPECT_FALSE(rotate());
    // The busy refusal says nothing, so the message of the step that is running stays in place.
    EXPECT_EQ(desk->message, QStringLiteral("kept"));
    EXPECT_FALSE(connect());
    desk->setConnecting(false);

    desk->fixtureMode = true;
    restore();
    // In fixture mode the restore returns before it counts as attempted.
    EXPECT_FALSE(connector->attemptedLocalRestore());
    EXPECT_FALSE(connect());
    // Covers the whole test: none of the two rotations, two connects and one restore reached the
    // companion.
    EXPECT_EQ(companion->inspections, 0);
}

TEST_F(LocalOwnerConnectorTest, AnUnreadableJournalStopsTheRestoreWithASentence)
{
    ASSERT_TRUE(awaitTask(secrets->set(QStringLiteral("{broken"), QString(DeskJournalBindings::ownerRotationAccount))));
    restore();
    EXPECT_EQ(desk->message, Messages::savedSetupUnreadable());
    // The journal is read before the companion is asked, so an unreadable one stops the restore
    // before any request.
    EXPECT_EQ(companion->inspections, 0);
    // A connection treats it as no rotation and authorizes.
    EXPECT_TRUE(connect());
}

// Runs the main loop until the condition holds, for steps that wait on the Secret Service.
bool spinUntil(const std::function<bool()>& done)
{
    // Real time and not the fixture's virtual clock, because the Secret Service answers in real
    // time.
    QDeadlineTimer deadline(std::chrono::seconds(20));
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Checked once more, so a condition that became true in the last turn still counts when the
    // deadline has passed.
    return done();
}

TEST_F(LocalOwnerConnectorTest, ACancelledConnectionSendsNothingAndKeepsWhatWasSaved)
{
    CancellationSource cancel;
    // Cancelled before the step begins, so the test shows that the token is looked at ahead of the
    // first inspection.
    cancel.cancel();
    EXPECT_FALSE(awaitTask(connector->connectLocal(client(), verifier(), false, std::nullopt, cancel.token())));
    EXPECT_EQ(desk->message, Messages::interrupted());
    EXPECT_EQ(companion->inspections, 0);
    EXPECT_TRUE(companion->authorizations.empty());
    EXPECT_FALSE(desk->connecting());
}

TEST_F(LocalOwnerConnectorTest, ARotationCancelledWhileTheCompanionAnswersStaysSaved)
{
    ASSERT_TRUE(connect());
    const Host host = local();
    // Set after the connect, which could not finish while replies are held back.
    companion->deferReplies = true;
    CancellationSource cancel;
    auto rotation = connector->rotateLocalOwnerKey(client(), verifier(), false, cancel.token());
    // Waits until the companion has the request. Cancelling sooner could stop the rotation before
    // it was sent, which is a different case.
    ASSERT_TRUE(spinUntil([&] { return companion->rotations.size() == 1; }));
    EXPECT_TRUE(connector->rotatingOwnerKey());
    // The cancellation comes before the reply is let go, so the step resumes already cancelled,
    // with an answer it does not use.
    cancel.cancel();
    companion->releaseReplies();
    EXPECT_FALSE(awaitTask(std::move(rotation)));
    EXPECT_EQ(desk->message, Messages::rotationNotConfirmed());
    EXPECT_EQ(connector->ownerRotationMessage(), Messages::rotationNotConfirmed());
    // The companion may have replaced the key already, so the record must not be abandoned: its ID
    // is the only way to ask for that result again.
    EXPECT_EQ(rotations().back().state, State::started);
    EXPECT_EQ(connector->ownerRotationPendingHostID(), host.id);
    EXPECT_FALSE(connector->rotatingOwnerKey());

    // The owner's next request finishes the saved rotation.
    companion->deferReplies = false;
    EXPECT_TRUE(rotate());
    EXPECT_EQ(companion->rotations.back(), rotations().back().rotationID);
}

TEST_F(LocalOwnerConnectorTest, AComputerAlreadySavedAtTheAddressIsUsedOnlyWhenItIsTheOnlyOneAndHoldsAKey)
{
    const QString origin = test::LoopbackGateway::shared().origin(test::GatewayDouble::Listener::gateway);
    // The leading space and the trailing slash make the text differ from the gateway's origin, so
    // a plain comparison of strings would miss the match.
    const Host slash{QUuid::createUuid(), QStringLiteral("desk"), QStringLiteral(" ") + origin + QStringLiteral("/")};
    ASSERT_TRUE(awaitTask(desk->hosts().add(slash, std::nullopt)));
    EXPECT_FALSE(connect()) << "saved without a key";
    EXPECT_EQ(desk->message, Messages::notConfirmed());

    const Host twin{QUuid::createUuid(), QStringLiteral("twin"), origin};
    ASSERT_TRUE(awaitTask(desk->hosts().add(twin, QString::fromStdString(gateway.token))));
    // Gives the first computer a key too, so that the shared address is the only reason left for
    // the refusal.
    ASSERT_TRUE(awaitTask(desk->hosts().update(slash, QString::fromStdString(gateway.token))));
    EXPECT_FALSE(connect()) << "two computers at one address";
    EXPECT_FALSE(pinned(slash));

    rebuildDesk({});
    // Added without a key, yet the connect below succeeds: the key saved by the update above is
    // still in the secret store under the same ID, and a rebuilt desk reads the same store.
    ASSERT_TRUE(awaitTask(desk->hosts().add(slash, std::nullopt)));
    ASSERT_TRUE(connect());
    EXPECT_EQ(desk->hosts().hosts().size(), 1u) << "matched, not saved twice";
    EXPECT_EQ(local().id, slash.id);
    EXPECT_TRUE(pinned(local()));
}

TEST_F(LocalOwnerConnectorTest, ThisComputerIsOfflineOnlyOnceReadAndNotConnected)
{
    // Without a saved setup there is no local computer that could be offline.
    EXPECT_FALSE(awaitTask(connector->localServiceOffline()));
    ASSERT_TRUE(connect());
    desk->firstReadRunning = true;
    EXPECT_FALSE(awaitTask(connector->localServiceOffline()));
    desk->firstReadRunning = false;
    // The same state as before except that the first read has ended. Until then a missing
    // connection says nothing about the service.
    EXPECT_TRUE(awaitTask(connector->localServiceOffline()));
    desk->connected.insert(local().id);
    EXPECT_FALSE(awaitTask(connector->localServiceOffline()));
}

// Whatever the step gives back, once it has ended.
template <class T>
QCoro::Task<> ended(QCoro::Task<T> step)
{
    co_await std::move(step);
}

// The coordinator, and the connector with it, can go while a step waits on the secret store or on
// the companion; that step must end on a later turn without touching what went.
TEST_F(LocalOwnerConnectorTest, AStepStillWaitingWhenTheConnectorGoesEndsWithoutTouchingIt)
{
    enum class Held { keyring, companion };
    struct Case {
        const char* name;
        bool connectedFirst;
        Held held;
        // A function and not a task, because a task would start at once, before the hold is in
        // place. It looks up the connector when called and so gets the one built for that pass.
        std::function<QCoro::Task<>()> start;
        // What the step has reached when the connector goes.
        std::function<bool()> waiting;
    };
    const auto inRead = [this] { return secrets->heldReads() > 0; };
    const std::vector<Case> cases = {
        {"a journal read of the pending rotation", true, Held::keyring,
         [this] { return connector->refreshOwnerRotationPending(); }, inRead},
        {"the restore's read of the saved setup", true, Held::keyring,
         [this] { return ended(connector->restoreLocalConnection(client(), verifier(), false)); }, inRead},
        {"the offline check's read of the saved setup", true, Held::keyring,
         [this] { return ended(connector->localServiceOffline()); }, inRead},
        {"a connection's read of the pending rotation", false, Held::keyring,
         [this] { return ended(connector->connectLocal(client(), verifier(), false, std::nullopt)); }, inRead},
        {"an inspection held by the companion", false, Held::companion,
         [this] { return ended(connector->connectLocal(client(), verifier(), false, std::nullopt)); },
         [this] { return companion->inspections == 1; }},
        {"a rotation held by the companion", true, Held::companion,
         [this] { return ended(connector->rotateLocalOwnerKey(client(), verifier(), false)); },
         [this] { return companion->rotations.size() == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous pass destroyed the connector. The secret store is not cleared here, so
        // journals carry over from pass to pass.
        rebuildDesk({});
        if (c.connectedFirst) {
            ASSERT_TRUE(connect());
        }
        // The preparing connect inspects twice, so without this the case that waits for exactly
        // one inspection would not be met.
        companion->inspections = 0;
        companion->rotations.clear();
        const int verified = desk->verifiedReports;
        const std::size_t saved = desk->hosts().hosts().size();
        // Replies and reads are held only now, as the preparing connect needs both to go through.
        companion->deferReplies = c.held == Held::companion;
        if (c.held == Held::keyring)
            secrets->hold();

        QCoro::Task<> step = c.start();
        ASSERT_TRUE(spinUntil(c.waiting)) << "the step never reached what holds it";
        // A step that had already ended would pass the checks below without having been tested.
        ASSERT_FALSE(step.isReady()) << "the step must still be waiting";
        // Taken once the step is held, since it may rightly have set a message on its way there.
        // Only a later change counts against it.
        const std::optional<QString> message = desk->message;
        // Only the connector goes. The desk and the secret store stay, so the checks below can
        // still see whether the step acted on the desk.
        connector.reset();
        secrets->release();
        companion->releaseReplies();
        companion->deferReplies = false;
        // The step resumes and ends in here. One that carried on as if the connector still existed
        // would show it now or in the desk's state below.
        awaitTask(std::move(step));

        EXPECT_EQ(desk->message, message);
        EXPECT_EQ(desk->verifiedReports, verified);
        EXPECT_EQ(desk->hosts().hosts().size(), saved);
    }
}

} // namespace
} // namespace pelorin
