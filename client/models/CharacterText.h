#pragma once

#include <QString>
#include <QStringView>

namespace pelorin {

// Characters as a reader counts them: grapheme clusters, so "é" written as e plus an accent is one.
qsizetype graphemeCount(QStringView text);
// The text up to the end of its `limit`-th character, counted as graphemeCount does.
QStringView firstGraphemes(QStringView text, qsizetype limit);
// Whether the text holds a control or format character (direction overrides, zero-width spaces),
// which could make a name or a link read as something other than what it is.
bool hasControlOrFormat(QStringView text);
// What toUtf8().size() gives, without making the bytes: a lone surrogate becomes U+FFFD.
qsizetype utf8Size(QStringView text);
// The text in composed form (NFC): texts that differ only in how a character is written compare
// equal once both are in it.
QString canonicalText(const QString& text);
// Whether two texts are the same text, canonically equivalent forms included.
bool sameCanonicalText(const QString& a, const QString& b);

} // namespace pelorin
