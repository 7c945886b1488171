#pragma once

#include "client/models/LeadTarget.h"
#include "client/models/VelkaHistoryPage.h"
#include "desktop/conversation/MainApproval.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

class LeadConversationStore;

// What the approval strip reads of the conversation store.
struct MainApprovalStripFacts {
    std::vector<MainApproval> mainApprovals;
    std::vector<VelkaHistoryPage::Approval> velkaApprovals;
    LeadTargetResolution resolution;

    static MainApprovalStripFacts of(const LeadConversationStore& store);
};

// One main approval as its row shows it. A question ("AskUserQuestion") is never allowed here and
// has no review; every other tool is a request.
struct MainApprovalRowState {
    MainApproval approval;  // what the row's answers act on, as it was drawn
    bool question = false;
    QString title;
    std::optional<QString> explanation;  // the question's sentence
    std::optional<QString> request;      // the plain wording
    std::optional<QString> notShown;     // why the wording is not all of it
    bool allows = false;                 // "Allow" is there at all

    bool operator==(const MainApprovalRowState& other) const;
};

// One Velka approval as its row shows it; `decisions` are the offered ones, in button order.
struct VelkaApprovalRowState {
    VelkaHistoryPage::Approval approval;
    QString title;
    std::optional<QString> command;
    std::optional<QString> input;
    std::optional<QString> reason;
    bool unsafe = false;
    bool allowEnabled = false;
    std::vector<QString> decisions;

    bool operator==(const VelkaApprovalRowState&) const = default;
};

struct MainApprovalStripState {
    std::vector<MainApprovalRowState> main;
    bool velkaNotice = false;
    std::vector<VelkaApprovalRowState> velka;

    bool empty() const { return main.empty() && !velkaNotice && velka.empty(); }
    bool operator==(const MainApprovalStripState&) const = default;

    static MainApprovalStripState make(const MainApprovalStripFacts& facts);
};

namespace MainApprovalStripText {

inline constexpr const char* questionTitle = "The assistant has a question for you";
inline constexpr const char* velkaNotice = "Approval preview unavailable, changed, or needs question answers. "
                                           "Refresh, or answer it in the session on this computer.";
inline constexpr const char* unsafeVelka =
    "Unsafe preview: hidden or control characters in execution text. Allow is disabled.";

// Why a question cannot be answered here, naming the computer (trimmed; a blank or absent name
// reads "the computer running the assistant").
QString questionExplanation(const std::optional<QString>& computer);
// The button of a Velka decision word: "Allow", "Allow for This Session", "Deny", "Cancel".
QString velkaDecisionTitle(const QString& decision);

} // namespace MainApprovalStripText

// A request may be allowed from the strip only when it is all here, clean, and its wording covers it.
bool mainApprovalAllowRule(const MainApproval& approval);

} // namespace pelorin
