#include "client/models/RuntimeIdentity.h"

#include <QHashFunctions>

#include <algorithm>

namespace pelorin {

namespace {

qsizetype utf8Size(const QString& text)
{
    // Almost every part is ASCII: one byte per character, without encoding the text.
    const bool ascii = std::ranges::all_of(text, [](QChar c) { return c.unicode() < 0x80; });
    return ascii ? text.size() : text.toUtf8().size();
}

} // namespace

// Built for every record each time the session list is merged, so it is written in one buffer.
QString RuntimeIdentity::id() const
{
    const auto parts = {&hostId, &provider, &nativeId, &generation};
    qsizetype length = 0;
    for (const QString* part : parts)
        length += part->size() + 24;
    QString out;
    out.reserve(length);
    for (const QString* part : parts) {
        out.append(QString::number(utf8Size(*part)));
        out.append(u':');
        out.append(*part);
    }
    return out;
}

size_t qHash(const RuntimeIdentity& identity, size_t seed) noexcept
{
    return qHashMulti(seed, identity.hostId, identity.provider, identity.nativeId, identity.generation);
}

} // namespace pelorin
