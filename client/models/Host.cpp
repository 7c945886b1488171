/*
 * Derives the name shown for a saved computer and builds the sample one. `displayName` works on a
 * copy in steps, each on the result of the one before, and `name` itself stays as stored.
 * `unwrappedGroup` comes last, since an opening parenthesis may only reach the front once the
 * prefix is gone.
 */
#include "client/models/Host.h"

#include <QStringList>

#include <algorithm>

namespace pelorin {
namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// " (2)": the counter added to a duplicate name.
bool isDuplicateCounter(QStringView rest)
{
    // Four characters is the shortest counter, " (2)". The check also ensures one character
    // between the parentheses, since `all_of` below is true for an empty range.
    if (rest.size() < 4 || !rest.startsWith(u" (") || !rest.endsWith(u')'))
        return false;
    const QStringView digits = rest.sliced(2, rest.size() - 3);
    return std::all_of(digits.begin(), digits.end(), isAsciiDigit);
}

QString trimmedOfSpacesAndTabs(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

} // namespace

QString Host::displayName() const
{
    QString text = name;
    // "Studio+Mac" becomes "Studio Mac", while "C++ box" has a space already and keeps its plus
    // signs.
    if (!text.contains(u' ') && text.contains(u'+'))
        text.replace(u'+', u' ');

    QStringList pieces;
    QString piece;
    for (const QChar c : std::as_const(text)) {
        if (!c.isSpace()) {
            piece += c;
        } else if (!piece.isEmpty()) {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    QString shown = pieces.join(u' ');

    const QLatin1StringView appPrefix("Pelorin Desk ");
    if (shown.startsWith(appPrefix))
        shown.remove(0, appPrefix.size());
    if (const auto inner = unwrappedGroup(shown))
        shown = *inner;
    // A name of only white space or plus signs collapses to nothing, so the stored text is shown
    // instead.
    return shown.isEmpty() ? name : shown;
}

std::optional<QString> Host::unwrappedGroup(const QString& text)
{
    if (text.isEmpty() || text.front() != u'(')
        return std::nullopt;
    // Depth finds the partner of the first parenthesis: "(A (B)) (2)" gives "A (B) (2)", while
    // "(A) (B)" is left whole because " (B)" is no counter.
    qsizetype depth = 0;
    qsizetype close = -1;
    for (qsizetype i = 0; i < text.size() && close < 0; ++i) {
        if (text[i] == u'(') {
            ++depth;
        } else if (text[i] == u')' && --depth == 0) {
            close = i;
        }
    }
    if (close < 0)
        return std::nullopt;
    const QString inner = trimmedOfSpacesAndTabs(QStringView(text).sliced(1, close - 1));
    if (inner.isEmpty())
        return std::nullopt;
    const QStringView rest = QStringView(text).sliced(close + 1);
    if (rest.isEmpty())
        return inner;
    if (isDuplicateCounter(rest))
        return inner + rest.toString();
    return std::nullopt;
}

Host Host::demo()
{
    return Host{QUuid::fromString(QLatin1StringView("00000000-0000-0000-0000-000000000001")),
                QStringLiteral("Sample computer"), QStringLiteral("demo://ravlin")};
}

} // namespace pelorin
