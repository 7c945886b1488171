/*
 * Cleans and shortens a gateway's refusal until it can stand on screen as a sentence. message()
 * passes the reply's own words through plainText() and uses its fixed sentence when nothing is
 * left to show.
 */
#include "client/models/ProjectRegistration.h"

#include "client/core/JsonNumber.h"


namespace pelorin::ProjectRegistrationFailure {

namespace {

// Characters that change how the rest of the text is ordered on screen, so a message could make
// itself read as something else.
bool isDirectionControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

QString plainText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        // Tested before the category, because these are control characters too and would be
        // dropped: "a", line break, "b" becomes "a b", not "ab".
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85)
            out += QLatin1Char(' ');
        else if (QChar::category(c) != QChar::Other_Control && !isDirectionControl(c))
            out += QString::fromUcs4(&c, 1);
    }
    if (out.size() > messageLimit) {
        // Leaves room for the ellipsis: of 301 units, 299 are kept plus one. If the last one kept
        // is the first half of a surrogate pair it goes too, giving 299 in all.
        qsizetype cut = messageLimit - 1;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out = out.left(cut) + QChar(0x2026);
    }
    return out;
}

} // namespace

QString message(const GatewayFailure& failure)
{
    static const QString fallback =
        QStringLiteral("The project folder could not be added. Check the connection and try again.");
    if (!failure.httpStatus)
        return fallback;
    const auto said = jsonStringMember(failure.body.toUtf8(), QLatin1StringView("message"));
    if (!said || said->isEmpty())
        return fallback;
    const QString shown = plainText(*said);
    // Text made up only of removed characters passes the check above but is empty here.
    return shown.isEmpty() ? fallback : shown;
}

} // namespace pelorin::ProjectRegistrationFailure
