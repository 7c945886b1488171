#pragma once

#include "desktop/terminal/TerminalOwnershipError.h"
#include "desktop/terminal/TerminalWorkspaceValues.h"

#include <QString>

#include <optional>

namespace pelorin {

// The terminal's owner-facing sentences: the journal's state and every refusal of a terminal
// operation. Each situation reads the same wherever it is shown, the store's panes and the views'
// notices alike.
class TerminalWorkspaceTexts final {
public:
    TerminalWorkspaceTexts() = delete;

    // None while the journal is ready.
    static std::optional<QString> journalMessage(const TerminalJournalState& state);
    static QString describeOwnershipFailure(const TerminalOwnershipError& error);
    // Any error that is not the terminal's own reads as the generic sentence.
    static QString describeOtherFailure();
    // What a pane shows of a session that may run on, shared by restore and reconciliation.
    static QString sessionKeepsRunningMessage();
    static QString notConfirmedYetMessage();
    static QString notFoundUnconfirmedMessage();
    static QString neverConfirmedMessage();
    static QString couldNotVerifyMessage();
    static QString workspaceMovedAsideMessage();
};

} // namespace pelorin
