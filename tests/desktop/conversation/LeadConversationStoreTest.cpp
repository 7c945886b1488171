/*
 * Checks how the lead conversation store binds to a conversation and how the user's choice of
 * computer, provider, account, model and effort is kept. Most tests walk a table: set runtime
 * rows, apply a choice, then compare the key, epoch, transcript or choice with what the case
 * expects. Binding is driven by synchronize(), whereas the key, the hosts and the connection issue
 * are read straight after the rows change. Where state from one case could leak into the next, the
 * test makes a new store first.
 */
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "desktop/conversation/LeadConversationText.h"

namespace pelorin::test {

namespace {


// Works on its own copy, so the session passed in can still serve as the state before the restart.
RuntimeSession withGeneration(RuntimeSession session, const char* generation)
{
    session.identity.generation = QString::fromUtf8(generation);
    return session;
}

// The result points into one static buffer that the next call overwrites, so it has to be used
// before calling again.
const char* velkaMetadata(const char* generation)
{
    static std::string text;
    text = std::string(R"({"state":"running","threadId":"vt","account":"va","providerGeneration":")") + generation +
           R"(","actions":["turn.send","history.read"]})";
    return text.c_str();
}

using BindTest = LeadConversationFixture;

// Each case binds once, notes messages, epoch and layout generation, then swaps rows and choice
// and binds again. The lead cases show the difference: a new session generation leaves the epoch
// alone, while a new native id changes it even though account and thread, and with them the key,
// stay the same.
TEST_F(BindTest, ARebindFollowsTheConversationNotTheSessionRecord)
{
    // newEpoch tells whether the second binding counts as another one; keepsTranscript whether the
    // messages survive it. They are separate because a rebind under an unchanged key gives a new
    // epoch and still keeps what was read.
    struct Case {
        const char* name;
        std::vector<HostedRuntimeSession> before;
        std::optional<MainChoice> choiceBefore;
        std::vector<HostedRuntimeSession> after;
        std::optional<MainChoice> choiceAfter;
        bool newEpoch;
        bool keepsTranscript;
    };
    const MainChoice velka{"velka-main", "velka-main-control", {}, {}, {}, {}};
    // Differs from velka in the effort alone, which is enough to rebind.
    MainChoice velkaHigh = velka;
    velkaHigh.effortID = "high";
    const auto lead = runtimeSession("ravlin-lead", "lead", leadMetadata);
    const std::vector<Case> cases{
        {"a lead restarted under a new generation is the same conversation",
         {hosted(studio, lead)}, {}, {hosted(studio, withGeneration(lead, "g2"))}, {}, false, true},
        {"a lead on another native id is another conversation",
         {hosted(studio, lead)}, {}, {hosted(studio, runtimeSession("ravlin-lead", "other", leadMetadata))}, {},
         true, true /* same key: the transcript stays */},
        {"a new provider generation of the Velka session empties the transcript",
         {hosted(studio, runtimeSession("velka-main", "main", velkaMetadata("p1")))}, velka,
         {hosted(studio, runtimeSession("velka-main", "main", velkaMetadata("p2")))}, velka, true, false},
        {"a new main choice over the same session rebinds and keeps the transcript",
         {hosted(studio, runtimeSession("velka-main", "main", velkaMetadata("p1")))}, velka,
         {hosted(studio, runtimeSession("velka-main", "main", velkaMetadata("p1")))}, velkaHigh, true, true},
        {"a target that disappears takes the key away",
         {hosted(studio, lead)}, {}, {}, {}, true, false},
    };
    for (const Case& c : cases) {
        // A new store for each case, so no choice, epoch or transcript carries over; the scripted
        // history is shared and is cleared at the end of the loop.
        make();
        setRows(c.before);
        store->setMainChoice(c.choiceBefore);
        store->synchronize();
        const auto key = store->key();
        ASSERT_TRUE(key) << c.name;
        // The page must name the account and thread of the bound key. Newest 3 with count 3 gives
        // ordinals 1 to 3 and no older cursor.
        history->answers.push_back(historyPage(key->account.toUtf8().constData(),
                                               key->threadID.toUtf8().constData(), 3, 3));
        // The Velka history is read through the runtime; here only the lead's page is merged.
        if (c.before.front().session->identity.provider == "ravlin-lead") {
            refresh();
            ASSERT_EQ(store->transcript().messages.size(), 3u) << c.name;
        }
        // Copies, taken before the change, as the store's own values may move on with the second
        // synchronize().
        const auto messages = store->transcript().messages;
        const QUuid epoch = store->epoch();
        const qint64 generation = store->layoutGeneration();

        setRows(c.after);
        store->setMainChoice(c.choiceAfter);
        store->synchronize();
        EXPECT_EQ(store->epoch() != epoch, c.newEpoch) << c.name;
        // The layout generation moves exactly when the epoch does, so both are held to the same
        // expectation.
        EXPECT_EQ(store->layoutGeneration() != generation, c.newEpoch) << c.name;
        if (c.keepsTranscript) {
            EXPECT_EQ(store->transcript().messages, messages) << c.name;
            EXPECT_TRUE(store->transcript().key) << c.name;
        } else {
            EXPECT_TRUE(store->transcript().messages.empty()) << c.name;
        }
        // A Velka case does not read its page; left in the queue, it would be the first answer to
        // the next case's refresh.
        history->answers.clear();
    }
}

