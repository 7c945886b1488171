#pragma once

#include "client/models/LeadTarget.h"
#include "desktop/conversation/views/MainControlCaptions.h"
#include "desktop/conversation/views/MainControlChoices.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

class LeadConversationStore;

// What the main control bar reads of the conversation store, in one place, so its rules are
// tested as tables without a store.
struct MainControlBarFacts {
    MainControlChoicesFacts choices;
    LeadTargetResolution resolution;
    bool startNeedsConfirmation = false;  // the prepared start waits for the owner's confirmation
    qsizetype mainApprovals = 0;
    qsizetype velkaApprovals = 0;
    bool stopTarget = false;
    std::optional<QString> startNotice;
    qsizetype unconfirmedDecisions = 0;
    bool checkingDecisions = false;
    bool velkaHistoryTruncated = false;

    static MainControlBarFacts of(const LeadConversationStore& store);
};

// The resolved session reports itself running or starting; exact after trimming.
bool mainConversationRunning(const LeadTargetResolution& resolution);

// Whether the bar coming on screen reads the bound conversation again: a Velka conversation's
// pending approvals come only with its history.
bool mainControlsRefreshOnShow(const LeadTargetResolution& resolution);

// The control bar as drawn: whether it shows at all, its first row, its actions and captions.
struct MainControlBarState {
    static constexpr const char* noAccounts =
        "No Zorevu account is ready for the assistant yet. In Settings › Accounts & usage, choose Verify now for "
        "an account, then come back here.";

    bool shown = false;
    bool hasOffers = false;
    // The first row while offers exist: the choice grid before a start, or only the running
    // conversation's effort while it runs.
    std::optional<MainControlChoicesState> choices;
    std::optional<MainControlPicker> runningEffort;
    bool noAccountsNotice = false;
    bool attach = false;
    bool start = false;
    bool startEnabled = false;
    QString startTitle;
    bool stop = false;
    MainControlCaptionsState captions;

    static MainControlBarState make(const MainControlBarFacts& facts);

    bool operator==(const MainControlBarState&) const = default;
};

} // namespace pelorin
