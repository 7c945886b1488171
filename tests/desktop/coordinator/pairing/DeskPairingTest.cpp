#include "desktop/coordinator/pairing/DeskPairing.h"

#include "client/core/async/VirtualClock.h"
#include "client/store/HostStore.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/devices/FakeDeviceGateway.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QUrlQuery>

#include <coroutine>
#include <utility>
#include <vector>

using namespace pelorin;
using pelorin::test::FakeDeviceGateway;

namespace {

const QString gatewayHost = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString code = QStringLiteral("vt_pair_") + QString(43, u'B');
const QString origin = QStringLiteral("https://studio.example");

// A secret store whose next write to one account keeps another text, or that refuses writes.
class QuirkySecretStore : public InMemorySecretStore {
public:
    QString garbledAccount;
    bool refuseWrites = false;
    int sets = 0;
    // While set, every pairing read waits for openReads(), as a keyring that asks to be unlocked.
    bool holdReads = false;
    int heldReads = 0;

    struct ReadGate {
        QuirkySecretStore* store;
        bool await_ready() const noexcept { return !store->holdReads; }
        void await_suspend(std::coroutine_handle<> waiter) { store->waiting_.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    void openReads()
    {
        holdReads = false;
        for (const std::coroutine_handle<> waiter : std::exchange(waiting_, {}))
            waiter.resume();
    }
    QCoro::Task<std::optional<QString>> get(QString account) override
    {
        if (holdReads) {
            ++heldReads;
            co_await ReadGate{this};
        }
        co_return co_await InMemorySecretStore::get(account);
    }
    QCoro::Task<bool> set(QString value, QString account) override
    {
        ++sets;
        if (refuseWrites)
            co_return false;
        if (account == garbledAccount) {
            // The next write to this account keeps another text than the one written.
            garbledAccount.clear();
            value += QLatin1Char('~');
        }
        co_return co_await InMemorySecretStore::set(value, account);
    }

private:
    std::vector<std::coroutine_handle<>> waiting_;
};

// The computer as the tests need it: one device registry, a runtime and the faults.
struct Computer {
    std::set<QString> claimedTokens;
    int claims = 0;
    int claimStatus = 200;
    QString identity = gatewayHost;
    QString runtimeIdentity = gatewayHost;
    bool reachable = true;

    Expected<GatewayResponse, TransportError> answer(const GatewayRequest& request)
    {
        if (!reachable)
            return Unexpected{TransportError{UrlError{UrlErrorCode::cannotConnectToHost}}};
        const QString bearer = QString::fromUtf8(request.header("Authorization").value_or(QByteArray()));
        const bool device = bearer.startsWith("Bearer ") && claimedTokens.contains(bearer.mid(7));
        if (request.url.endsWith("/v1/devices/claim")) {
            ++claims;
            if (claimStatus != 200)
                return FakeDeviceGateway::reply(claimStatus, "{}");
            const auto body = QJsonDocument::fromJson(*request.body).object();
            claimedTokens.insert(body.value("deviceToken").toString());
            return FakeDeviceGateway::reply(
                200, FakeDeviceGateway::json(
                         {{"hostId", identity},
                          {"device", QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                 {"name", body.value("name")},
                                                 {"createdAt", "2026-05-01T10:00:00Z"}}}}));
        }
        if (!device)
            return FakeDeviceGateway::reply(401, "{}");
        if (request.url.endsWith("/v1/devices/self"))
            return FakeDeviceGateway::reply(
                200, FakeDeviceGateway::json(
                         {{"hostId", identity},
                          {"access", "device"},
                          {"device", QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                 {"name", "Desk"},
                                                 {"createdAt", "2026-05-01T10:00:00Z"}}}}));
        if (request.url.endsWith("/v1/runtime/status"))
            return FakeDeviceGateway::reply(
                200, FakeDeviceGateway::json({{"ready", true},
                                              {"protocolVersion", 1},
                                              {"hostId", runtimeIdentity},
                                              {"capabilities", QJsonObject{{"durableOperations", true},
                                                                           {"eventReplay", true}}}}));
        return FakeDeviceGateway::reply(404, "{}");
    }
};

class DeskPairingTest : public ::testing::Test {
protected:
    VirtualClock clock{std::chrono::system_clock::from_time_t(1777629600)};  // 2026-05-01T10:00:00Z
    InMemoryPreferencesStore defaults;
    QuirkySecretStore secrets;
    HostStore hosts{defaults, secrets};
    Computer computer;
    FakeDeviceGateway gateway;
    int refreshes = 0;
    std::unique_ptr<DeskPairing> pairing;

    void SetUp() override
    {
        gateway.answer = [this](const GatewayRequest& request) { return computer.answer(request); };
        pairing = make();
    }

