// Connecting and pairing against the gateway double over real pinned TLS on 127.0.0.1, with every
// record in a real Secret Service on a private bus.

#include "base/FaultPoints.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransport.h"
#include "client/store/DesktopSecretStore.h"
#include "client/store/HostStore.h"
#include "desktop/coordinator/pairing/DeskPairing.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/gateway-double/GatewayDouble.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/PrivateSecretService.h"
#include "tests/platform/support/QtPrinters.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <exception>
#include <unistd.h>

namespace pelorin {
namespace {

using test::awaitTask;
using test::GatewayDouble;
using Listener = GatewayDouble::Listener;

const auto wallStart = std::chrono::system_clock::from_time_t(1777629600);  // 2026-05-01T10:00:00Z

// The settings a crashing child needs to reach the parent's double and secret store.
constexpr const char* childPoint = "PELORIN_PAIRING_CHILD_POINT";
constexpr const char* childLink = "PELORIN_PAIRING_CHILD_LINK";
constexpr const char* childCertificate = "PELORIN_PAIRING_CHILD_CERTIFICATE";
constexpr int diedAtFaultPoint = 86;

const char* const connected = "Connected to Studio.";
const char* const unconfirmed = "Pelorin Desk couldn't confirm the connection. The invitation you used is saved "
                                "securely. Choose Check connection to try again.";
const char* const notAccepted = "The connection still isn't confirmed, and the invitation you used is still saved. "
                                "The computer answered but did not accept it: choose Check connection once more, "
                                "and if it fails again create a new invitation on the computer.";
const char* const notVerified = "Connection could not be verified. Check the computer address and access token, or "
                                "ask the owner whether access was revoked, then try again.";

GatewayDouble& sharedDouble()
{
    static GatewayDouble* const gateway = new GatewayDouble;
    return *gateway;
}

QDateTime wallTime(std::chrono::system_clock::time_point at)
{
    return QDateTime::fromSecsSinceEpoch(std::chrono::system_clock::to_time_t(at), Qt::UTC);
}

// The desk secret store, with one write that keeps another text than the one written.
class GarblingDeskStore : public DesktopSecretStore {
public:
    QString garbledAccount;

    QCoro::Task<bool> set(QString value, QString account) override
    {
        if (!garbledAccount.isEmpty() && account == garbledAccount) {
            garbledAccount.clear();
            value += QLatin1Char('~');
        }
        co_return co_await DesktopSecretStore::set(std::move(value), std::move(account));
    }
};

// One run of the desk's pairing: its own saved computers and clock over the shared secret store.
struct Desk {
    Desk(DesktopSecretStore& secrets, QByteArray pinned, std::chrono::system_clock::time_point now)
        : clock(now), hosts(preferences, secrets)
    {
        pairing = std::make_unique<DeskPairing>(DeskPairing::Dependencies{
            secrets, hosts, clock.wall(),
            [this, pinned](const Host& host) -> Expected<DeviceAccessTransport, TransportError> {
                return transportFor(host, pinned);
            },
            [this]() -> QCoro::Task<> {
                ++refreshes;
                co_return;
            },
            {}, QStringLiteral("Desk"), false});
    }

    // The double's certificate pinned for a loopback origin, as the hub does for a verified
    // computer.
    Expected<DeviceAccessTransport, TransportError> transportFor(const Host& host, const QByteArray& pinned)
    {
        auto made = MacGatewayTransport::make(
            MacGatewayTransport::Policy::local(DevicePairingInvitation::trimmedOrigin(host.baseURL), pinned),
            clock.monotonic());
        if (!made)
            return Unexpected{TransportError{made.error()}};
        std::shared_ptr<MacGatewayTransport> transport = std::move(*made);
        return DeviceAccessTransport([transport](GatewayRequest request) { return transport->data(std::move(request)); });
    }

    VirtualClock clock;
    InMemoryPreferencesStore preferences;
    HostStore hosts;
    int refreshes = 0;
    std::unique_ptr<DeskPairing> pairing;
};

class DeskPairingGatewayTest : public test::SecretServiceTest {
protected:
    void SetUp() override
    {
        SecretServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gateway().isRunning()) << gateway().error().toStdString();
        startAfresh();
    }

