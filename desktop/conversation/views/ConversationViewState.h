#pragma once

#include "desktop/conversation/ConversationTimelineRow.h"
#include "desktop/conversation/views/ConversationRows.h"

#include <QString>

#include <optional>
#include <set>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pelorin {

class LeadConversationStore;
class LeadTranscript;

// An information notice of the transcript, with its identifier when it has one.
struct ConversationTranscriptNotice {
    QString text;
    QString identifier;

    bool operator==(const ConversationTranscriptNotice&) const = default;
};

// One drawn row of the transcript, kept by its timeline id.
struct ConversationViewRow {
    QString id;
    std::variant<ConversationMessageRowState, LeadToolActivityRowState, ConversationActivityRowState> state;

    bool operator==(const ConversationViewRow&) const = default;
};

// What the conversation pane shows, as a plain value of the store.
struct ConversationViewState {
    enum class Older { none, limitNotice, button, beginning };
    enum class Empty { none, checklist, unavailable, loading, plain };

    bool showsActivity = false;
    bool showsResumeFollowing = false;  // "Jump to latest": the viewport does not follow
    std::optional<QString> newMessagesTitle;  // the floating button, while messages are unseen

    Older older = Older::none;
    QString olderTitle;  // the load-older buttons' title
    bool olderEnabled = true;

    std::vector<ConversationTranscriptNotice> notices;
    std::optional<QString> recoveryMessage;
    bool recoveryOlder = false;  // the load-older button under the recovery message

    std::vector<ConversationViewRow> rows;

    Empty empty = Empty::none;
    QString emptyTitle;
    QString emptyMessage;
    bool retryEnabled = true;

    std::optional<QString> heldBack;

    // What it is made of, taken from the store; tests fill it by hand.
    struct Inputs {
        const LeadTranscript* transcript = nullptr;
        std::vector<ConversationTimelineRow> timeline;
        // The store's own rows, read in place of `timeline`, and the number they were built under.
        const std::vector<ConversationTimelineRow>* storeTimeline = nullptr;
        quint64 timelineGeneration = 0;
        std::set<QString> verifiedOwnerMessageIDs;
        QString assistantName;
        QString emptyTitle;
        QString emptyMessage;
        bool showsActivity = false;
        bool follows = true;
        bool hasUnseenMessages = false;
        bool loadingOlder = false;
        bool loadingLatest = false;
        bool historyUnavailable = false;
        bool checklist = false;  // nothing resolves and the assistant cannot run here
    };

    // The rows made for the last state, by timeline id, with what each was made of: a row whose
    // timeline row and facts are unchanged is taken again rather than made anew (its dates and
    // text cleaning are the costly part of a transcript of thousands).
    struct RowMemo {
        struct Entry {
            ConversationTimelineRow source;
            QString assistantName;
            bool ownerVerified = false;
            ConversationViewRow row;
            quint64 generation = 0;  // the last state that drew it
        };
        std::unordered_map<QString, Entry> entries;
        quint64 generation = 0;
    };

    static Inputs inputsOf(const LeadConversationStore& store);
    // With a memo, one kept for the same clock, unchanged rows are taken from it; it then holds
    // this state's rows alone.
    static ConversationViewState make(const Inputs& inputs, const ConversationRowClock& clock = {},
                                      RowMemo* memo = nullptr);

    static QString gapText(LeadHistoryGapKind kind);
    static QString limitNotice();

    bool operator==(const ConversationViewState&) const = default;
};

} // namespace pelorin
