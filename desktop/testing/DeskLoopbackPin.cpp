#include "desktop/testing/DeskLoopbackPin.h"

#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"
#include "client/devices/DevicePairingInvitation.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/persistence/DesktopPendingPairing.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace pelorin {

bool DeskLoopbackPin::compiledIn()
{
#ifdef PELORIN_TEST_SETTINGS
    return true;
#else
    return false;
#endif
}

namespace {

// One "<origin> <file>" line, or none.
std::optional<DeskLoopbackPin::Pin> pinOf(const QString& value)
{
    const qsizetype space = value.indexOf(QLatin1Char(' '));
    if (space <= 0)
        return std::nullopt;
    const QString origin = value.left(space);
    const QString file = value.mid(space + 1);

    // Exactly "https://<loopback address>:<port>": nothing that could reach another computer.
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1StringView("https") || url.port() <= 0 ||
        !MacGatewayTransportHub::isLoopback(url.host()) ||
        origin != QStringLiteral("https://%1:%2").arg(url.host()).arg(url.port()))
        return std::nullopt;

    if (!QDir::isAbsolutePath(file))
        return std::nullopt;
    // Read without following a link, and only a regular file.
    const auto read = AtomicFile::read(PosixFileSystem::instance(), QFile::encodeName(file).toStdString(),
                                       std::uint64_t(DeskLoopbackPin::maximumCertificateSize));
    if (!read || !read->has_value() || (*read)->empty())
        return std::nullopt;
    return DeskLoopbackPin::Pin{origin, QByteArray::fromStdString(**read)};
}

} // namespace

std::vector<DeskLoopbackPin::Pin> DeskLoopbackPin::fromEnvironment(const QProcessEnvironment& environment)
{
    if (!compiledIn())
        return {};
    std::vector<Pin> pins;
    // One line the desk cannot take refuses the whole setting: a test never runs half pinned.
    for (const QString& line : environment.value(QString::fromLatin1(variable)).split(QLatin1Char('\n'))) {
        auto pin = pinOf(line);
        if (!pin)
            return {};
        pins.push_back(std::move(*pin));
    }
    return pins;
}

DeskLoopbackPin::DeskLoopbackPin(std::vector<Pin> pins, DesktopCoordinator& coordinator, MacGatewayTransportHub& hub,
                                 QObject* parent)
    : QObject(parent), pins_(std::move(pins)), coordinator_(&coordinator), hub_(hub)
{
    // A computer being connected by address and token is known to the hub only by its request.
    for (const Pin& pin : pins_)
        hub_.trustLoopbackOrigin(pin.origin, pin.certificate);
    // The coordinator announces a pairing's computer before the claim goes out.
    connect(&coordinator, &DesktopCoordinator::changed, this, &DeskLoopbackPin::follow);
    follow();
}

void DeskLoopbackPin::follow()
{
    if (!coordinator_)
        return;
    std::vector<Host> hosts = coordinator_->pairedHosts();
    if (const auto& pending = coordinator_->pairing().pendingPairing())
        hosts.push_back(pending->host);
    // Followed on every change of the coordinator, with fifty computers and a pin each.
    for (const Host& host : hosts) {
        const QString origin = DevicePairingInvitation::trimmedOrigin(host.baseURL);
        for (const Pin& pin : pins_) {
            if (origin == pin.origin)
                static_cast<void>(hub_.selectVerifiedLocal(host, pin.certificate, revision_));
        }
    }
}

} // namespace pelorin
