/*
 * Turns the states and errors of the terminal workspace into the sentences a user reads. The
 * functions keep no state and change nothing, so the same input gives the same text and they can
 * be called in any order. Journal states and ownership errors are each mapped by a switch over
 * their kind, with wording carried in the value spliced in where the cause varies. The remaining
 * functions return fixed sentences about a session or the saved workspace.
 */
#include "desktop/terminal/TerminalWorkspaceTexts.h"

using namespace Qt::StringLiterals;

namespace pelorin {

// An empty result means the journal is ready and there is nothing to show; the other three kinds
// give a sentence.
std::optional<QString> TerminalWorkspaceTexts::journalMessage(const TerminalJournalState& state)
{
    switch (state.kind) {
    case TerminalJournalState::Kind::ready:
        return std::nullopt;
    case TerminalJournalState::Kind::corrupt:
        // The text after state.message starts with a space and adds no full stop, so the message
        // has to end its own sentence. The same holds for the two cases below.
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
    // Reached only when kind holds none of the four values above, since each case returns.
    return std::nullopt;
}

QString TerminalWorkspaceTexts::describeOtherFailure()
{
    return u"The terminal operation could not be completed."_s;
}

// The switch has no default, so a kind without a case falls out of it and gets the general
// sentence at the end.
QString TerminalWorkspaceTexts::describeOwnershipFailure(const TerminalOwnershipError& error)
{
    using Kind = TerminalOwnershipError::Kind;
    switch (error.kind) {
    case Kind::tmuxMissing:
        return u"tmux was not found on this computer. Install it with sudo apt install tmux, then try again."_s;
    case Kind::tmuxUnsupported:
        // Here the installed version comes first, unlike the setup guidance.
        return u"tmux "_s + error.installed + u" is older than the "_s + error.minimum
               + u" this version needs. Update it with sudo apt install tmux, then try again."_s;
    // These five kinds bring their whole sentence in error.text, which is shown unchanged; an
    // empty text would give an empty message.
    case Kind::socketDirectoryInsecure:
    case Kind::journalUnavailable:
    case Kind::journalCorrupt:
    case Kind::journalInsecure:
    case Kind::dependencyUnavailable:
        return error.text;
    case Kind::processFailed:
        // A negative status is not printed as an exit code. With detail "no session", status 1
        // gives "tmux exited with status 1: no session", while -1 gives just "no session".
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
    // Cancellation has no sentence of its own and leaves the switch for the general one.
    case Kind::cancelled:
        break;
    }
    return describeOtherFailure();
}

QString TerminalWorkspaceTexts::sessionKeepsRunningMessage()
{
    return u"Session keeps running on this computer. Reconnect to attach."_s;
}

// Leaves open that the session may still appear, so it offers a retry, unlike the not-found text,
// which offers only closing the pane.
QString TerminalWorkspaceTexts::notConfirmedYetMessage()
{
    return u"This session has not been confirmed yet. It may still be starting on this computer, so the record is "
           u"kept and nothing will be created in its place. Use Retry Reconnect to check for it."_s;
}

QString TerminalWorkspaceTexts::notFoundUnconfirmedMessage()
{
    return u"This session was not found on this computer and was never confirmed as created, so nothing will be "
           u"created in its place. Close the pane to dismiss its record."_s;
}

QString TerminalWorkspaceTexts::neverConfirmedMessage()
{
    return u"This session was never confirmed as created."_s;
}

// A failed check proves nothing about the session, so the wording avoids saying that it ended.
QString TerminalWorkspaceTexts::couldNotVerifyMessage()
{
    return u"The session could not be verified right now, so it was not marked ended and may still be running. "
           u"Use Retry Reconnect to check."_s;
}

QString TerminalWorkspaceTexts::workspaceMovedAsideMessage()
{
    return u"The unreadable saved workspace was moved aside and kept on this computer. Sessions already running "
           u"keep running, but this workspace can no longer list them; start a new one here, or find the old ones "
           u"with tmux in a terminal window."_s;
}

} // namespace pelorin
