#pragma once

#include "client/models/Host.h"
#include "client/models/LeadTarget.h"
#include "design/PelorinColors.h"
#include "design/PelorinNotice.h"
#include "desktop/conversation/MainConversationPresentation.h"
#include "desktop/conversation/views/ConversationRows.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

class DeskQuestionFeed;
class LeadConversationStore;

// How far the assistant of a lead session can take part in the conversation.
enum class ConversationConnectionChip { ready, readOnly, starting, notRunning, stale };

// Exact, case-sensitive states: "Running" is not running.
ConversationConnectionChip assistantConnectionChip(bool stale, const std::optional<QString>& state,
                                                   bool acceptsMessages);

// What a status chip shows: its text (also what it reads as), a symbol and the colour of both.
struct ConversationStatusChipState {
    QString text;
    QString symbol;
    PelorinColorRole tint = PelorinColorRole::textSecondary;

    bool operator==(const ConversationStatusChipState&) const = default;
};

// What the header reads of the conversation store and the decision inbox.
struct ConversationHeaderFacts {
    MainConversationPresentation presentation;
    LeadTargetResolution resolution;
    bool mainChoiceRecorded = false;
    LeadHostChoice hostChoice;
    std::optional<QString> connectionIssue;
    bool loadingLatest = false;
    std::optional<QString> historyMessage;
    bool historyUnavailable = false;
    bool historyStale = false;
    bool activityStale = false;
    bool showsActivity = false;
    std::optional<QString> activityNotice;
    QDateTime lastHistoryAt;  // invalid when none
    int confirmedDecisions = 0;

    static ConversationHeaderFacts of(const LeadConversationStore& store, const DeskQuestionFeed& inbox);
};

// The status chip of the header: who can be talked to and whether what is shown is current.
ConversationStatusChipState conversationChip(const ConversationHeaderFacts& facts);

// The chip's tooltip: its text, and when the conversation was last read.
QString conversationReadHelp(const QString& chipText, const QDateTime& lastHistoryAt,
                             const ConversationRowClock& clock);

struct ConversationHeaderNotice {
    QString message;
    PelorinNotice::Kind kind = PelorinNotice::Kind::info;

    bool operator==(const ConversationHeaderNotice&) const = default;
};

// The choice of computer while the conversation has none settled.
struct ConversationHostPicker {
    QString label;
    QString hint;
    std::vector<Host> hosts;
    std::optional<QUuid> selection;
    std::optional<QString> recovery;

    bool operator==(const ConversationHostPicker&) const = default;
};

struct ConversationHeaderState {
    static constexpr const char* questionsHelp = "Open the questions waiting for your answer";
    static constexpr const char* noComputerEntry = "Choose a computer";

    QString title;
    QString identityLine;
    bool loading = false;
    ConversationStatusChipState chip;
    QString readHelp;
    std::optional<QString> approvalLine;
    std::optional<QString> questionsCaption;
    std::optional<QString> modelLine;
    std::optional<QString> activityLine;
    std::optional<ConversationHostPicker> hostPicker;
    std::optional<ConversationHeaderNotice> connectionNotice;
    std::optional<ConversationHeaderNotice> historyNotice;
    std::optional<ConversationHeaderNotice> activityNotice;

    static ConversationHeaderState make(const ConversationHeaderFacts& facts, const ConversationRowClock& clock);

    bool operator==(const ConversationHeaderState&) const = default;
};

} // namespace pelorin