// Account and thread id are trimmed before they count: " acct " and "\n t1 " give the same key as
// the plain texts, while a thread of blanks is as good as none. A number such as 7 is not taken
// for a thread id. No synchronize() is needed for the key to follow the rows.
TEST_F(BindTest, TheKeyNeedsAnAccountAndAThread)
{
    struct Case {
        const char* metadata;
        bool keyed;
    };
    const std::vector<Case> cases{
        {R"({"account":"acct","threadId":"t1"})", true},
        {R"({"account":" acct ","threadId":"\n t1 "})", true},
        {R"({"account":"acct","threadId":"  "})", false},
        {R"({"account":"acct"})", false},
        {R"({"account":"acct","threadId":7})", false},
        {R"({"threadId":"t1"})", false},
    };
    for (const Case& c : cases) {
        setRows({hosted(studio, runtimeSession("ravlin-lead", "lead", c.metadata))});
        const auto key = store->key();
        EXPECT_EQ(key.has_value(), c.keyed) << c.metadata;
        if (key) {
            EXPECT_EQ(key->account, "acct");
            EXPECT_EQ(key->threadID, "t1");
            // The host half of the key comes from the computer the row was reported by, not from
            // the metadata.
            EXPECT_EQ(key->hostID, studio.id);
            EXPECT_EQ(key->baseURL, studio.baseURL);
        }
    }
}

TEST_F(BindTest, NothingChangedWritesNothingAndNotifiesNothing)
{
    setRows({hosted(studio, runtimeSession("ravlin-lead", "lead", leadMetadata))});
    // Binds first, before the counter is connected, so the notification of this real change is not
    // counted.
    store->synchronize();
    const QUuid epoch = store->epoch();
    int changes = 0;
    QObject::connect(store.get(), &DeskStore::changed, [&] { ++changes; });
    store->synchronize();
    store->synchronize();
    EXPECT_EQ(store->epoch(), epoch);
    EXPECT_EQ(changes, 0);
    // Setting a value that is already there must be as quiet as a repeated synchronize().
    store->setHostSelection(std::nullopt);  // its current value
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(store->epoch(), epoch);
}

TEST_F(BindTest, TheStoreRetellsEachChangeOfItsSources)
{
    // Declared before the store is remade and alive until after the store is reset below, since
    // the store holds a plain pointer to it.
    OwnerOutbox outbox(std::make_shared<OwnerOutboxFiles>(QStringLiteral("/nonexistent/outbox")));
    make(&outbox);
    int changes = 0;
    QObject::connect(store.get(), &DeskStore::changed, [&] { ++changes; });
    emit inbox->changed();
    emit inventory->changed();
    emit outbox.changed();
    // One retelling for each of the three signals, with nothing merged or doubled.
    EXPECT_EQ(changes, 3);
    // The inbox retells the runtime's changes too, and the store retells both.
    emit runtime->changed();
    // A lower bound, because a runtime change can arrive both directly and by way of the inbox.
    EXPECT_GE(changes, 4);
    // The connections end with the store.
    store.reset();
    // Must not reach the destroyed store.
    emit runtime->changed();
}

