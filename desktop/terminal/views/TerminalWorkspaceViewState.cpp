/*
 * Turns the store into what the workspace view shows, in two steps. The first copies the needed
 * values out of the store into facts; the second derives banners, buttons, closed sessions, the
 * end question and tab selection from those facts alone. Since the second step takes no store and
 * no widget, it can be run on facts put together by hand, and two resulting states can be compared
 * with ==.
 */
#include "desktop/terminal/views/TerminalWorkspaceViewState.h"

#include "desktop/terminal/TerminalWorkspaceStore.h"

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

// The lists are copied into the facts, so a later change of the store does not reach facts already
// gathered. Whether the journal archives is passed in by the caller instead of being read from the
// store here.
TerminalWorkspaceFacts TerminalWorkspaceFacts::of(const TerminalWorkspaceStore& store, bool journalArchives)
{
    TerminalWorkspaceFacts facts;
    facts.journalState = store.journalState();
    facts.journalMessage = store.journalMessage();
    facts.journalArchives = journalArchives;
    facts.tmuxDependency = store.tmuxDependency();
    facts.statusMessage = store.statusMessage();
    facts.tabs = store.record().tabs;
    facts.sessions = store.record().sessions;
    facts.closedRunningSessions = store.closedRunningSessions();
    facts.selectedTabID = store.selectedTabID();
    facts.pendingEndConfirmation = store.pendingEndConfirmation();
    facts.canPerformWorkspaceActions = store.canPerformWorkspaceActions();
    facts.canCreateSessions = store.canCreateSessions();
    return facts;
}

TerminalWorkspaceViewState TerminalWorkspaceViewState::make(const TerminalWorkspaceFacts& facts)
{
    TerminalWorkspaceViewState state;

    // The three banner blocks run in slot order, because the order of pushing is the order in the
    // list.
    if (facts.journalMessage) {
        TerminalWorkspaceBanner journal;
        journal.slot = TerminalBannerSlot::journal;
        journal.kind = TerminalStateBanner::Kind::warning;
        journal.text = *facts.journalMessage;
        journal.identifier = u"terminal.banner.journal"_s;
        // Both conditions must hold: a corrupt journal that cannot be archived still shows its
        // message, but without a button and with the action left at none.
        if (facts.journalState.kind == TerminalJournalState::Kind::corrupt && facts.journalArchives) {
            journal.actionTitle = u"Reset saved workspace"_s;
            journal.action = TerminalBannerAction::resetSavedWorkspace;
        }
        state.banners.push_back(std::move(journal));
    }

    if (const std::optional<QString> message = facts.tmuxDependency.unavailableBannerMessage()) {
        TerminalWorkspaceBanner tmux;
        tmux.slot = TerminalBannerSlot::tmux;
        tmux.kind = TerminalStateBanner::Kind::info;
        tmux.text = *message;
        tmux.identifier = u"terminal.banner.tmux"_s;
        tmux.commands = TerminalSetupCommand::forTmux(facts.tmuxDependency);
        const auto kind = facts.tmuxDependency.kind;
        // Any other kind that has a message shows its text and commands without buttons.
        if (kind == TerminalTmuxDependency::Kind::missing || kind == TerminalTmuxDependency::Kind::unsupported) {
            tmux.actionTitle = u"Check again"_s;
            tmux.action = TerminalBannerAction::checkTmuxAgain;
            tmux.secondaryActionTitle = u"Open a terminal window"_s;
        }
        state.banners.push_back(std::move(tmux));
    }

    if (facts.statusMessage) {
        TerminalWorkspaceBanner status;
        status.slot = TerminalBannerSlot::status;
        status.kind = TerminalStateBanner::Kind::neutral;
        status.text = *facts.statusMessage;
        status.actionTitle = u"Dismiss"_s;
        status.action = TerminalBannerAction::dismissStatus;
        state.banners.push_back(std::move(status));
    }

    state.showsEmptyState = facts.tabs.empty();
    state.canCreate = facts.canPerformWorkspaceActions && facts.canCreateSessions;

    if (!facts.tabs.empty()) {
        // Two passes keep the list order within each group: running A, awaiting B, running C,
        // awaiting D become B, D, A, C.
        for (const TerminalSessionRecord& session : facts.closedRunningSessions) {
            if (session.isAwaitingConfirmation())
                state.closedSessions.push_back({session.id, session.title, true});
        }
        for (const TerminalSessionRecord& session : facts.closedRunningSessions) {
            if (!session.isAwaitingConfirmation())
                state.closedSessions.push_back({session.id, session.title, false});
        }
    }

    if (facts.pendingEndConfirmation) {
        QString title;
        const auto record = std::find_if(facts.sessions.begin(), facts.sessions.end(), [&](const auto& session) {
            return session.id == *facts.pendingEndConfirmation;
        });
        // A pending id that matches no session leaves the title empty, yet the question is still
        // set, so the pending end can be answered.
        if (record != facts.sessions.end())
            title = record->title;
        state.endConfirmationTitle = endConfirmationTitleFor(title);
    }

    // Gives one entry per tab, at the tab's own index: with B selected among A, B and C the result
    // is false, true, false. Without a selection, or with an id no tab has, every entry is false.
    for (const TerminalTabRecord& tab : facts.tabs)
        state.tabSelected.push_back(facts.selectedTabID && *facts.selectedTabID == tab.id);
    return state;
}

QString TerminalWorkspaceViewState::endConfirmationTitleFor(const QString& title)
{
    return u"End the terminal session \""_s + title + u"\"? Programs running inside it will be stopped."_s;
}

} // namespace pelorin
