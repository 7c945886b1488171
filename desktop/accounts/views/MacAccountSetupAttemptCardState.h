#pragma once

#include "client/models/AccountSetupReceipt.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

class MacAccountSetupStore;

// What the attempt card reads of the account-setup store besides the receipt, as plain values.
struct MacAccountSetupAttemptFacts {
    std::optional<AccountSetupInstruction> instruction;
    bool browserOpenFailed = false;
    bool recovering = false;
    std::optional<QString> stall;
    bool working = false;

    static MacAccountSetupAttemptFacts of(const MacAccountSetupStore& store);

    bool operator==(const MacAccountSetupAttemptFacts&) const = default;
};

// What the card of the attempt on screen shows: a pure function of its receipt, whether the
// computer can call a sign-in off, and the store. It states only what the desk knows; an outcome
// it does not know leaves the screen only through the owner's own action.
struct MacAccountSetupAttemptCardState {
    // Every button of the card; each starts exactly one store operation.
    enum class Action {
        openPage,         // reopenInstruction
        resumeFollowing,  // "Check again" on an attempt under way
        stopFollowing,
        cancelAttempt,
        reconcile,  // "Check again" on a settled attempt
        dismiss,    // "Done" or "Dismiss without knowing"
    };
    enum class Key { none, defaultAction, cancelAction };

    struct Button {
        Action action = Action::dismiss;
        QString title;
        Key key = Key::none;
        bool enabled = true;
        QString hint;  // empty: none

        bool operator==(const Button&) const = default;
    };

    AccountSetupReceipt receipt;  // as drawn: what "Check again" asks the computer to finish
    QString title;
    QString reason;
    std::optional<QString> unresolvedMessage;
    bool lostReplyNote = false;
    std::optional<QString> stall;
    // The instruction block, shown only while the attempt is under way.
    std::optional<QString> userCode;
    std::optional<QString> pageAddress;  // what the open-page button opens, when the gate takes it
    std::optional<Button> openPage;
    bool openFailedNote = false;
    // The action row, in order; a spinner leads it while the attempt is watched.
    bool progress = false;
    std::vector<Button> actions;
    bool noCancelNote = false;

    bool operator==(const MacAccountSetupAttemptCardState&) const = default;

    static MacAccountSetupAttemptCardState make(const AccountSetupReceipt& receipt, bool cancelSupported,
                                                const MacAccountSetupAttemptFacts& facts);
    // The store's attempt with the computer's cancel support (none without an overview); none
    // while the store holds no attempt.
    static std::optional<MacAccountSetupAttemptCardState> of(const MacAccountSetupStore& store);

    // The address of the instruction the open-page button stands for, before the store's gate.
    static std::optional<QString> instructionAddress(const AccountSetupInstruction& instruction);
    // What the one-time code reads as: each character on its own.
    static QString codeAccessibleName(const QString& code);

    static QString accessibleName();
    static QString lostReplyText();
    static QString noCancelText();
    static QString openFailedText();
    static QString codeCaption();
    static QString fallbackTitle();
};

} // namespace pelorin