    // A computer that knows nothing yet, no saved pairing, and a desk that was never connected.
    void startAfresh()
    {
        gateway().reset();
        gateway().control("POST", "/devices",
                          QJsonObject{{"hostId", hostId}, {"now", wallTime(wallStart).toString(Qt::ISODate)}});
        // The secret service lives as long as the test program; each test starts from no pairing.
        for (const QLatin1StringView account : {DeskPairing::pendingAccount, DeskPairing::archiveAccount})
            awaitTask(secrets.remove(QString(account)));
        desk = std::make_unique<Desk>(secrets, pinned(), wallStart);
    }

    static GatewayDouble& gateway() { return sharedDouble(); }
    static QByteArray pinned() { return gateway().certificate(GatewayDouble::Certificate::pinned); }
    static QString origin() { return gateway().origin(Listener::gateway); }
    DeskPairing& pairing() { return *desk->pairing; }

    // A pairing link for a code the computer holds, expiring that many seconds after the start.
    QString link(int expiresInSeconds = 300, const QString& name = QStringLiteral("Studio"))
    {
        const QJsonObject made = gateway().control(
            "POST", "/devices/invitation",
            QJsonObject{{"expiresAt", wallTime(wallStart + std::chrono::seconds(expiresInSeconds)).toString(Qt::ISODate)}});
        return QStringLiteral("vantra://pair?name=%1&url=%2&code=%3&hostId=%4&expiresAt=%5")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)), QString::fromLatin1(QUrl::toPercentEncoding(origin())),
                 made.value("code").toString(), made.value("hostId").toString(),
                 QString::fromLatin1(QUrl::toPercentEncoding(made.value("expiresAt").toString())));
    }
    DevicePairingInvitation invitation(int expiresInSeconds = 300) { return *DevicePairingInvitation::fromLink(link(expiresInSeconds)); }

    QJsonObject computer() const { return gateway().control("GET", "/devices"); }
    QJsonArray claims() const { return computer().value("claims").toArray(); }
    int requestsTo(const QString& path) const
    {
        int count = 0;
        for (const auto& request : gateway().requestsAt(Listener::gateway))
            count += request.toObject().value("url").toString() == path ? 1 : 0;
        return count;
    }
    std::optional<QString> stored(const QString& account)
    {
        auto read = awaitTask(secrets.pairingRecord(account));
        EXPECT_TRUE(read) << account.toStdString();
        return read ? *read : std::nullopt;
    }
    std::optional<DesktopPendingPairing> savedPairing()
    {
        const auto text = stored(QString(DeskPairing::pendingAccount));
        if (!text)
            return std::nullopt;
        auto decoded = DesktopPendingPairing::decode(text->toUtf8());
        return decoded ? std::optional(std::move(*decoded)) : std::nullopt;
    }

    const QString hostId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    GarblingDeskStore secrets;
    std::unique_ptr<Desk> desk;
};

