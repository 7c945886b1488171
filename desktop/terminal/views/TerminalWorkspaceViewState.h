#pragma once

#include "desktop/terminal/TerminalWorkspaceRecords.h"
#include "desktop/terminal/TerminalWorkspaceValues.h"
#include "desktop/terminal/views/TerminalStateBanner.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

class TerminalWorkspaceStore;

// What a workspace banner's buttons do; the view binds them to the store and the desktop.
enum class TerminalBannerAction { none, resetSavedWorkspace, checkTmuxAgain, dismissStatus };

// The three banners of the workspace, in the order they stack.
enum class TerminalBannerSlot { journal, tmux, status };

struct TerminalWorkspaceBanner {
    TerminalBannerSlot slot = TerminalBannerSlot::status;
    TerminalStateBanner::Kind kind = TerminalStateBanner::Kind::info;
    QString text;
    std::optional<QString> identifier;
    std::optional<QString> actionTitle;
    TerminalBannerAction action = TerminalBannerAction::none;
    // The secondary button, when present, opens a terminal window.
    std::optional<QString> secondaryActionTitle;
    std::vector<TerminalSetupCommand> commands;

    bool operator==(const TerminalWorkspaceBanner&) const = default;
};

// One session of the closed-sessions bar.
struct TerminalClosedSessionItem {
    QUuid id;
    QString title;
    bool awaitingConfirmation = false;

    bool operator==(const TerminalClosedSessionItem&) const = default;
};

// The facts of the store the workspace view reads, gathered once per change.
struct TerminalWorkspaceFacts {
    TerminalJournalState journalState;
    std::optional<QString> journalMessage;
    bool journalArchives = false;
    TerminalTmuxDependency tmuxDependency;
    std::optional<QString> statusMessage;
    std::vector<TerminalTabRecord> tabs;
    std::vector<TerminalSessionRecord> sessions;
    std::vector<TerminalSessionRecord> closedRunningSessions;
    std::optional<QUuid> selectedTabID;
    std::optional<QUuid> pendingEndConfirmation;
    bool canPerformWorkspaceActions = false;
    bool canCreateSessions = false;

    // `journalArchives`: whether the store's journal can move an unreadable file aside.
    static TerminalWorkspaceFacts of(const TerminalWorkspaceStore& store, bool journalArchives);
};

// Everything the workspace view shows, derived afresh on every change.
struct TerminalWorkspaceViewState {
    std::vector<TerminalWorkspaceBanner> banners;  // journal, tmux, status, each when present
    bool showsEmptyState = false;
    // The empty state's button, the split menu and the new-tab button.
    bool canCreate = false;
    // Awaiting confirmation first, then the others, each in list order; empty without tabs.
    std::vector<TerminalClosedSessionItem> closedSessions;
    // Present exactly while an end is waiting for the owner's answer.
    std::optional<QString> endConfirmationTitle;
    // Per tab in record order: whether it is the one shown.
    std::vector<bool> tabSelected;

    bool operator==(const TerminalWorkspaceViewState&) const = default;

    static TerminalWorkspaceViewState make(const TerminalWorkspaceFacts& facts);
    static QString endConfirmationTitleFor(const QString& title);
};

} // namespace pelorin
