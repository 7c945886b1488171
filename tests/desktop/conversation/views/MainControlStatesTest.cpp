// The main control bar's rules as tables, with no store and no widget: when it shows, its first
// row, its actions and start title, the pickers and the captions.

#include "desktop/conversation/views/MainControlBarState.h"

#include "client/core/Codec.h"

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Two computers with different IDs, so a test can offer the same provider on both and tell the
// offers apart by host alone. The ID is also part of an assistant picker value, written without
// its braces.
const QUuid studioID = QUuid::fromString(u"{6b1e6a52-1111-4c3e-9a55-0000000000a1}"_s);
const QUuid towerID = QUuid::fromString(u"{6b1e6a52-2222-4c3e-9a55-0000000000a2}"_s);

// The baseline offer: one available account with id a1, a start action and no models. Tests copy
// it and change one field at a time, so altering a default here shifts the expectations of many
// tables below.
MainOffer offerOf(const char* provider, const QUuid& host = studioID, const char* hostName = "Studio")
{
    MainOffer o;
    o.hostID = host;
    o.hostName = QString::fromUtf8(hostName);
    o.sessionProvider = QString::fromUtf8(provider);
    // Only the exact id velka-main gets the Velka title; any other provider string becomes Ondrel,
    // so a mistyped id would still build a plausible offer.
    o.title = QString::fromUtf8(provider) == "velka-main"_L1 ? u"Velka"_s : u"Ondrel"_s;
    o.startAction = u"lead.start"_s;
    // The fields are positional: id, kind, title, available, and an optional reason. An account
    // with false in the fourth place is listed with an "unavailable" suffix.
    o.accounts = {MainAccount{u"a1"_s, MainAccount::Kind::seat, u"Seat one"_s, true, std::nullopt}};
    o.capabilities = {u"effort"_s};
    return o;
}

// The efforts map is keyed by account id, so one model can offer different efforts to different
// accounts. Left out, the model has no efforts at all.
MainModel modelOf(const char* id, std::map<QString, std::vector<QString>> efforts = {})
{
    MainModel m;
    m.id = QString::fromUtf8(id);
    // Built from the id just assigned, so this must follow it: "m1" gives "Model m1", the label
    // the picker tests expect.
    m.title = u"Model "_s + m.id;
    m.efforts = std::move(efforts);
    return m;
}

MainChoice choiceOf(const char* provider, std::optional<QString> account = {}, std::optional<QString> model = {},
                    std::optional<QString> effort = {})
{
    // Positional initialisation: provider, a field left empty, account, model, effort, and a last
    // field left empty. A change in the order of MainChoice's members would silently shift these
    // optional strings into each other's places.
    return MainChoice{QString::fromUtf8(provider), {}, account, model, effort, {}};
}

// Builds a resolution that has found its conversation, with the provider and metadata as the only
// variables. The metadata must be text that decodes as JSON, though it need not be an object: one
// case passes an array.
LeadTargetResolution resolvedTo(const char* provider, const char* metadata)
{
    RuntimeSession session;
    session.identity = RuntimeIdentity{u"studio"_s, QString::fromUtf8(provider), u"main-1"_s, u"g1"_s};
    session.metadata = *decodeJson<JSONValue>(QByteArray(metadata));
    LeadTargetResolution r;
    r.value = LeadTargetResolution::Resolved{LeadTarget{Host{studioID, u"Studio"_s, u"https://studio.example"_s},
                                                        session, false, {}}};
    return r;
}

// Keeps the entries' order, so comparing the result checks the sequence and the placeholder's
// position as well as the wording.
std::vector<QString> texts(const MainControlPicker& picker)
{
    std::vector<QString> out;
    for (const MainControlPickerEntry& entry : picker.entries)
        out.push_back(entry.text);
    return out;
}

// ---- When the bar shows, and its first row ----------------------------------------------------

