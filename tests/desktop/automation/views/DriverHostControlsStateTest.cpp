/*
 * Pins down the wording, order and enabled state that the host controls show, by calling the
 * DriverHostControlsState functions directly, without building a view. Most tests walk a table of
 * cases, each pairing an input with the expected text or flags. The two builders below supply
 * accounts and operations with harmless defaults, and a test overrides the fields it is about.
 * Times come from `hostNow` and `pinned`, so results do not depend on the machine's clock, locale
 * or time zone.
 */
#include "desktop/automation/views/DriverHostControlsState.h"

#include "tests/platform/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
namespace State = DriverHostControlsState;
using Panel = State::Panel;

// 2026-12-17T10:00:00Z.
const QDateTime hostNow = QDateTime::fromMSecsSinceEpoch(1'797'501'600'000, Qt::UTC);
// US English and UTC are fixed here because the cooldown text contains a formatted date and time
// that would otherwise vary between machines.
const State::Calendar pinned{QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()};

// Leaves the models, unavailable reason and cooldown unset, so a test sees their effect only when
// it adds them. The sign-in mode defaults to "chatgpt" even for other providers; pass one where
// the access line matters.
DriverAccountCapability hostAccount(const QString& provider, bool connected, const QString& authMode = u"chatgpt"_s)
{
    DriverAccountCapability a;
    a.label = u"Work"_s;
    a.provider = provider;
    a.accountId = u"me@work"_s;
    a.connected = connected;
    a.authMode = authMode;
    return a;
}

// Passing no state builds an operation without a receipt, meaning the computer has not answered.
// With a state, the receipt repeats the request's ID and target, so the two belong together. The
// ID is op-1 every time, which the checking case in OperationRows relies on.
SavedRuntimeOperation hostOperation(const QString& action, std::optional<RuntimeOperationState> state,
                                std::optional<QString> reason = std::nullopt)
{
    SavedRuntimeOperation op;
    op.request.id = u"op-1"_s;
    op.request.action = action;
    op.request.target = {u"h"_s, u"driver-control"_s, u"launcher"_s, u"boot-1"_s};
    if (state)
        op.receipt = RuntimeReceipt{op.request.id, op.request.target, action, *state, reason, JSONValue(), 0, 0};
    return op;
}

