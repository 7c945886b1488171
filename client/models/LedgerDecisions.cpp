/*
 * Decodes where a decision's reply goes, choosing the variant by the "kind" member.
 */
#include "client/models/LedgerDecisions.h"

#include <QJsonObject>

namespace pelorin::codec {

namespace {

// A member of the wrong type reads the same as a missing one.
std::optional<QString> stringUnder(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

} // namespace

DecisionReplyTo Coder<DecisionReplyTo>::decode(const QJsonValue& v) const
{
    if (!v.isObject())
        fail(QStringLiteral("expected an object"));
    const QJsonObject object = v.toObject();
    const auto kind = stringUnder(object, QLatin1StringView("kind"));
    if (kind == QLatin1StringView("tty"))
        return {DecisionReplyTo::Tty{stringUnder(object, QLatin1StringView("tty")).value_or(QString())}};
    if (kind == QLatin1StringView("managed")) {
        // "aid" wins over "id"; with neither, the target is still Managed, without an approval id.
        auto id = stringUnder(object, QLatin1StringView("aid"));
        if (!id)
            id = stringUnder(object, QLatin1StringView("id"));
        return {DecisionReplyTo::Managed{id}};
    }
    // A missing or unfamiliar kind means no reply target, not a decoding failure.
    return {DecisionReplyTo::None{}};
}

} // namespace pelorin::codec