    std::unique_ptr<DeskPairing> make()
    {
        return std::make_unique<DeskPairing>(DeskPairing::Dependencies{
            secrets, hosts, clock.wall(),
            [this](const Host&) -> Expected<DeviceAccessTransport, TransportError> { return gateway.transport(); },
            [this]() -> QCoro::Task<> {
                ++refreshes;
                co_return;
            },
            {}, QStringLiteral("Desk"), false});
    }

    QDateTime now() const { return QDateTime::fromSecsSinceEpoch(1777629600, Qt::UTC); }

    DevicePairingInvitation invitation(int expiresInSeconds = 300)
    {
        QUrlQuery query;
        return *DevicePairingInvitation::fromLink(
            QStringLiteral("vantra://pair?name=Studio&url=%1&code=%2&hostId=%3&expiresAt=%4")
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(origin)), code, gatewayHost,
                     now().addSecs(expiresInSeconds).toString(Qt::ISODate)));
    }

    // Starts a connection whose keyring reads wait, makes the second call meanwhile, then lets the
    // keyring answer: one claim, and the first call's outcome.
    void overlapWith(const std::function<QCoro::Task<>(DeskPairing&, DevicePairingInvitation)>& second)
    {
        secrets.holdReads = true;
        const auto first = test::started(pairing->connectInvitation(invitation()));
        ASSERT_FALSE(first->done);
        EXPECT_TRUE(pairing->connecting());
        const auto overlapping = test::started(second(*pairing, invitation()));
        EXPECT_TRUE(overlapping->done);
        EXPECT_EQ(secrets.heldReads, 1);
        secrets.openReads();
        ASSERT_TRUE(test::spinUntil([&] { return first->done; }));
        EXPECT_EQ(computer.claims, 1);
        EXPECT_EQ(pairing->connectionMessage(), "Connected to Studio.");
        EXPECT_FALSE(pairing->connecting());
    }

    std::optional<QString> stored(const QString& account) { return QCoro::waitFor(secrets.get(account)); }
    int requestsTo(const QString& path)
    {
        return static_cast<int>(std::ranges::count_if(gateway.requests, [&](const auto& r) { return r.url.endsWith(path); }));
    }
};

} // namespace

TEST_F(DeskPairingTest, PairsFromAnInvitation)
{
    QCoro::waitFor(pairing->connectInvitation(invitation()));
    EXPECT_EQ(pairing->connectionMessage(), "Connected to Studio.");
    ASSERT_EQ(hosts.hosts().size(), 1u);
    const Host saved = hosts.hosts()[0];
    EXPECT_EQ(saved.baseURL, origin);
    const auto token = stored(HostStore::tokenAccount(saved.id));
    ASSERT_TRUE(token);
    EXPECT_TRUE(computer.claimedTokens.contains(*token));
    EXPECT_FALSE(stored(QString(DeskPairing::pendingAccount)));
    EXPECT_FALSE(pairing->hasPendingPairing());
    EXPECT_FALSE(pairing->connecting());
    EXPECT_EQ(pairing->verifiedAccessLabel(), "Device access");
    EXPECT_EQ(refreshes, 1);
}

// A double click on Connect, or Connect and Check connection together: the second call comes
// while the first still waits for the keyring, before anything was claimed, and does nothing.
TEST_F(DeskPairingTest, ASecondConnectWhileTheFirstReadsTheKeyringDoesNothing)
{
    overlapWith([](DeskPairing& desk, DevicePairingInvitation again) { return desk.connectInvitation(again); });
}

TEST_F(DeskPairingTest, ACheckWhileAConnectReadsTheKeyringDoesNothing)
{
    overlapWith([](DeskPairing& desk, DevicePairingInvitation) { return desk.resumePairing(true); });
}

TEST_F(DeskPairingTest, AMismatchedReadBackSendsNoClaim)
{
    secrets.garbledAccount = QString(DeskPairing::pendingAccount);
    QCoro::waitFor(pairing->connectInvitation(invitation()));
    EXPECT_EQ(pairing->connectionMessage(), "The pairing could not be saved securely. No claim was sent.");
    EXPECT_TRUE(gateway.requests.empty());
}

TEST_F(DeskPairingTest, ARefusedFirstClaimDiscardsTheRecord)
{
    computer.claimStatus = 410;
    QCoro::waitFor(pairing->connectInvitation(invitation()));
    EXPECT_EQ(pairing->connectionMessage(),
              "This code was already used or has expired. Create a new one on the computer.");
    EXPECT_FALSE(stored(QString(DeskPairing::pendingAccount)));
    EXPECT_FALSE(pairing->hasPendingPairing());
    EXPECT_TRUE(hosts.hosts().empty());
}

