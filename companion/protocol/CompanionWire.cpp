/*
 * Checks two text shapes that messages carry and turns a finished JSON message into plain text; a
 * message that cannot be written ends as the fixed unavailable document.
 */
#include "companion/protocol/CompanionWire.h"

#include "companion/protocol/Uuid.h"

namespace pelorin::CompanionWire {

bool validRevision(std::optional<std::string_view> text)
{
    if (!text || text->size() != 64)
        return false;
    for (const char c : *text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool validHost(std::optional<std::string_view> text)
{
    if (!text)
        return false;
    const auto parsed = Uuid::parse(*text);
    // parse takes upper case too, so the text is compared with its own lower-case spelling.
    return parsed && parsed->lowerText() == *text;
}

std::string plainText(const wire::Json& message)
{
    std::string text;
    try {
        text = wire::compactText(message);
    } catch (...) {
        return std::string(unavailableDocument);
    }
    // A "/" can only stand inside a string, so escaping every one escapes exactly those.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '/')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    // Counted after escaping: 40,000 bytes of which 30,000 are slashes grow to 70,000 and are
    // refused.
    if (escaped.size() > plainLimit)
        return std::string(unavailableDocument);
    return escaped;
}

} // namespace pelorin::CompanionWire
