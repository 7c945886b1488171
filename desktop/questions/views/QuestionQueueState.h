#pragma once

#include "client/store/DecisionInboxStore.h"
#include "desktop/coordinator/DeskQuestionWorkspace.h"
#include "desktop/questions/QuestionKeyboardNavigation.h"
#include "desktop/questions/QuestionSourceSummary.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace pelorin {

class QuestionWorkspace;

// What the questions sheet reads of the workspace: the five lists of the queue, each already
// limited to the project destination, in queue order.
struct QuestionQueueFacts {
    std::vector<HostedAttention> confirmed;        // waiting questions confirmed live
    std::vector<HostedAttention> checking;         // answers whose delivery is being checked
    std::vector<HostedAttention> projectRequests;  // saved project requests
    std::vector<HostedAttention> needsChecking;    // not confirmed live
    std::vector<HostedAttention> lapsed;           // managed approvals that got no answer in time
    bool anyConfirmed = false;  // on every project: the empty pane's wording looks at all of them
    std::optional<QString> selectedID;
    bool sending = false;
    std::optional<ProjectQuestionsDestination> destination;
    std::vector<DecisionInboxIssue> issues;
    double nowMs = 0;  // epoch milliseconds, for the directions' validity

    static QuestionQueueFacts of(const QuestionWorkspace& workspace);
};

struct QuestionQueueRowState {
    QString id;      // the composite row id, what a press selects
    QString itemID;  // the item's own id, in the row's accessibility identifier
    QString headline;
    QString meta;  // project and computer, joined with " · "
    bool stale = false;
    bool selected = false;

    bool operator==(const QuestionQueueRowState&) const = default;
};

struct QuestionQueueSection {
    enum class Kind { waiting, checking, projectRequests, needsVerification, lapsed };
    Kind kind = Kind::waiting;
    QString header;
    std::vector<QuestionQueueRowState> rows;

    bool operator==(const QuestionQueueSection&) const = default;
};

// The project the sheet is limited to, as its introduction names it.
struct QuestionQueueProject {
    QString title;  // the readable project name
    QString slug;   // as the gateway gave it, the title's hover help
    QString computer;

    bool operator==(const QuestionQueueProject&) const = default;
};

// What the detail pane shows: the open question or one of three empty states.
struct QuestionQueueDetail {
    enum class Case { question, project, nothingWaiting, chooseOne };
    Case kind = Case::nothingWaiting;
    QString title;    // empty for the question
    QString message;

    bool operator==(const QuestionQueueDetail&) const = default;
};

struct QuestionQueueState {
    std::optional<QuestionQueueProject> project;
    std::optional<QUrl> webDeckURL;
    std::optional<QuestionSourceSummary> sources;
    bool staleNotice = false;
    std::vector<QuestionQueueSection> sections;
    bool rowsEnabled = true;  // not while an answer is on its way
    QuestionQueueDetail detail;

    // Every row in queue order (the arrow keys walk it), the open id, and the computers of the
    // stale rows, each once at its first appearance (what "Refresh" re-reads).
    std::vector<QuestionQueueRowState> order;
    std::optional<QString> openID;
    std::vector<Host> staleHosts;

    // The row one arrow step leads to, or none; none while sending.
    std::optional<QuestionQueueRowState> keyTarget(QuestionKeyboardNavigation::Step step) const;

    bool operator==(const QuestionQueueState&) const = default;

    static QuestionQueueState make(const QuestionQueueFacts& facts, const std::optional<QUrl>& webDeckURL);
};

namespace QuestionQueueText {

inline constexpr const char* lastKnown = "Last known";  // a stale row's mark, as it is heard
inline constexpr const char* staleNotice = "These questions are from your last check. Refresh before answering.";
inline constexpr const char* projectTitle = "Questions for this project";
inline constexpr const char* projectMessage =
    "Choose a question from this project. If none are listed, this computer has no waiting questions saved for it.";
inline constexpr const char* nothingTitle = "No questions waiting";
inline constexpr const char* nothingMessage = "When a session needs your decision it appears here.";
inline constexpr const char* chooseTitle = "One session request at a time";
inline constexpr const char* chooseMessage =
    "Choose a session request from the queue. Review the context and recommendation before you answer.";

// The headline of an item: a saved project request's valid direction asks its own question.
QString headline(const AttentionRow& item, double nowMs);
// The row's second line: the readable project (when there is one) and the computer's name.
QString meta(const HostedAttention& row);

} // namespace QuestionQueueText

} // namespace pelorin
