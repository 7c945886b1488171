#include "client/models/RuntimeIdentity.h"

#include <QHashFunctions>

namespace pelorin {

QString RuntimeIdentity::id() const
{
    QString out;
    for (const QString* part : {&hostId, &provider, &nativeId, &generation})
        out += QString::number(part->toUtf8().size()) + u':' + *part;
    return out;
}

size_t qHash(const RuntimeIdentity& identity, size_t seed) noexcept
{
    return qHashMulti(seed, identity.hostId, identity.provider, identity.nativeId, identity.generation);
}

} // namespace pelorin