// No request exists until the first claim. A second claim leaves the same request in place instead
// of making a new one, so whoever compares requests sees nothing new to act on.
TEST_F(BindTest, TheComposerIsAskedForFocusOnce)
{
    EXPECT_FALSE(store->composerFocusRequest());
    store->claimInitialComposerFocus();
    const auto first = store->composerFocusRequest();
    ASSERT_TRUE(first);
    store->claimInitialComposerFocus();
    EXPECT_EQ(store->composerFocusRequest(), first);
}

TEST_F(BindTest, ScopesAreBuiltByteForByte)
{
    // The native id holds the separator itself, to show that it goes into the scope unescaped.
    const QString scope = LeadConversationText::draftScope(studio, QStringLiteral("na|tive"));
    // The parts are the kind, the host id, the base URL and the native id, joined by "|". A
    // changed byte here would make a different scope of the same conversation.
    EXPECT_EQ(scope, "lead|00000000-0000-4000-8000-000000000001|https://computer-1.example:8443|na|tive");
    EXPECT_EQ(LeadConversationText::ownerRequestScope(scope), scope + "|main-owner-request");
    // Canonically equivalent texts are the same text: "é" precomposed and decomposed.
    EXPECT_TRUE(LeadConversationText::same(QString::fromUtf8("caf\xc3\xa9"), QString::fromUtf8("cafe\xcc\x81")));
    // Equivalence does not go as far as dropping accents.
    EXPECT_FALSE(LeadConversationText::same(QStringLiteral("cafe"), QString::fromUtf8("caf\xc3\xa9")));
}

// ---- Choice ------------------------------------------------------------------------------------

using ChoiceTest = LeadConversationFixture;

// Two answers are checked side by side. The need depends on the computers and the selection, the
// resolution on the leads: two leads on one computer leave no computer to choose and are still
// ambiguous, and a selection whose lead has gone asks for recovery rather than falling back to the
// one computer left.
TEST_F(ChoiceTest, TheComputersReportingALeadAndTheChoiceTheyAsk)
{
    using Need = LeadHostChoice::Need;
    // Natural order puts Mac 9 before Mac 10; comparing character by character would put "Mac 10"
    // first.
    const Host mac9 = computer("Mac 9", 9);
    const Host mac10 = computer("Mac 10", 10);
    // Equal to "Mac 9" but for letter case, so between these two the order of the rows decides.
    const Host lowerMac = computer("mac 9", 11);
    const auto lead = [](const Host& host, const char* native = "lead") {
        return hosted(host, runtimeSession("ravlin-lead", native, leadMetadata));
    };
    struct Case {
        const char* name;
        std::vector<HostedRuntimeSession> rows;
        std::optional<QUuid> selection;
        Need need;
        std::vector<Host> hosts;
        const char* resolution;  // "resolved", "ambiguous", "missing"
    };
    const std::vector<Case> cases{
        {"nothing reports", {}, {}, Need::settled, {}, "missing"},
        {"one computer", {lead(studio)}, {}, Need::settled, {studio}, "resolved"},
        {"two computers, by natural name order", {lead(mac10), lead(mac9)}, {}, Need::chooseAmongComputers,
         {mac9, mac10}, "ambiguous"},
        {"letter case sorts equal and keeps first met", {lead(lowerMac), lead(mac10), lead(mac9)}, {},
         Need::chooseAmongComputers, {lowerMac, mac9, mac10}, "ambiguous"},
        {"one computer with two leads", {lead(studio), lead(studio, "second")}, {}, Need::settled, {studio},
         "ambiguous"},
        {"a chosen computer that resolves", {lead(mac10), lead(mac9)}, mac9.id, Need::chooseAmongComputers,
         {mac9, mac10}, "resolved"},
        {"a chosen computer whose lead went", {lead(mac10)}, mac9.id, Need::recoverMissingSelection, {mac10},
         "missing"},
        {"other providers are not leads", {hosted(studio, runtimeSession("ondrel-lead", "s", "{}"))}, {},
         Need::settled, {}, "missing"},
    };
    for (const Case& c : cases) {
        // The store is shared by all cases; setting both rows and selection each time, an empty
        // selection included, replaces what the last case left.
        setRows(c.rows);
        store->setHostSelection(c.selection);
        const LeadHostChoice choice = store->hostChoice();
        EXPECT_EQ(choice.need, c.need) << c.name;
        // Compares the order too, not just which computers are listed.
        EXPECT_EQ(choice.hosts, c.hosts) << c.name;
        EXPECT_EQ(choice.selection, c.selection) << c.name;
        const auto resolution = store->resolution();
        const char* kind = resolution.resolved() ? "resolved" : resolution.ambiguous() ? "ambiguous" : "missing";
        EXPECT_STREQ(kind, c.resolution) << c.name;
    }
}

