// The test-only loopback pin: what the setting accepts, and the desk's own coordinator pairing the
// gateway double from an invitation over real pinned TLS once the double is pinned, and not
// otherwise.

#include "client/core/async/RealClock.h"
#include "client/devices/DevicePairingInvitation.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/testing/DeskLoopbackPin.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/platform/support/QtPrinters.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gmock/gmock.h>

#include <functional>

namespace pelorin::test {
namespace {

// The assertion leaves only this helper, so a file that cannot be opened is recorded as a failure
// while the calling test goes on. The bytes are on disk on return, as QFile closes when it goes
// out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(DeskLoopbackPinSettingTest, OnlyAnHttpsLoopbackOriginWithItsCertificateFile)
{
    // A build without the test setting would give no pins for the accepted rows either, so there
    // is nothing to check in it.
    if (!DeskLoopbackPin::compiledIn())
        GTEST_SKIP() << "this build reads no test settings";
    QTemporaryDir folder;
    const QString certificate = folder.filePath(QStringLiteral("pinned.der"));
    writeFile(certificate, "certificate bytes");
    const QString big = folder.filePath(QStringLiteral("big.der"));
    // One byte over the limit, so the size is the only thing wrong with this file.
    writeFile(big, QByteArray(DeskLoopbackPin::maximumCertificateSize + 1, 'x'));
    const QString link = folder.filePath(QStringLiteral("link.der"));
    // Leads to the very file the accepted rows use, so a refusal can come only from its being a
    // link.
    ASSERT_TRUE(QFile::link(certificate, link));

    // A null `value` leaves the variable unset, and `origins` lists the pins in the order of their
    // lines.
    struct Case {
        QString value;
        QStringList origins;  // the pins' origins, none when refused
    };
    const auto with = [](const QString& origin, const QString& file) { return origin + QLatin1Char(' ') + file; };
    // The setting is taken whole or not at all: a good first line gives no pin when the second
    // names another host, or when a line break is left at the end. An origin needs https, a
    // loopback host and a port, with no path or user name, and the file needs a full path, so
    // plain "pinned.der" is refused.
    const std::vector<Case> cases = {
        {with(QStringLiteral("https://127.0.0.1:4443"), certificate), {QStringLiteral("https://127.0.0.1:4443")}},
        {with(QStringLiteral("https://localhost:4443"), certificate), {QStringLiteral("https://localhost:4443")}},
        // One line for each listener of the double.
        {with(QStringLiteral("https://127.0.0.1:4443"), certificate) + QLatin1Char('\n') +
             with(QStringLiteral("https://127.0.0.1:4444"), certificate),
         {QStringLiteral("https://127.0.0.1:4443"), QStringLiteral("https://127.0.0.1:4444")}},
        {with(QStringLiteral("https://127.0.0.1:4443"), certificate) + QLatin1Char('\n') +
             with(QStringLiteral("https://studio.example:4443"), certificate),
         {}},
        {with(QStringLiteral("https://127.0.0.1:4443"), certificate) + QLatin1Char('\n'), {}},
        {QString(), {}},
        {QStringLiteral("https://127.0.0.1:4443"), {}},
        {with(QStringLiteral("http://127.0.0.1:4443"), certificate), {}},
        {with(QStringLiteral("https://studio.example:4443"), certificate), {}},
        {with(QStringLiteral("https://10.0.0.7:4443"), certificate), {}},
        {with(QStringLiteral("https://127.0.0.1"), certificate), {}},
        {with(QStringLiteral("https://127.0.0.1:4443/v1"), certificate), {}},
        {with(QStringLiteral("https://someone@127.0.0.1:4443"), certificate), {}},
        {with(QStringLiteral("https://127.0.0.1:4443"), QStringLiteral("pinned.der")), {}},
        {with(QStringLiteral("https://127.0.0.1:4443"), link), {}},
        {with(QStringLiteral("https://127.0.0.1:4443"), big), {}},
        {with(QStringLiteral("https://127.0.0.1:4443"), folder.filePath(QStringLiteral("missing.der"))), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        QProcessEnvironment environment;
        if (!c.value.isNull())
            environment.insert(QString::fromLatin1(DeskLoopbackPin::variable), c.value);
        // Read from an environment built for the row, not the process's own, so a variable set
        // where the tests run changes nothing.
        const auto pins = DeskLoopbackPin::fromEnvironment(environment);
        QStringList origins;
        for (const auto& pin : pins) {
            origins.append(pin.origin);
            // These bytes are no real certificate: the setting hands on what the file holds
            // without parsing it.
            EXPECT_EQ(pin.certificate, QByteArray("certificate bytes"));
        }
        EXPECT_EQ(origins, c.origins);
    }
}

// The desk's coordinator, with its stand-in stores, paired through the hub like the app's.
class DeskLoopbackPinTest : public GatewayDoubleSuite<> {
protected:
    // Runs once for the fixture and again for each case in the loops below, which gives every case
    // a new hub, stores and coordinator. The folder `state` is a member and is shared by the cases
    // of one test.
    void SetUp() override
    {
        // A fatal failure in the base returns only from the base's SetUp, so it is checked for
        // before `gateway` is used.
        GatewayDoubleSuite::SetUp();
        if (HasFatalFailure())
            return;
        gateway->control("POST", "/devices", QJsonObject{{"hostId", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        // A pin trusts its origins in the hub for the hub's life: each case has a hub of its own.
        transports = std::make_shared<MacGatewayTransportHub>(monotonic);
        DesktopCoordinator::Options options;
        options.defaults = std::make_shared<InMemoryPreferencesStore>();
        options.secrets = std::make_shared<InMemorySecretStore>();
        options.storageDirectory = state.path();
        // Empty, so the coordinator is handed no setting from the machine that runs the tests; a
        // pin gets in only through the trust() calls below.
        options.environment = QProcessEnvironment();
        coordinator = std::make_unique<DesktopCoordinator>(
            std::move(options),
            DesktopCoordinator::Platform{wall, continuous, transports, std::make_shared<DeskLiveStores>(), &monotonic});
    }

    // Asks the double for a new invitation and writes it as the link an owner would open, with the
    // double's own code, host and expiry.
    DevicePairingInvitation invitation() const
    {
        const QJsonObject made = gateway->control("POST", "/devices/invitation");
        // All four values go in with one arg() call, which fills the places in a single pass.
        // Chained calls would take the "%3" and "%2" in an encoded "https%3A%2F%2F" for places
        // still to fill.
        const QString link = QStringLiteral("vantra://pair?name=Studio&url=%1&code=%2&hostId=%3&expiresAt=%4")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(gateway->origin(GatewayDouble::Listener::gateway))),
                                      made.value("code").toString(), made.value("hostId").toString(),
                                      QString::fromLatin1(QUrl::toPercentEncoding(made.value("expiresAt").toString())));
        return *DevicePairingInvitation::fromLink(link);
    }

    QTemporaryDir state;
    RealWallClock wall;
    RealContinuousClock continuous;
    // Declared before the hub, whose initialiser uses it.
    RealMonotonicClock monotonic;
    std::shared_ptr<MacGatewayTransportHub> transports = std::make_shared<MacGatewayTransportHub>(monotonic);
    // Declared last and so destroyed first, while the clocks, the hub and the folder it was given
    // still exist.
    std::unique_ptr<DesktopCoordinator> coordinator;
};

TEST_F(DeskLoopbackPinTest, OnlyTheDoublePinnedAtItsOwnOriginCanBePairedFromAnInvitation)
{
    using Listener = GatewayDouble::Listener;
    using Certificate = GatewayDouble::Certificate;
    // Without a `pin` the hub is left as it was made; `paired` says whether the invitation must
    // succeed.
    struct Case {
        const char* name;
        std::optional<DeskLoopbackPin::Pin> pin;
        bool paired;
    };
    // Each refused pin is wrong in one half only, the origin or the certificate, so a match on
    // either alone is not enough.
    const std::vector<Case> cases = {
        {"the double's origin and certificate",
         DeskLoopbackPin::Pin{gateway->origin(Listener::gateway), gateway->certificate(Certificate::pinned)}, true},
        {"no pin", std::nullopt, false},
        {"another origin",
         DeskLoopbackPin::Pin{gateway->origin(Listener::otherLeaf), gateway->certificate(Certificate::pinned)}, false},
        {"another certificate",
         DeskLoopbackPin::Pin{gateway->origin(Listener::gateway), gateway->certificate(Certificate::otherLeaf)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.pin)
            DeskLoopbackPin::trust({*c.pin}, *transports);

        // Runs the event loop until the coroutine ends, so the results below are final.
        QCoro::waitFor(coordinator->connectInvitation(invitation()));
        const auto paired = coordinator->pairedHosts();
        // Asked of the double itself, so a refusal is checked at both ends: nothing saved on the
        // desk and nothing received by the gateway.
        const QJsonArray claims = gateway->control("GET", "/devices").value("claims").toArray();
        if (c.paired) {
            // Fatal, because front() below needs an element.
            ASSERT_EQ(paired.size(), 1u);
            EXPECT_EQ(paired.front().baseURL, gateway->origin(Listener::gateway));
            EXPECT_EQ(coordinator->connectionMessage(), QStringLiteral("Connected to Studio."));
            EXPECT_EQ(claims.size(), 1);
            // The computer it saved stays pinned: its reads go through.
            EXPECT_TRUE(transports->connection(paired.front()));
            // Dropped by the hub (as a refused local check drops it), it is pinned again at its
            // next request.
            transports->invalidate(paired.front().id);
            EXPECT_TRUE(transports->connection(paired.front()));
        } else {
            EXPECT_TRUE(paired.empty());
            EXPECT_TRUE(claims.isEmpty()) << "no claim reached the double";
            // Stronger than having no claim: not one request of any kind got through to this
            // listener.
            EXPECT_TRUE(gateway->requestsAt(Listener::gateway).isEmpty());
        }
        // Gone before the next SetUp gives `transports` another hub.
        coordinator.reset();
    }
}

// A computer connected by address and token is new to the hub until it is saved: pinned, its
// checks go through and it is saved; another origin stays refused before any request.
TEST_F(DeskLoopbackPinTest, OnlyTheDoublePinnedAtItsOwnOriginCanBeConnectedByAddressAndToken)
{
    using Listener = GatewayDouble::Listener;
    using Certificate = GatewayDouble::Certificate;
    struct Case {
        const char* name;
        std::optional<DeskLoopbackPin::Pin> pin;
        bool connected;
    };
    // The pins vary as in the invitation test, but here the double's token stands in for an
    // invitation code.
    const std::vector<Case> cases = {
        {"the double's origin and certificate",
         DeskLoopbackPin::Pin{gateway->origin(Listener::gateway), gateway->certificate(Certificate::pinned)}, true},
        {"no pin", std::nullopt, false},
        {"another origin",
         DeskLoopbackPin::Pin{gateway->origin(Listener::otherLeaf), gateway->certificate(Certificate::pinned)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.pin)
            DeskLoopbackPin::trust({*c.pin}, *transports);

        QCoro::waitFor(coordinator->connect(QStringLiteral("Studio"), gateway->origin(Listener::gateway), gateway->token()));
        const auto saved = coordinator->pairedHosts();
        if (c.connected) {
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(saved.front().baseURL, gateway->origin(Listener::gateway));
            EXPECT_EQ(coordinator->connectionMessage(), QStringLiteral("Connected to Studio."));
            EXPECT_TRUE(transports->connection(saved.front()));
        } else {
            // A refused computer must not be saved, or it would be listed without ever having
            // answered.
            EXPECT_TRUE(saved.empty());
            EXPECT_TRUE(gateway->requestsAt(Listener::gateway).isEmpty());
            // Refused before any wait: the coordinator's start-up reads (the terminal's host
            // names, on a worker) come back to the main loop before it goes.
            const QDeadlineTimer settle(300);
            // Goes on for the full 300 ms even when the reads return sooner, as nothing here tells
            // when they are done.
            while (!settle.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        coordinator.reset();
    }
}

} // namespace
} // namespace pelorin::test