TEST_F(DeskPairingTest, AnExpiredInvitationSendsNothing)
{
    QCoro::waitFor(pairing->connectInvitation(invitation(0)));
    EXPECT_EQ(pairing->connectionMessage(), "This invitation has expired. Create a new one on the computer.");
    EXPECT_TRUE(gateway.requests.empty());
    EXPECT_FALSE(stored(QString(DeskPairing::pendingAccount)));
}

TEST_F(DeskPairingTest, AnExpiredRetrySendsNothing)
{
    computer.reachable = false;
    QCoro::waitFor(pairing->connectInvitation(invitation(60)));
    ASSERT_TRUE(pairing->hasPendingPairing());
    computer.reachable = true;
    clock.advance(std::chrono::seconds(60));
    gateway.requests.clear();
    QCoro::waitFor(pairing->resumePairing(true));
    EXPECT_EQ(requestsTo("/devices/claim"), 0);
    EXPECT_EQ(requestsTo("/devices/self"), 1);
    EXPECT_TRUE(pairing->hasPendingPairing());
    EXPECT_EQ(pairing->connectionMessage(),
              "The connection still isn't confirmed, and the invitation you used is still saved. The computer "
              "answered but did not accept it: choose Check connection once more, and if it fails again create a "
              "new invitation on the computer.");
}

TEST_F(DeskPairingTest, ALiveRetryClaimsOnceWithTheSavedToken)
{
    computer.reachable = false;
    QCoro::waitFor(pairing->connectInvitation(invitation()));
    EXPECT_EQ(pairing->connectionMessage(), "Pelorin Desk couldn't confirm the connection. The invitation you used "
                                            "is saved securely. Choose Check connection to try again.");
    const QString savedToken = pairing->pendingPairing()->token;
    computer.reachable = true;
    gateway.requests.clear();
    QCoro::waitFor(pairing->resumePairing(true));
    EXPECT_EQ(requestsTo("/devices/claim"), 1);
    EXPECT_EQ(requestsTo("/devices/self"), 2);
    EXPECT_EQ(computer.claimedTokens, std::set<QString>{savedToken});
    EXPECT_EQ(pairing->connectionMessage(), "Connected to Studio.");
}

// The desk dies after saving the pairing (nothing claimed) or after the claim (nothing confirmed):
// all that survives is secure storage, and a fresh desk finishes with the one saved token.
TEST_F(DeskPairingTest, AfterADeathBeforeOrAfterTheClaimAFreshDeskResumesWithoutASecondToken)
{
    for (const bool claimArrived : {false, true}) {
        computer = Computer{};
        for (const auto& account : secrets.values().keys())
            QCoro::waitFor(secrets.remove(account));
        computer.reachable = false;
        QCoro::waitFor(pairing->connectInvitation(invitation()));
        const auto saved = DesktopPendingPairing::decode(stored(QString(DeskPairing::pendingAccount))->toUtf8());
        ASSERT_TRUE(saved);
        if (claimArrived)
            computer.claimedTokens.insert(saved->token);
        pairing.reset();
        computer.reachable = true;
        auto restarted = make();
        gateway.requests.clear();
        QCoro::waitFor(restarted->resumePairing(true));
        EXPECT_EQ(restarted->connectionMessage(), "Connected to Studio.") << claimArrived;
        EXPECT_EQ(computer.claimedTokens, std::set<QString>{saved->token}) << claimArrived;
        EXPECT_EQ(requestsTo("/devices/claim"), claimArrived ? 0 : 1) << claimArrived;
        pairing = make();
    }
}

TEST_F(DeskPairingTest, AChangedIdentityPublishesNothing)
{
    computer.runtimeIdentity = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QCoro::waitFor(pairing->connectInvitation(invitation()));
    EXPECT_TRUE(hosts.hosts().empty());
    EXPECT_TRUE(pairing->hasPendingPairing());
}

TEST_F(DeskPairingTest, AFailedPublishRestoresThePreviousToken)
{
    const Host known{QUuid::createUuid(), "Studio", origin};
    QCoro::waitFor(hosts.add(known, QStringLiteral("previous-token")));
    secrets.garbledAccount = HostStore::tokenAccount(known.id);
    QCoro::waitFor(pairing->connectInvitation(invitation()));
    EXPECT_EQ(stored(HostStore::tokenAccount(known.id)), "previous-token");
    EXPECT_TRUE(pairing->hasPendingPairing());
}

