#include "design/PelorinSessionTitle.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <utility>

namespace pelorin {
namespace {

constexpr bool isAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isSchemeCharacter(char16_t c)
{
    // A table: every character of a title is looked at as a possible start of a link.
    static constexpr auto table = [] {
        std::array<bool, 128> scheme{};
        for (char16_t d = 0; d < 128; ++d)
            scheme[d] = isAsciiLetter(d) || (d >= u'0' && d <= u'9') || d == u'+' || d == u'.' || d == u'-';
        return scheme;
    }();
    return c < 128 && table[c];
}

// The white space that ends a link: every Unicode separator, the ASCII controls from tab to
// carriage return, U+0085, and the Mongolian vowel separator that older Unicode counted.
bool isLinkSpace(char16_t c)
{
    return QChar::isSpace(c) || c == 0x180E;
}

// A "<" followed by a letter, "/", "!" or "?" starts markup, which runs to the next ">" or to the
// end of the text; "a < b" and "x<3" are left alone.
bool startsMarkup(const char16_t* text, qsizetype at, qsizetype size)
{
    if (text[at] != u'<' || at + 1 >= size)
        return false;
    const char16_t next = text[at + 1];
    return isAsciiLetter(next) || next == u'/' || next == u'!' || next == u'?';
}

// The title in one pass: markup and then links (a scheme of a letter and letters, digits, "+", "."
// or "-", then "://" and everything up to the next white space) each become a gap when
// `removing`, and white space collapses to single spaces, none at either end. Markup goes before
// links, so a link also ends where markup starts. `simple`: every code unit left is below U+0300,
// where each is a character of its own once line breaks are gone.
QString cleanedText(const QString& raw, bool removing, bool& simple)
{
    const char16_t* const in = reinterpret_cast<const char16_t*>(raw.constData());
    const qsizetype size = raw.size();
    // Nothing grows: every piece taken out is longer than the gap it leaves.
    QString cleaned(size, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(cleaned.data());
    char16_t* out = begin;
    bool gap = false;
    char16_t highest = 0;
    const auto put = [&](char16_t c) {
        if (std::exchange(gap, false) && out != begin)
            *out++ = u' ';
        *out++ = c;
        highest = std::max(highest, c);
    };
    qsizetype at = 0;
    while (at < size) {
        const char16_t c = in[at];
        if (removing && startsMarkup(in, at, size)) {
            at += 2;
            while (at < size && in[at] != u'>')
                ++at;
            at = std::min(at + 1, size);
            gap = true;
            continue;
        }
        if (removing && isSchemeCharacter(c)) {
            // A run of scheme characters: a link starts at its first letter when "://" follows it.
            qsizetype end = at;
            while (end < size && isSchemeCharacter(in[end]))
                ++end;
            qsizetype letter = at;
            while (letter < end && !isAsciiLetter(in[letter]))
                ++letter;
            const bool link = letter < end && size - end >= 3 && in[end] == u':' && in[end + 1] == u'/'
                              && in[end + 2] == u'/';
            for (; at < (link ? letter : end); ++at)
                put(in[at]);
            if (link) {
                at = end + 3;
                while (at < size && !isLinkSpace(in[at]) && !startsMarkup(in, at, size))
                    ++at;
                gap = true;
            }
            continue;
        }
        if (QChar::isSpace(c))
            gap = true;
        else
            put(c);
        ++at;
    }
    cleaned.truncate(out - begin);
    simple = highest < 0x300;
    return cleaned;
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
    // Text broken in its UTF-16 (a lone surrogate) is not read for markup or links and keeps them.
    bool surrogates = false;
    for (const QChar c : raw)
        surrogates |= (c.unicode() & 0xF800) == 0xD800;
    bool simple = false;
    const QString text = cleanedText(raw, !surrogates || QStringView(raw).isValidUtf16(), simple);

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
