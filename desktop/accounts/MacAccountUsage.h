#pragma once

#include "client/models/AccountSetupEvidence.h"
#include "client/models/CodexAccounts.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/ManagedProviderAccount.h"
#include "client/models/ProviderCatalog.h"
#include "client/models/UsageSnapshot.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// What a computer reports of its accounts and usage, turned into texts for the owner. Pure
// functions of their arguments and "now": nothing here reads a clock, keeps state or touches the
// network. A figure is shown only when it is usable now, a last reading says so, and every text
// that came from a computer passes safeDisplay first.
//
// Times are milliseconds since 1970 as doubles. A time is plausible when present, finite and at
// least 1e12; fresh when 0 to 300,000 ms old; within the horizon when less than 366 days ahead.
namespace MacAccountUsage {

// The time tests every builder shares.
namespace Time {
double nowMilliseconds(const QDateTime& now);
bool plausible(std::optional<double> time);
// Plausible, and now − t ≥ 0.
bool notInFuture(std::optional<double> time, const QDateTime& now);
// Plausible, and 0 ≤ now − t ≤ 300,000 ms.
bool fresh(std::optional<double> time, const QDateTime& now);
// Plausible, and t / 1000 − now in seconds < 31,622,400 (the unrounded difference).
bool withinHorizon(std::optional<double> time, const QDateTime& now);
} // namespace Time

// ---- Texts, windows and the usage memory ----

// The text fit to show, trimmed, or none: empty, over 240 characters, anything that looks like a
// key, a bearer token, an address or a path, a backslash, or a line break.
std::optional<QString> safeDisplay(const QString& text);
// A whole number when within 0.001 of one, else one decimal ("41.6").
QString quantity(double value);
// An elapsed time ("Just now", "5m ago") and a time still to come ("under a minute", "2h").
QString relative(double seconds);
QString ahead(double seconds);
QString agePhrase(std::optional<double> checkedAt, const QDateTime& now, bool forceStale);
QString expirySentence(std::optional<double> expiresAt, const QDateTime& now);
QString resetPhrase(std::optional<double> resetsAt, const QDateTime& now);

// One usage window as shown; known by `id` within its list.
struct WindowLine {
    QString id;
    QString label;
    QString text;

    bool operator==(const WindowLine&) const = default;
};

// At most the first 64 windows, ids "<prefix>|<position>|<window id>".
std::vector<WindowLine> windowLines(const std::vector<AccountSetupUsageWindow>& windows, const QString& prefix,
                                    const QDateTime& now);
std::optional<double> currentRemaining(std::optional<double> remaining, std::optional<double> resetsAt,
                                       const QDateTime& now);

// The one allowance line of a catalogue provider account.
struct ProviderQuota {
    std::vector<WindowLine> windows;
    std::optional<double> checkedAt;  // as reported, whatever the windows
    bool stale = false;

    bool operator==(const ProviderQuota&) const = default;
};
ProviderQuota providerQuota(const ProviderAccount& account, const QDateTime& now);

bool loginFresh(const AccountSetupEvidence& evidence, const QDateTime& now);

// A managed account's usage reading that may be shown as current.
struct LiveUsage {
    std::vector<AccountSetupUsageWindow> windows;  // the usable ones, at least one
    std::optional<double> checkedAt;

    bool operator==(const LiveUsage&) const = default;
};
std::optional<LiveUsage> liveUsage(const ManagedProviderAccount& account, const QDateTime& now);

// The last usable usage reading of each managed account of the computer last merged, kept after
// the computer stops reporting it. In memory only.
struct Memory {
    struct Reading {
        QString hostId;
        QString accountId;
        std::vector<AccountSetupUsageWindow> windows;
        std::optional<double> checkedAt;
        std::vector<QString> modelIDs;  // empty when not known
        std::optional<double> loginExpiresAt;

        bool operator==(const Reading&) const = default;
    };

    std::map<QString, Reading> readings;  // "<host id>|<account id>"

    static Memory empty() { return {}; }
    std::optional<Reading> reading(const QString& hostId, const QString& accountId) const;
    // Drops every other computer's readings, then keeps each usable reading of `accounts` of
    // `hostId`; readings that got no newer one stay.
    static Memory merging(const Memory& memory, const std::vector<ManagedProviderAccount>& accounts,
                          const QString& hostId, const QDateTime& now);

    bool operator==(const Memory&) const = default;
};

// ---- Account rows ----

enum class Availability { busy, available, unavailable, notProbed };
// "Busy", "Available", "Unavailable", "Not selected".
QString availabilityWord(Availability availability);
// "busy", "available", "unavailable", "notProbed".
QString availabilityRaw(Availability availability);

// One account's presentation, display-ready; known by `id`.
struct Row {
    QString id;  // "<host id>|managed|…", "|codex|", "|zorevu|" or "|provider|", then the account
    QString title;
    QString funding;
    QString requested;
    QString observed;
    std::vector<WindowLine> windows;
    QString allowanceSummary;
    QString age;
    QString loginExpiry;
    Availability availability = Availability::notProbed;
    QString reason;
    std::optional<QString> attention;

    // The one accessibility label of the whole usage block.
    QString spokenLabel() const;

    bool operator==(const Row&) const = default;
};

// The outcome of a selection rule.
struct Selection {
    Availability availability = Availability::notProbed;
    QString reason;
    std::optional<QString> attention;

    bool operator==(const Selection&) const = default;
};

Selection managedSelection(const ManagedProviderAccount& account, bool busy, bool connectionStale,
                           const QDateTime& now);
QString fundingSentence(const QString& funding);
QString codexCapabilities(const std::optional<CodexAccount::Capabilities>& capabilities);

Row managedRow(const ManagedProviderAccount& account, const Memory& memory, bool busy, bool connectionStale,
               const QDateTime& now);
QString signInLabel(const ManagedProviderAccount& account, bool evidenceFresh, bool connectionStale);
Row codexRow(const CodexAccount& account, const QString& hostID, bool managedElsewhere);
Row zorevuRow(const ManagedLaunchOptions::Account& account, const QString& hostID);
Selection providerSelection(const ProviderAccount& account, bool connectionStale, const QDateTime& now);
QString providerCapabilities(const ProviderAccount& account);

// ---- Fuel lines ----

// One usage source of a computer as shown; known by `id`.
struct FuelLine {
    QString id;  // "<host id>|fuel|<lane id>"
    QString title;
    QString funding;
    QString status;
    QString age;
    QString meter;
    QString balance;
    std::vector<WindowLine> windows;
    std::optional<QString> attention;

    // The one accessibility label of the whole fuel block.
    QString spokenLabel() const;

    bool operator==(const FuelLine&) const = default;
};

// One line per lane that has something to say, in the snapshot's order; none without a snapshot.
std::vector<FuelLine> fuelLines(const std::optional<FuelSnapshot>& snapshot, const QString& hostID,
                                bool connectionStale, const QDateTime& now);

// The usage board of one computer at one moment.
struct Board {
    std::vector<Row> rows;
    std::vector<FuelLine> fuel;

    // The first row with exactly this id.
    std::optional<Row> row(const QString& id) const;

    bool operator==(const Board&) const = default;
};

} // namespace MacAccountUsage
} // namespace pelorin
