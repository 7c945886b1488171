/*
 * Measures and compares text in the units its callers need: grapheme clusters for counting and
 * cutting, code points for spotting hidden characters, UTF-8 bytes for size, and composed form for
 * equality.
 */
#include "client/models/CharacterText.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

namespace pelorin {

qsizetype graphemeCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Starts at 0 and returns each later boundary, then -1: "ab" gives 1, 2, -1, so the count is
    // 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QStringView firstGraphemes(QStringView text, qsizetype limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype count = 0; count < limit; ++count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    // The result points into the caller's text, which must outlive it. A limit of 0 or less gives
    // an empty view.
    return text.first(end);
}

bool hasControlOrFormat(QStringView text)
{
    // Decoding to code points joins surrogate pairs, so format characters beyond U+FFFF are
    // recognised too.
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

qsizetype utf8Size(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            // Skips the low half, already counted in the pair's four bytes.
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

QString canonicalText(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

bool sameCanonicalText(const QString& a, const QString& b)
{
    return a == b || canonicalText(a) == canonicalText(b);
}

} // namespace pelorin