TEST_F(ChoiceTest, AComputerWhoseRecordsDifferIsListedTwice)
{
    Host renamed = studio;
    renamed.name = "Studio (old)";
    // Both records have Studio's id and differ in name, so hosts are told apart by the whole
    // record. Two leads under one identical record count as a single host.
    setRows({hosted(studio, runtimeSession("ravlin-lead", "a", leadMetadata)),
             hosted(renamed, runtimeSession("ravlin-lead", "b", leadMetadata))});
    EXPECT_EQ(store->leadHosts().size(), 2u);
}

// Efforts are listed by account within a model: m1 has low and high for a1, m2 has none.
const char* ondrelLauncher = R"({"actions":["ondrel.start"],"accounts":["a1"],"capabilities":["effort"],
    "models":[{"id":"m1","efforts":{"a1":["low","high"]}},{"id":"m2"}]})";

// Each case plays its steps on a new store against one launcher row and checks what choice is
// left. No step names a1, yet it is expected wherever the account is not changed: starting a
// choice takes an account from the offer. Rejected steps leave the choice as it was, so m1 with
// effort "medium" ends as m1 with no effort.
TEST_F(ChoiceTest, ChoosingOnlyWhatTheComputerOffers)
{
    // An op other than the first four is run as the default effort, and its arg is then ignored.
    struct Step {
        const char* op;  // "provider", "account", "model", "effort", "default"
        const char* arg;
    };
    struct Case {
        const char* name;
        const char* launcherProvider;
        const char* launcherNative;
        const char* metadata;
        std::vector<Step> steps;
        std::optional<QString> account;
        std::optional<QString> model;
        std::optional<QString> effort;
    };
    // Default effort separates the two launchers: with Velka "high" stays chosen, with the other
    // "low" is cleared. Moving to a2 drops m1 and "high", which Velka's choices list for a1 alone.
    const std::vector<Case> cases{
        {"Velka: a full offered choice", "velka-main-control", "launcher", velkaLauncher,
         {{"provider", "velka-main"}, {"model", "m1"}, {"effort", "high"}}, "a1", "m1", "high"},
        {"Velka: another account clears model and effort", "velka-main-control", "launcher", velkaLauncher,
         {{"provider", "velka-main"}, {"model", "m1"}, {"effort", "high"}, {"account", "a2"}}, "a2", {}, {}},
        {"Velka: an effort not listed changes nothing", "velka-main-control", "launcher", velkaLauncher,
         {{"provider", "velka-main"}, {"model", "m1"}, {"effort", "low"}}, "a1", "m1", {}},
        {"Velka: the default effort changes nothing", "velka-main-control", "launcher", velkaLauncher,
         {{"provider", "velka-main"}, {"model", "m1"}, {"effort", "high"}, {"default", ""}}, "a1", "m1", "high"},
        {"an effort the model does not list changes nothing", "ondrel-lead-launcher", "l", ondrelLauncher,
         {{"provider", "ondrel-lead"}, {"model", "m1"}, {"effort", "medium"}}, "a1", "m1", {}},
        {"a model without efforts clears the chosen one", "ondrel-lead-launcher", "l", ondrelLauncher,
         {{"provider", "ondrel-lead"}, {"model", "m1"}, {"effort", "high"}, {"model", "m2"}}, "a1", "m2", {}},
        {"the default effort clears it", "ondrel-lead-launcher", "l", ondrelLauncher,
         {{"provider", "ondrel-lead"}, {"model", "m1"}, {"effort", "low"}, {"default", ""}}, "a1", "m1", {}},
        {"a model not offered changes nothing", "ondrel-lead-launcher", "l", ondrelLauncher,
         {{"provider", "ondrel-lead"}, {"model", "m9"}}, "a1", {}, {}},
        {"without a choice, choosing a model starts one from the offer", "ondrel-lead-launcher", "l",
         ondrelLauncher, {{"model", "m1"}}, "a1", "m1", {}},
    };
    for (const Case& c : cases) {
        make();
        setRows({hosted(studio, runtimeSession(c.launcherProvider, c.launcherNative, c.metadata))});
        for (const Step& step : c.steps) {
            const QString arg = QString::fromUtf8(step.arg);
            // Compared as a string_view because == on two char pointers would compare addresses,
            // not text.
            if (std::string_view(step.op) == "provider")
                store->chooseProvider(studio.id, arg);
            else if (std::string_view(step.op) == "account")
                store->chooseAccount(arg);
            else if (std::string_view(step.op) == "model")
                store->chooseModel(arg);
            else if (std::string_view(step.op) == "effort")
                store->chooseEffort(arg);
            else
                store->chooseDefaultEffort();
        }
        const auto& choice = store->mainChoice();
        // Stops here if no choice was made, since the checks below read through it.
        ASSERT_TRUE(choice) << c.name;
        EXPECT_EQ(choice->accountID, c.account) << c.name;
        EXPECT_EQ(choice->modelID, c.model) << c.name;
        EXPECT_EQ(choice->effortID, c.effort) << c.name;
        EXPECT_FALSE(choice->route) << c.name;
    }
}

