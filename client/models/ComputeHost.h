#pragma once

#include "client/core/Codec.h"
#include "client/models/JSONValue.h"

#include <QString>

#include <optional>

namespace pelorin {

// One computer a gateway has registered. The desk reads its id, revision, label and disposition;
// everything else is carried as the gateway sent it.
struct ComputeHost {
    struct Disposition {
        QString kind;  // "available", "reserved" or "excluded" when well formed
        std::optional<QString> reason;

        bool operator==(const Disposition&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("kind", &Disposition::kind),
                              field::optional("reason", &Disposition::reason)};
        }
    };

    QString id;
    qint64 revision = 0;
    QString label;
    std::optional<JSONValue> aliases;
    std::optional<JSONValue> platform;
    std::optional<JSONValue> machineClass;
    Disposition disposition;
    std::optional<JSONValue> capacity;
    std::optional<JSONValue> capabilities;
    std::optional<JSONValue> connections;
    std::optional<JSONValue> identity;
    std::optional<JSONValue> observations;
    std::optional<JSONValue> readiness;

    bool operator==(const ComputeHost&) const = default;
    static auto fields()
    {
        using H = ComputeHost;
        return std::tuple{field::required("id", &H::id),
                          field::required("revision", &H::revision),
                          field::required("label", &H::label),
                          field::optional("aliases", &H::aliases),
                          field::optional("platform", &H::platform),
                          field::optional("machineClass", &H::machineClass),
                          field::required("disposition", &H::disposition),
                          field::optional("capacity", &H::capacity),
                          field::optional("capabilities", &H::capabilities),
                          field::optional("connections", &H::connections),
                          field::optional("identity", &H::identity),
                          field::optional("observations", &H::observations),
                          field::optional("readiness", &H::readiness)};
    }
};

} // namespace pelorin
