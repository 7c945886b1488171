/*
 * Feeds plain facts to LS::make and checks the state it returns, without building a widget or a
 * store. The tests start from readyFacts, where a start is allowed, change the few fields they are
 * about and read the result, so a failure points at the changed fields. Several tests walk a table
 * whose lambda makes the change, and SCOPED_TRACE puts the row's name into a failure. Facts are
 * built anew for each row, so no row leans on an earlier one. Nothing derives one fact from
 * another here: a test that takes the computer away has to change hasHost as well as the id or the
 * list.
 */
#include "desktop/sessions/views/MacManagedLaunchViewState.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
namespace LS = MacManagedLaunchViewState;
using Place = LS::VerifyPlace;

// The two computers differ in id, name and address, so a result shows which one make picked. In
// the paired list of readyFacts this one comes first and gets picker index 1, and launchLaptop
// gets index 2.
const Host launchStudio{QUuid::fromString(u"5e0c8a1e-0000-4000-8000-000000000001"_s), u"studio"_s,
                        u"https://studio.example:8443"_s};
const Host launchLaptop{QUuid::fromString(u"5e0c8a1e-0000-4000-8000-000000000002"_s), u"laptop"_s,
                        u"https://laptop.example"_s};

ManagedLaunchOptions launchOptions()
{
    ManagedLaunchOptions options;
    // The second member is absent for one account and a present but empty list for the other, so
    // both forms pass through make.
    options.accounts = {{u"default"_s, std::nullopt}, {u"work"_s, std::vector<QString>{}}};
    // A project is given as key, then label, while a Choice holds label, then key. The two texts
    // differ in each project so that a mix-up of the order shows.
    options.projects = {{u"desk"_s, u"Desk"_s}, {u"site"_s, u"Web site"_s}};
    options.models = {u"zorevu-large"_s};
    options.modelSelection = u"account"_s;
    return options;
}

// A computer chosen and loaded, a launcher, an account and a project and a first message: ready.
LS::Facts readyFacts()
{
    LS::Facts facts;
    facts.pairedHosts = {launchStudio, launchLaptop};
    facts.hostID = launchStudio.id;
    // Set by hand beside hostID, since make gets both. The row for a computer that is no longer
    // paired keeps the id and clears only this flag.
    facts.hasHost = true;
    facts.hasLauncher = true;
    facts.options = launchOptions();
    facts.account = u"default"_s;
    facts.project = u"desk"_s;
    // The model picker follows this list and not options.models: clearing it alone hides the
    // picker, although the options still name a model.
    facts.availableModels = {u"zorevu-large"_s};
    facts.prompt = u"Fix the build"_s;
    return facts;
}

// The first entry has no key and stands for no choice, so a computer's index is its place in
// pairedHosts plus one. The laptop is at place 1 and is expected at index 2.
TEST(MacManagedLaunchViewState, ComputerPickerListsPairedComputersAfterItsFirstEntry)
{
    LS::Facts facts = readyFacts();
    facts.hostID = launchLaptop.id;
    const LS::State state = LS::make(facts);
    // An ASSERT, because the lines below index the vector and would read past its end if it were
    // shorter.
    ASSERT_EQ(state.computers.size(), 3u);
    EXPECT_EQ(state.computers[0], (LS::Choice{u"Choose a computer"_s, std::nullopt}));
    EXPECT_EQ(state.computers[1].label, u"studio"_s);
    EXPECT_EQ(state.computers[2].label, u"laptop"_s);
    EXPECT_EQ(state.computerIndex, 2);
    EXPECT_FALSE(state.noComputers);
}

