#include "design/PelorinSessionTitle.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace pelorin {
namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isSchemeCharacter(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
}

// The white space that ends a link: every Unicode separator, the ASCII controls from tab to
// carriage return, U+0085, and the Mongolian vowel separator that older Unicode counted.
bool isLinkSpace(QChar c)
{
    return c.isSpace() || c.unicode() == 0x180E;
}

// Markup: a "<" followed by a letter, "/", "!" or "?" runs to the next ">" or to the end of the
// text; "a < b" and "x<3" are left alone. Each piece becomes one space.
QString withoutMarkup(const QString& text)
{
    QString out;
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    qsizetype kept = 0;
    for (qsizetype at = 0; at + 1 < size; ++at) {
        const char16_t next = begin[at + 1];
        if (begin[at] != u'<' || !(isAsciiLetter(next) || next == u'/' || next == u'!' || next == u'?'))
            continue;
        qsizetype end = at + 2;
        while (end < size && begin[end] != u'>')
            ++end;
        if (kept == 0)
            out.reserve(size);
        out.append(QStringView(begin + kept, at - kept)).append(QLatin1Char(' '));
        kept = end < size ? end + 1 : size;
        at = kept - 1;
    }
    if (kept == 0)
        return text;
    out.append(QStringView(begin + kept, size - kept));
    return out;
}

// Links: a scheme (a letter, then letters, digits, "+", "." or "-"), "://", then everything up to
// the next white space. Each becomes one space.
QString withoutLinks(const QString& text)
{
    QString out;
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    qsizetype kept = 0;
    qsizetype at = 0;
    while (at < size) {
        if (!isSchemeCharacter(begin[at])) {
            ++at;
            continue;
        }
        // A run of scheme characters: a link starts at its first letter when "://" follows it.
        const qsizetype runStart = at;
        while (at < size && isSchemeCharacter(begin[at]))
            ++at;
        if (size - at < 3 || begin[at] != u':' || begin[at + 1] != u'/' || begin[at + 2] != u'/')
            continue;
        qsizetype start = runStart;
        while (start < at && !isAsciiLetter(begin[start]))
            ++start;
        if (start == at)
            continue;
        qsizetype end = at + 3;
        while (end < size && !isLinkSpace(QChar(begin[end])))
            ++end;
        if (kept == 0)
            out.reserve(size);
        out.append(QStringView(begin + kept, start - kept)).append(QLatin1Char(' '));
        kept = end;
        at = end;
    }
    if (kept == 0)
        return text;
    out.append(QStringView(begin + kept, size - kept));
    return out;
}

// What a raw title holds, in one pass: where markup or a link may start, and whether any code
// unit is half of a surrogate pair.
struct Survey {
    bool markup = false;
    bool link = false;
    bool surrogates = false;
};

Survey survey(const QString& text)
{
    Survey found;
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        const char16_t c = begin[at];
        if (c == u'<')
            found.markup = true;
        else if (c == u':' && at + 2 < size && begin[at + 1] == u'/' && begin[at + 2] == u'/')
            found.link = true;
        else if (c >= 0xD800 && c <= 0xDFFF)
            found.surrogates = true;
    }
    return found;
}

// White space collapsed to single spaces, none at either end. `simple`: every code unit is below
// U+0300, where each is a character of its own once line breaks are gone.
QString collapsedWhitespace(const QString& text, bool& simple)
{
    QString collapsed(text.size(), Qt::Uninitialized);
    QChar* const begin = collapsed.data();
    QChar* out = begin;
    bool gap = false;
    char16_t highest = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            gap = out != begin;
            continue;
        }
        if (std::exchange(gap, false))
            *out++ = QLatin1Char(' ');
        *out++ = c;
        highest = std::max(highest, char16_t(c.unicode()));
    }
    collapsed.truncate(out - begin);
    simple = highest < 0x300;
    return collapsed;
}

// How many user-perceived characters the text holds, counted up to one past `limit`, and the
// offset where the first `limit` of them end. Most titles are simple and skip the boundary finder.
struct Characters {
    qsizetype count = 0;
    qsizetype endOfLimit = 0;
};

Characters countCharacters(const QString& text, bool simple, qsizetype limit)
{
    if (simple)
        return {text.size(), std::min(limit, text.size())};
    Characters characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at >= 0 && characters.count <= limit; at = finder.toNextBoundary()) {
        if (++characters.count <= limit)
            characters.endOfLimit = at;
    }
    return characters;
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
    // Most titles hold neither markup nor a link; the scans only run where one may start. Text
    // broken in its UTF-16 (a lone surrogate) is not read for either and keeps them.
    const Survey found = survey(text);
    if ((found.markup || found.link) && (!found.surrogates || QStringView(text).isValidUtf16())) {
        if (found.markup)
            text = withoutMarkup(text);
        if (found.link)
            text = withoutLinks(text);
    }
    bool simple = false;
    text = collapsedWhitespace(text, simple);

    const Characters characters = countCharacters(text, simple, maximumLength);
    if (characters.count < minimumLength) {
        const QString place = project.value_or(QString()).trimmed();
        if (!place.isEmpty())
            return provider + QStringLiteral(" session \u00B7 ") + place;
        return provider + QStringLiteral(" session");
    }
    if (characters.count <= maximumLength)
        return text;
    return trimmedSpacesAndTabs(text.left(characters.endOfLimit)) + QStringLiteral("\u2026");
}

} // namespace pelorin
