#include "design/PelorinSessionTitle.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace pelorin {
namespace {

// A "<" followed by a letter, "/", "!" or "?" starts markup, which runs to the next ">" or to the
// end of the text; "a < b" and "x<3" are left alone.
const QRegularExpression& markup()
{
    static const QRegularExpression expression(QStringLiteral("<[/!?A-Za-z][^>]*(>|$)"));
    return expression;
}

// A scheme, "://", then everything up to the next white space (any Unicode white space).
const QRegularExpression& link()
{
    static const QRegularExpression expression(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S*"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

QString collapsedWhitespace(const QString& text)
{
    QString collapsed;
    collapsed.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            gap = !collapsed.isEmpty();
            continue;
        }
        if (std::exchange(gap, false))
            collapsed.append(QLatin1Char(' '));
        collapsed.append(c);
    }
    return collapsed;
}

// Offsets where each user-perceived character starts, and the end. Below U+0300 every code unit is
// a character of its own once line breaks are gone, so most titles skip the boundary finder.
QList<qsizetype> characterBoundaries(const QString& text)
{
    QList<qsizetype> boundaries;
    const bool simple = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
    if (simple) {
        boundaries.reserve(text.size());
        for (qsizetype at = 1; at <= text.size(); ++at)
            boundaries.append(at);
        return boundaries;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
        boundaries.append(at);
    return boundaries;
}

QString trimmedSpacesAndTabs(const QString& text)
{
    const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString PelorinSessionTitle::clean(const QString& raw, const QString& provider, const std::optional<QString>& project)
{
    QString text = raw;
    // Most titles hold neither markup nor a link; the expressions only run where one may start.
    if (text.contains(QLatin1Char('<')))
        text.replace(markup(), QStringLiteral(" "));
    if (text.contains(QLatin1StringView("://")))
        text.replace(link(), QStringLiteral(" "));
    text = collapsedWhitespace(text);

    // Boundaries after the first character onwards: their count is the number of characters.
    const QList<qsizetype> boundaries = characterBoundaries(text);
    const qsizetype length = text.isEmpty() ? 0 : boundaries.size();
    if (length < minimumLength) {
        const QString place = project.value_or(QString()).trimmed();
        if (!place.isEmpty())
            return provider + QStringLiteral(" session \u00B7 ") + place;
        return provider + QStringLiteral(" session");
    }
    if (length <= maximumLength)
        return text;
    return trimmedSpacesAndTabs(text.left(boundaries.at(maximumLength - 1))) + QStringLiteral("\u2026");
}

} // namespace pelorin
