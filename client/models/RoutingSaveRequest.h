#pragma once

#include "client/core/Codec.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <map>
#include <optional>

namespace pelorin {

namespace codec {
// A patch of any shape, written as given. Refuses a number that is not finite anywhere inside,
// which Qt would otherwise write as null.
struct RoutingPatchCoder {
    static constexpr bool acceptsNull = false;
    QJsonObject decode(const QJsonValue& v) const
    {
        if (!v.isObject())
            fail(QStringLiteral("expected an object"));
        return v.toObject();
    }
    QJsonValue encode(const QJsonObject& patch) const
    {
        check(patch);
        return patch;
    }

private:
    static void check(const QJsonValue& v)
    {
        if (v.isDouble() && !std::isfinite(v.toDouble()))
            fail(QStringLiteral("is not a finite number"));
        if (v.isObject()) {
            const QJsonObject object = v.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                check(it.value());
        }
        if (v.isArray()) {
            for (const QJsonValue& element : v.toArray())
                check(element);
        }
    }
};
} // namespace codec

// The body of a routing save: the entity tag and revision that were read, only the changed values
// of the policy, and the lane switches that changed. An absent lane map leaves its key out; an
// empty one is written as {}.
struct RoutingSaveRequest {
    QString etag;
    double revision = 0;
    QJsonObject patch;
    std::optional<std::map<QString, bool>> laneEnabled;

    bool operator==(const RoutingSaveRequest&) const = default;
    static auto fields()
    {
        using R = RoutingSaveRequest;
        return std::tuple{field::required("etag", &R::etag),
                          field::required("revision", &R::revision),
                          field::required("patch", &R::patch, codec::RoutingPatchCoder{}),
                          field::optional("laneEnabled", &R::laneEnabled)};
    }
};

} // namespace pelorin
