/*
 * Looks for characters that could disguise executed text, stopping at the first hit. The JSON walk
 * descends through arrays and objects and hands each string and key to the plain text scan.
 */
#include "client/models/ExecutionText.h"

#include <QChar>

namespace pelorin::ExecutionText {

namespace {

bool unsafeScalar(char32_t scalar, bool allowingLineBreaks)
{
    // Must come before the category test, because tab and line feed are themselves control
    // characters.
    if (allowingLineBreaks && (scalar == U'\t' || scalar == U'\n'))
        return false;
    switch (QChar::category(scalar)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    // Judged by Qt's own Unicode tables, so a character newer than those tables is flagged too.
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

} // namespace

bool hasUnsafeCharacters(QStringView text, bool allowingLineBreaks)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t scalar = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // Joined first, since either half alone has the surrogate category: D83D DE00 becomes
            // U+1F600, a symbol, and passes. The extra increment skips the low half.
            scalar = QChar::surrogateToUcs4(c, text[i + 1]);
            ++i;
        }
        // A surrogate left unpaired is its own code point, of category Cs.
        if (unsafeScalar(scalar, allowingLineBreaks))
            return true;
    }
    return false;
}

bool hasUnsafeCharactersIn(const JSONValue& value, bool allowingLineBreaks)
{
    if (const QString* text = value.string())
        return hasUnsafeCharacters(*text, allowingLineBreaks);
    if (const JSONValue::Array* elements = value.array()) {
        for (const JSONValue& element : *elements)
            if (hasUnsafeCharactersIn(element, allowingLineBreaks))
                return true;
        return false;
    }
    if (const JSONValue::Object* members = value.object()) {
        for (const auto& [key, member] : *members)
            if (hasUnsafeCharacters(key, false) || hasUnsafeCharactersIn(member, allowingLineBreaks))
                return true;
    }
    return false;
}

} // namespace pelorin::ExecutionText