// First a provider that Studio does not offer, then a computer that has no row at all. The
// selection has to stay empty in both, so the offer is checked before the computer is switched.
TEST_F(ChoiceTest, AProviderNotOfferedChangesNeitherComputerNorChoice)
{
    setRows({hosted(studio, runtimeSession("ondrel-lead-launcher", "l", ondrelLauncher))});
    store->chooseProvider(studio.id, QStringLiteral("velka-main"));
    EXPECT_FALSE(store->hostSelection());
    EXPECT_FALSE(store->mainChoice());
    store->chooseProvider(tower.id, QStringLiteral("ondrel-lead"));
    EXPECT_FALSE(store->hostSelection());
}

// The first launcher lists efforts under its model, and they come back for a1 in the order given.
// Velka's "high" appears only within a choices entry: it can be chosen, but it is not advertised.
TEST_F(ChoiceTest, EffortsAreAdvertisedOnlyWhereTheOfferHasThem)
{
    setRows({hosted(studio, runtimeSession("ondrel-lead-launcher", "l", ondrelLauncher))});
    store->chooseProvider(studio.id, QStringLiteral("ondrel-lead"));
    store->chooseModel(QStringLiteral("m1"));
    EXPECT_EQ(store->advertisedEfforts(), (std::vector<QString>{"low", "high"}));

    // Starts without the provider and model chosen above.
    make();
    setRows({hosted(studio, runtimeSession("velka-main-control", "launcher", velkaLauncher))});
    store->chooseProvider(studio.id, QStringLiteral("velka-main"));
    store->chooseModel(QStringLiteral("m1"));
    EXPECT_TRUE(store->advertisedEfforts().empty());
}

TEST_F(ChoiceTest, TheConnectionIssueOfTheTargetComputer)
{
    auto lead = runtimeSession("ravlin-lead", "lead", leadMetadata);
    setRows({hosted(studio, lead)});
    EXPECT_FALSE(store->connectionIssue());
    // The added argument is the one difference from the rows before, and it alone brings up the
    // message about a stale report.
    setRows({hosted(studio, lead, true)});
    EXPECT_EQ(store->connectionIssue(), "Waiting for this computer's next report. If it stays stale, choose Verify "
                                        "this connection in Settings.");
}

} // namespace

} // namespace pelorin::test