TEST_F(DeskPairingGatewayTest, AddsAComputerByTokenOnlyOnceTheTokenAndItsRuntimeAreProven)
{
    struct Case {
        const char* what;
        QString token;
        QJsonObject faults;
        std::optional<QString> label;  // none: nothing is saved
    };
    const std::vector<Case> cases{
        {"the owner's token", gateway().token(), {}, QStringLiteral("Owner access")},
        {"a token nobody holds", QStringLiteral("not-a-token"), {}, std::nullopt},
        {"an identity that changes between the two reads", gateway().token(),
         QJsonObject{{"identityAfter", QJsonObject{{"reads", 1}, {"hostId", QUuid::createUuid().toString(QUuid::WithoutBraces)}}}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desk = std::make_unique<Desk>(secrets, pinned(), wallStart);
        gateway().control("POST", "/devices/faults", c.faults);
        awaitTask(pairing().connect(QStringLiteral("Studio"), origin() + QStringLiteral("/ "), c.token));
        EXPECT_FALSE(pairing().connecting());
        if (!c.label) {
            EXPECT_EQ(pairing().connectionMessage(), notVerified);
            EXPECT_TRUE(desk->hosts.hosts().empty());
            continue;
        }
        EXPECT_EQ(pairing().connectionMessage(), connected);
        ASSERT_EQ(desk->hosts.hosts().size(), 1u);
        const Host saved = desk->hosts.hosts()[0];
        EXPECT_EQ(saved.baseURL, origin());
        EXPECT_EQ(desk->hosts.selectedHost(), saved);
        EXPECT_EQ(stored(HostStore::tokenAccount(saved.id)), c.token);
        EXPECT_EQ(desk->hosts.knownToken(saved.id), c.token) << "the readers know the token before the next start";
        EXPECT_EQ(pairing().verifiedAccessLabel(), c.label);
        EXPECT_EQ(desk->refreshes, 1);

        awaitTask(pairing().verifySelectedAccess());
        EXPECT_EQ(pairing().verifiedAccessLabel(), c.label) << "the saved token verifies again";
        awaitTask(secrets.remove(HostStore::tokenAccount(saved.id)));
    }
}

TEST_F(DeskPairingGatewayTest, PairsFromAnInvitationTheComputerMade)
{
    // The owner's desk asks the computer for an invitation; this desk pairs with it.
    const Host owner{QUuid::createUuid(), QStringLiteral("Studio"), origin()};
    const DeviceAccessAPI ownerAPI(owner, gateway().token(), *desk->transportFor(owner, pinned()));
    const auto made = awaitTask(ownerAPI.createPhoneInvitation(QStringLiteral("Studio"), hostId.toUpper(),
                                                               wallTime(wallStart)));
    ASSERT_TRUE(made) << made.error().index();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\Avt_pair_[A-Za-z0-9_-]{43}\\z")).match(made->code).hasMatch());
    EXPECT_EQ(made->expiresAt, wallTime(wallStart + std::chrono::seconds(300)));

    awaitTask(pairing().connectInvitation(*made));
    EXPECT_EQ(pairing().connectionMessage(), connected);
    EXPECT_FALSE(pairing().connecting());
    EXPECT_FALSE(pairing().hasPendingPairing());
    EXPECT_EQ(stored(QString(DeskPairing::pendingAccount)), std::nullopt);
    EXPECT_EQ(pairing().verifiedAccessLabel(), QStringLiteral("Device access"));

    const QJsonArray sent = claims();
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject claim = sent[0].toObject();
    const QString token = claim.value("deviceToken").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\Avt_device_[A-Za-z0-9_-]{43}\\z")).match(token).hasMatch());
    EXPECT_EQ(claim.value("code").toString(), made->code);
    EXPECT_EQ(claim.value("name").toString(), QStringLiteral("Desk"));
    for (const auto& request : gateway().requestsAt(Listener::gateway)) {
        if (request.toObject().value("url").toString() == QStringLiteral("/v1/devices/claim")) {
            EXPECT_EQ(test::loggedHeader(request.toObject(), QStringLiteral("Authorization")), QString())
                << "the device token travels only in the body";
        }
    }

    ASSERT_EQ(desk->hosts.hosts().size(), 1u);
    const Host saved = desk->hosts.hosts()[0];
    EXPECT_EQ(saved.name, QStringLiteral("Studio"));
    EXPECT_EQ(saved.baseURL, origin());
    EXPECT_EQ(stored(HostStore::tokenAccount(saved.id)), token);
    EXPECT_EQ(desk->hosts.knownToken(saved.id), token) << "the readers know the token before the next start";
    EXPECT_EQ(computer().value("devices").toArray().size(), 1);
}

TEST_F(DeskPairingGatewayTest, AMismatchedReadBackOfTheSavedPairingSendsNoClaim)
{
    secrets.garbledAccount = QString(DeskPairing::pendingAccount);
    awaitTask(pairing().connectInvitation(invitation()));
    EXPECT_EQ(pairing().connectionMessage(), QStringLiteral("The pairing could not be saved securely. No claim was sent."));
    EXPECT_FALSE(pairing().hasPendingPairing());
    EXPECT_FALSE(pairing().connecting());
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/devices/claim")), 0);
    EXPECT_TRUE(claims().isEmpty());
}

// The computer refuses the first claim as final: the code expired (410) or another device spent
// it first (409 "invitation_already_used").
TEST_F(DeskPairingGatewayTest, AFinalRefusalOfTheFirstClaimDiscardsTheSavedPairing)
{
    for (const bool spentByAnother : {false, true}) {
        SCOPED_TRACE(spentByAnother ? "409" : "410");
        startAfresh();
        const DevicePairingInvitation pairingInvitation = invitation();
        if (spentByAnother) {
            const DeviceAccessAPI phone(pairingInvitation.host, std::nullopt,
                                        *desk->transportFor(pairingInvitation.host, pinned()));
            const auto phoneToken = DevicePairingInvitation::makeDeviceToken();
            ASSERT_TRUE(awaitTask(phone.claim(pairingInvitation, *phoneToken, QStringLiteral("Phone"), true)));
        } else {
            gateway().control("POST", "/devices/faults", QJsonObject{{"claimGone", 1}});
        }
        awaitTask(pairing().connectInvitation(pairingInvitation));
        EXPECT_EQ(pairing().connectionMessage(),
                  QStringLiteral("This code was already used or has expired. Create a new one on the computer."));
        EXPECT_FALSE(pairing().hasPendingPairing());
        EXPECT_EQ(stored(QString(DeskPairing::pendingAccount)), std::nullopt);
        EXPECT_TRUE(desk->hosts.hosts().empty());
        const QJsonArray sent = claims();
        ASSERT_EQ(sent.size(), spentByAnother ? 2 : 1);
        EXPECT_EQ(sent.last().toObject().value("status").toInt(), spentByAnother ? 409 : 410);
    }
}

// The first claim is lost on the way (the connection drops); "Try the invitation again" sends it
// once more with the saved token while the invitation lives, and sends nothing once it expired.
TEST_F(DeskPairingGatewayTest, ARetryClaimsOnceWithTheSavedTokenOnlyWhileTheInvitationLives)
{
    for (const bool expired : {false, true}) {
        SCOPED_TRACE(expired ? "expired" : "live");
        startAfresh();
        gateway().script(QJsonObject{{"path", "/v1/devices/claim"}, {"reply", QJsonObject{{"reset", true}}}});
        awaitTask(pairing().connectInvitation(invitation(60)));
        EXPECT_EQ(pairing().connectionMessage(), unconfirmed);
        const auto saved = savedPairing();
        ASSERT_TRUE(saved);
        ASSERT_TRUE(pairing().hasPendingPairing());

        desk = std::make_unique<Desk>(secrets, pinned(), wallStart + std::chrono::seconds(expired ? 60 : 1));
        awaitTask(pairing().resumePairing(true));
        EXPECT_EQ(requestsTo(QStringLiteral("/v1/devices/claim")), expired ? 1 : 2);
        if (expired) {
            EXPECT_TRUE(claims().isEmpty());
            EXPECT_EQ(pairing().connectionMessage(), notAccepted);
            EXPECT_EQ(savedPairing(), saved);
            EXPECT_TRUE(desk->hosts.hosts().empty());
            continue;
        }
        ASSERT_EQ(claims().size(), 1);
        EXPECT_EQ(claims()[0].toObject().value("deviceToken").toString(), saved->token);
        EXPECT_EQ(pairing().connectionMessage(), connected);
        EXPECT_EQ(stored(HostStore::tokenAccount(saved->host.id)), saved->token);
    }
}

TEST_F(DeskPairingGatewayTest, AFailedPublishRestoresThePreviousTokenAndLogsOnlyTheComputersId)
{
    const Host known{QUuid::createUuid(), QStringLiteral("Studio"), origin()};
    const QString account = HostStore::tokenAccount(known.id);
    ASSERT_TRUE(awaitTask(desk->hosts.add(known, QStringLiteral("previous-token"))));
    secrets.garbledAccount = account;

    static QStringList logged;
    logged.clear();
    const QtMessageHandler earlier = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { logged.append(message); });
    awaitTask(pairing().connectInvitation(invitation()));
    qInstallMessageHandler(earlier);

    EXPECT_EQ(pairing().connectionMessage(), unconfirmed);
    EXPECT_EQ(stored(account), QStringLiteral("previous-token"));
    const auto saved = savedPairing();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(pairing().hasPendingPairing());
    ASSERT_FALSE(logged.isEmpty());
    for (const QString& line : logged) {
        EXPECT_FALSE(line.contains(saved->token)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("previous-token"))) << line.toStdString();
    }
    EXPECT_TRUE(logged.join(u'\n').contains(HostStore::tokenAccount(saved->host.id)));

    // Checking again publishes; the recovery copy goes once the new token is confirmed.
    awaitTask(pairing().resumePairing(false));
    EXPECT_EQ(pairing().connectionMessage(), connected);
    EXPECT_EQ(stored(account), saved->token);
    EXPECT_EQ(stored(ConnectionPublisher::recoveryAccount(known.id)), std::nullopt);
    ASSERT_EQ(desk->hosts.hosts().size(), 1u);
    EXPECT_EQ(desk->hosts.hosts()[0].id, known.id);
    EXPECT_EQ(claims().size(), 1);
}

