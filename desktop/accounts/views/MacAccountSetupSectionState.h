#pragma once

#include "client/models/AccountSetupOverview.h"
#include "client/models/AccountSetupReceipt.h"
#include "client/models/ManagedProviderAccount.h"
#include "desktop/accounts/MacAccountUsage.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

class MacAccountSetupStore;

// What the account-setup section shows of one computer's account-setup store: a pure function of
// the store's published values and "now", so every rule of the section reads as a table.
struct MacAccountSetupSectionState {
    // The store's published values the section reads, as plain values.
    struct Facts {
        bool loading = false;
        std::optional<AccountSetupOverview> overview;
        std::optional<QString> message;
        std::optional<QString> pendingObstruction;
        bool pendingCanSetAside = false;
        std::optional<AccountSetupReceipt> attempt;
        bool hasOutstanding = false;
        bool working = false;
        std::optional<QString> busyAccount;
        std::map<QString, QString> accountMessages;
        std::map<QString, std::vector<AccountSetupAffectedWork>> affectedWork;
        std::set<QString> staleAccountIDs;
        MacAccountUsage::Memory usageMemory;
    };

    enum class Progress { none, reading, refreshing };

    struct Obstruction {
        QString text;
        bool canSetAside = false;

        bool operator==(const Obstruction&) const = default;
    };

    struct Fact {
        QString label;
        QString value;

        bool operator==(const Fact&) const = default;
    };

    // A settled change of the account whose outcome is partly open, offered to be finished.
    struct UnfinishedChange {
        QString text;
        QString buttonTitle;
        bool enabled = false;
        AccountSetupReceipt receipt;  // handed unchanged to reconcile

        bool operator==(const UnfinishedChange&) const = default;
    };

    struct Action {
        enum class Kind { check, reconnect, disconnect };

        Kind kind = Kind::check;
        QString title;
        bool enabled = false;

        bool operator==(const Action&) const = default;
    };

    struct AccountCard {
        ManagedProviderAccount account;  // handed to disconnect and to the sheet
        QString title;
        std::vector<Fact> facts;
        MacAccountUsage::Row usage;
        std::optional<QString> signOutLine;
        std::optional<QString> note;           // the store's sentence about this account
        std::vector<QString> affectedWork;     // one line per item; the heading shows when any
        std::optional<UnfinishedChange> unfinished;
        std::vector<Action> actions;           // check, reconnect, disconnect
        QString actionsSpokenLabel;
        bool busy = false;
        bool stale = false;
        bool signOutUnsupported = false;       // the card ends with the no-sign-out line

        const QString& accountId() const { return account.accountId; }
        const Action& action(Action::Kind kind) const;

        bool operator==(const AccountCard&) const = default;
    };

    bool addEnabled = false;
    Progress progress = Progress::none;
    std::optional<QString> message;
    std::optional<Obstruction> obstruction;
    std::optional<AccountSetupReceipt> attempt;
    bool cancelSupported = false;
    bool showsOutstanding = false;
    bool hasOverview = false;
    std::optional<QString> noMethodReason;  // the info notice when no method is offered
    std::optional<QString> emptyNotice;     // no account yet
    std::optional<QString> introLine;       // accounts present
    std::vector<AccountCard> accounts;      // in the overview's order
    std::vector<QString> unsupported;       // "name — reason", in the capabilities' order; named as the sheet does

    bool operator==(const MacAccountSetupSectionState&) const = default;

    static MacAccountSetupSectionState make(const Facts& facts, const QDateTime& now);
    static Facts facts(const MacAccountSetupStore& store);
    static MacAccountSetupSectionState of(const MacAccountSetupStore& store, const QDateTime& now);

    // The settled attempt of the account whose open part may be finished from its card; none
    // without an overview.
    static std::optional<AccountSetupReceipt> unfinishedChange(const std::optional<AccountSetupOverview>& overview,
                                                               const QString& accountId);

    static constexpr int factLabelWidth = 168;

    static QString heading();
    static QString addTitle();
    static QString addSpokenLabel();
    static QString readingLine();
    static QString refreshingLine();
    static QString setAsideTitle();
    static QString setAsideHint();
    static QString affectedWorkHeading();
    static QString unfinishedHint();
    static QString unsupportedHeading();
    static QString noSignOutLine();
    static QString title(Action::Kind kind);
};

} // namespace pelorin
