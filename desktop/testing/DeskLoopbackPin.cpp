/*
 * Reads pairs of loopback origin and certificate file from an environment setting and hands them
 * to the hub. fromEnvironment() passes each line to pinOf() and returns either a pin for every
 * line or none at all; trust() then registers the pins and has their certificates parsed ahead.
 * Without PELORIN_TEST_SETTINGS the setting is not looked at.
 */
#include "desktop/testing/DeskLoopbackPin.h"

#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"
#include "client/networking/MacGatewayTransport.h"
#include "client/networking/MacGatewayTransportHub.h"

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
    // The first space divides the line, so the file's path may itself hold spaces. A line without
    // a space, or starting with one, is refused.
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
        // An unset variable splits into one empty line and a final line break leaves another;
        // pinOf() refuses both, so either means no pins.
        auto pin = pinOf(line);
        if (!pin)
            return {};
        pins.push_back(std::move(*pin));
    }
    return pins;
}

void DeskLoopbackPin::trust(const std::vector<Pin>& pins, MacGatewayTransportHub& hub)
{
    std::vector<QByteArray> certificates;
    for (const Pin& pin : pins) {
        hub.trustLoopbackOrigin(pin.origin, pin.certificate);
        certificates.push_back(pin.certificate);
    }
    MacGatewayTransport::parsePinsAhead(std::move(certificates));
}

} // namespace pelorin