// The desk really dies at a fault point: a child process of this program pairs until the armed
// point, with its records in the same secret service and the same computer. This process then
// plays the desk's next start.
TEST_F(DeskPairingGatewayTest, ADeathAfterSavingOrAfterTheClaimResumesWithoutASecondToken)
{
    struct Case {
        const char* point;
        int claimsBeforeRestart;
    };
    for (const Case c : {Case{"pairing.pending.saved", 0}, Case{"pairing.claim.accepted", 1}}) {
        SCOPED_TRACE(c.point);
        startAfresh();
        const QString pairingLink = link();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childPoint), QString::fromLatin1(c.point));
        environment.insert(QString::fromLatin1(childLink), pairingLink);
        environment.insert(QString::fromLatin1(childCertificate), QString::fromLatin1(pinned().toBase64()));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), diedAtFaultPoint);

        const auto saved = savedPairing();
        ASSERT_TRUE(saved) << "the pairing was saved before the death";
        EXPECT_EQ(claims().size(), c.claimsBeforeRestart);

        desk = std::make_unique<Desk>(secrets, pinned(), wallStart + std::chrono::seconds(5));
        ASSERT_TRUE(awaitTask(pairing().reloadPairingStorage()));
        EXPECT_TRUE(pairing().hasPendingPairing());
        if (c.claimsBeforeRestart == 0)
            awaitTask(pairing().resumePairing(true));
        else  // the owner pastes the same invitation again
            awaitTask(pairing().connectInvitation(*DevicePairingInvitation::fromLink(pairingLink)));

        EXPECT_EQ(pairing().connectionMessage(), connected);
        const QJsonArray sent = claims();
        ASSERT_EQ(sent.size(), 1) << "exactly one claim in all";
        EXPECT_EQ(sent[0].toObject().value("deviceToken").toString(), saved->token);
        EXPECT_EQ(computer().value("devices").toArray().size(), 1);
        ASSERT_EQ(desk->hosts.hosts().size(), 1u);
        EXPECT_EQ(stored(HostStore::tokenAccount(desk->hosts.hosts()[0].id)), saved->token);
        EXPECT_EQ(stored(QString(DeskPairing::pendingAccount)), std::nullopt);
    }
}

