#pragma once

#include "client/core/Codec.h"
#include "client/models/UuidText.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>

namespace pelorin {

// The session the owner selected, named so that it can be found again among fresh rows after a
// restart: the computer it runs on and every alias it is known under. The aliases are a set, so
// neither their order nor repeats change which session is meant.
struct SessionDestination {
    QUuid hostID;
    std::set<QString> aliases;
    // No value is a third state, not false: an older saved selection never said.
    std::optional<bool> detectedProcess;

    bool operator==(const SessionDestination&) const = default;
    static auto fields()
    {
        using D = SessionDestination;
        return std::tuple{field::required("hostID", &D::hostID, UpperUuidCoder{}),
                          field::required("aliases", &D::aliases),
                          field::optional("detectedProcess", &D::detectedProcess)};
    }
};

size_t qHash(const SessionDestination& destination, size_t seed = 0) noexcept;

} // namespace pelorin

template <>
struct std::hash<pelorin::SessionDestination> {
    size_t operator()(const pelorin::SessionDestination& destination) const noexcept { return qHash(destination); }
};
