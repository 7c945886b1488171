// The terminal's owner-facing sentences: tmux setup guidance, the journal's state and every
// refusal of a terminal operation. Each situation reads the same wherever it is shown.

#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/TerminalWorkspaceValues.h"

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

const QString terminalWindowPlace = u"a terminal window"_s;

QString checkingForTmuxText()
{
    return u"Checking for tmux…"_s;
}

QString fixtureDisabledText()
{
    return u"Offline fixture: terminal sessions are disabled and nothing is probed or run."_s;
}

} // namespace

std::optional<QString> TerminalTmuxDependency::unavailableMessage() const
{
    switch (kind) {
    case Kind::available:
        return std::nullopt;
    case Kind::checking:
        return checkingForTmuxText();
    case Kind::fixtureUnavailable:
        return fixtureDisabledText();
    case Kind::missing:
        // The probed paths are not shown.
        return u"Terminal in Desk needs tmux. Install it with sudo apt install tmux, then choose Check again. "
               u"Paste that into "_s
               + terminalWindowPlace + u"."_s;
    case Kind::unsupported:
        return u"Terminal in Desk needs tmux "_s + minimum + u" or later, and this computer has "_s + installed
               + u". Upgrade it with sudo apt install tmux, then choose Check again. Paste that into "_s
               + terminalWindowPlace + u"."_s;
    }
    return std::nullopt;
}

std::optional<QString> TerminalTmuxDependency::unavailableBannerMessage() const
{
    switch (kind) {
    case Kind::missing:
        return u"Terminal in Desk needs tmux, a program that keeps a session running after Desk closes. "
               u"Copy the tmux command into "_s
               + terminalWindowPlace + u" and choose Check again."_s;
    case Kind::unsupported:
        return u"Terminal in Desk needs tmux "_s + minimum + u" or later, and this computer has "_s + installed
               + u". Copy the upgrade command into "_s + terminalWindowPlace + u", then choose Check again."_s;
    case Kind::available:
    case Kind::checking:
    case Kind::fixtureUnavailable:
        return unavailableMessage();
    }
    return std::nullopt;
}

std::optional<QString> TerminalWorkspaceStore::journalMessage(const TerminalJournalState& state)
{
    switch (state.kind) {
    case TerminalJournalState::Kind::ready:
        return std::nullopt;
    case TerminalJournalState::Kind::corrupt:
        return u"Your saved terminal workspace could not be read: "_s + state.message
               + u" Nothing was changed on disk. Choose Reset saved workspace to move the unreadable file aside "
                 u"and start again; sessions already running keep running."_s;
    case TerminalJournalState::Kind::unavailable:
        return u"Terminal workspace storage is unavailable: "_s + state.message
               + u" Open sessions keep running; new sessions cannot be created until storage works."_s;
    case TerminalJournalState::Kind::insecure:
        return u"Terminal workspace storage is not secure: "_s + state.message
               + u" Nothing was changed; fix the location permissions before new sessions can be created."_s;
    }
    return std::nullopt;
}

QString TerminalWorkspaceStore::describeOtherFailure()
{
    return u"The terminal operation could not be completed."_s;
}

QString TerminalWorkspaceStore::describeOwnershipFailure(const TerminalOwnershipError& error)
{
    using Kind = TerminalOwnershipError::Kind;
    switch (error.kind) {
    case Kind::tmuxMissing:
        return u"tmux was not found on this computer. Install it with sudo apt install tmux, then try again."_s;
    case Kind::tmuxUnsupported:
        // Here the installed version comes first, unlike the setup guidance.
        return u"tmux "_s + error.installed + u" is older than the "_s + error.minimum
               + u" this version needs. Update it with sudo apt install tmux, then try again."_s;
    case Kind::socketDirectoryInsecure:
    case Kind::journalUnavailable:
    case Kind::journalCorrupt:
    case Kind::journalInsecure:
    case Kind::dependencyUnavailable:
        return error.text;
    case Kind::processFailed:
        if (error.exitStatus < 0)
            return error.detail;
        return u"tmux exited with status "_s + QString::number(error.exitStatus) + u": "_s + error.detail;
    case Kind::foreignServer:
        return u"A different tmux server is using the private connection Desk keeps for your sessions, so nothing "
               u"was opened, created, or ended. This clears when the other program stops using that connection; "
               u"try again in a moment."_s;
    case Kind::sessionIdentityMismatch:
        return u"The session using this name is not the one Desk created, so nothing was attached or ended."_s;
    case Kind::sessionMissing:
        return u"The session is no longer running."_s;
    case Kind::creationAlreadyInFlight:
        return u"This terminal is already being created. Wait a moment, then try again."_s;
    case Kind::invalidSessionName:
        return u"The session name is not valid."_s;
    case Kind::invalidWorkingDirectory:
        return u"Choose an existing folder for the terminal to start in."_s;
    case Kind::receiptRequired:
        return u"This session was never confirmed; ending it is not allowed."_s;
    case Kind::cancelled:
        break;
    }
    return describeOtherFailure();
}

QString TerminalWorkspaceStore::sessionKeepsRunningMessage()
{
    return u"Session keeps running on this computer. Reconnect to attach."_s;
}

QString TerminalWorkspaceStore::notConfirmedYetMessage()
{
    return u"This session has not been confirmed yet. It may still be starting on this computer, so the record is "
           u"kept and nothing will be created in its place. Use Retry Reconnect to check for it."_s;
}

QString TerminalWorkspaceStore::notFoundUnconfirmedMessage()
{
    return u"This session was not found on this computer and was never confirmed as created, so nothing will be "
           u"created in its place. Close the pane to dismiss its record."_s;
}

QString TerminalWorkspaceStore::neverConfirmedMessage()
{
    return u"This session was never confirmed as created."_s;
}

QString TerminalWorkspaceStore::couldNotVerifyMessage()
{
    return u"The session could not be verified right now, so it was not marked ended and may still be running. "
           u"Use Retry Reconnect to check."_s;
}

QString TerminalWorkspaceStore::workspaceMovedAsideMessage()
{
    return u"The unreadable saved workspace was moved aside and kept on this computer. Sessions already running "
           u"keep running, but this workspace can no longer list them; start a new one here, or find the old ones "
           u"with tmux in a terminal window."_s;
}

} // namespace pelorin
