/*
 * Converts UUIDs to and from text, with the strict shape check in `uuidFromText` standing in front
 * of both the lower-case test and the field decoder.
 */
#include "client/models/UuidText.h"

namespace pelorin {

std::optional<QUuid> uuidFromText(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex)
            return std::nullopt;
    }
    // QUuid reports bad text only by returning a null UUID, so the shape has to be settled before
    // this call.
    return QUuid::fromString(text);
}

bool isLowerUuidText(QStringView text)
{
    const auto uuid = uuidFromText(text);
    // QUuid prints in lower case, so the round trip differs from the input as soon as one digit
    // was a capital.
    return uuid && uuid->toString(QUuid::WithoutBraces) == text;
}

QString upperUuidText(const QUuid& uuid)
{
    // Only hexadecimal digits and hyphens: raised in place, without the full Unicode case table.
    QString text = uuid.toString(QUuid::WithoutBraces);
    for (QChar& c : text) {
        if (c >= u'a' && c <= u'f')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return text;
}

QUuid UpperUuidCoder::decode(const QJsonValue& v) const
{
    if (!v.isString())
        codec::fail(QStringLiteral("expected a string"));
    const auto uuid = uuidFromText(v.toString());
    if (!uuid)
        codec::fail(QStringLiteral("is not a UUID"));
    return *uuid;
}

} // namespace pelorin
