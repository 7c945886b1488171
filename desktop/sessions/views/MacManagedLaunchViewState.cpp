#include "desktop/sessions/views/MacManagedLaunchViewState.h"

#include <algorithm>

namespace pelorin::MacManagedLaunchViewState {

using namespace Qt::StringLiterals;

namespace {

// The index of `key` among the choices, else the first entry's.
int indexOf(const std::vector<Choice>& choices, const std::optional<QString>& key)
{
    const auto found =
        std::find_if(choices.begin(), choices.end(), [&key](const Choice& choice) { return choice.key == key; });
    return found == choices.end() ? 0 : static_cast<int>(found - choices.begin());
}

} // namespace

QString chooseComputer() { return u"Choose a computer"_s; }
QString noComputersText() { return u"No computers are paired yet. Connect a computer before starting Zorevu."_s; }
QString intro() { return u"Start Zorevu with the computer, account and project you choose."_s; }
QString contactingTitle() { return u"Contacting the computer\u2026"_s; }
QString chooseAccount() { return u"Choose an account"_s; }
QString chooseProject() { return u"Choose a project"_s; }
QString defaultAccountLabel() { return u"Your Zorevu login"_s; }
QString accountDefault() { return u"Account default"_s; }
QString sharedPlanNote() { return u"This uses the same Zorevu plan and usage limits as Zorevu Code in a terminal."_s; }
QString noProjectsText() { return u"No projects yet. Add a project folder to start."_s; }
QString modelNote() { return u"The computer reports the actual model after Zorevu starts."_s; }
QString promptPlaceholder() { return u"What should Zorevu do?"_s; }
QString promptWaitsText() { return u"Choose an account and a project to write the first message."_s; }
QString draftsNote() { return u"Drafts stay with the selected computer, account and project."_s; }
QString unavailableText()
{
    return u"Managed Zorevu creation is unavailable on this computer. Refresh once it's ready."_s;
}
QString stillConfirmingText()
{
    return u"A Zorevu session is still being confirmed. Check its status before starting another."_s;
}
QString notConfirmedText()
{
    return u"Creation is not yet confirmed for this computer. Check the original request before starting another session."_s;
}
QString createdNote()
{
    return u"Zorevu session created. The computer reports the model it observes, and the session's state, in the session list."_s;
}
QString createdAnnouncement() { return u"Zorevu session created."_s; }

QString accountLabel(const QString& name)
{
    return name == u"default"_s ? defaultAccountLabel() : name;
}

QString pendingText(const std::optional<QString>& message)
{
    return message ? *message : notConfirmedText();
}

bool isBlank(const QString& prompt)
{
    return prompt.trimmed().isEmpty();
}

State make(const Facts& facts)
{
    State state;
    const bool idle = !facts.loading && !facts.busy;

    state.computers.push_back({chooseComputer(), std::nullopt});
    for (const Host& host : facts.pairedHosts)
        state.computers.push_back({host.name, host.id.toString(QUuid::WithoutBraces)});
    state.computerIndex =
        indexOf(state.computers, facts.hostID ? std::optional(facts.hostID->toString(QUuid::WithoutBraces))
                                              : std::nullopt);
    state.computerEnabled = !facts.busy;
    state.refreshEnabled = idle;
    state.noComputers = facts.pairedHosts.empty();
    state.error = facts.error;
    state.loading = facts.loading;
    state.showsHost = facts.hasHost;
    state.doneEnabled = !facts.busy;
    if (!facts.hasHost)
        return state;

    // Account and project.
    state.accounts.push_back({chooseAccount(), std::nullopt});
    state.projects.push_back({chooseProject(), std::nullopt});
    if (facts.options) {
        for (const ManagedLaunchOptions::Account& account : facts.options->accounts)
            state.accounts.push_back({accountLabel(account.name), account.name});
        for (const ManagedLaunchOptions::Project& project : facts.options->projects)
            state.projects.push_back({project.name, project.slug});
    }
    state.accountIndex = indexOf(state.accounts, facts.account);
    state.projectIndex = indexOf(state.projects, facts.project);
    state.pickersEnabled = idle;

    const bool noAccounts = facts.options && facts.options->accounts.empty();
    const bool noProjects = facts.options && facts.options->projects.empty();
    if (noAccounts)
        state.accountsNotice = facts.accountsNotice;
    state.verification = facts.verification;
    state.sharedPlan = facts.account == u"default"_s;
    state.folderIsLocal = facts.localHostID && facts.hostID == facts.localHostID;
    state.noProjects = noProjects;
    state.showsFolder = state.folderIsLocal || noProjects;

    state.showsModelPicker = facts.account.has_value() && !facts.availableModels.empty();
    if (state.showsModelPicker) {
        state.models.push_back({accountDefault(), std::nullopt});
        for (const QString& model : facts.availableModels)
            state.models.push_back({model, model});
        state.modelIndex = indexOf(state.models, facts.model);
    }

    state.promptEnabled = facts.account && facts.project && !facts.busy;
    // A field that drops every key says why.
    state.promptPlaceholder = facts.account && facts.project ? promptPlaceholder() : promptWaitsText();

    // Status.
    if (!facts.hasLauncher) {
        if (!facts.loading)
            state.unavailable = facts.runtimeIssue.value_or(unavailableText());
    } else {
        state.showsLaunch = true;
        state.stillConfirming = facts.blocking;
        if (facts.refusal) {
            state.outcome = facts.refusal;
            // With no account listed the accounts notice carries the control instead.
            if (facts.hasDriver && facts.refusedLoginRefreshable && !noAccounts)
                state.verifyPlace = VerifyPlace::refusal;
        } else if (facts.pending) {
            state.outcome = pendingText(facts.pendingMessage);
        }
        state.showsCheck = facts.blocking || facts.pending;
        state.checkEnabled = !facts.busy;
        state.startEnabled = idle && facts.options && facts.account && facts.project && !isBlank(facts.prompt) &&
                             !facts.persistenceError && !facts.launcherUnresolved;
        state.startProgress = facts.busy;
        state.showsCreated = facts.created;
        state.requestedModel = facts.requestedModel.value_or(accountDefault());
    }
    if (noAccounts && facts.hasDriver && facts.options->zorevuSetup == u"verification_required"_s &&
        facts.defaultLoginRefreshable)
        state.verifyPlace = VerifyPlace::accountsNotice;
    if (state.verifyPlace != VerifyPlace::none) {
        state.verifyEnabled = !facts.verifying && idle && facts.canRefreshAccount;
        state.verifyProgress = facts.verifying;
    }
    return state;
}

} // namespace pelorin::MacManagedLaunchViewState
