#pragma once

#include "client/models/CapacityReport.h"
#include "client/models/DriverRuntimeRecords.h"
#include "client/models/Host.h"
#include "client/models/RedactedValue.h"
#include "client/models/SavedRuntimeOperation.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pelorin {

class DriverRuntimeStore;

// The rule book of the automation screens: what the driver's records and a computer's driver
// store read as in words, rows, tones, gates and limits. Keeps no state. The functions that take
// a store read what it has published at the moment of the call (UI thread); the rest are pure.
namespace DriverControlPresentation {

// The key prefix of one computer's saved start drafts; addresses of one computer are kept apart.
struct DraftSlot {
    QString scope;

    // "driver|" + the id as upper-case UUID text + "|" + the base URL.
    static DraftSlot of(const Host& host);

    bool operator==(const DraftSlot&) const = default;
};

// Run output ready to show.
struct BoundedOutput {
    QString text;
    bool truncated = false;
    std::vector<RedactedValue> redactions;

    bool operator==(const BoundedOutput&) const = default;
};

struct ProfileSummary {
    QString provider;
    QString account;
    QString model;
    QString effort;
    QString funding;

    // The five in order, joined by " · ".
    QString line() const;

    bool operator==(const ProfileSummary&) const = default;
};

// `good`: can take work now; `attention`: holds work back.
enum class CapacityTone { normal, good, attention };

struct CapacityRow {
    QString id;
    QString label;
    QString detail;
    CapacityTone tone = CapacityTone::normal;

    bool operator==(const CapacityRow&) const = default;
};

// One setting of a run, as asked for and as the computer saw it run.
struct Comparison {
    QString field;
    QString requested;
    QString observed;
    bool differs = false;

    const QString& id() const { return field; }

    bool operator==(const Comparison&) const = default;
};

// Why no run may be started, in the order the gate checks them.
enum class StartBlock {
    storageUnavailable,
    notCurrent,
    unresolvedOperation,
    busy,
    paused,
    modeUnknown,
    noProject,
    noStartableProfile
};

// The sent operations panel: every open operation, then at most enough settled ones to make 50.
struct SentOperations {
    std::vector<SavedRuntimeOperation> shown;
    qsizetype hidden = 0;

    bool operator==(const SentOperations&) const = default;
};

// Four lower-case hexadecimal digits for a new task reference.
using TagSource = std::function<QString()>;
// The first four digits of a new random UUID.
QString randomTag();

// ---- lanes -------------------------------------------------------------------------------------
// Display names of the capacity report's lane keys; built once, on first use.
const std::map<QString, QString>& laneNames();
// The table's name, else the key with "_" and "-" as spaces, capitalised word by word.
QString laneName(const QString& key);

// ---- starting a run ----------------------------------------------------------------------------
std::optional<StartBlock> startBlock(const DriverRuntimeStore& store, const QDateTime& now);
QString explanation(StartBlock block, const QString& hostName);
// Available "codex" and "zorevu" profiles that some account permits at `now`, in the options' order.
std::vector<DriverRuntimeOptions::Profile> startableProfiles(const DriverRuntimeOptions& options,
                                                             const QDateTime& now);
// Completed implementation runs of the project whose verification passed with exit code 0.
std::vector<DriverRuntimeRun> reviewSources(const std::vector<DriverRuntimeRun>& runs, const QString& project);
// The saved draft when it reads and belongs to exactly this project and profile.
std::optional<DriverRunDraft> decode(const QString& text, const QString& project, const QString& profile);
// "desk-yyyy-MM-dd-HHmm-<tag>" in local time with C-locale digits.
QString newTaskReference(const QDateTime& now, const QString& tag);
DriverRunDraft freshDraft(const QString& project, const QString& profile, const QDateTime& now,
                          const TagSource& tag = randomTag);

// ---- profiles ----------------------------------------------------------------------------------
// The first account with the profile's provider and account id.
std::optional<DriverAccountCapability> account(const DriverProfile& profile,
                                               const std::vector<DriverAccountCapability>& accounts);
ProfileSummary summary(const DriverProfile& profile, const std::vector<DriverAccountCapability>& accounts);
// The "codex" and "zorevu" accounts of the options.
std::vector<DriverAccountCapability> editableAccounts(const std::optional<DriverRuntimeOptions>& options);
std::vector<QString> efforts(const DriverProfile& profile, const std::vector<DriverAccountCapability>& accounts);
// `key` is provider + "|" + accountId; another account clears the model and effort.
void selectAccount(const QString& key, DriverProfile& profile, const std::vector<DriverAccountCapability>& accounts);
bool canSave(const DriverProfile& profile, const DriverRuntimeStore& store, const QDateTime& now);
DriverProfile newProfile();

// ---- runs --------------------------------------------------------------------------------------
// Provider, Account, Model, Effort, Funding.
std::vector<Comparison> comparison(const DriverRuntimeRun& run);
bool canCancel(const DriverRuntimeRun& run, const DriverRuntimeStore& store);
// The last "run.cancel" saved for exactly that run.
std::optional<SavedRuntimeOperation> cancellationRequest(const DriverRuntimeRun& run, const DriverRuntimeStore& store);
std::optional<QString> cancellationNote(const std::optional<SavedRuntimeOperation>& operation, const QString& phase);
// The output of exactly that run, kept to its last `limit` user-perceived characters. Costs time
// in proportion to `limit`, not to the length of the output.
std::optional<BoundedOutput> boundedOutput(const DriverRuntimeOutput& output, const DriverRuntimeRun& run,
                                           qsizetype limit);

// ---- sent operations ---------------------------------------------------------------------------
SentOperations operations(const DriverRuntimeStore& store);
// The same over a list of saved operations, for one computer and address.
SentOperations operations(const QList<SavedRuntimeOperation>& saved, const Host& host);

// ---- watchdog and capacity ---------------------------------------------------------------------
QString watchdogText(const QString& code);
std::vector<CapacityRow> laneRows(const CapacityReport& report);
std::vector<CapacityRow> seatRows(const CapacityReport& report);
std::vector<CapacityRow> gateRows(const CapacityReport& report, std::optional<double> diskFloorGB);
QString reasonText(const QString& reason);
QString blockedReasonText(const QString& reason);
std::optional<QString> blockedBanner(const std::optional<QString>& reason);
// `generatedAt` in milliseconds since 1970, written as a short local time of day.
QString staleCapacityNote(const QString& host, double generatedAt, const QString& error);

// ---- numbers -----------------------------------------------------------------------------------
// Rounded half away from zero, then "%"; never fails on values out of range.
QString percentText(double value);
QString decimalText(double value, int places);
// "5-hour limit 40% left" and the like.
QString windowText(const QString& window, double remaining);

} // namespace DriverControlPresentation
} // namespace pelorin
