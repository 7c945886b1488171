#pragma once

#include "client/models/RuntimeSession.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/models/UnifiedSession.h"
#include "desktop/sessions/SessionActivityCopy.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

class MacManagedSessionStore;

// Everything the managed session window shows besides its rows and cards, read once per draw
// from the window store, its core store and the runtime store.
struct MacManagedSessionFacts {
    UnifiedSession row;
    std::optional<RuntimeSession> record;
    QString nativeId;
    QString generation;
    bool fresh = false;
    bool historyLoaded = false;
    bool hasMessages = false;
    bool hasEarlier = false;  // the core store holds a cursor to an earlier page
    bool hasApprovals = false;
    bool retired = false;
    bool idle = false;
    bool acting = false;
    bool checking = false;
    bool canSendDraft = false;
    std::optional<QString> notice;
    std::optional<QString> feedback;
    std::optional<QString> persistenceError;
    std::vector<QString> pending;  // the sentence of each operation whose outcome is open
    std::vector<SavedRuntimeOperation> operations;  // the session's saved operations, oldest first
    // The status texts, worded from the same reading.
    QString summaryLine;
    SessionActivityCopy activity;
    QString controlSummary;
    QString controlSymbol;
    QString composerHint;

    static MacManagedSessionFacts gather(const UnifiedSession& row, const MacManagedSessionStore& store,
                                         const QDateTime& now);
};

// What the window shows, a pure function of its facts.
struct MacManagedSessionViewState {
    enum class Placeholder { none, loading, empty, failed };

    struct Fact {
        QString label;
        QString value;
        bool operator==(const Fact&) const = default;
    };

    struct Notice {
        QString identifier;  // empty: none
        QString text;
        bool operator==(const Notice&) const = default;
    };

    static constexpr int technicalOperations = 6;

    QString title;
    QString titleTooltip;  // the raw title
    QString summaryLine;
    // The Details disclosure: fact rows, then the lines beneath them, in order.
    std::vector<Fact> facts;
    std::optional<QString> modelMismatch;
    std::optional<QString> gap;
    std::optional<QString> evidenceGap;
    QString controlSummary;
    QString controlSymbol;

    bool showsEarlier = false;
    Placeholder placeholder = Placeholder::none;
    QString placeholderMessage;  // the notice of a failed first read

    bool showsApprovals = false;
    bool cardsEnabled = false;

    std::vector<Notice> notices;
    std::optional<QString> feedback;
    std::vector<QString> pending;
    bool checkEnabled = false;
    bool checkingShown = false;

    bool composerEnabled = true;
    QString composerHint;
    bool sendEnabled = false;
    bool sendingShown = false;

    std::vector<QString> technical;

    bool operator==(const MacManagedSessionViewState&) const = default;

    static MacManagedSessionViewState make(const MacManagedSessionFacts& facts);
};

// Where the transcript stands: the message at its bottom edge, whether it follows the newest
// message, and whether newer ones arrived below while the owner read further up.
struct ManagedTranscriptFollow {
    std::optional<QString> bottomMessageID;
    bool followsLatest = true;
    bool newerBelow = false;

    // The newest message changed from `before` to `latest`; gives the message to scroll to.
    std::optional<QString> latestChanged(const std::optional<QString>& before, const std::optional<QString>& latest);
    // The owner (or the window) scrolled so that `bottom` sits at the bottom edge.
    void bottomChanged(const std::optional<QString>& bottom, const std::optional<QString>& latest);
    // "New Messages" was pressed; gives the message to scroll to.
    std::optional<QString> showLatest(const std::optional<QString>& latest);

    bool operator==(const ManagedTranscriptFollow&) const = default;
};

} // namespace pelorin
