#pragma once

#include "client/models/AccountSetupOverview.h"
#include "design/PelorinChip.h"
#include "design/PelorinNotice.h"
#include "desktop/accounts/MacAccountUsage.h"
#include "desktop/accounts/MacAccountsSnapshot.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// Everything the accounts screen draws from one accepted reading at one moment: the Codex and
// Zorevu Code cards, a card per further provider account, the provider-support list and the usage
// limits card. A pure function of the snapshot, the setup overview and "now", composed again at
// every tick so that ages and staleness advance without a new reading.
struct MacAccountsBoardState {
    static constexpr int labelWidth = 168;

    // A closed group with a setup hint, read as "Setup details for <name>".
    struct SetupDetails {
        QString name;
        QString text;

        QString spokenLabel() const;
        bool operator==(const SetupDetails&) const = default;
    };

    // An account's name beside a chip with its status, read together.
    struct AccountLine {
        QString title;
        QString value;
        PelorinChip::Tone tone = PelorinChip::Tone::neutral;

        bool operator==(const AccountLine&) const = default;
    };

    struct Account {
        AccountLine line;
        std::optional<MacAccountUsage::Row> row;  // no usage block without one

        bool operator==(const Account&) const = default;
    };

    // The Codex or the Zorevu Code card.
    struct AccountsCard {
        QString title;
        std::optional<QString> text;  // an empty or unreadable list, as plain text
        std::vector<Account> accounts;
        SetupDetails setup;

        bool operator==(const AccountsCard&) const = default;
    };

    struct ProviderCard {
        QString id;  // the account's id
        QString title;
        QString installedClient;
        QString signIn;
        QString session;
        std::optional<MacAccountUsage::Row> row;
        SetupDetails setup;

        bool operator==(const ProviderCard&) const = default;
    };

    struct SupportEntry {
        QString id;  // the catalogue entry's id
        QString name;
        QString value;
        SetupDetails setup;

        bool operator==(const SupportEntry&) const = default;
    };

    struct Notice {
        QString message;
        PelorinNotice::Kind kind = PelorinNotice::Kind::info;

        bool operator==(const Notice&) const = default;
    };

    bool stale = false;
    AccountsCard codex;
    AccountsCard zorevu;
    std::optional<Notice> providersNotice;  // before the provider cards
    std::vector<ProviderCard> providers;
    bool showsSupport = false;  // false when the catalogue could not be read
    std::vector<SupportEntry> support;
    std::optional<Notice> fuelNotice;
    std::vector<MacAccountUsage::FuelLine> fuel;

    bool operator==(const MacAccountsBoardState&) const = default;

    static MacAccountsBoardState make(const MacAccountsSnapshot& snapshot,
                                      const std::optional<AccountSetupOverview>& overview, const QDateTime& now);

    // The rows and fuel lines of the reading at `now`. The setup overview only marks Codex
    // accounts that the computer's background service manages, and only when it is of the
    // reading's own runtime host.
    static MacAccountUsage::Board usageBoard(const MacAccountsSnapshot& snapshot,
                                             const std::optional<AccountSetupOverview>& overview,
                                             const QDateTime& now);
    static MacAccountUsage::Row providerRow(const ProviderAccount& account, const QString& hostID,
                                            bool connectionStale, const QDateTime& now);
    static QString providerFunding(const QString& funding);

    static QString codexRowID(const QString& hostID, const CodexAccount& account);
    static QString zorevuRowID(const QString& hostID, const ManagedLaunchOptions::Account& account);
    static QString providerRowID(const QString& hostID, const ProviderAccount& account);

    // What safeDisplay gives for the text, else for the fallback, else "Unknown".
    static QString safeName(const QString& text, const QString& fallback);
    static QString installationLabel(const ProviderAccount& account);
    static QString supportValue(const QString& adapter);
    static AccountLine codexLine(const CodexAccount& account, bool stale);

    static QString supportHeading();
    static QString supportExplanation();
    static QString fuelHeading();
    static QString fuelExplanation();
};

} // namespace pelorin
