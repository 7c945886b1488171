/*
 * Keeps a bounded, ordered window of one conversation and an account of what fell out of it.
 * rebind() ties the transcript to a conversation. apply() merges a page with the held messages,
 * sorts them and trims one end, or parks the newest in pendingLatest until adoptPendingLatest()
 * moves them into view. Trimmed messages go through noteDropped() before they are erased, and both
 * methods finish a change with reconcileOmissions(), which rebuilds localOmissions from the
 * dropped ordinals and what is still held. The notices only read that state.
 */
#include "client/models/LeadTranscript.h"

#include "client/models/JSONValue.h"

#include <QHash>

#include <algorithm>
#include <unordered_map>

namespace pelorin {

size_t qHash(const LeadConversationKey& key, size_t seed) noexcept
{
    // Equal keys must give equal hashes, so only fields that take part in the key's comparison may
    // be mixed in.
    return qHashMulti(seed, key.hostID, key.baseURL, key.account, key.threadID);
}

namespace {

QString messageCount(qint64 count)
{
    return count == 1 ? QStringLiteral("1 message") : QString::number(count) + QStringLiteral(" messages");
}

// Messages sharing an ordinal are ordered by ID, so their order does not depend on std::sort,
// which is not stable.
bool messageBefore(const LeadHistoryMessage& a, const LeadHistoryMessage& b)
{
    if (a.ordinal != b.ordinal)
        return a.ordinal < b.ordinal;
    return ScalarValueLess{}(a.id, b.id);
}

bool gapBefore(const LeadHistoryGap& a, const LeadHistoryGap& b)
{
    if (a.atOffset != b.atOffset)
        return a.atOffset < b.atOffset;
    return rawString(a.kind) < rawString(b.kind);
}

} // namespace

QString LeadLocalOmission::id() const
{
    // derivedOmissions() forms at most one place per predecessor and one at the start, so these
    // texts are unique within its list.
    return afterOrdinal ? QStringLiteral("after:") + QString::number(*afterOrdinal) : QStringLiteral("start");
}

QString LeadLocalOmission::explanation() const
{
    const QString through = QString::number(throughOrdinal);
    // A count is stated only while `exact` holds. A count of 3 after ordinal 10, through 13, reads
    // “3 messages after message 10, up to message 13, are no longer held on this device.”
    if (exact && !afterOrdinal)
        return QStringLiteral("This device dropped ") + messageCount(count) + QStringLiteral(" it had loaded, up to message ") +
               through + QStringLiteral(", to stay within its reading limit.");
    if (exact)
        return messageCount(count) + QStringLiteral(" after message ") + QString::number(*afterOrdinal) +
               QStringLiteral(", up to message ") + through + QStringLiteral(", are no longer held on this device.");
    if (!afterOrdinal)
        return QStringLiteral("Some messages up to message ") + through +
               QStringLiteral(" may no longer be held here. The missing count is unknown.");
    return QStringLiteral("Some messages after message ") + QString::number(*afterOrdinal) +
           QStringLiteral(", up to message ") + through +
           QStringLiteral(", may no longer be held here. The missing count is unknown.");
}

void LeadTranscript::rebind(const std::optional<LeadConversationKey>& newKey)
{
    // The same key keeps everything loaded. A different one, or none, starts from an empty
    // transcript, and the key is set after the reset because the reset replaces it too.
    if (newKey == key)
        return;
    *this = LeadTranscript();
    key = newKey;
}

LeadTranscript::Outcome LeadTranscript::apply(const LeadHistoryResponse& response, const LeadConversationKey& pageKey,
                                              bool paging, bool following)
{
    // Nothing is changed before this test, so a page asked for under an earlier binding that
    // arrives late leaves the transcript as it was. Without a key no page is taken.
    if (!key || *key != pageKey || response.account != pageKey.account || response.threadId != pageKey.threadID)
        return Outcome::otherConversation;

    // Messages, gaps and drop counts gathered so far belong to a sequence this page does not
    // continue, so they go before the merge. The key and pagesApplied stay.
    if (response.cursorReset) {
        messages.clear();
        pendingLatest.clear();
        gaps.clear();
        localOmissions.clear();
        droppedOrdinals.clear();
        pendingTruncated = false;
        pagedBack = false;
        reachedStart = false;
        unlistedGaps = 0;
        compactedOmissions = 0;
        unlistedLocalOmissions = 0;
        unlistedLocalOmissionMessages = 0;
        compactedThrough.reset();
        olderCursor.reset();
        compactedExact = true;
        unlistedLocalOmissionsExact = true;
        sourceReset = true;
    }

    // The page's copy of a message wins over the one held, which keeps its place by ordinal.
    std::vector<LeadHistoryMessage> merged;
    merged.reserve(messages.size() + pendingLatest.size() + response.messages.size());
    std::unordered_map<QString, size_t> placeOf;
    placeOf.reserve(merged.capacity());
    const auto take = [&](const std::vector<LeadHistoryMessage>& from) {
        for (const LeadHistoryMessage& message : from) {
            // placeOf holds indices into `merged`, valid only until the sort below. With a(1) and
            // b(2) held and b(2) and c(3) in the page, the page's b overwrites the held one and
            // the result is a, b, c.
            const auto [it, inserted] = placeOf.try_emplace(message.id, merged.size());
            if (inserted)
                merged.push_back(message);
            else
                merged[it->second] = message;
        }
    };
    take(messages);
    take(pendingLatest);
    take(response.messages);
    std::sort(merged.begin(), merged.end(), messageBefore);

    // A page that resets the cursor takes the other branch even when paging: pagedBack was cleared
    // above, so its cursor is adopted and the view does not count as paged back.
    if (paging && !response.cursorReset) {
        pagedBack = true;
        olderCursor = response.olderCursor;
        reachedStart = !olderCursor.has_value();
    } else if (!pagedBack) {
        // Once older pages were read, the cursor follows them and newest pages leave it alone.
        olderCursor = response.olderCursor;
        reachedStart = !olderCursor.has_value();
    }
    partial = response.partial;
    recordSourceGaps(response.gaps);

    const auto n = qsizetype(merged.size());
    // Paging keeps the oldest messages, following the newest, and paging wins if both are set.
    // With a limit of 4 and merged ordinals 1 to 6, paging keeps 1 to 4 and notes 5 and 6;
    // following keeps 3 to 6 and notes 1 and 2. Pending messages are already in `merged`, so both
    // branches clear that list.
    if (paging) {
        if (n > messageLimit) {
            noteDropped(merged.begin() + messageLimit, merged.end());
            merged.erase(merged.begin() + messageLimit, merged.end());
        }
        messages = std::move(merged);
        pendingLatest.clear();
        pendingTruncated = false;
    } else if (following) {
        if (n > messageLimit) {
            noteDropped(merged.begin(), merged.end() - messageLimit);
            merged.erase(merged.begin(), merged.end() - messageLimit);
            reachedStart = false;
        }
        messages = std::move(merged);
        pendingLatest.clear();
        pendingTruncated = false;
    } else {
        // Here the view keeps the oldest messages and the rest waits. In the same example with a
        // pending limit of 1, 1 to 4 stay in view, 6 is held and 5 is dropped, which leaves a gap
        // between them. A later page of this kind does not clear pendingTruncated.
        const qsizetype inView = std::min(n, messageLimit);
        std::vector<LeadHistoryMessage> held(std::make_move_iterator(merged.begin() + inView),
                                             std::make_move_iterator(merged.end()));
        merged.erase(merged.begin() + inView, merged.end());
        if (qsizetype(held.size()) > pendingLimit) {
            noteDropped(held.begin(), held.end() - pendingLimit);
            held.erase(held.begin(), held.end() - pendingLimit);
            pendingTruncated = true;
        }
        messages = std::move(merged);
        pendingLatest = std::move(held);
    }

    source = response.source;
    ++pagesApplied;
    // Has to come after both lists have their final contents, since it compares the dropped
    // ordinals with them.
    reconcileOmissions();
    return Outcome::applied;
}

bool LeadTranscript::adoptPendingLatest()
{
    if (pendingLatest.empty()) {
        pendingTruncated = false;
        return false;
    }
    // apply() splits both lists from one sorted run, so the pending messages sort after those in
    // view and appending keeps the order.
    messages.insert(messages.end(), std::make_move_iterator(pendingLatest.begin()),
                    std::make_move_iterator(pendingLatest.end()));
    pendingLatest.clear();
    pendingTruncated = false;
    if (qsizetype(messages.size()) > messageLimit) {
        noteDropped(messages.begin(), messages.end() - messageLimit);
        messages.erase(messages.begin(), messages.end() - messageLimit);
        // The oldest messages have just been dropped, so the view no longer begins where the
        // conversation does.
        reachedStart = false;
    }
    reconcileOmissions();
    return true;
}

std::optional<QString> LeadTranscript::pendingLatestNotice() const
{
    if (pendingLatest.empty())
        return std::nullopt;
    QString notice = pendingLatest.size() == 1
                         ? QStringLiteral("1 newer message is being held out of view so the messages you are reading "
                                          "stay loaded.")
                         : QString::number(pendingLatest.size()) +
                               QStringLiteral(" newer messages are being held out of view so the messages you are "
                                              "reading stay loaded.");
    if (pendingTruncated)
        notice += QStringLiteral(" More arrived than this device holds, so there is a gap between what you are "
                                 "reading and the newest messages. Jump to the latest to read them.");
    else
        notice += QStringLiteral(" Jump to the latest to read them.");
    return notice;
}

std::optional<QString> LeadTranscript::unlistedLocalOmissionNotice() const
{
    if (unlistedLocalOmissions < 1)
        return std::nullopt;
    const bool one = unlistedLocalOmissions == 1;
    const QString places = one ? QStringLiteral("1 further place earlier in this conversation")
                               : QString::number(unlistedLocalOmissions) +
                                     QStringLiteral(" further places earlier in this conversation");
    // One inexact place makes the sum unusable, so no number of messages is given. Two exact
    // places of 3 and 4 messages read as 2 further places missing 7 messages.
    if (!unlistedLocalOmissionsExact)
        return places + QStringLiteral(" may have missing messages. The missing count is unknown.");
    return places + (one ? QStringLiteral(" is missing ") : QStringLiteral(" are missing ")) +
           messageCount(unlistedLocalOmissionMessages) + QStringLiteral(" this device dropped.");
}

void LeadTranscript::recordSourceGaps(const std::vector<LeadHistoryGap>& pageGaps)
{
    bool appended = false;
    for (const LeadHistoryGap& gap : pageGaps) {
        if (std::find(gaps.begin(), gaps.end(), gap) != gaps.end())
            continue;
        gaps.push_back(gap);
        appended = true;
    }
    if (!appended)
        return;
    std::sort(gaps.begin(), gaps.end(), gapBefore);
    // The largest overflow so far, not a sum: a gap cut off below is no longer in the list, so a
    // later page naming it again appends it again, and a sum would count it twice. With a limit of
    // 3, a fourth gap gives 1, and the same page repeated still gives 1.
    unlistedGaps = std::max<qint64>(unlistedGaps, qint64(gaps.size()) - gapLimit);
    if (qsizetype(gaps.size()) > gapLimit)
        gaps.resize(gapLimit);
}

void LeadTranscript::noteDropped(std::vector<LeadHistoryMessage>::const_iterator first,
                                 std::vector<LeadHistoryMessage>::const_iterator last)
{
    for (auto it = first; it != last; ++it) {
        // Ordinals up to compactedThrough survive only as a count, so it cannot be told whether
        // this one is already in it. It is left out and the count stops being exact. This also
        // keeps droppedOrdinals entirely above compactedThrough.
        if (compactedThrough && it->ordinal <= *compactedThrough) {
            compactedExact = false;
            continue;
        }
        droppedOrdinals.insert(it->ordinal);
    }
}

void LeadTranscript::reconcileOmissions()
{
    std::vector<qint64> held;
    held.reserve(messages.size() + pendingLatest.size());
    for (const auto& message : messages)
        held.push_back(message.ordinal);
    for (const auto& message : pendingLatest)
        held.push_back(message.ordinal);
    std::sort(held.begin(), held.end());
    // Different messages may share an ordinal; derivedOmissions() needs the ordinals sorted, and
    // one of each is enough.
    held.erase(std::unique(held.begin(), held.end()), held.end());

    // A message that came back is no longer missing.
    if (!droppedOrdinals.empty())
        for (const qint64 ordinal : held)
            droppedOrdinals.erase(ordinal);
    // A held ordinal inside the compacted range may be one of those counted there. The single
    // ordinals are gone, so the count cannot be corrected and only loses its exactness.
    if (compactedExact && compactedThrough && !held.empty() && held.front() <= *compactedThrough)
        compactedExact = false;
    // Compaction follows the erasing above, so that messages which came back are not folded into a
    // count they could not leave again.
    compactOldestOmittedOrdinals();

    std::vector<LeadLocalOmission> omissions = derivedOmissions(held);
    unlistedLocalOmissions = 0;
    unlistedLocalOmissionMessages = 0;
    unlistedLocalOmissionsExact = true;
    if (qsizetype(omissions.size()) > omissionLimit) {
        // The places run from oldest to newest, so the oldest are summed up and the newest stay
        // listed. With a limit of 2 and counts 5, 1 and 2, one place of 5 messages goes unlisted.
        const qsizetype k = qsizetype(omissions.size()) - omissionLimit;
        unlistedLocalOmissions = k;
        for (qsizetype i = 0; i < k; ++i) {
            unlistedLocalOmissionMessages += omissions[i].count;
            unlistedLocalOmissionsExact = unlistedLocalOmissionsExact && omissions[i].exact;
        }
        omissions.erase(omissions.begin(), omissions.begin() + k);
    }
    localOmissions = std::move(omissions);
}

void LeadTranscript::compactOldestOmittedOrdinals()
{
    if (qsizetype(droppedOrdinals.size()) <= exactDroppedLimit)
        return;
    // With a limit of 3 and dropped ordinals 1, 4, 6, 7 and 9, k is 2: 1 and 4 are erased,
    // compactedOmissions grows by 2, compactedThrough becomes 4, and 6, 7 and 9 stay exact. The
    // early return makes k at least 1, so the step of k - 1 is not negative.
    const qsizetype k = qsizetype(droppedOrdinals.size()) - exactDroppedLimit;
    auto last = droppedOrdinals.begin();
    std::advance(last, k - 1);
    const qint64 highest = *last;
    droppedOrdinals.erase(droppedOrdinals.begin(), std::next(last));
    compactedOmissions += k;
    if (!compactedThrough || *compactedThrough < highest)
        compactedThrough = highest;
}

std::vector<LeadLocalOmission> LeadTranscript::derivedOmissions(const std::vector<qint64>& held) const
{
    // One pass over the two sorted lists: each dropped ordinal's predecessor is the newest held
    // ordinal below it, and dropped ordinals sharing a predecessor form one place.
    std::vector<LeadLocalOmission> places;
    // With 3, 4 and 8 held and 1, 2, 5, 6 and 9 dropped, the places are the start through 2 with 2
    // messages, after 4 through 6 with 2, and after 8 through 9 with 1.
    auto next = held.begin();
    std::optional<qint64> predecessor;
    for (const qint64 dropped : droppedOrdinals) {
        while (next != held.end() && *next < dropped)
            predecessor = *next++;
        if (!places.empty() && places.back().afterOrdinal == predecessor) {
            places.back().throughOrdinal = dropped;
            ++places.back().count;
        } else {
            places.push_back({predecessor, dropped, 1, true});
        }
    }
    // Compacted ordinals have no known predecessor, so they belong to the start. If the first
    // place is there already, the two are joined, which avoids a second entry with the ID “start”:
    // 3 dropped through 6 and 2 compacted through 4 become 5 through 6.
    if (compactedOmissions > 0 && compactedThrough) {
        if (places.empty() || places.front().afterOrdinal)
            places.insert(places.begin(), {std::nullopt, *compactedThrough, compactedOmissions, compactedExact});
        else {
            LeadLocalOmission& first = places.front();
            first.throughOrdinal = std::max(first.throughOrdinal, *compactedThrough);
            first.count += compactedOmissions;
            first.exact = first.exact && compactedExact;
        }
    }
    return places;
}

} // namespace pelorin
