/*
 * Reads the boot id strictly and returns it in one upper-case spelling, or none at the first
 * mismatch.
 */
#include "desktop/lifecycle/BootSession.h"

#include <QFile>
#include <QStringDecoder>
#include <QUuid>

namespace pelorin {

std::optional<QString> BootSession::current(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for more than the 37 bytes expected, so that a longer file shows up as too long instead
    // of being cut to fit.
    const QByteArray bytes = file.read(64);
    if (bytes.size() != 37 || bytes.at(36) != '\n')
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes.first(36));
    if (decoder.hasError())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull())
        return std::nullopt;
    // Writing the UUID back out and comparing, case aside, refuses any other spelling the parser
    // may accept.
    const QString canonical = uuid.toString(QUuid::WithoutBraces);
    if (canonical.toLower() != text.toLower())
        return std::nullopt;
    return canonical.toUpper();
}

} // namespace pelorin
