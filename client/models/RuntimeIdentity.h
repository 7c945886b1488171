#pragma once

#include "client/core/Codec.h"

#include <QString>

namespace pelorin {

// Names one runtime session; two identities name the same session only when all four parts agree.
struct RuntimeIdentity {
    QString hostId;
    QString provider;
    QString nativeId;
    QString generation;

    // The stable key of a session everywhere in the desk: each part prefixed with its UTF-8 byte
    // count and a colon ("2:hx3:acp1:s0:"), so no two identities share a key whatever they hold.
    QString id() const;

    bool operator==(const RuntimeIdentity&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("hostId", &RuntimeIdentity::hostId),
                          field::required("provider", &RuntimeIdentity::provider),
                          field::required("nativeId", &RuntimeIdentity::nativeId),
                          field::required("generation", &RuntimeIdentity::generation)};
    }
};

size_t qHash(const RuntimeIdentity& identity, size_t seed = 0) noexcept;

} // namespace pelorin
