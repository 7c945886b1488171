/*
 * Checks whether a typed text may be sent and cleans conversation text for display, in two static
 * methods that keep no state between calls.
 */
#include "client/models/LeadText.h"

#include <QChar>
#include <QStringView>

#include <algorithm>

namespace pelorin {

namespace {

bool isDirectionalOverride(char32_t scalar)
{
    return (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
}

} // namespace

bool LeadText::isSendable(const QString& text)
{
    if (text.trimmed().isEmpty())
        return false;
    // The limit is on encoded bytes, not characters: 16384 letters “é” at two bytes each just fit,
    // one more does not.
    return text.toUtf8().size() <= maximumBytes;
}

QString LeadText::display(const QString& text)
{
    QString out;
    out.reserve(std::min(text.size(), displayLimit));
    qsizetype kept = 0;
    bool afterCarriageReturn = false;
    const qsizetype size = text.size();
    // Scalars are read one at a time, so a huge text is never converted beyond what is kept.
    for (qsizetype i = 0; i < size && kept < displayLimit;) {
        const QChar unit = text[i];
        char32_t scalar = unit.unicode();
        qsizetype width = 1;
        if (unit.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(unit, text[i + 1]);
            width = 2;
        } else if (unit.isSurrogate()) {
            scalar = QChar::ReplacementCharacter;  // a half of a pair is no character
        }
        // Remembers only the scalar directly before this one. In CR LF the CR is written as LF and
        // the LF after it is skipped, giving one line break; CR CR LF gives two.
        const bool wasCarriageReturn = afterCarriageReturn;
        afterCarriageReturn = scalar == U'\r';
        if (scalar == U'\r') {
            out.append(QLatin1Char('\n'));
            ++kept;
        } else if (!(scalar == U'\n' && wasCarriageReturn) && !isDirectionalOverride(scalar) &&
                   (scalar == U'\t' || scalar == U'\n' || QChar::category(scalar) != QChar::Other_Control)) {
            if (scalar == QChar::ReplacementCharacter)
                out.append(QChar(QChar::ReplacementCharacter));
            else
                out.append(QStringView(text).mid(i, width));
            // Counts what is written: a surrogate pair adds one although it takes two units, and a
            // dropped control adds nothing.
            ++kept;
        }
        i += width;
    }
    return out;
}

} // namespace pelorin
