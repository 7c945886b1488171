#include "client/store/ManagedTranscript.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace pelorin {

namespace {

// The page's ids, when its seq values ascend strictly from at least 1 (and stay below `below`
// when one is given) and no id comes twice.
std::optional<QSet<QString>> orderedPageIDs(const std::vector<ManagedMessage>& messages, std::optional<qint64> below)
{
    QSet<QString> ids;
    ids.reserve(qsizetype(messages.size()));
    qint64 previous = 0;
    for (const ManagedMessage& message : messages) {
        if (message.seq <= previous || (below && message.seq >= *below) || ids.contains(message.id))
            return std::nullopt;
        previous = message.seq;
        ids.insert(message.id);
    }
    return ids;
}

} // namespace

Expected<ManagedTranscript, RuntimeClientError> ManagedTranscript::merged(const ManagedHistoryPage& page,
                                                                          std::optional<qint64> sentCursor,
                                                                          const RuntimeIdentity& target) const
{
    if (page.identity != target)
        return Unexpected{RuntimeClientError::wrongIdentity()};
    const std::optional<QSet<QString>> pageIDs = orderedPageIDs(page.messages, sentCursor);
    if (!pageIDs)
        return Unexpected{RuntimeClientError::invalidReplay()};
    const bool cursorMatches = page.messages.empty()
        ? !page.nextCursor && !page.hasMore
        : page.nextCursor == page.messages.front().seq;
    if (!cursorMatches)
        return Unexpected{RuntimeClientError::invalidReplay()};

    const auto inPage = [&](const ManagedMessage& message) { return pageIDs->contains(message.id); };
    const auto notInPage = [&](const ManagedMessage& message) { return !inPage(message); };
    const std::optional<qint64> pageCursor = page.hasMore ? page.nextCursor : std::nullopt;

    ManagedTranscript result;
    if (sentCursor) {
        result.messages.reserve(messages.size() + page.messages.size());
        result.messages.assign(page.messages.begin(), page.messages.end());
        std::ranges::copy_if(messages, std::back_inserter(result.messages), notInPage);
        result.nextCursor = pageCursor;
    } else if (messages.empty() || (!page.messages.empty() && std::ranges::none_of(messages, inPage))) {
        result = {page.messages, pageCursor};
    } else {
        // Overlapping the loaded messages (or empty): earlier pages already loaded keep their place.
        result.messages.reserve(messages.size() + page.messages.size());
        std::ranges::copy_if(messages, std::back_inserter(result.messages), notInPage);
        result.messages.insert(result.messages.end(), page.messages.begin(), page.messages.end());
        result.nextCursor = nextCursor;
    }
    // Ids stay distinct without another look: the page's are, the loaded ones are (this
    // transcript's own rule), and no kept message shares an id with the page.
    const auto descending = std::ranges::adjacent_find(
        result.messages, [](const ManagedMessage& a, const ManagedMessage& b) { return a.seq >= b.seq; });
    if (descending != result.messages.end())
        return Unexpected{RuntimeClientError::invalidReplay()};
    return result;
}

} // namespace pelorin