TEST_F(DeskPairingTest, SavingForLaterPrunesSpentEntriesAndCompletionClearsTheArchive)
{
    computer.reachable = false;
    QCoro::waitFor(pairing->connectInvitation(invitation(30)));
    QCoro::waitFor(pairing->retireExpiredPairing(now().addSecs(30)));
    EXPECT_EQ(pairing->connectionMessage(), "The invitation is saved for later. You can recover it from Recover a "
                                            "saved pairing, or use a new invitation. Nothing changed on the computer.");
    ASSERT_EQ(pairing->recoverableConnections().size(), 1u);
    EXPECT_TRUE(pairing->recoverableConnections()[0].name.startsWith(QString::fromUtf8("Studio · saved ")));
    QCoro::waitFor(pairing->recoverPairing(pairing->recoverableConnections()[0].id));
    EXPECT_TRUE(pairing->hasPendingPairing());
    computer.reachable = true;
    computer.claimedTokens.insert(pairing->pendingPairing()->token);  // the first claim had gone through
    QCoro::waitFor(pairing->resumePairing(false));
    EXPECT_EQ(pairing->connectionMessage(), "Connected to Studio.");
    EXPECT_TRUE(pairing->recoverableConnections().empty());
    EXPECT_FALSE(stored(QString(DeskPairing::archiveAccount)));
}

TEST_F(DeskPairingTest, AFullArchiveRefusesAndKeepsThePending)
{
    std::vector<DesktopPendingPairing> archive;
    for (int i = 0; i < 16; ++i)
        archive.push_back({Host{QUuid::createUuid(), "Old", QStringLiteral("https://old%1.example").arg(i)},
                           gatewayHost, code, now(), QStringLiteral("t%1").arg(i)});
    QCoro::waitFor(secrets.set(QString::fromUtf8(DesktopPendingPairing::encodeArchive(archive)),
                               QString(DeskPairing::archiveAccount)));
    computer.reachable = false;
    QCoro::waitFor(pairing->connectInvitation(invitation(30)));
    QCoro::waitFor(pairing->retireExpiredPairing(now().addSecs(31)));
    EXPECT_EQ(pairing->connectionMessage(),
              "Pelorin Desk can't save any more pairings for later. The invitation you used is still saved.");
    EXPECT_TRUE(pairing->hasPendingPairing());
    archive.push_back(archive.back());
    QCoro::waitFor(secrets.set(QString::fromUtf8(DesktopPendingPairing::encodeArchive(archive)),
                               QString(DeskPairing::archiveAccount)));
    EXPECT_FALSE(QCoro::waitFor(pairing->reloadPairingStorage()));
    EXPECT_TRUE(pairing->pairingStorageUnavailable());
}

TEST_F(DeskPairingTest, ConnectsByTokenAfterProvingIt)
{
    computer.claimedTokens.insert("typed-token");
    QCoro::waitFor(pairing->connect(" Studio ", " https://studio.example/ ", "typed-token"));
    EXPECT_EQ(pairing->connectionMessage(), "Connected to  Studio .");
    ASSERT_EQ(hosts.hosts().size(), 1u);
    EXPECT_EQ(hosts.hosts()[0].baseURL, origin);
    EXPECT_EQ(hosts.hosts()[0].name, " Studio ");
    EXPECT_EQ(stored(HostStore::tokenAccount(hosts.hosts()[0].id)), "typed-token");

    QCoro::waitFor(pairing->verifySelectedAccess());
    EXPECT_EQ(pairing->verifiedAccessLabel(), "Device access");
    EXPECT_FALSE(pairing->connectionMessage());

    QCoro::waitFor(pairing->connect("Studio", origin, "wrong-token"));
    EXPECT_EQ(pairing->connectionMessage(), "Connection could not be verified. Check the computer address and access "
                                            "token, or ask the owner whether access was revoked, then try again.");
    EXPECT_EQ(stored(HostStore::tokenAccount(hosts.hosts()[0].id)), "typed-token");
    QCoro::waitFor(pairing->connect("   ", origin, "x"));
    EXPECT_EQ(pairing->connectionMessage(), "Enter a name, a valid computer address and an access token.");
}

TEST(DesktopPendingPairing, RoundTripsAndRebuildsItsInvitation)
{
    const DesktopPendingPairing pairing{Host{QUuid::createUuid(), "Studio", "https://studio.example"}, gatewayHost, code,
                                        QDateTime::fromMSecsSinceEpoch(1777629600123, Qt::UTC), "vt_device_x"};
    const QByteArray text = DesktopPendingPairing::encode(pairing);
    EXPECT_TRUE(text.contains("\"expiresAt\":799322400.123")) << text.toStdString();
    EXPECT_EQ(DesktopPendingPairing::decode(text).value(), pairing);
    const QByteArray archive = DesktopPendingPairing::encodeArchive({pairing, pairing});
    ASSERT_TRUE(archive.startsWith('[')) << archive.toStdString();
    EXPECT_EQ(DesktopPendingPairing::decodeArchive(archive).value().size(), 2u);
    const auto first = pairing.invitation();
    const auto second = pairing.invitation();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->expiresAt, pairing.expiresAt);
    EXPECT_EQ(first->code, code);
    DesktopPendingPairing insecure = pairing;
    insecure.host.baseURL = "http://box.tail1.ts.net";
    EXPECT_FALSE(insecure.invitation());
}
