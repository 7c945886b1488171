/*
 * Converts between the desk's and the companion's UUID types by carrying the sixteen bytes across
 * in RFC 4122 order.
 */
#include "desktop/setup/DeskUuid.h"

#include <QByteArray>

#include <algorithm>

namespace pelorin {

Uuid companionUuid(const QUuid& uuid)
{
    const QByteArray bytes = uuid.toRfc4122();
    std::array<std::uint8_t, 16> raw{};
    // `toRfc4122` gives sixteen bytes even for a null UUID, so the fixed-length copy stays in
    // range.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), raw.size(), raw.begin());
    return Uuid(raw);
}

QUuid deskUuid(const Uuid& uuid)
{
    return QUuid::fromRfc4122(
        QByteArrayView(reinterpret_cast<const char*>(uuid.bytes().data()), static_cast<qsizetype>(uuid.bytes().size())));
}

Uuid newCompanionUuid() { return companionUuid(QUuid::createUuid()); }

std::optional<Uuid> companionUuidFromText(const QString& text) { return Uuid::parse(text.toStdString()); }

} // namespace pelorin
