#include "client/store/ManagedTranscript.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace pelorin {

namespace {

// Strictly ascending seq, every seq at least 1 and below `below` when one is given, no id twice.
bool ordered(const std::vector<ManagedMessage>& messages, std::optional<qint64> below)
{
    QSet<QString> ids;
    ids.reserve(qsizetype(messages.size()));
    qint64 previous = 0;
    for (const ManagedMessage& message : messages) {
        if (message.seq <= previous || (below && message.seq >= *below))
            return false;
        previous = message.seq;
        if (ids.contains(message.id))
            return false;
        ids.insert(message.id);
    }
    return true;
}

} // namespace

Expected<ManagedTranscript, RuntimeClientError> ManagedTranscript::merged(const ManagedHistoryPage& page,
                                                                          std::optional<qint64> sentCursor,
                                                                          const RuntimeIdentity& target) const
{
    if (page.identity != target)
        return Unexpected{RuntimeClientError::wrongIdentity()};
    if (!ordered(page.messages, sentCursor))
        return Unexpected{RuntimeClientError::invalidReplay()};
    const bool cursorMatches = page.messages.empty()
        ? !page.nextCursor && !page.hasMore
        : page.nextCursor == page.messages.front().seq;
    if (!cursorMatches)
        return Unexpected{RuntimeClientError::invalidReplay()};

    QSet<QString> pageIDs;
    pageIDs.reserve(qsizetype(page.messages.size()));
    for (const ManagedMessage& message : page.messages)
        pageIDs.insert(message.id);
    std::vector<ManagedMessage> kept;
    kept.reserve(messages.size() + page.messages.size());
    std::ranges::copy_if(messages, std::back_inserter(kept),
                         [&](const ManagedMessage& message) { return !pageIDs.contains(message.id); });
    const bool overlaps = kept.size() != messages.size();
    const std::optional<qint64> pageCursor = page.hasMore ? page.nextCursor : std::nullopt;

    ManagedTranscript result;
    if (sentCursor) {
        result.messages.reserve(kept.size() + page.messages.size());
        result.messages = page.messages;
        result.messages.insert(result.messages.end(), std::make_move_iterator(kept.begin()),
                               std::make_move_iterator(kept.end()));
        result.nextCursor = pageCursor;
    } else if (messages.empty() || (!page.messages.empty() && !overlaps)) {
        result = {page.messages, pageCursor};
    } else {
        // Overlapping the loaded messages (or empty): earlier pages already loaded keep their place.
        kept.insert(kept.end(), page.messages.begin(), page.messages.end());
        result = {std::move(kept), nextCursor};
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
