#pragma once

#include "client/models/LeadHistory.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// Names one conversation: transcripts and pages are checked against it.
struct LeadConversationKey {
    QUuid hostID;
    QString baseURL;
    QString account;
    QString threadID;

    bool operator==(const LeadConversationKey&) const = default;
};

size_t qHash(const LeadConversationKey& key, size_t seed = 0) noexcept;

// A place where this device let messages go to stay within its limits.
struct LeadLocalOmission {
    std::optional<qint64> afterOrdinal;  // the held message they follow; none before every held message
    qint64 throughOrdinal = 0;  // the highest missing ordinal here
    qint64 count = 0;
    bool exact = true;

    // "start", or "after:12".
    QString id() const;
    QString explanation() const;

    bool operator==(const LeadLocalOmission&) const = default;
};

// The desk's bounded, paged copy of one conversation. Pages of the newest messages and of older
// ones merge into it; while the owner reads back, newer messages are held out of view so what is
// being read stays loaded; every message let go is remembered by its ordinal, so the places where
// messages are missing can be told. A page of another conversation changes nothing.
class LeadTranscript {
public:
    enum class Outcome { applied, otherConversation };

    static constexpr qsizetype messageLimit = 2000;
    static constexpr qsizetype pendingLimit = 500;
    static constexpr qsizetype gapLimit = 32;
    static constexpr qsizetype exactDroppedLimit = 4000;
    static constexpr qsizetype omissionLimit = 16;

    // The same key keeps everything; another key, or none, starts an empty transcript.
    void rebind(const std::optional<LeadConversationKey>& newKey);
    // `paging` for a page read with `olderCursor`; `following` while the reader follows the newest
    // messages (it matters only for the newest page).
    Outcome apply(const LeadHistoryResponse& response, const LeadConversationKey& pageKey, bool paging,
                  bool following);
    // Brings the held-back newer messages into view; false when there were none.
    bool adoptPendingLatest();

    std::optional<QString> pendingLatestNotice() const;
    std::optional<QString> unlistedLocalOmissionNotice() const;

    std::optional<LeadConversationKey> key;
    std::vector<LeadHistoryMessage> messages;  // by ordinal, then id
    std::vector<LeadHistoryMessage> pendingLatest;  // all newer than `messages`
    bool pendingTruncated = false;
    std::optional<QString> olderCursor;
    bool reachedStart = false;
    bool partial = false;
    std::vector<LeadHistoryGap> gaps;  // by offset, then kind; at most gapLimit
    qint64 unlistedGaps = 0;
    std::vector<LeadLocalOmission> localOmissions;  // oldest first, at most omissionLimit
    qint64 unlistedLocalOmissions = 0;
    qint64 unlistedLocalOmissionMessages = 0;
    bool unlistedLocalOmissionsExact = true;
    bool sourceReset = false;
    qint64 pagesApplied = 0;
    std::optional<QString> source;
    bool pagedBack = false;
    std::set<qint64> droppedOrdinals;  // counted exactly, at most exactDroppedLimit
    qint64 compactedOmissions = 0;  // let go before those in droppedOrdinals, counted only
    std::optional<qint64> compactedThrough;
    bool compactedExact = true;

    bool operator==(const LeadTranscript&) const = default;

private:
    void recordSourceGaps(const std::vector<LeadHistoryGap>& pageGaps);
    void noteDropped(std::vector<LeadHistoryMessage>::const_iterator first,
                     std::vector<LeadHistoryMessage>::const_iterator last);
    void reconcileOmissions();
    void compactOldestOmittedOrdinals();
    std::vector<LeadLocalOmission> derivedOmissions(const std::vector<qint64>& held) const;
};

} // namespace pelorin
