#pragma once

#include "design/PelorinChip.h"
#include "desktop/accounts/CodexIdentityStore.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// What the "Confirm your Codex plan" card shows of the identity store: a pure function of the
// store's published values, so the card's rules read as tables.
struct CodexIdentitySectionState {
    // One button of an account. `spokenLabel` is what it reads as when that says more than its title.
    struct Action {
        enum class Kind { review, refreshAccount, verify, remove };

        Kind kind = Kind::review;
        QString title;
        bool enabled = false;
        std::optional<QString> spokenLabel;

        bool operator==(const Action&) const = default;
    };

    struct Account {
        QString accountId;
        QString label;
        QString status;
        PelorinChip::Tone tone = PelorinChip::Tone::neutral;
        std::optional<QString> message;
        std::vector<Action> actions;  // top to bottom

        bool operator==(const Account&) const = default;
    };

    bool checking = false;  // the progress line shows
    std::optional<QString> notice;
    std::vector<Account> accounts;  // in the store's order; accounts without verification are left out
    bool refreshEnabled = true;

    bool operator==(const CodexIdentitySectionState&) const = default;

    static CodexIdentitySectionState make(const std::vector<CodexIdentityStore::Row>& rows, bool loading,
                                          const std::optional<QString>& working,
                                          const std::optional<QString>& message);
    static CodexIdentitySectionState of(const CodexIdentityStore& store);

    // The chip's text of one row: the first rule that fits.
    static QString statusLabel(const CodexIdentityStore::Row& row);
    // Verified for scheduling without a doubt: the one status shown as a success.
    static bool countsAsVerified(const CodexIdentityStore::Row& row);

    static QString heading();
    static QString explanation();
    static QString progressLine();
    static QString refreshTitle();
    static QString title(Action::Kind kind);
};

} // namespace pelorin
