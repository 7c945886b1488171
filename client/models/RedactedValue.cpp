/*
 * Words a withheld value for display and refuses a record whose label would make no sense.
 */
#include "client/models/RedactedValue.h"

#include <QStringList>

namespace pelorin {

QString RedactedValue::label() const
{
    QStringList names;
    for (Kind kind : kinds)
        names << rawString(kind);
    return QStringLiteral("Redacted ") + names.join(QStringLiteral(", ")) + QStringLiteral(" \u00B7 length ") +
           QString::number(length);
}

void RedactedValue::validate(const RedactedValue& value)
{
    // Without a kind the label would name nothing. A length of 0 is accepted.
    if (!value.redacted || value.kinds.empty() || value.length < 0)
        codec::failUnder(QLatin1StringView("redacted"), "Invalid redaction label");
}

} // namespace pelorin