TEST(MainControlBarState, ShowsWhileAnyOfItsPartsHasSomethingToShow)
{
    struct Case {
        const char* name;
        // Each case receives default facts and sets a single part, which shows that this part
        // alone is enough, or not enough, to bring the bar up.
        std::function<void(MainControlBarFacts&)> set;
        bool shown;
    };
    // What counts for a start notice is that the optional holds a value, not that it has text: the
    // empty notice still shows the bar. Truncated Velka history is the opposite case, a fact that
    // has a caption but cannot bring up the bar by itself.
    const std::vector<Case> cases{
        {"nothing at all", [](MainControlBarFacts&) {}, false},
        {"an offer", [](MainControlBarFacts& f) { f.choices.offers = {offerOf("ondrel-lead")}; }, true},
        {"a main approval", [](MainControlBarFacts& f) { f.mainApprovals = 1; }, true},
        {"a Velka approval", [](MainControlBarFacts& f) { f.velkaApprovals = 1; }, true},
        {"a stop target", [](MainControlBarFacts& f) { f.stopTarget = true; }, true},
        {"a start notice", [](MainControlBarFacts& f) { f.startNotice = u"Nothing is selected to start."_s; }, true},
        {"an empty start notice", [](MainControlBarFacts& f) { f.startNotice = QString(); }, true},
        {"an unconfirmed decision", [](MainControlBarFacts& f) { f.unconfirmedDecisions = 1; }, true},
        {"only truncated history", [](MainControlBarFacts& f) { f.velkaHistoryTruncated = true; }, false},
    };
    for (const Case& c : cases) {
        // Fresh facts in every round; reusing them would let an earlier case's part keep the bar
        // shown for the later ones.
        MainControlBarFacts f;
        c.set(f);
        const MainControlBarState s = MainControlBarState::make(f);
        EXPECT_EQ(s.shown, c.shown) << c.name;
        if (!s.shown) {
            EXPECT_EQ(s, MainControlBarState{}) << c.name;  // nothing drawn, not even a caption
        }
    }
}

TEST(MainControlBarState, OnlyAStartNoticeShowsCaptionsBelowAnEmptyControlsGroup)
{
    MainControlBarFacts f;
    f.startNotice = u"Nothing is selected to start."_s;
    const MainControlBarState s = MainControlBarState::make(f);
    // With no offers and no stop target, neither a first row nor an action has anything to act on,
    // so all five must be absent although the bar itself is shown.
    EXPECT_FALSE(s.choices || s.runningEffort || s.attach || s.start || s.stop);
    EXPECT_EQ(s.captions.notice, f.startNotice);
}

