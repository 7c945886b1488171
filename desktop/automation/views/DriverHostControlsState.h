#pragma once

#include "client/models/DriverRuntimeRecords.h"
#include "client/models/DriverStatus.h"
#include "client/models/SavedRuntimeOperation.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// The words, order and gates of one computer's automation screen, as plain functions of what the
// driver store and the start form hold, so the screen's rules read as tables.
namespace DriverHostControlsState {

// ---- the screen -----------------------------------------------------------------------------

enum class Panel { operations, optionsNotice, start, runs, accounts, profiles, recovery };

struct PanelText {
    QString title;
    QString note;

    bool operator==(const PanelText&) const = default;
};

// "Unverified" whenever the reading is not current, whatever mode it last held.
QString modeLabel(bool fresh, const std::optional<DriverMode>& mode);
// Whether any listed operation is still open; the sent operations then stand under the header.
bool hasUnresolved(const std::vector<SavedRuntimeOperation>& shown);
// The panels under the header, top to bottom; the sent operations appear exactly once.
std::vector<Panel> panelOrder(bool hasUnresolved, bool hasOptions, bool recoveryKnown);
// Title and note of a list panel (operations, runs, accounts, profiles) or the start and recovery
// panels; the profiles note says why profiles cannot change when they cannot.
PanelText panelText(Panel panel, bool canConfigure);
QString optionsNotice(const QString& displayName);

QString checkTooltip();
QString unverifiedNotice();

// ---- the watchdog line ------------------------------------------------------------------------

QString stepLabel(const QString& step);
// Up to three texts: the step in flight, the no-dispatch (else last-stop) reason in the owner's
// words through `reasonText`, and how many runs occupy capacity.
std::vector<QString> watchdogLine(const DriverRuntimeWatchdog& watchdog,
                                  const std::function<QString(const QString&)>& reasonText);

// ---- the start panel --------------------------------------------------------------------------

// One row of a picker; the empty key stands for "nothing chosen".
struct Choice {
    QString label;
    QString key;

    bool operator==(const Choice&) const = default;
};

QString roleWords(const QString& role);
std::vector<Choice> projectChoices(const std::vector<DriverRuntimeOptions::Project>& projects,
                                   const QString& draftProject);
// `selectedLabel`: the label of the draft's profile when the form knows it.
std::vector<Choice> profileChoices(const std::vector<DriverRuntimeOptions::Profile>& startable,
                                   const QString& draftProfileID, const std::optional<QString>& selectedLabel);
std::vector<Choice> sourceChoices(const std::vector<DriverRuntimeRun>& sources);
QString sourceNote(bool hasSources);

// ---- the recovery panel -----------------------------------------------------------------------

QString recoveryConfirmMessage();

// ---- the accounts panel -----------------------------------------------------------------------

// A line that is quiet (secondary colour) or needs the owner's attention.
struct Line {
    QString text;
    bool attention = false;

    bool operator==(const Line&) const = default;
};

// Where dates are written: the owner's locale and zone unless a test pins them.
struct Calendar {
    QLocale locale = QLocale::system();
    QTimeZone zone = QTimeZone::systemTimeZone();
};

bool isQuietReason(const QString& code);
// A reason sentence as the panels show it: plainly for a quiet reason, else after "Unavailable: ".
Line reasonLine(const QString& code, const QString& sentence);
QString providerName(const QString& provider);
QString accessWord(const DriverAccountCapability& account);
std::optional<Line> availability(const DriverAccountCapability& account, const QDateTime& now,
                                 const Calendar& calendar = {});
QString modelLine(const DriverAccountCapability::Model& model);
// Only codex and zorevu accounts can be checked from here; the others are managed on the computer.
std::optional<QString> refreshTitle(const DriverAccountCapability& account);
QString managedOn(const QString& displayName);
QString noModels();

struct AccountRow {
    QString key;  // the account's id
    QString label;
    QString accessLine;  // provider and access word
    QString tooltip;
    QString accountId;
    std::optional<Line> availability;
    std::vector<QString> models;  // none: noModels()
    std::optional<QString> refreshTitle;
    bool refreshEnabled = false;
    std::optional<QString> managedOn;

    bool operator==(const AccountRow&) const = default;
};

// `canRefresh`: whether the store allows an account check now.
AccountRow accountRow(const DriverAccountCapability& account, const QDateTime& now, bool canRefresh,
                      const QString& displayName, const Calendar& calendar = {});

// ---- the agent profiles panel -----------------------------------------------------------------

struct ProfileRow {
    QString id;
    QString title;
    QString summary;
    std::optional<Line> unavailable;
    std::optional<QString> providerNote;
    bool offersEdit = false;
    bool editEnabled = false;

    bool operator==(const ProfileRow&) const = default;
};

// `summary`: the profile's summary line; `canConfigure`: whether profiles may change now.
ProfileRow profileRow(const DriverRuntimeOptions::Profile& entry, const QString& summary, bool canConfigure,
                      const QString& displayName);

// ---- the sent-operations panel ----------------------------------------------------------------

QString actionLabel(const QString& action);

struct OperationRow {
    QString id;
    QString title;
    bool attention = false;
    std::optional<QString> reason;
    std::optional<QString> message;
    bool offersCheck = false;
    bool checking = false;
    QString checkTitle;

    bool operator==(const OperationRow&) const = default;
};

OperationRow operationRow(const SavedRuntimeOperation& operation, const std::set<QString>& checking);
std::optional<QString> hiddenNote(int hidden);
QString noOperations();

} // namespace DriverHostControlsState
} // namespace pelorin