// Freshness is decided before the mode: a stale reading is "Unverified" even when it holds a known
// mode. In a fresh reading, a mode this app does not recognize and a mode that was not sent get
// different labels.
TEST(DriverHostControlsStateTest, ModeLabel)
{
    struct Case {
        bool fresh;
        std::optional<DriverMode> mode;
        QString label;
    };
    const std::vector<Case> cases{
        {false, DriverMode::automatic, u"Unverified"_s}, {false, std::nullopt, u"Unverified"_s},
        {true, DriverMode::automatic, u"Auto"_s},        {true, DriverMode::manual, u"Manual"_s},
        {true, DriverMode::paused, u"Paused"_s},         {true, DriverMode::unknown, u"Unrecognized mode"_s},
        {true, std::nullopt, u"Not reported"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(State::modeLabel(c.fresh, c.mode), c.label) << c.label.toStdString();
}

// The three flags act independently. An unresolved operation moves the operations panel from last
// to first, missing options replace the start, runs, accounts and profiles panels with one notice,
// and the recovery flag adds or drops only its own panel. With unresolved set and the other two
// off, the order is operations, then the notice.
TEST(DriverHostControlsStateTest, SentOperationsStandOnceUnderTheHeaderWhileOpenElseLast)
{
    struct Case {
        bool unresolved;
        bool options;
        bool recovery;
        std::vector<Panel> order;
    };
    const std::vector<Case> cases{
        {false, true, true, {Panel::start, Panel::runs, Panel::accounts, Panel::profiles, Panel::recovery,
                             Panel::operations}},
        {true, true, true, {Panel::operations, Panel::start, Panel::runs, Panel::accounts, Panel::profiles,
                            Panel::recovery}},
        {false, false, true, {Panel::optionsNotice, Panel::recovery, Panel::operations}},
        {true, false, false, {Panel::operations, Panel::optionsNotice}},
        {false, true, false, {Panel::start, Panel::runs, Panel::accounts, Panel::profiles, Panel::operations}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(State::panelOrder(c.unresolved, c.options, c.recovery), c.order)
            << c.unresolved << c.options << c.recovery;
}

// An operation is open while it has no receipt or its receipt says only accepted. One open
// operation is enough, even beside a completed one.
TEST(DriverHostControlsStateTest, HasUnresolvedFollowsTheShownOperations)
{
    EXPECT_FALSE(State::hasUnresolved({}));
    EXPECT_FALSE(State::hasUnresolved({hostOperation(u"run.start"_s, RuntimeOperationState::completed)}));
    EXPECT_TRUE(State::hasUnresolved({hostOperation(u"run.start"_s, RuntimeOperationState::completed),
                                      hostOperation(u"run.cancel"_s, std::nullopt)}));
    EXPECT_TRUE(State::hasUnresolved({hostOperation(u"run.start"_s, RuntimeOperationState::accepted)}));
}

// Notes are compared by their opening words, so the rest of a note can be reworded without
// touching this table, while titles must match in full. The profiles panel appears twice because
// its note depends on whether configuration is allowed.
TEST(DriverHostControlsStateTest, PanelTitlesAndNotes)
{
    struct Case {
        Panel panel;
        bool canConfigure;
        QString title;
        QString noteStart;
    };
    const std::vector<Case> cases{
        {Panel::operations, true, u"Sent operations"_s, u"Each action is saved under one operation ID"_s},
        {Panel::runs, true, u"Runs"_s, u"What was requested and what the provider reported"_s},
        {Panel::accounts, true, u"Accounts"_s, u"Models and reasoning levels are exactly"_s},
        {Panel::profiles, true, u"Agent profiles"_s,
         u"A profile binds a role to one account and a model and effort from that account\u2019s"_s},
        {Panel::profiles, false, u"Agent profiles"_s, u"Profiles can change only while the computer\u2019s"_s},
        {Panel::start, true, u"Start a task or review"_s, u"Automation work produces reviewable output."_s},
        {Panel::recovery, true, u"Recovery after restarts"_s, u"If this computer or Desk restarts"_s},
    };
    for (const Case& c : cases) {
        const auto text = State::panelText(c.panel, c.canConfigure);
        EXPECT_EQ(text.title, c.title);
        EXPECT_TRUE(text.note.startsWith(c.noteStart)) << text.note.toStdString();
    }
    EXPECT_EQ(State::optionsNotice(u"Studio"_s),
              u"Automation on Studio has not reported its accounts, profiles or runs yet."_s);
}

TEST(DriverHostControlsStateTest, WatchdogLine)
{
    // Wraps each code it is given in angle brackets, so the expected lines show which texts went
    // through the caller's translation. Steps carry no brackets because they are worded
    // separately.
    const auto words = [](const QString& code) { return u"<"_s + code + u">"_s; };
    struct Case {
        const char* name;
        std::optional<QString> step;
        std::optional<QString> noDispatch;
        std::optional<QString> lastStop;
        std::vector<QString> blocking;
        std::vector<QString> line;
    };
    // Up to three parts appear in a fixed order: step, reason, then the number of blocking runs. A
    // no-dispatch reason hides the last stop reason, so quiet_hours is shown and crash is not. In
    // the last case the two blocking runs, a and b, become the count 2.
    const std::vector<Case> cases{
        {"nothing", std::nullopt, std::nullopt, std::nullopt, {}, {}},
        {"known step", u"capacity"_s, std::nullopt, std::nullopt, {}, {u"Current step: Reading available capacity"_s}},
        {"unknown step", u"wait_for_lane"_s, std::nullopt, std::nullopt, {}, {u"Current step: wait for lane"_s}},
        {"no-dispatch wins", std::nullopt, u"quiet_hours"_s, u"crash"_s, {}, {u"<quiet_hours>"_s}},
        {"last stop alone", std::nullopt, std::nullopt, u"crash"_s, {}, {u"<crash>"_s}},
        {"all three", u"verdict"_s, std::nullopt, u"crash"_s, {u"a"_s, u"b"_s},
         {u"Current step: Reviewing results"_s, u"<crash>"_s, u"2 active or uncertain runs occupy capacity"_s}},
    };
    for (const Case& c : cases) {
        DriverRuntimeWatchdog watchdog;
        // Without a step `inFlight` stays empty, which is how the watchdog says that nothing is
        // under way.
        if (c.step)
            watchdog.inFlight = DriverRuntimeWatchdog::Flight{u"r"_s, 0, *c.step, 0};
        watchdog.noDispatchReason = c.noDispatch;
        watchdog.lastStopReason = c.lastStop;
        watchdog.blockingRuns = c.blocking;
        EXPECT_EQ(State::watchdogLine(watchdog, words), c.line) << c.name;
    }
}

TEST(DriverHostControlsStateTest, StepLabels)
{
    // Known steps are matched with case: "dispatch" is translated but "Dispatch" passes through.
    // An unknown step only has its underscores turned into spaces, without trimming, so "__x_"
    // becomes two spaces, x and one space.
    const std::vector<std::pair<QString, QString>> cases{
        {u"state"_s, u"Reading the current state"_s}, {u"health"_s, u"Checking this computer"_s},
        {u"reap"_s, u"Clearing finished work"_s},      {u"capacity"_s, u"Reading available capacity"_s},
        {u"dispatch"_s, u"Starting work"_s},           {u"verdict"_s, u"Reviewing results"_s},
        {u"Dispatch"_s, u"Dispatch"_s},                {u"__x_"_s, u"  x "_s},
    };
    for (const auto& [step, label] : cases)
        EXPECT_EQ(State::stepLabel(step), label);
}

// A selection that is missing from the offered list is appended at the end and marked, instead of
// being dropped, so the picker can still show what was chosen. The placeholder comes first in
// these lists.
TEST(DriverHostControlsStateTest, PickersKeepAChoiceTheComputerNoLongerOffers)
{
    const std::vector<DriverRuntimeOptions::Project> projects{{u"site"_s, JSONValue()}, {u"api"_s, JSONValue()}};
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(State::projectChoices(projects, u"site"_s),
              (std::vector<State::Choice>{{u"Choose a project"_s, {}}, {u"site"_s, u"site"_s}, {u"api"_s, u"api"_s}}));
    EXPECT_EQ(State::projectChoices(projects, u"old"_s).back(),
              (State::Choice{u"old (no longer registered)"_s, u"old"_s}));
    // With no projects and nothing selected, only the placeholder remains.
    EXPECT_EQ(State::projectChoices({}, QString()).size(), 1u);

    DriverRuntimeOptions::Profile builder;
    builder.profile.id = u"p-1"_s;
    builder.profile.label = u"Builder"_s;
    builder.profile.role = u"implementation"_s;
    const std::vector<State::Choice> offered{{u"Choose a profile"_s, {}},
                                             {u"Builder \u00B7 Implementation"_s, u"p-1"_s}};
    // The saved name plays no part while the profile is still offered. Once it is gone, the label
    // falls back to that name, and to the bare ID when there is no name either: p-9 reads as
    // "Night (unavailable)" or "p-9 (unavailable)".
    EXPECT_EQ(State::profileChoices({builder}, u"p-1"_s, u"Builder"_s), offered);
    EXPECT_EQ(State::profileChoices({builder}, u"p-9"_s, u"Night"_s).back(),
              (State::Choice{u"Night (unavailable)"_s, u"p-9"_s}));
    EXPECT_EQ(State::profileChoices({builder}, u"p-9"_s, std::nullopt).back(),
              (State::Choice{u"p-9 (unavailable)"_s, u"p-9"_s}));
    // An empty selection is not a lost choice, so nothing is appended.
    EXPECT_EQ(State::profileChoices({builder}, QString(), std::nullopt), offered);

    DriverRuntimeRun source;
    source.id = u"run-3"_s;
    source.taskId = u"fix-login"_s;
    source.attempt = 2;
    // The label is built from the task and attempt, but the value is the run ID, since one task
    // can have several attempts.
    EXPECT_EQ(State::sourceChoices({source}),
              (std::vector<State::Choice>{{u"Choose a source run"_s, {}},
                                          {u"fix-login \u00B7 Attempt 2"_s, u"run-3"_s}}));
    EXPECT_EQ(State::sourceNote(false),
              u"No completed implementation with passing verification exists for this project."_s);
    EXPECT_EQ(State::roleWords(u"REVIEWER"_s), u"Reviewer"_s);
}

TEST(DriverHostControlsStateTest, AccountProviderAndAccess)
{
    struct Case {
        DriverAccountCapability account;
        QString line;
    };
    // Being disconnected outranks the sign-in mode: the first account has mode "chatgpt" and still
    // reads "Not connected". A mode without wording of its own is reported as unconfirmed, and an
    // unlisted provider has its words capitalized.
    const std::vector<Case> cases{
        {hostAccount(u"codex"_s, false), u"Codex \u00B7 Not connected"_s},
        {hostAccount(u"openai-api"_s, true, u"api_key"_s), u"OpenAI API \u00B7 API billing"_s},
        {hostAccount(u"codex"_s, true, u"chatgpt"_s), u"Codex \u00B7 ChatGPT subscription"_s},
        {hostAccount(u"zorevu"_s, true, u"subscription"_s), u"Zorevu \u00B7 Subscription"_s},
        {hostAccount(u"zorevu"_s, true, u"device"_s), u"Zorevu \u00B7 Account access unconfirmed"_s},
        {hostAccount(u"local model"_s, true, u"api_key"_s), u"Local Model \u00B7 API billing"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(State::accountRow(c.account, hostNow, true, u"Studio"_s, pinned).accessLine, c.line);
}

// Checks which line wins: a reason comes before a cooldown, and a cooldown before the hint to
// connect. The hint is shown for a disconnected codex account but not for a disconnected API
// account, and it does not ask for attention.
TEST(DriverHostControlsStateTest, AvailabilityLine)
{
    // 90 seconds after `hostNow`, which is 10:01:30 and is shown to the minute as 10:01.
    const double future = 1'797'501'600'000.0 + 90'000;
    // Has to equal `hostNow` exactly, because a cooldown counts only while it lies in the future.
    // A double holds whole milliseconds of this size without rounding.
    const double atNow = 1'797'501'600'000.0;
    struct Case {
        const char* name;
        QString provider;
        bool connected;
        std::optional<QString> reason;
        std::optional<double> cooldown;
        std::optional<State::Line> line;
    };
    // An unrecognized code is replaced by this general sentence, so the raw code does not reach
    // the screen.
    const QString fallback = u"Unavailable: Not available right now. Check the computer, then try again."_s;
    const std::vector<Case> cases{
        {"nothing to say", u"codex"_s, true, std::nullopt, std::nullopt, std::nullopt},
        {"unknown code", u"codex"_s, true, u"no_such_code"_s, std::nullopt, State::Line{fallback, true}},
        {"reason wins over a cooldown", u"codex"_s, true, u"no_such_code"_s, future, State::Line{fallback, true}},
        {"future cooldown", u"codex"_s, true, std::nullopt, future,
         State::Line{u"Cooling down until Dec 17, 2026, 10:01\u202FAM"_s, true}},
        {"cooldown equal to hostNow", u"codex"_s, true, std::nullopt, atNow, std::nullopt},
        {"empty reason keeps the cooldown", u"codex"_s, false, u""_s, future,
         State::Line{u"Cooling down until Dec 17, 2026, 10:01\u202FAM"_s, true}},
        {"empty reason gives no connect hint", u"codex"_s, false, u""_s, std::nullopt, std::nullopt},
        {"disconnected codex", u"codex"_s, false, std::nullopt, std::nullopt,
         State::Line{u"Connect to check this account\u2019s available models."_s, false}},
        {"disconnected api account", u"openai-api"_s, false, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        DriverAccountCapability a = hostAccount(c.provider, c.connected);
        a.unavailableReason = c.reason;
        a.cooldownUntil = c.cooldown;
        auto line = State::availability(a, hostNow, pinned);
        // The locale's own space before AM/PM differs between Qt builds.
        if (line)
            line->text.replace(u' ', u'\u202F').replace(u"\u202F"_s, u" "_s);
        // Copied because the case is const, then given the same plain spaces as the actual line.
        auto expected = c.line;
        if (expected)
            expected->text.replace(u'\u202F', u' ');
        EXPECT_EQ(line.has_value(), expected.has_value()) << c.name;
        // The check above does not stop the test, so this guard keeps a mismatch from
        // dereferencing an empty optional.
        if (line && expected) {
            EXPECT_EQ(line->text, expected->text) << c.name;
            EXPECT_EQ(line->attention, expected->attention) << c.name;
        }
    }
}

// Some reasons describe a deliberate setup and not a failure, so they appear without the
// "Unavailable: " prefix and without asking for attention. Both a code and plain sentences have to
// be recognized as such.
TEST(DriverHostControlsStateTest, QuietReasonsReadPlainly)
{
    for (const QString& code :
         {u"zorevu_read_boundary_unconfigured"_s, u"not set up on this computer"_s, u"turned off on this computer"_s}) {
        DriverAccountCapability a = hostAccount(u"zorevu"_s, true);
        a.unavailableReason = code;
        const auto line = State::availability(a, hostNow, pinned);
        // ASSERT is needed here because the next lines dereference `line`.
        ASSERT_TRUE(line) << code.toStdString();
        EXPECT_FALSE(line->attention);
        EXPECT_FALSE(line->text.startsWith(u"Unavailable: "_s));
    }
}

// For a codex account the button's title follows the connection, while its enabled state also
// needs the flag passed as the third argument. An API account has no refresh button even with that
// flag set, and says where it is managed instead.
TEST(DriverHostControlsStateTest, AccountRowActionAndModels)
{
    DriverAccountCapability codex = hostAccount(u"codex"_s, false);
    codex.models = {{u"gpt-5"_s, {u"low"_s, u"high"_s}}, {u"gpt-5-mini"_s, {}}};
    const auto row = State::accountRow(codex, hostNow, true, u"Studio"_s, pinned);
    EXPECT_EQ(row.refreshTitle, u"Connect and refresh"_s);
    EXPECT_TRUE(row.refreshEnabled);
    EXPECT_EQ(row.managedOn, std::nullopt);
    // A model without effort levels still gets a line, stating that only the provider's default
    // applies.
    EXPECT_EQ(row.models, (std::vector<QString>{u"gpt-5 \u2014 low, high"_s,
                                                u"gpt-5-mini \u2014 provider default effort only"_s}));
    EXPECT_EQ(row.tooltip, u"Account ID: me@work"_s);
    EXPECT_FALSE(State::accountRow(codex, hostNow, false, u"Studio"_s, pinned).refreshEnabled);
    EXPECT_EQ(State::accountRow(hostAccount(u"codex"_s, true), hostNow, true, u"Studio"_s, pinned).refreshTitle,
              u"Refresh models"_s);

    const auto api = State::accountRow(hostAccount(u"openai-api"_s, true, u"api_key"_s), hostNow, true, u"Studio"_s, pinned);
    EXPECT_EQ(api.refreshTitle, std::nullopt);
    EXPECT_FALSE(api.refreshEnabled);
    EXPECT_EQ(api.managedOn, u"Managed on Studio"_s);
    EXPECT_TRUE(api.models.empty());
}

TEST(DriverHostControlsStateTest, ProfileRows)
{
    struct Case {
        const char* name;
        QString provider;
        bool available;
        std::optional<QString> reason;
        std::optional<State::Line> unavailable;
        std::optional<QString> note;
        bool offersEdit;
    };
    // Whether editing is offered depends on the provider, not on availability: both unavailable
    // zorevu profiles still offer it. API and unknown providers do not, and each explains this in
    // its own note.
    const std::vector<Case> cases{
        {"codex", u"codex"_s, true, std::nullopt, std::nullopt, std::nullopt, true},
        {"zorevu, unavailable without a reason", u"zorevu"_s, false, std::nullopt,
         State::Line{u"Unavailable: The computer didn't say why."_s, true}, std::nullopt, true},
        {"quiet reason", u"zorevu"_s, false, u"turned off on this computer"_s, std::nullopt, std::nullopt, true},
        {"api briefing", u"openai-api"_s, true, std::nullopt, std::nullopt,
         u"API briefing profile for scheduled project work. Managed on Studio."_s, false},
        {"other provider", u"gemini"_s, true, std::nullopt, std::nullopt,
         u"This app cannot send automation work to this provider."_s, false},
    };
    for (const Case& c : cases) {
        DriverRuntimeOptions::Profile entry;
        entry.profile.id = u"p-1"_s;
        entry.profile.label = u"Night"_s;
        entry.profile.role = u"implementation"_s;
        entry.profile.provider = c.provider;
        entry.available = c.available;
        entry.reason = c.reason;
        const auto row = State::profileRow(entry, u"summary"_s, true, u"Studio"_s);
        EXPECT_EQ(row.title, u"Night \u00B7 Implementation"_s) << c.name;
        // For a quiet reason the table's `unavailable` column is not compared. The row must still
        // have a line, but one that does not ask for attention.
        if (c.reason && State::isQuietReason(*c.reason)) {
            ASSERT_TRUE(row.unavailable) << c.name;
            EXPECT_FALSE(row.unavailable->attention) << c.name;
        } else {
            EXPECT_EQ(row.unavailable, c.unavailable) << c.name;
        }
        EXPECT_EQ(row.providerNote, c.note) << c.name;
        EXPECT_EQ(row.offersEdit, c.offersEdit) << c.name;
        // Editing is enabled only when it is both offered and allowed by the caller, so the call
        // below with false has to disable it for each provider.
        EXPECT_EQ(row.editEnabled, c.offersEdit) << c.name;
        EXPECT_FALSE(State::profileRow(entry, u"summary"_s, false, u"Studio"_s).editEnabled) << c.name;
    }
}

TEST(DriverHostControlsStateTest, OperationRows)
{
    struct Case {
        const char* name;
        SavedRuntimeOperation operation;
        QString title;
        bool attention;
        bool offersCheck;
        std::optional<QString> reason;
    };
    const QString fallback = u"Not available right now. Check the computer, then try again."_s;
    // No receipt and an accepted receipt both read "Unconfirmed", ask for attention and offer a
    // check. Completed, applied and rejected are final and do neither, though a rejection still
    // gives its reason. An action without a title of its own is shown by its raw name, as with
    // lane.drain.
    const std::vector<Case> cases{
        {"start without a receipt", hostOperation(u"run.start"_s, std::nullopt), u"Start run \u00B7 Unconfirmed"_s, true,
         true, std::nullopt},
        {"start completed", hostOperation(u"run.start"_s, RuntimeOperationState::completed),
         u"Start run \u00B7 Completed"_s, false, false, std::nullopt},
        {"cancel rejected with an unknown reason",
         hostOperation(u"run.cancel"_s, RuntimeOperationState::rejected, u"who_knows"_s), u"Cancel run \u00B7 Rejected"_s,
         false, false, fallback},
        {"account check accepted", hostOperation(u"account.refresh"_s, RuntimeOperationState::accepted),
         u"Refresh account \u00B7 Unconfirmed"_s, true, true, std::nullopt},
        {"profile saved", hostOperation(u"profile.configure"_s, RuntimeOperationState::applied),
         u"Save profile \u00B7 Applied"_s, false, false, std::nullopt},
        {"dispatch stop", hostOperation(u"tick.cancel"_s, RuntimeOperationState::completed),
         u"Stop the current dispatch \u00B7 Completed"_s, false, false, std::nullopt},
        {"any other action", hostOperation(u"lane.drain"_s, RuntimeOperationState::completed),
         u"lane.drain \u00B7 Completed"_s, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto row = State::operationRow(c.operation, {});
        EXPECT_EQ(row.title, c.title) << c.name;
        EXPECT_EQ(row.attention, c.attention) << c.name;
        EXPECT_EQ(row.offersCheck, c.offersCheck) << c.name;
        // A missing reason is compared as a dash on both sides, so an unexpected reason still
        // fails the case.
        EXPECT_EQ(row.reason.value_or(u"-"_s), c.reason.value_or(u"-"_s)) << c.name;
        EXPECT_EQ(row.checkTitle, u"Check original operation"_s) << c.name;
    }

    SavedRuntimeOperation open = hostOperation(u"run.start"_s, std::nullopt);
    open.message = u"Status is still unconfirmed."_s;
    // The second argument holds the IDs being checked right now. It contains op-1, the ID
    // hostOperation() gives, so this row changes its button text and keeps its message.
    const auto checking = State::operationRow(open, {u"op-1"_s});
    EXPECT_TRUE(checking.checking);
    EXPECT_EQ(checking.checkTitle, u"Checking\u2026"_s);
    EXPECT_EQ(checking.message, open.message);
    // A message belongs to an open operation. Once the receipt is final the row drops it, even
    // though the saved operation still holds the old text.
    SavedRuntimeOperation settled = hostOperation(u"run.start"_s, RuntimeOperationState::completed);
    settled.message = u"old note"_s;
    EXPECT_EQ(State::operationRow(settled, {}).message, std::nullopt);
}

// Zero hidden operations give no note at all, not a note with a zero. The sentence does not change
// for a count of one.
TEST(DriverHostControlsStateTest, HiddenOperationsNote)
{
    EXPECT_EQ(State::hiddenNote(0), std::nullopt);
    EXPECT_EQ(State::hiddenNote(1), u"1 older confirmed operations are not listed."_s);
    EXPECT_EQ(State::hiddenNote(12), u"12 older confirmed operations are not listed."_s);
    EXPECT_EQ(State::noOperations(), u"No automation request has been sent from this computer."_s);
}

} // namespace
} // namespace pelorin