TEST(MainControlBarState, TheConversationRunsOnlyForATrimmedRunningOrStartingState)
{
    struct Case {
        const char* metadata;
        bool running;
    };
    // The state is trimmed but compared with its letter case kept. In the second row the raw
    // literal passes a JSON escape, which decodes to a real line break: "  running" plus that
    // break trims to "running" and counts. A number, a missing key or metadata that is not an
    // object counts as not running.
    const std::vector<Case> cases{
        {R"({"state":"running"})", true},
        {R"({"state":"  running\n"})", true},
        {R"({"state":"starting"})", true},
        {R"({"state":"Running"})", false},
        {R"({"state":"stopped"})", false},
        {R"({"state":""})", false},
        {R"({"state":"   "})", false},
        {R"({"state":1})", false},
        {R"({})", false},
        {R"([])", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mainConversationRunning(resolvedTo("ondrel-lead", c.metadata)), c.running) << c.metadata;
    // A default resolution and an ambiguous one have no session whose state could be read, so both
    // must answer false rather than fail.
    EXPECT_FALSE(mainConversationRunning(LeadTargetResolution{}));
    LeadTargetResolution ambiguous;
    ambiguous.value = LeadTargetResolution::Ambiguous{};
    EXPECT_FALSE(mainConversationRunning(ambiguous));
}

TEST(MainControlBarState, ARunningConversationShowsOnlyItsEffortAboveTheActions)
{
    // The current effort first, then the efforts it may be changed to.
    const LeadConversationStore::RunningMainEffort effort{u"high"_s, {u"low"_s, u"high"_s}};
    struct Case {
        const char* name;
        const char* state;
        std::optional<LeadConversationStore::RunningMainEffort> running;
        bool grid;
        bool runningField;
    };
    // A running or starting conversation hides the grid whether or not it has an effort to change;
    // the effort only decides if the running field takes the grid's place. So the second and third
    // rows have no first row at all, while "Running" fails the state match and keeps the grid.
    const std::vector<Case> cases{
        {"running with an effort to change", "running", effort, false, true},
        {"running with no effort to change", " running ", std::nullopt, false, false},
        {"starting", "starting", std::nullopt, false, false},
        {"another letter case is not running", "Running", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        MainControlBarFacts f;
        f.choices.offers = {offerOf("ondrel-lead")};
        // The selected offer is a separate fact from the list of offers, so both are set here as a
        // consistent pair.
        f.choices.selectedOffer = f.choices.offers.front();
        f.choices.runningEffort = c.running;
        f.stopTarget = true;
        // The joined string is a temporary that lives until this statement ends. That is long
        // enough, because resolvedTo decodes the text before it returns and the session keeps no
        // pointer to it. A state of "starting" yields {"state":"starting"}.
        f.resolution = resolvedTo("ondrel-lead", (R"({"state":")" + std::string(c.state) + R"("})").c_str());
        const MainControlBarState s = MainControlBarState::make(f);
        EXPECT_EQ(s.choices.has_value(), c.grid) << c.name;
        EXPECT_EQ(s.runningEffort.has_value(), c.runningField) << c.name;
        EXPECT_TRUE(s.stop) << c.name;  // the actions row still shows
    }
}

TEST(MainControlBarState, ActionsAndTheStartTitle)
{
    // Each variant departs from the baseline in the field its row is about: no accounts for Velka,
    // stale, no start action, and no accounts for another provider.
    MainOffer velka = offerOf("velka-main");
    velka.accounts.clear();
    MainOffer stale = offerOf("ondrel-lead");
    stale.stale = true;
    MainOffer idle = offerOf("ondrel-lead");
    idle.startAction.reset();
    MainOffer bare = offerOf("ondrel-lead");
    bare.accounts.clear();
    // Copied after bare lost its accounts, so the two differ only in the count of unlisted ones.
    // That isolates the rule that unlisted accounts are enough to suppress the notice about having
    // none.
    MainOffer unlisted = bare;
    unlisted.unlistedAccounts = 2;
    // The first group of fields is input, up to stopTarget; the rest is expected output. The rows
    // are positional runs of booleans, so a field inserted in the middle would move values into
    // the wrong columns without a compile error.
    struct Case {
        const char* name;
        std::vector<MainOffer> offers;
        std::optional<MainOffer> selected;
        std::optional<MainChoice> choice;
        bool resolved = false;
        bool confirmation = false;
        bool stopTarget = false;
        bool attach, start, startEnabled;
        const char* title;
        bool stop;
        bool noAccounts;
    };
    const MainOffer ondrel = offerOf("ondrel-lead");
    // Attach needs offers and a choice that has not resolved. Start needs a selected offer with a
    // start action, and a stale offer leaves it visible but disabled. Stop follows the stop target
    // alone, even with no offers. A pending confirmation changes only the title: "Confirm start"
    // for Velka, "Start anyway" for others. The notice about missing accounts is never raised for
    // Velka.
    const std::vector<Case> cases{
        {"an offer and nothing chosen", {ondrel}, ondrel, std::nullopt, false, false, false, false, true, true,
         "Start", false, false},
        {"a choice that resolves nothing", {ondrel}, ondrel, choiceOf("ondrel-lead"), false, false, false, true, true,
         true, "Start", false, false},
        {"a choice that resolves", {ondrel}, ondrel, choiceOf("ondrel-lead"), true, false, true, false, true, true,
         "Start", true, false},
        {"a stale offer", {stale}, stale, std::nullopt, false, false, false, false, true, false, "Start", false, false},
        {"an offer without a start", {idle}, idle, std::nullopt, false, false, false, false, false, false, "Start",
         false, false},
        {"no selected offer", {ondrel, velka}, std::nullopt, std::nullopt, false, false, false, false, false, false,
         "Start", false, false},
        {"a confirmation for Velka", {velka}, velka, choiceOf("velka-main"), false, true, false, true, true, true,
         "Confirm start", false, false},
        {"a confirmation for another", {ondrel}, ondrel, choiceOf("ondrel-lead"), false, true, false, true, true, true,
         "Start anyway", false, false},
        {"no accounts", {bare}, bare, std::nullopt, false, false, false, false, true, true, "Start", false, true},
        {"no accounts but some unlisted", {unlisted}, unlisted, std::nullopt, false, false, false, false, true, true,
         "Start", false, false},
        {"Velka without accounts", {velka}, velka, std::nullopt, false, false, false, false, true, true, "Start",
         false, false},
        {"no offers but a stop target", {}, std::nullopt, choiceOf("ondrel-lead"), false, false, true, false, false,
         false, "Start", true, false},
    };
    for (const Case& c : cases) {
        MainControlBarFacts f;
        f.choices.offers = c.offers;
        f.choices.selectedOffer = c.selected;
        f.choices.mainChoice = c.choice;
        // The resolved state is "stopped" on purpose: a running one would bring in the rules for
        // running conversations and blur what this table checks.
        if (c.resolved)
            f.resolution = resolvedTo("ondrel-lead", R"({"state":"stopped"})");
        f.startNeedsConfirmation = c.confirmation;
        f.stopTarget = c.stopTarget;
        const MainControlBarState s = MainControlBarState::make(f);
        EXPECT_EQ(s.attach, c.attach) << c.name;
        EXPECT_EQ(s.start, c.start) << c.name;
        EXPECT_EQ(s.startEnabled, c.startEnabled) << c.name;
        // Checked in every row, including those without a start button, where the title still has
        // to be the plain "Start".
        EXPECT_EQ(s.startTitle, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(s.stop, c.stop) << c.name;
        EXPECT_EQ(s.noAccountsNotice, c.noAccounts) << c.name;
    }
}

// The provider of the resolved conversation decides. The metadata is an empty object, so no
// running state is needed for a refresh, and an unresolved target never asks for one.
TEST(MainControlBarState, OnlyAVelkaConversationIsReadWhenTheBarComesOnScreen)
{
    EXPECT_TRUE(mainControlsRefreshOnShow(resolvedTo("velka-main", "{}")));
    EXPECT_FALSE(mainControlsRefreshOnShow(resolvedTo("ondrel-lead", "{}")));
    EXPECT_FALSE(mainControlsRefreshOnShow(LeadTargetResolution{}));
}

// ---- Pickers ------------------------------------------------------------------------------------

TEST(MainControlChoices, TheAssistantPickerNamesComputersOnlyAmongSeveralOffers)
{
    MainControlChoicesFacts f;
    f.offers = {offerOf("ondrel-lead")};
    MainControlChoicesState s = MainControlChoicesState::make(f);
    // With nothing chosen, a placeholder comes first and the selection is the empty string. The
    // single offer shows its bare title, since there is no second one to confuse it with.
    EXPECT_EQ(texts(s.assistant), (std::vector<QString>{u"Choose an assistant"_s, u"Ondrel"_s}));
    EXPECT_EQ(s.assistant.selection, QString());
    // An entry's value joins host ID and provider with a bar, so it stays unique when two
    // computers offer the same provider.
    EXPECT_EQ(s.assistant.entries[1].value, studioID.toString(QUuid::WithoutBraces) + u"|ondrel-lead"_s);

    // Both offers come from the same computer, yet both labels now name it: the number of offers
    // triggers the suffix, not the number of different hosts.
    f.offers = {offerOf("ondrel-lead"), offerOf("velka-main")};
    s = MainControlChoicesState::make(f);
    EXPECT_EQ(texts(s.assistant),
              (std::vector<QString>{u"Choose an assistant"_s, u"Ondrel · Studio"_s, u"Velka · Studio"_s}));
    // No choice and no offer: the account picker is disabled and holds only its placeholder.
    EXPECT_FALSE(s.account.enabled);
    EXPECT_EQ(texts(s.account), (std::vector<QString>{u"Choose an account"_s}));
    EXPECT_FALSE(s.model);
    EXPECT_EQ(s.effortCell, MainEffortCell::none);
}

TEST(MainControlChoices, TheAssistantSelectionPrefersTheChosenComputer)
{
    // Same provider and title on both, so only the host can decide which entry is selected.
    const MainOffer onStudio = offerOf("ondrel-lead");
    const MainOffer onTower = offerOf("ondrel-lead", towerID, "Tower");
    struct Case {
        const char* name;
        std::vector<MainOffer> offers;
        std::optional<QUuid> host;
        const char* provider;
        QString selection;
    };
    // The selection is looked up in steps: the offer matching both host and provider, then the
    // first offer of that provider, then nothing. With Tower chosen but only Studio left, Studio
    // is selected; with no host chosen, list order decides and Tower wins because it comes first.
    // Another provider on the chosen computer is never substituted.
    const std::vector<Case> cases{
        {"the chosen computer's", {onStudio, onTower}, towerID, "ondrel-lead",
         MainControlChoices::assistantValue(onTower)},
        {"the first of that provider when the chosen one left", {onStudio}, towerID, "ondrel-lead",
         MainControlChoices::assistantValue(onStudio)},
        {"no computer chosen", {onTower, onStudio}, std::nullopt, "ondrel-lead",
         MainControlChoices::assistantValue(onTower)},
        {"a provider no longer offered", {onStudio}, studioID, "velka-main", QString()},
    };
    for (const Case& c : cases) {
        MainControlChoicesFacts f;
        f.offers = c.offers;
        f.hostSelection = c.host;
        f.mainChoice = choiceOf(c.provider);
        const MainControlChoicesState s = MainControlChoicesState::make(f);
        EXPECT_EQ(s.assistant.selection, c.selection) << c.name;
        EXPECT_EQ(s.assistant.entries.size(), c.offers.size()) << c.name;  // a choice: no placeholder
    }
    // pickedOffer is the reverse of assistantValue. A value whose offer has since left the list,
    // or the placeholder's empty value, must give no offer rather than the nearest match.
    EXPECT_EQ(MainControlChoices::pickedOffer({onStudio, onTower}, MainControlChoices::assistantValue(onTower)),
              onTower);
    EXPECT_FALSE(MainControlChoices::pickedOffer({onStudio}, MainControlChoices::assistantValue(onTower)));
    EXPECT_FALSE(MainControlChoices::pickedOffer({onStudio}, QString()));
}

TEST(MainControlChoices, AccountsAndModelsOfAnOffer)
{
    MainOffer o = offerOf("ondrel-lead");
    // The title carries a right-to-left override character, which could reorder the text around it
    // on screen. The expected label "Seat two · unavailable" shows it removed and the suffix
    // added.
    o.accounts.push_back(MainAccount{u"a2"_s, MainAccount::Kind::seat, u"Seat\u202e two"_s, false, u"Cooling down"_s});
    o.models = {modelOf("m1"), modelOf("m2")};
    o.models[1].available = false;
    MainControlChoicesFacts f;
    f.offers = {o};
    f.selectedOffer = o;
    // An account is chosen but no model, so one state covers both forms: the account picker drops
    // its placeholder while the model picker keeps its own.
    f.mainChoice = choiceOf("ondrel-lead", u"a2"_s);
    const MainControlChoicesState s = MainControlChoicesState::make(f);
    // A chosen account: no placeholder; unavailable ones stay listed; the computer's text is cleaned.
    EXPECT_EQ(texts(s.account), (std::vector<QString>{u"Seat one"_s, u"Seat two · unavailable"_s}));
    EXPECT_EQ(s.account.selection, u"a2"_s);
    EXPECT_TRUE(s.account.enabled);
    // A fatal check, because the next lines dereference the optional model picker.
    ASSERT_TRUE(s.model);
    EXPECT_EQ(texts(*s.model),
              (std::vector<QString>{u"Choose a model"_s, u"Model m1"_s, u"Model m2 · unavailable"_s}));
    EXPECT_EQ(s.model->identifier, u"conversation.model"_s);
}

TEST(MainControlChoices, VelkaListsModelsAndEffortsOfItsConfiguredChoices)
{
    MainOffer velka = offerOf("velka-main");
    velka.accounts.push_back(MainAccount{u"a2"_s, MainAccount::Kind::seat, u"Seat two"_s, true, std::nullopt});
    velka.models = {modelOf("m1"), modelOf("m2")};
    // Configured combinations of account, model and effort, with one repeated. For a1 and m1 the
    // efforts are medium, high, medium; the picker must list each once, high before medium, so the
    // order is not that of first appearance. The low of m2 must not leak into m1's list.
    velka.velkaChoices = {{u"a1"_s, u"m1"_s, u"medium"_s}, {u"a1"_s, u"m1"_s, u"high"_s},
                          {u"a1"_s, u"m1"_s, u"medium"_s}, {u"a1"_s, u"m2"_s, u"low"_s}};
    struct Case {
        const char* name;
        std::optional<MainChoice> choice;
        std::vector<QString> models;
        std::vector<QString> efforts;
        bool effortEnabled;
    };
    // Velka's models come from these combinations, not from the offer's model list: a2 is a valid
    // account, but has no combination and so gets no models. The effort cell is there in every
    // row, disabled with just its placeholder until there are efforts to pick. Its labels stay
    // raw, "high" rather than "High".
    const std::vector<Case> cases{
        {"no choice", std::nullopt, {}, {u"Choose effort"_s}, false},
        {"an account without Velka choices", choiceOf("velka-main", u"a2"_s), {}, {u"Choose effort"_s}, false},
        {"account and model", choiceOf("velka-main", u"a1"_s, u"m1"_s), {u"Model m1"_s, u"Model m2"_s},
         {u"Choose effort"_s, u"high"_s, u"medium"_s}, true},
        {"an effort chosen", choiceOf("velka-main", u"a1"_s, u"m1"_s, u"high"_s), {u"Model m1"_s, u"Model m2"_s},
         {u"high"_s, u"medium"_s}, true},
    };
    for (const Case& c : cases) {
        MainControlChoicesFacts f;
        f.offers = {velka};
        f.selectedOffer = velka;
        f.mainChoice = c.choice;
        const MainControlChoicesState s = MainControlChoicesState::make(f);
        std::vector<QString> models;
        // Asks the helper directly and then compares with the picker below: the model picker must
        // exist exactly when this list has something in it.
        for (const MainModel& m : MainControlChoices::advertisedModels(velka, c.choice))
            models.push_back(m.title);
        EXPECT_EQ(models, c.models) << c.name;
        EXPECT_EQ(s.model.has_value(), !c.models.empty()) << c.name;
        // Fatal, since the effort picker is dereferenced next. A failure here ends the whole test,
        // so the rows after it are not run.
        ASSERT_EQ(s.effortCell, MainEffortCell::velka) << c.name;
        EXPECT_EQ(texts(*s.effort), c.efforts) << c.name;
        EXPECT_EQ(s.effort->enabled, c.effortEnabled) << c.name;
        EXPECT_EQ(s.effort->identifier, u"conversation.effort"_s);
    }
}

TEST(MainControlChoices, TheMainEffortPickerKeepsAnEffortNoLongerOffered)
{
    MainOffer o = offerOf("ondrel-lead");
    o.models = {modelOf("m1", {{u"a1"_s, {u"low"_s, u"xhigh"_s}}})};
    struct Case {
        const char* name;
        std::optional<QString> model;
        std::optional<QString> effort;
        std::vector<QString> advertised;
        MainEffortCell cell;
        std::vector<QString> entries;
        QString selection;
    };
    // The entries come from the advertised list, with Default in front under an empty value. A
    // chosen effort missing from that list is appended as unavailable: low and xhigh with max
    // chosen give Default, Low, Extra high, Max · unavailable. This keeps the selection pointing
    // at a real entry. The cell disappears only when nothing is advertised and nothing is chosen.
    const std::vector<Case> cases{
        {"offered efforts", u"m1"_s, std::nullopt, {u"low"_s, u"xhigh"_s}, MainEffortCell::main,
         {u"Default"_s, u"Low"_s, u"Extra high"_s}, QString()},
        {"a chosen effort no longer offered", u"m1"_s, u"max"_s, {u"low"_s, u"xhigh"_s}, MainEffortCell::main,
         {u"Default"_s, u"Low"_s, u"Extra high"_s, u"Max · unavailable"_s}, u"max"_s},
        {"nothing advertised but an effort chosen", std::nullopt, u"high"_s, {}, MainEffortCell::main,
         {u"Default"_s, u"High · unavailable"_s}, u"high"_s},
        {"nothing advertised", std::nullopt, std::nullopt, {}, MainEffortCell::none, {}, QString()},
    };
    for (const Case& c : cases) {
        MainControlChoicesFacts f;
        f.offers = {o};
        f.selectedOffer = o;
        f.mainChoice = choiceOf("ondrel-lead", u"a1"_s, c.model, c.effort);
        f.advertisedEfforts = c.advertised;
        const MainControlChoicesState s = MainControlChoicesState::make(f);
        ASSERT_EQ(s.effortCell, c.cell) << c.name;
        // This row expects no effort cell, so it must leave before the optional picker is
        // dereferenced.
        if (c.cell == MainEffortCell::none)
            continue;
        EXPECT_EQ(texts(*s.effort), c.entries) << c.name;
        EXPECT_EQ(s.effort->selection, c.selection) << c.name;
        EXPECT_TRUE(s.effort->enabled) << c.name;
        EXPECT_EQ(s.effort->identifier, u"main.effort"_s);
    }
}

TEST(MainControlChoices, TheRunningEffortPickerAndWhatAPickSends)
{
    const std::vector<QString> offered{u"low"_s, u"high"_s};
    struct Case {
        const char* name;
        std::optional<QString> current;
        bool changing;
        std::vector<QString> entries;
        const char* help;
        // Pairs of a picked value and the effort that should be sent for it; nullopt means the
        // pick sends nothing.
        std::vector<std::pair<QString, std::optional<QString>>> picks;
    };
    // Picking the current effort again sends nothing, even if it is no longer offered, and neither
    // does an empty value. Unlike the picker for a new start, Default is listed only while no
    // current effort is known. So with high running the list is Low, High; picking low sends low
    // and picking high is ignored.
    const std::vector<Case> cases{
        {"an offered effort", u"high"_s, false, {u"Low"_s, u"High"_s}, "Effort: High",
         {{u"high"_s, std::nullopt}, {u"low"_s, u"low"_s}, {QString(), std::nullopt}}},
        {"an effort not offered", u"max"_s, false, {u"Low"_s, u"High"_s, u"Max · unavailable"_s}, "Effort: Max",
         {{u"max"_s, std::nullopt}, {u"high"_s, u"high"_s}}},
        {"no current effort", std::nullopt, false, {u"Default"_s, u"Low"_s, u"High"_s}, "Effort: Default",
         {{QString(), std::nullopt}, {u"low"_s, u"low"_s}}},
        {"a change in flight", u"low"_s, true, {u"Low"_s, u"High"_s}, "Effort: Low", {}},
    };
    for (const Case& c : cases) {
        const auto picker = MainControlChoices::runningEffortPicker(
            LeadConversationStore::RunningMainEffort{c.current, offered}, c.changing);
        ASSERT_TRUE(picker) << c.name;
        EXPECT_EQ(texts(*picker), c.entries) << c.name;
        EXPECT_EQ(picker->selection, c.current.value_or(QString())) << c.name;
        EXPECT_EQ(picker->help, QString::fromUtf8(c.help)) << c.name;
        // While a change is in flight the picker keeps showing its entries and current selection,
        // but is disabled so that no second change can be picked.
        EXPECT_EQ(picker->enabled, !c.changing) << c.name;
        EXPECT_EQ(picker->identifier, u"main.runningEffort"_s);
        for (const auto& [value, sent] : c.picks)
            EXPECT_EQ(MainControlChoices::runningEffortChange(*picker, value), sent)
                << c.name << " " << value.toStdString();
    }
    EXPECT_FALSE(MainControlChoices::runningEffortPicker(std::nullopt, false));

    // While it runs, the grid's effort cell is the running picker.
    MainControlChoicesFacts f;
    f.offers = {offerOf("ondrel-lead")};
    f.runningEffort = LeadConversationStore::RunningMainEffort{u"low"_s, offered};
    EXPECT_EQ(MainControlChoicesState::make(f).effortCell, MainEffortCell::running);
}

// ---- Captions -----------------------------------------------------------------------------------

std::vector<QString> lineTexts(const MainControlCaptionsState& s)
{
    // Covers only the caption lines; the notice and the unconfirmed block are separate members of
    // the state and are checked on their own.
    std::vector<QString> out;
    for (const MainControlCaption& line : s.lines)
        out.push_back(line.text);
    return out;
}

TEST(MainControlCaptions, RemarksOnTheSelectedOffer)
{
    const QString velkaRemark = u"Configured choices are checked when starting; availability is unknown until then."_s;
    const QString ambiguous = u"This computer offered more than one way to start, so nothing was chosen. Pick an "
                              u"assistant and model above."_s;
    MainOffer velka = offerOf("velka-main");
    velka.startAmbiguous = true;
    MainOffer twins = offerOf("ondrel-lead");
    // Two accounts share the id a1 and only the second has a reason. The lookup stops at the first
    // match, so "Signed out" must not appear.
    twins.accounts = {MainAccount{u"a1"_s, MainAccount::Kind::seat, u"First"_s, true, std::nullopt},
                      MainAccount{u"a1"_s, MainAccount::Kind::seat, u"Second"_s, false, u"Signed out"_s}};
    MainOffer reasons = offerOf("ondrel-lead");
    // The bell character has to vanish from the caption. The account is still available here: a
    // reason is shown whenever there is one, not just for unavailable accounts.
    reasons.accounts.front().reason = u"Cooling down\u0007 until 14:00"_s;
    reasons.models = {modelOf("m1")};
    reasons.models.front().reason = u"Slow today"_s;
    MainOffer counted = offerOf("ondrel-lead");
    counted.unlistedAccounts = 2;
    counted.unlistedModels = 3;
    MainOffer one = offerOf("ondrel-lead");
    one.unlistedAccounts = 1;
    struct Case {
        const char* name;
        std::optional<MainOffer> offer;
        std::optional<MainChoice> choice;
        std::vector<QString> lines;
    };
    // Reasons need both a selected offer and a choice naming the account or model, so the first
    // row and the "no choice" row stay empty. Line order matters too: the Velka remark before the
    // ambiguity, the account's reason before the model's. Both unlisted counts share one line,
    // accounts first.
    const std::vector<Case> cases{
        {"no selected offer", std::nullopt, choiceOf("ondrel-lead", u"a1"_s, u"m1"_s), {}},
        {"Velka and ambiguous", velka, std::nullopt, {velkaRemark, ambiguous}},
        {"only the first account of an id counts", twins, choiceOf("ondrel-lead", u"a1"_s), {}},
        {"account and model reasons", reasons, choiceOf("ondrel-lead", u"a1"_s, u"m1"_s),
         {u"Cooling down until 14:00"_s, u"Slow today"_s}},
        {"no choice, no reason", reasons, std::nullopt, {}},
        {"unlisted accounts and models", counted, std::nullopt,
         {u"2 more accounts are not listed. 3 more models are not listed."_s}},
        {"one unlisted account", one, std::nullopt, {u"1 more accounts are not listed."_s}},
    };
    for (const Case& c : cases) {
        MainControlCaptionsFacts f;
        f.selectedOffer = c.offer;
        f.mainChoice = c.choice;
        const MainControlCaptionsState s = MainControlCaptionsState::make(f);
        EXPECT_EQ(lineTexts(s), c.lines) << c.name;
    }
    // The table compares only texts, so the identifiers are checked separately: the account's
    // reason has one, the model's reason has none.
    MainControlCaptionsFacts f;
    f.selectedOffer = reasons;
    f.mainChoice = choiceOf("ondrel-lead", u"a1"_s, u"m1"_s);
    const MainControlCaptionsState s = MainControlCaptionsState::make(f);
    EXPECT_EQ(s.lines[0].identifier, u"conversation.accountReason"_s);
    EXPECT_EQ(s.lines[1].identifier, QString());
}

TEST(MainControlCaptions, AVelkaModelWithoutAChoiceStillHasItsReasonShown)
{
    MainOffer velka = offerOf("velka-main");
    velka.models = {modelOf("m9")};
    velka.models.front().reason = u"Not configured here"_s;
    MainControlCaptionsFacts f;
    f.selectedOffer = velka;
    f.mainChoice = choiceOf("velka-main", u"a1"_s, u"m9"_s);
    // Confirms the premise: the offer lists m9 but no configured combination names it, so the
    // model picker would not show it. The reason must therefore be looked up in the offer's own
    // models, not in the advertised ones.
    EXPECT_TRUE(MainControlChoices::advertisedModels(velka, f.mainChoice).empty());
    // The last line is taken because the general Velka remark comes before it.
    EXPECT_EQ(lineTexts(MainControlCaptionsState::make(f)).back(), u"Not configured here"_s);
}

TEST(MainControlCaptions, HistoryNoticeAndUnconfirmedDecisions)
{
    using Unconfirmed = MainControlCaptionsState::Unconfirmed;
    struct Case {
        const char* name;
        bool truncated;
        std::optional<QString> notice;
        bool unconfirmed;
        bool checking;
        std::vector<QString> lines;
        std::optional<Unconfirmed> block;
    };
    const QString history = QString::fromUtf8(MainControlCaptionsState::historyTruncated);
    // The block exists only while decisions are unconfirmed. Its first flag is true when there is
    // no notice, its second follows checking: unconfirmed with the notice "Checked." gives false,
    // false. The notice never joins the lines.
    const std::vector<Case> cases{
        {"only truncated history", true, std::nullopt, false, false, {history}, std::nullopt},
        {"unconfirmed, no notice", false, std::nullopt, true, false, {}, Unconfirmed{true, false}},
        {"unconfirmed with a notice", false, u"Checked."_s, true, false, {}, Unconfirmed{false, false}},
        {"checking", false, std::nullopt, true, true, {}, Unconfirmed{true, true}},
        {"a notice alone", false, u"Checked."_s, false, false, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        MainControlCaptionsFacts f;
        f.velkaHistoryTruncated = c.truncated;
        f.startNotice = c.notice;
        f.hasUnconfirmedDecisions = c.unconfirmed;
        f.checkingDecisions = c.checking;
        const MainControlCaptionsState s = MainControlCaptionsState::make(f);
        EXPECT_EQ(lineTexts(s), c.lines) << c.name;
        EXPECT_EQ(s.notice, c.notice) << c.name;
        EXPECT_EQ(s.unconfirmed, c.block) << c.name;
    }
    // The table compares the constant with itself, so the actual wording is pinned here once.
    EXPECT_EQ(history, u"Some earlier assistant history couldn\u2019t be read."_s);

    // A notice may carry a computer's words: shown cleaned, as every text from a computer.
    MainControlCaptionsFacts f;
    // The literal keeps its full length, so the null character is part of the string instead of
    // ending it. Both it and the direction override must go while the final full stop stays: "Pro
    // max."
    f.startNotice = u"Starting begins a new conversation with Pro\u202e max\u0000."_s;
    EXPECT_EQ(MainControlCaptionsState::make(f).notice, u"Starting begins a new conversation with Pro max."_s);
}

} // namespace
} // namespace pelorin::test