// Three ways to have no usable computer lead to the same reduced sheet. Done has to stay enabled
// in all of them, or the user could not leave a sheet that offers nothing else.
TEST(MacManagedLaunchViewState, WithoutAChosenPairedComputerOnlyTheComputerAndClosingSectionsShow)
{
    struct Case {
        const char* name;
        std::function<void(LS::Facts&)> change;
        bool noComputers;
    };
    const Case cases[] = {
        {"nothing paired",
         [](LS::Facts& f) {
             f.pairedHosts.clear();
             f.hostID.reset();
             f.hasHost = false;
         },
         true},
        {"nothing chosen",
         [](LS::Facts& f) {
             f.hostID.reset();
             f.hasHost = false;
         },
         false},
        {"chosen one no longer paired",
         [](LS::Facts& f) {
             // hostID still names the studio, which has left the list. The picker has to fall back
             // to index 0 instead of keeping a row that now belongs to another computer or to
             // none.
             f.pairedHosts = {launchLaptop};
             f.hasHost = false;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LS::Facts facts = readyFacts();
        c.change(facts);
        const LS::State state = LS::make(facts);
        EXPECT_FALSE(state.showsHost);
        EXPECT_FALSE(state.showsLaunch);
        // This follows the empty list and not the missing choice: it is true in the first row
        // only, although all three rows show index 0.
        EXPECT_EQ(state.noComputers, c.noComputers);
        EXPECT_EQ(state.computerIndex, 0);
        EXPECT_EQ(state.verifyPlace, Place::none);
        EXPECT_TRUE(state.doneEnabled);
    }
    EXPECT_EQ(LS::noComputersText(), u"No computers are paired yet. Connect a computer before starting Zorevu."_s);
}

// Both pickers put a row without a key in front, so the first real account and project sit at
// index 1. Only the account called default gets a label of its own; the other account shows its
// name as both label and key.
TEST(MacManagedLaunchViewState, AccountsAndProjectsAreListedUnderTheirFirstEntries)
{
    const LS::State state = LS::make(readyFacts());
    EXPECT_EQ(state.accounts, (std::vector<LS::Choice>{{u"Choose an account"_s, std::nullopt},
                                                      {u"Your Zorevu login"_s, u"default"_s},
                                                      {u"work"_s, u"work"_s}}));
    EXPECT_EQ(state.accountIndex, 1);
    EXPECT_EQ(state.projects, (std::vector<LS::Choice>{{u"Choose a project"_s, std::nullopt},
                                                      {u"Desk"_s, u"desk"_s},
                                                      {u"Web site"_s, u"site"_s}}));
    EXPECT_EQ(state.projectIndex, 1);
    // The ready facts have the default account chosen, which is the one the shared plan notice
    // belongs to.
    EXPECT_TRUE(state.sharedPlan);

    // A failed load as the sheet sees it: no options, and no choice that could refer to them. The
    // error text must pass through unchanged.
    LS::Facts failed = readyFacts();
    failed.options.reset();
    failed.account.reset();
    failed.project.reset();
    failed.error = u"Zorevu launch options could not be loaded for this computer. Check the connection and refresh."_s;
    const LS::State empty = LS::make(failed);
    // The keyless first entry remains without options, so each picker still has a row to show.
    EXPECT_EQ(empty.accounts.size(), 1u);
    EXPECT_EQ(empty.projects.size(), 1u);
    EXPECT_EQ(empty.error, failed.error);
    EXPECT_FALSE(empty.sharedPlan);
    EXPECT_FALSE(empty.startEnabled);
}

// Each row changes one fact of a sheet that is ready, so a false result can only come from that
// one rule.
TEST(MacManagedLaunchViewState, StartIsEnabledOnlyWhenEveryRuleHolds)
{
    struct Case {
        const char* name;
        std::function<void(LS::Facts&)> change;
        bool enabled;
    };
    // The message counts by what is left without the white space around it: spaces, tabs and line
    // breaks alone are blank and block the start, while "go" between line breaks is enough. A
    // session created earlier does not block another start, but an operation still open on the
    // launcher does.
    const Case cases[] = {
        {"ready", [](LS::Facts&) {}, true},
        {"busy", [](LS::Facts& f) { f.busy = true; }, false},
        {"loading", [](LS::Facts& f) { f.loading = true; }, false},
        {"no options", [](LS::Facts& f) { f.options.reset(); }, false},
        {"no account", [](LS::Facts& f) { f.account.reset(); }, false},
        {"no project", [](LS::Facts& f) { f.project.reset(); }, false},
        {"blank message", [](LS::Facts& f) { f.prompt = u" \n\t \r\n"_s; }, false},
        {"empty message", [](LS::Facts& f) { f.prompt.clear(); }, false},
        {"message with spaces around", [](LS::Facts& f) { f.prompt = u"\n  go  \n"_s; }, true},
        {"runtime cannot save", [](LS::Facts& f) { f.persistenceError = true; }, false},
        {"open operation on the launcher", [](LS::Facts& f) { f.launcherUnresolved = true; }, false},
        {"created earlier", [](LS::Facts& f) { f.created = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LS::Facts facts = readyFacts();
        c.change(facts);
        EXPECT_EQ(LS::make(facts).startEnabled, c.enabled);
    }
}

// Busy and loading are two different holds. Both lock refresh and the pickers, but only busy also
// locks the computer, the message and Done, because changing or closing the sheet then would leave
// a running request behind.
TEST(MacManagedLaunchViewState, BusyDisablesEveryControlButOpenAndShowsProgressBesideStart)
{
    LS::Facts facts = readyFacts();
    facts.busy = true;
    // Set along with busy so that the expectations also cover a sheet with an open request and an
    // earlier result. The created block has to stay visible while everything around it is locked.
    facts.pending = true;
    facts.created = true;
    const LS::State state = LS::make(facts);
    EXPECT_FALSE(state.computerEnabled);
    EXPECT_FALSE(state.refreshEnabled);
    EXPECT_FALSE(state.pickersEnabled);
    EXPECT_FALSE(state.promptEnabled);
    EXPECT_FALSE(state.checkEnabled);
    EXPECT_FALSE(state.startEnabled);
    EXPECT_FALSE(state.doneEnabled);
    EXPECT_TRUE(state.startProgress);
    EXPECT_TRUE(state.showsCreated);

    LS::Facts loading = readyFacts();
    loading.loading = true;
    const LS::State loaded = LS::make(loading);
    EXPECT_TRUE(loaded.computerEnabled) << "only a start or a check holds the computer";
    EXPECT_FALSE(loaded.refreshEnabled);
    EXPECT_FALSE(loaded.pickersEnabled);
    EXPECT_TRUE(loaded.promptEnabled);
    EXPECT_TRUE(loaded.doneEnabled);
    // Progress beside Start belongs to a start or a check, so loading the options must not show
    // it.
    EXPECT_FALSE(loaded.startProgress);
}

// The field needs both choices, because the message is written for one account and one project.
// The placeholder explains only a missing choice; being busy locks the field without changing the
// text.
TEST(MacManagedLaunchViewState, PromptNeedsAnAccountAndAProjectAndSaysSoWhileItWaits)
{
    const QString why = u"Choose an account and a project to write the first message."_s;
    // With account and project set, the placeholder is the normal one whether or not the sheet is
    // busy. With either or both absent it is the explanation.
    const struct {
        bool account, project, busy, enabled;
        QString placeholder;
    } rows[] = {
        {true, true, false, true, LS::promptPlaceholder()},
        {false, true, false, false, why},
        {true, false, false, false, why},
        {false, false, false, false, why},
        // A start that runs holds the field; what it says does not change.
        {true, true, true, false, LS::promptPlaceholder()},
    };
    for (const auto& row : rows) {
        LS::Facts facts = readyFacts();
        if (!row.account)
            facts.account.reset();
        if (!row.project)
            facts.project.reset();
        facts.busy = row.busy;
        const LS::State state = LS::make(facts);
        // The rows have no name, so the three flags are added to a failure to tell which row it
        // was.
        EXPECT_EQ(state.promptEnabled, row.enabled) << row.account << row.project << row.busy;
        EXPECT_EQ(state.promptPlaceholder, row.placeholder) << row.account << row.project << row.busy;
    }
}

// One set of facts is changed step by step, and each step adds a stronger reason: first the
// general text, then the runtime's own issue, then loading, which silences both.
TEST(MacManagedLaunchViewState, WithoutALauncherTheStatusSaysWhyAndOffersNoStart)
{
    LS::Facts facts = readyFacts();
    facts.hasLauncher = false;
    // With a launcher, this flag alone brings an outcome text and the check button. Here both must
    // stay away, which shows that the launcher is tested first.
    facts.pending = true;
    LS::State state = LS::make(facts);
    EXPECT_EQ(state.unavailable,
              u"Managed Zorevu creation is unavailable on this computer. Refresh once it's ready."_s);
    EXPECT_FALSE(state.showsLaunch);
    EXPECT_FALSE(state.showsCheck);
    EXPECT_FALSE(state.outcome);

    // A known cause replaces the general sentence, since hasLauncher is still false and only this
    // field changed.
    facts.runtimeIssue = u"The computer's runtime could not be read."_s;
    EXPECT_EQ(LS::make(facts).unavailable, facts.runtimeIssue);

    // The issue and the absent launcher are still in the facts, so the empty result comes from
    // loading alone.
    facts.loading = true;
    EXPECT_FALSE(LS::make(facts).unavailable) << "nothing while the computer is being contacted";
}

// Three results are read together: the outcome text, the note that a start is still being
// confirmed, and the check button. A refusal or a pending start gives a text, while a blocking
// start gives the note and no text; all of them offer the check.
TEST(MacManagedLaunchViewState, OutcomeOfTheBoundStart)
{
    const QString refused = u"The computer refused this creation. Check the account, project and model, then start again."_s;
    struct Case {
        const char* name;
        std::function<void(LS::Facts&)> change;
        std::optional<QString> outcome;
        bool confirming;
        bool check;
    };
    // The rows also fix the order in which texts win. The refused row sets pending too and must
    // still show the refusal, and a pending message goes before the general text, which is used
    // only when there is no message.
    const Case cases[] = {
        {"nothing bound", [](LS::Facts&) {}, std::nullopt, false, false},
        {"refused", [&refused](LS::Facts& f) { f.refusal = refused; f.pending = true; }, refused, false, true},
        {"pending without message", [](LS::Facts& f) { f.pending = true; }, LS::notConfirmedText(), false, true},
        {"pending with message",
         [](LS::Facts& f) {
             f.pending = true;
             f.pendingMessage = u"Waiting for the computer."_s;
         },
         u"Waiting for the computer."_s, false, true},
        {"open start elsewhere", [](LS::Facts& f) { f.blocking = true; }, std::nullopt, true, true},
        {"applied, not completed",
         [](LS::Facts& f) {
             // The session exists, yet its operation is still open. Having created it does not end
             // the confirming, so the note and the check button stay.
             f.blocking = true;
             f.created = true;
             f.launcherUnresolved = true;
         },
         std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LS::Facts facts = readyFacts();
        c.change(facts);
        const LS::State state = LS::make(facts);
        EXPECT_EQ(state.outcome, c.outcome);
        EXPECT_EQ(state.stillConfirming, c.confirming);
        EXPECT_EQ(state.showsCheck, c.check);
    }
    EXPECT_EQ(LS::notConfirmedText(),
              u"Creation is not yet confirmed for this computer. Check the original request before starting another session."_s);
}

TEST(MacManagedLaunchViewState, ACreatedSessionShowsTheModelAskedFor)
{
    LS::Facts facts = readyFacts();
    facts.created = true;
    // No model was asked for, so the result names the account's default instead of staying empty.
    EXPECT_EQ(LS::make(facts).requestedModel, u"Account default"_s);
    facts.requestedModel = u"zorevu-large"_s;
    const LS::State state = LS::make(facts);
    EXPECT_TRUE(state.showsCreated);
    EXPECT_EQ(state.requestedModel, u"zorevu-large"_s);
}

// The picker needs a chosen account and at least one available model. Its keyless first row stands
// for the account's default, so the single model has index 1.
TEST(MacManagedLaunchViewState, ModelPickerOnlyForAnAccountThatOffersModels)
{
    LS::Facts facts = readyFacts();
    facts.model = u"zorevu-large"_s;
    LS::State state = LS::make(facts);
    ASSERT_TRUE(state.showsModelPicker);
    EXPECT_EQ(state.models, (std::vector<LS::Choice>{{u"Account default"_s, std::nullopt},
                                                    {u"zorevu-large"_s, u"zorevu-large"_s}}));
    EXPECT_EQ(state.modelIndex, 1);

    facts.availableModels.clear();
    EXPECT_FALSE(LS::make(facts).showsModelPicker);
    // Starts over from ready facts to bring back the models cleared above; otherwise the empty
    // list would hide the picker and the absent account would prove nothing.
    facts = readyFacts();
    facts.account.reset();
    EXPECT_FALSE(LS::make(facts).showsModelPicker) << "no account: the account default row";
}

// The folder block shows when the chosen computer is this one or when no project is listed. Of the
// four combinations only another computer with projects hides it. The note about no projects
// depends on the list alone.
TEST(MacManagedLaunchViewState, ProjectFolderBlockOnThisComputerOrWhenNoProjectIsListed)
{
    struct Case {
        const char* name;
        bool local;
        bool projects;
        bool folder;
        bool noProjects;
    };
    const Case cases[] = {
        {"this computer with projects", true, true, true, false},
        {"this computer without projects", true, false, true, true},
        {"another computer with projects", false, true, false, false},
        {"another computer without projects", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LS::Facts facts = readyFacts();
        // The chosen computer stays the studio in every row, so giving the studio's id as the own
        // id makes it local and giving the laptop's makes it remote.
        facts.localHostID = c.local ? launchStudio.id : launchLaptop.id;
        if (!c.projects)
            facts.options->projects.clear();
        const LS::State state = LS::make(facts);
        EXPECT_EQ(state.showsFolder, c.folder);
        EXPECT_EQ(state.folderIsLocal, c.local);
        EXPECT_EQ(state.noProjects, c.noProjects);
    }
    LS::Facts unknown = readyFacts();
    unknown.localHostID.reset();
    EXPECT_FALSE(LS::make(unknown).folderIsLocal) << "an unknown own id matches no computer";
}

// The verify control has two possible places and takes at most one. Under the accounts notice it
// needs an empty account list, the setup state verification_required, a driver and a refreshable
// default login. Under the refusal it needs a refusal, a driver and a refreshable refused login.
TEST(MacManagedLaunchViewState, LoginCheckStandsUnderTheAccountsNoticeOrTheRefusal)
{
    const QString refused = u"Desk checks your Zorevu login before your first session and again once a week. Choose Verify now, then start your session."_s;
    // Shared by the rows and by the end of the test. It clears the chosen account too, since a
    // choice from an empty list would make no sense.
    const auto noAccounts = [](LS::Facts& f) {
        f.options->accounts.clear();
        f.options->zorevuSetup = u"verification_required"_s;
        f.account.reset();
        f.accountsNotice = u"Zorevu Code on this computer isn't signed in."_s;
    };
    struct Case {
        const char* name;
        std::function<void(LS::Facts&)> change;
        Place place;
    };
    // Rows that expect none leave out or alter one condition of a place that would otherwise be
    // taken. A flag that a row doesn't mention keeps its default.
    const Case cases[] = {
        {"no accounts, default login known",
         [&](LS::Facts& f) {
             noAccounts(f);
             f.hasDriver = true;
             f.defaultLoginRefreshable = true;
         },
         Place::accountsNotice},
        {"no accounts, no automation store",
         [&](LS::Facts& f) {
             noAccounts(f);
             f.defaultLoginRefreshable = true;
         },
         Place::none},
        {"no accounts, no default login",
         [&](LS::Facts& f) {
             noAccounts(f);
             f.hasDriver = true;
         },
         Place::none},
        {"no accounts, another setup state",
         [&](LS::Facts& f) {
             noAccounts(f);
             f.options->zorevuSetup = u"signed_out"_s;
             f.hasDriver = true;
             f.defaultLoginRefreshable = true;
         },
         Place::none},
        {"refused for an unverified login",
         [&](LS::Facts& f) {
             f.refusal = refused;
             f.pending = true;
             f.hasDriver = true;
             f.refusedLoginRefreshable = true;
         },
         Place::refusal},
        {"refused, options not loaded",
         [&](LS::Facts& f) {
             // The refusal is about a request already made, so its place must not depend on the
             // options being loaded.
             f.options.reset();
             f.refusal = refused;
             f.hasDriver = true;
             f.refusedLoginRefreshable = true;
         },
         Place::refusal},
        {"refused, no account listed: the notice carries it",
         [&](LS::Facts& f) {
             // Both places qualify here. The notice wins, so the control does not appear twice.
             noAccounts(f);
             f.refusal = refused;
             f.hasDriver = true;
             f.refusedLoginRefreshable = true;
             f.defaultLoginRefreshable = true;
         },
         Place::accountsNotice},
        {"refused for another reason",
         [&](LS::Facts& f) {
             f.refusal = u"The computer refused this creation."_s;
             f.hasDriver = true;
         },
         Place::none},
        {"refused without an automation store",
         [&](LS::Facts& f) {
             f.refusal = refused;
             f.refusedLoginRefreshable = true;
         },
         Place::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LS::Facts facts = readyFacts();
        c.change(facts);
        EXPECT_EQ(LS::make(facts).verifyPlace, c.place);
    }

    // No driver and no refreshable login here, so there is nothing to verify with. The notice
    // itself must show all the same.
    LS::Facts notice = readyFacts();
    noAccounts(notice);
    const LS::State state = LS::make(notice);
    EXPECT_EQ(state.accountsNotice, notice.accountsNotice);
    EXPECT_EQ(state.accounts.size(), 1u);
}

// Enabled and progress are separate results: four rows lock the button, but only a running check
// shows progress, so loading or a start is not mistaken for a check.
TEST(MacManagedLaunchViewState, VerifyButtonWaitsForTheDriverAndOneCheckAtATime)
{
    struct Case {
        const char* name;
        std::function<void(LS::Facts&)> change;
        bool enabled;
        bool progress;
    };
    const Case cases[] = {
        {"may check", [](LS::Facts&) {}, true, false},
        {"a check runs", [](LS::Facts& f) { f.verifying = true; }, false, true},
        {"loading", [](LS::Facts& f) { f.loading = true; }, false, false},
        {"busy", [](LS::Facts& f) { f.busy = true; }, false, false},
        {"driver refuses for now", [](LS::Facts& f) { f.canRefreshAccount = false; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LS::Facts facts = readyFacts();
        // Everything the button needs is set before the row's change runs. In the other order, the
        // row that clears canRefreshAccount would be overwritten.
        facts.refusal = u"Verify first."_s;
        facts.hasDriver = true;
        facts.refusedLoginRefreshable = true;
        facts.canRefreshAccount = true;
        c.change(facts);
        const LS::State state = LS::make(facts);
        EXPECT_EQ(state.verifyEnabled, c.enabled);
        EXPECT_EQ(state.verifyProgress, c.progress);
    }
}

TEST(MacManagedLaunchViewState, TextsAreTheSheetsOwn)
{
    EXPECT_EQ(LS::contactingTitle(), u"Contacting the computer\u2026"_s);
    EXPECT_EQ(LS::accountLabel(u"default"_s), u"Your Zorevu login"_s);
    // The match on the account name is exact in case: only "default" gets the friendly label, and
    // "Default" is shown as it is.
    EXPECT_EQ(LS::accountLabel(u"Default"_s), u"Default"_s);
    EXPECT_EQ(LS::pendingText(std::nullopt), LS::notConfirmedText());
    EXPECT_EQ(LS::createdAnnouncement(), u"Zorevu session created."_s);
}

} // namespace
} // namespace pelorin
