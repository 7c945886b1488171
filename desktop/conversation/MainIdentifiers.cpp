/*
 * Tests text against a length limit and ASCII character classes. Each public predicate hands its
 * own limit, first-character rule and later-character rule to one shared template, so they differ
 * only in those arguments.
 */
#include "desktop/conversation/MainIdentifiers.h"

namespace pelorin {

namespace {

bool isAsciiAlphanumeric(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isLowerOrDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
}

template <class First, class Rest>
bool shaped(QStringView text, qsizetype maximum, First first, Rest rest)
{
    // Empty text is refused before front() is read, since front() needs at least one character.
    // Sizes count UTF-16 units, which equal characters for text that passes, as only ASCII does.
    if (text.isEmpty() || text.size() > maximum || !first(text.front().unicode()))
        return false;
    for (qsizetype i = 1; i < text.size(); ++i)
        if (!rest(text[i].unicode()))
            return false;
    return true;
}

} // namespace

bool isAccountIdentifier(QStringView text)
{
    return shaped(text, 64, isAsciiAlphanumeric,
                  [](char16_t c) { return isAsciiAlphanumeric(c) || c == u'.' || c == u'_' || c == u'-'; });
}

bool isConversationIdentifier(QStringView text)
{
    return shaped(text, 128, isAsciiAlphanumeric, [](char16_t c) {
        return isAsciiAlphanumeric(c) || c == u'.' || c == u'_' || c == u':' || c == u'-';
    });
}

bool isLeadStartAccountName(QStringView text)
{
    // One rule serves both positions, so "_a" passes here but fails isAccountIdentifier.
    const auto allowed = [](char16_t c) { return isAsciiAlphanumeric(c) || c == u'_' || c == u'-'; };
    return shaped(text, 64, allowed, allowed);
}

bool isVelkaEffort(QStringView text)
{
    return shaped(text, 31, [](char16_t c) { return c >= u'a' && c <= u'z'; },
                  [](char16_t c) { return isLowerOrDigit(c) || c == u'_' || c == u'-'; });
}

} // namespace pelorin