// Pairs until the armed fault point and dies there, as the desk would.
QCoro::Task<> pairUntilDeath(DeskPairing* pairing, DevicePairingInvitation invitation)
{
    try {
        co_await pairing->connectInvitation(std::move(invitation));
    } catch (const SimulatedCrash&) {
        ::_exit(diedAtFaultPoint);
    }
    ::_exit(1);  // it should have died
}

} // namespace

namespace test {

// The child side of the crash test: none unless this process was started as such a child.
std::optional<int> runPairingCrashChild()
{
    const char* point = std::getenv(childPoint);
    if (!point)
        return std::nullopt;
    // However the simulated crash travels, the process ends here.
    std::set_terminate([] { ::_exit(FaultPoints::crashedAt().empty() ? 2 : diedAtFaultPoint); });
    int argc = 1;
    char name[] = "pairing-child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const auto invitation = DevicePairingInvitation::fromLink(QString::fromUtf8(std::getenv(childLink)));
    if (!invitation)
        return 3;
    DesktopSecretStore secrets;
    Desk desk(secrets, QByteArray::fromBase64(std::getenv(childCertificate)), wallStart);
    FaultPoints::arm(point);
    pairUntilDeath(desk.pairing.get(), *invitation);
    return app.exec();
}

} // namespace test
} // namespace pelorin
