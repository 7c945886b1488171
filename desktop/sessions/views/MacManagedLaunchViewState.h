#pragma once

#include "client/models/Host.h"
#include "client/models/ManagedLaunchOptions.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// What the sheet that starts a managed Zorevu session shows and allows, as a plain function of
// what the launch store, the runtime and the coordinator hold at one moment, so its rules read as
// tables. The widget only draws it.
namespace MacManagedLaunchViewState {

// One entry of a picker; no key is the picker's first entry ("Choose …", "Account default").
struct Choice {
    QString label;
    std::optional<QString> key;

    bool operator==(const Choice&) const = default;
};

// Where the login-check control stands, if anywhere.
enum class VerifyPlace { none, accountsNotice, refusal };

struct Facts {
    std::vector<Host> pairedHosts;
    std::optional<QUuid> hostID;
    std::optional<QUuid> localHostID;
    // The chosen computer is among the paired ones.
    bool hasHost = false;
    // Exactly one launcher session of the computer offers "session.start".
    bool hasLauncher = false;

    // The launch store.
    std::optional<ManagedLaunchOptions> options;
    bool loading = false;
    bool busy = false;
    std::optional<QString> error;
    std::optional<QString> account;
    std::optional<QString> project;
    std::optional<QString> model;
    std::vector<QString> availableModels;
    std::optional<QString> requestedModel;
    bool created = false;
    bool blocking = false;
    bool pending = false;
    std::optional<QString> pendingMessage;
    std::optional<QString> verification;

    // Sentences worded elsewhere, already computed for this moment.
    std::optional<QString> accountsNotice;
    std::optional<QString> refusal;
    std::optional<QString> runtimeIssue;

    // The automation store of the computer, and the login it could check.
    bool hasDriver = false;
    bool defaultLoginRefreshable = false;
    bool refusedLoginRefreshable = false;
    bool verifying = false;
    bool canRefreshAccount = false;

    // The runtime.
    QString prompt;
    bool persistenceError = false;
    bool launcherUnresolved = false;
};

struct State {
    // The computer section.
    std::vector<Choice> computers;
    int computerIndex = 0;
    bool computerEnabled = true;
    bool refreshEnabled = true;
    bool noComputers = false;

    std::optional<QString> error;
    bool loading = false;
    // The account-and-project, first-message and status sections.
    bool showsHost = false;

    std::vector<Choice> accounts;
    int accountIndex = 0;
    std::vector<Choice> projects;
    int projectIndex = 0;
    bool pickersEnabled = true;
    std::optional<QString> accountsNotice;
    VerifyPlace verifyPlace = VerifyPlace::none;
    bool verifyEnabled = false;
    bool verifyProgress = false;
    std::optional<QString> verification;
    bool sharedPlan = false;
    bool showsFolder = false;
    bool folderIsLocal = false;
    bool noProjects = false;
    // The model picker; otherwise the "Account default" row and its note.
    bool showsModelPicker = false;
    std::vector<Choice> models;
    int modelIndex = 0;

    bool promptEnabled = false;
    // What the empty field says: the question, or why it takes no text yet.
    QString promptPlaceholder;

    // The status section: without a launcher, this sentence (none while loading) and no controls.
    std::optional<QString> unavailable;
    bool showsLaunch = false;
    bool stillConfirming = false;
    std::optional<QString> outcome;
    bool showsCheck = false;
    bool checkEnabled = false;
    bool startEnabled = false;
    bool startProgress = false;
    bool showsCreated = false;
    QString requestedModel;

    bool doneEnabled = true;

    bool operator==(const State&) const = default;
};

// The texts of the sheet.
QString chooseComputer();
QString noComputersText();
QString intro();
QString contactingTitle();
QString chooseAccount();
QString chooseProject();
QString defaultAccountLabel();
QString accountDefault();
QString sharedPlanNote();
QString noProjectsText();
QString modelNote();
QString promptPlaceholder();
QString promptWaitsText();
QString draftsNote();
QString unavailableText();
QString stillConfirmingText();
QString notConfirmedText();
QString createdNote();
QString createdAnnouncement();

// The account row's label: "Your Zorevu login" for the computer's default login.
QString accountLabel(const QString& name);
// The text shown for a start that has not named its session: its own message, else the
// not-confirmed sentence.
QString pendingText(const std::optional<QString>& message);
// Trimmed of white space and line breaks at both ends, nothing is left.
bool isBlank(const QString& prompt);

State make(const Facts& facts);

} // namespace MacManagedLaunchViewState
} // namespace pelorin
