/*
 * Checks how the metadata of runtime sessions becomes a list of offers for starting a main
 * session. Most tests are tables of JSON texts that runtimeSession() turns into sessions, or that
 * go straight to a reader for accounts, models or choices. MainCatalog::offer() is then tested as
 * the place where these readings meet, and offers() for the order of several. The refusal tests at
 * the end cover the sentences that also appear as reasons on unavailable accounts. A shared noon
 * and an explicit English locale settle the time and format of the expected texts.
 */
#include "desktop/conversation/MainCatalog.h"
#include "desktop/conversation/MainRefusal.h"

#include "ConversationFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelorin {
namespace {

using test::computer;
using test::hosted;
using test::jsonOf;
using test::runtimeSession;
using Kind = MainAccount::Kind;

// Noon leaves room for times later on the same day: the refusal tests expect 1:00 PM after an hour
// and 1:30 PM after 90 minutes.
const QDateTime catalogueNow = test::localNoon();
// Passed explicitly so that texts such as "1:00 PM" do not follow the settings of the machine
// running the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The entry that lets the system choose comes first wherever it is offered. Below it appears for
// ravlin-lead-launcher and for an agent with the lead.start action, but not for an agent without
// actions.
MainAccount automatic()
{
    return {"auto", Kind::automatic, "Automatic", true, std::nullopt};
}

// The label repeats the id, which is what the readers give when no label is supplied. Cases with a
// label of their own write out the whole MainAccount.
MainAccount seatAccount(const QString& id, bool available = true, std::optional<QString> reason = std::nullopt)
{
    return {id, Kind::seat, id, available, std::move(reason)};
}

TEST(MainCatalogTest, MainSessionsAreRecognisedFromProviderAndMetadata)
{
    struct Case {
        const char* provider;
        const char* nativeId;
        const char* metadata;
        bool main;
    };
    // Each provider has its own rule. velka-main needs the native id "main" and a live state, so
    // "main":true does not help the session named "other". ondrel-lead goes by its state, compared
    // exactly: " running" with a leading space fails. ravlin-lead and codex-lead need no metadata.
    // The provider "agent" needs a matching kind or role, or "main" as a boolean, so the string
    // "true" is not enough.
    const std::vector<Case> cases{
        {"velka-main", "main", R"({"state":"running"})", true},
        {"velka-main", "main", R"({"state":"unresolved"})", true},
        {"velka-main", "main", R"({"state":"starting"})", true},
        {"velka-main", "main", R"({"state":"stopped"})", false},
        {"velka-main", "main", R"({})", false},
        {"velka-main", "other", R"({"state":"running","main":true})", false},
        {"ondrel-lead", "s1", R"({"state":"running"})", true},
        {"ondrel-lead", "s1", R"({"state":" running"})", false},
        {"ondrel-lead", "s1", R"({"main":true})", false},
        {"ravlin-lead", "lead", R"({})", true},
        {"codex-lead", "x", R"({})", true},
        {"agent", "x", R"({"kind":"main"})", true},
        {"agent", "x", R"({"kind":"team-main"})", true},
        {"agent", "x", R"({"kind":"mainline"})", false},
        {"agent", "x", R"({"role":"main"})", true},
        {"agent", "x", R"({"main":true})", true},
        {"agent", "x", R"({"main":"true"})", false},
        {"agent", "x", R"({})", false},
        // Launchers and other sessions that are not work are never main.
        {"ravlin-lead-launcher", "l", R"({"main":true})", false},
        {"velka-main-control", "launcher", R"({"kind":"launcher","role":"main"})", false},
        {"attention", "a", R"({"main":true})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainCatalog::isMainSession(runtimeSession(c.provider, c.nativeId, c.metadata)), c.main)
            << c.provider << " " << c.nativeId << " " << c.metadata;
}

TEST(MainCatalogTest, LaunchersTheirSessionProviderAndStartAction)
{
    struct Case {
        const char* provider;
        const char* nativeId;
        const char* metadata;
        bool launcher;
        const char* sessionProvider;
        // Empty both when no start action is present and when there are several. The ambiguous
        // flag tells these two apart.
        std::optional<QString> action;
        bool ambiguous;
    };
    // The control session of velka-main is a launcher only under the native id "launcher", and its
    // sessionProvider "x" is ignored. For an agent, a blank sessionProvider falls back to the
    // agent's own name. A start action must occur exactly once: ondrel.start given twice is as
    // ambiguous as two different ones. Names such as "stop" and "restart" are no start actions, so
    // they leave the action empty without making it ambiguous.
    const std::vector<Case> cases{
        {"velka-main-control", "launcher", R"({"actions":["velka.start"],"sessionProvider":"x"})", true, "velka-main",
         "velka.start", false},
        {"velka-main-control", "other", R"({})", false, "velka-main", std::nullopt, false},
        {"ravlin-lead-launcher", "l", R"({})", true, "ravlin-lead", std::nullopt, false},
        {"ondrel-lead-launcher", "l", R"({"leadProvider":" ondrel-lead "})", true, "ondrel-lead", std::nullopt, false},
        {"agent", "l", R"({"actions":["lead.start"],"sessionProvider":"  "})", true, "agent", "lead.start", false},
        {"agent", "l", R"({"role":"main","actions":["start"]})", true, "agent", "start", false},
        {"agent", "l", R"({"main":true,"actions":["lead.start","velka.start"]})", true, "agent", std::nullopt, true},
        {"agent", "l", R"({"main":true,"actions":["ondrel.start","ondrel.start"]})", true, "agent", std::nullopt, true},
        {"agent", "l", R"({"main":true,"actions":["stop","restart",7]})", true, "agent", std::nullopt, false},
        {"agent", "l", R"({"actions":["turn.send"]})", false, "agent", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const RuntimeSession session = runtimeSession(c.provider, c.nativeId, c.metadata);
        EXPECT_EQ(MainCatalog::isMainLauncher(session), c.launcher) << c.metadata;
        EXPECT_EQ(MainCatalog::sessionProvider(session), QString::fromUtf8(c.sessionProvider)) << c.metadata;
        const auto start = MainCatalog::startAction(session.actions());
        EXPECT_EQ(start.action, c.action) << c.metadata;
        EXPECT_EQ(start.ambiguous, c.ambiguous) << c.metadata;
    }
}

TEST(MainCatalogTest, OnlyALauncherWithAUsableProviderMakesAnOffer)
{
    const Host mac = computer("Studio", 1);
    // This is a launcher, but its session provider "my lead" contains a space and cannot be used,
    // so there is no offer.
    EXPECT_FALSE(MainCatalog::offer(hosted(mac, runtimeSession("agent", "l", R"({"main":true,"sessionProvider":"my lead"})")),
                                    catalogueNow));
    // A running main session is not a launcher, so it offers nothing to start.
    EXPECT_FALSE(MainCatalog::offer(hosted(mac, runtimeSession("ravlin-lead", "lead", R"({"state":"running"})")),
                                    catalogueNow));

    // The padded strings show that title, reason and account are trimmed. The true given to
    // hosted() is what makes the offer stale.
    const auto offer = MainCatalog::offer(
        hosted(mac,
               runtimeSession("ravlin-lead-launcher", "launcher-1",
                              R"({"actions":["lead.start","lead.send"],"title":"  Ravlin lead ","state":"idle",
                                  "unavailableReason":" Signing in ","account":" alice ",
                                  "capabilities":["effort",3,"models"],"model":"gpt-x"})"),
               true),
        catalogueNow);
    // Stops here if there is no offer, because the checks below read through it.
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->hostID, mac.id);
    EXPECT_EQ(offer->hostName, "Studio");
    // The scope joins the computer's id and its address, so the same computer at another address
    // has a different scope.
    EXPECT_EQ(offer->hostScope, "00000000-0000-4000-8000-000000000001|https://computer-1.example:8443");
    // The id joins the computer, the launcher's provider and its native id. It uses
    // ravlin-lead-launcher, not the session provider ravlin-lead.
    EXPECT_EQ(offer->id(), "00000000-0000-4000-8000-000000000001|ravlin-lead-launcher|launcher-1");
    EXPECT_EQ(offer->sessionProvider, "ravlin-lead");
    EXPECT_EQ(offer->title, "Ravlin lead");
    EXPECT_EQ(offer->state, "idle");
    EXPECT_EQ(offer->detail, "Signing in");
    EXPECT_TRUE(offer->stale);
    EXPECT_EQ(offer->savedAccount, "alice");
    // The saved account "alice" is not added to the accounts to choose from. With no seats or
    // accounts listed, the automatic one is the only choice.
    EXPECT_EQ(offer->accounts, std::vector<MainAccount>{automatic()});
    // The metadata has no list of models, so its single "model" becomes the one entry.
    ASSERT_EQ(offer->models.size(), 1u);
    EXPECT_EQ(offer->models[0].id, "gpt-x");
    EXPECT_EQ(offer->startAction, "lead.start");
    // The number 3 is dropped because it is not a string, and the order of the others is kept.
    EXPECT_EQ(offer->capabilities, (std::vector<QString>{"effort", "models"}));
}

TEST(MainCatalogTest, CapabilitiesAreReadFromTheFirst32ElementsOnly)
{
    QString metadata = QStringLiteral(R"({"main":true,"capabilities":[)");
    // Puts a comma before each element but the first. The 32nd element is the number 7 instead of
    // a string.
    for (int i = 0; i < 40; ++i)
        metadata += (i ? QStringLiteral(",") : QString()) + (i == 31 ? QStringLiteral("7") : QStringLiteral("\"c%1\"").arg(i));
    metadata += QStringLiteral("]}");
    const auto offer = MainCatalog::offer(
        hosted(computer("Studio", 1), runtimeSession("agent", "l", metadata.toUtf8().constData())), catalogueNow);
    ASSERT_TRUE(offer);
    // The first 32 elements hold 31 strings, c0 to c30. If the limit counted the strings kept
    // rather than the elements read, c32 would follow.
    EXPECT_EQ(offer->capabilities.size(), 31u);
    EXPECT_EQ(offer->capabilities.back(), "c30");
}

TEST(MainCatalogTest, SeatAccountsAreCappedAt32AndCounted)
{
    QString seats;
    for (int i = 0; i < 40; ++i)
        seats += (i ? QStringLiteral(",") : QString()) + QStringLiteral(R"({"name":"seat-%1","eligible":true})").arg(i);
    // The list of accounts adds one name that is already a seat, "seat-3", and one new name,
    // "extra", so it shows which of them counts as unlisted.
    const RuntimeSession session = runtimeSession(
        "ravlin-lead-launcher", "l",
        (QStringLiteral(R"({"seats":[)") + seats + QStringLiteral(R"(],"accounts":["seat-3","extra"]})")).toUtf8().constData());
    const auto accounts = MainCatalog::readAccounts(session, catalogueNow);
    ASSERT_EQ(accounts.listed.size(), 33u);  // "auto" and 32 seats
    EXPECT_EQ(accounts.listed[0], automatic());
    EXPECT_EQ(accounts.listed[32], seatAccount("seat-31"));
    // "seat-3" is not counted, because a seat with that name is already listed.
    EXPECT_EQ(accounts.unlisted, 9);  // 8 seats and "extra" beyond the 32
}

TEST(MainCatalogTest, AccountsOfAnOrdinaryLauncher)
{
    // The provider is a plain agent without a start action, so the expected lists hold no
    // automatic entry.
    const auto read = [](const char* metadata) {
        return MainCatalog::readAccounts(runtimeSession("agent", "l", metadata), catalogueNow);
    };
    // This is the fallback when an account is unavailable and gives no known reason.
    const QString cantRun = QStringLiteral("That account can't run the assistant right now.");
    struct Case {
        const char* name;
        const char* metadata;
        std::vector<MainAccount> accounts;
    };
    // Seats and account objects treat a missing flag differently: a seat needs "eligible" to be
    // true, while the account i1 has no flag and is available. For h1 "eligible" wins over
    // "available". A flag that is not a boolean, such as "yes" or "true", makes either one
    // unavailable. The cooldown at 1000 lies far in the past, so fay's sentence gives no time. An
    // id with a space inside is dropped, and so is the second "g1".
    const std::vector<Case> cases{
        {"two seats of one name both stay; a string repeating one is not added",
         R"({"seats":[{"name":"bob","eligible":true},{"name":" bob ","eligible":true}],"accounts":["bob"," carol "]})",
         {seatAccount("bob"), seatAccount("bob"), seatAccount("carol")}},
        {"a seat named api, with a dot, or blank is ignored",
         R"({"seats":[{"name":"api","eligible":true},{"name":"a.b","eligible":true},{"name":"  "},{},"x",
                      {"eligible":true}]})",
         {}},
        {"an ineligible seat gives the refusal of its reason",
         R"({"seats":[{"name":"dan","eligible":false,"reason":" lead_seat_auth_unverified "},{"name":"eve","eligible":"yes"}]})",
         {seatAccount("dan", false, "Codex isn't signed in with a ChatGPT plan. In a terminal, run codex login."),
          seatAccount("eve", false, cantRun)}},
        {"a cooling-down seat in the past can be tried after it resets",
         R"({"seats":[{"name":"fay","reason":"lead_seat_cooling_down","cooldownUntil":1000}]})",
         {seatAccount("fay", false, "This account hit its usage limit. Try again after it resets.")}},
        {"account objects: id, else name; label; availability",
         R"({"accounts":[{"id":" g1 ","label":" Gina ","available":false,"reason":"lead_no_eligible_seat"},
                         {"name":"h1","eligible":true,"available":false},
                         {"name":"i1","label":"  "},
                         {"id":" ","name":"j1","available":"true"},
                         {"id":"k 1"},{"id":"g1"},{},5,null]})",
         {{"g1", Kind::seat, "Gina", false, "No signed-in ChatGPT account can run the assistant right now."},
          seatAccount("h1"),
          seatAccount("i1"),
          seatAccount("j1", false, cantRun)}},
        {"account strings must look like account ids", R"({"accounts":["a.b_c-d","-x","  ","ok"]})",
         {seatAccount("a.b_c-d"), seatAccount("ok")}},
    };
    for (const auto& c : cases) {
        const auto accounts = read(c.metadata);
        EXPECT_EQ(accounts.listed, c.accounts) << c.name;
        // Entries that are ignored as unusable or repeated are not counted. The count is for
        // entries left out because of the limit.
        EXPECT_EQ(accounts.unlisted, 0) << c.name;
    }
}

TEST(MainCatalogTest, TheApiBillingAccountComesOnlyFromTheRoute)
{
    struct Case {
        const char* route;
        std::optional<MainAccount> account;
    };
    // The id, kind and label are the same for each unavailable route, so a row gives just its
    // sentence.
    const auto unavailable = [](const char* reason) {
        return std::optional(MainAccount{"api", Kind::api, "API billing", false, QString::fromUtf8(reason)});
    };
    // The account is available when "available" is the boolean true and today's spend is known.
    // With true but no spend, a given reason is used first, and otherwise the sentence about
    // unknown spend. When "available" is false, no reason or api_model_unverified means no account
    // at all, while other reasons keep it listed as unavailable. Reasons are trimmed but
    // case-sensitive, so API_NO_CREDITS gets the general sentence.
    const std::vector<Case> cases{
        {R"({})", std::nullopt},
        {R"({"available":true,"spentTodayUsd":1.25})", MainAccount{"api", Kind::api, "API billing", true, std::nullopt}},
        {R"({"available":true})", unavailable("Today's API spend could not be read, so API billing stays unavailable.")},
        {R"({"available":true,"reason":"api_no_credits"})", unavailable("API billing has no credits.")},
        {R"({"available":false,"spentTodayUsd":0,"reason":"api_budget_exhausted"})",
         unavailable("The daily API billing cap is reached.")},
        {R"({"available":"true","spentTodayUsd":0})", unavailable("API billing is unavailable.")},
        {R"({"available":false})", std::nullopt},
        {R"({"available":false,"reason":"api_model_unverified"})", std::nullopt},
        {R"({"available":false,"reason":" api_evidence_stale "})", unavailable("The API billing check is out of date.")},
        {R"({"available":false,"reason":"API_NO_CREDITS"})", unavailable("API billing is unavailable.")},
    };
    // Each route in the table is a JSON object, which the dereference relies on.
    for (const auto& c : cases)
        EXPECT_EQ(MainCatalog::apiAccount(*jsonOf(c.route).object()), c.account) << c.route;

    const auto accounts = MainCatalog::readAccounts(
        runtimeSession("agent", "l",
                       R"({"actions":["lead.start"],"apiRoute":{"available":true,"spentTodayUsd":2},
                           "accounts":["zed"]})"),
        catalogueNow);
    // The order is fixed: automatic first, then the listed accounts, then API billing. The start
    // action lead.start brings in the automatic entry here.
    ASSERT_EQ(accounts.listed.size(), 3u);
    EXPECT_EQ(accounts.listed[0].kind, Kind::automatic);
    EXPECT_EQ(accounts.listed[1], seatAccount("zed"));
    EXPECT_EQ(accounts.listed[2].kind, Kind::api);
}

TEST(MainCatalogTest, VelkaAccountsAndChoices)
{
    QString accounts;
    for (int i = 0; i < 34; ++i)
        accounts += (i ? QStringLiteral(",") : QString()) + QStringLiteral(R"({"id":"acct%1"})").arg(i);
    // Of 34 accounts the first 32 are listed and 2 are counted. No automatic entry is added for
    // these accounts.
    const auto many = MainCatalog::readVelkaAccounts(
        jsonOf((QStringLiteral(R"({"accounts":[)") + accounts + QStringLiteral("]}")).toUtf8().constData()));
    EXPECT_EQ(many.listed.size(), 32u);
    EXPECT_EQ(many.unlisted, 2);

    // This reader is stricter about ids and looser about labels than the one for ordinary
    // launchers. The id " a2" is dropped instead of trimmed, but the label " Work " keeps its
    // spaces and an empty label stays empty. A label that is not text falls back to the id.
    // Repeated ids both stay, and the plain string "a4" is not read.
    const auto read = MainCatalog::readVelkaAccounts(
        jsonOf(R"({"accounts":[{"id":"a1","label":""},{"id":"a1","label":5},{"id":" a2"},{"id":"a3","label":" Work "},
                               {},"a4"]})"));
    // These accounts are available and still carry a sentence, so a reason alone does not mean
    // that an account is unavailable.
    const QString checked = QStringLiteral("Availability is checked when starting.");
    EXPECT_EQ(read.listed, (std::vector<MainAccount>{{"a1", Kind::seat, "", true, checked},
                                                     {"a1", Kind::seat, "a1", true, checked},
                                                     {"a3", Kind::seat, " Work ", true, checked}}));
    EXPECT_EQ(read.unlisted, 0);

    // A choice is read only when "verified" is the boolean false, so true, a missing flag and the
    // string "false" are all left out. The account must have no space and the effort no capital
    // letter, while a model may contain a colon and dots. The repeated choice is kept.
    const auto choices = MainCatalog::readVelkaChoices(jsonOf(R"({"choices":[
        {"account":"a1","model":"gpt-6-velka","effort":"high","verified":false},
        {"account":"a1","model":"gpt-6-velka","effort":"high","verified":true},
        {"account":"a1","model":"gpt-6-velka","effort":"high"},
        {"account":"a1","model":"org:model.v2","effort":"x_1","verified":false},
        {"account":"a 1","model":"m","effort":"low","verified":false},
        {"account":"a1","model":"m","effort":"High","verified":false},
        {"account":"a1","model":"m","effort":"low","verified":"false"},
        {"account":"a1","model":"gpt-6-velka","effort":"high","verified":false}]})"));
    EXPECT_EQ(choices, (std::vector<VelkaChoice>{{"a1", "gpt-6-velka", "high"},
                                                 {"a1", "org:model.v2", "x_1"},
                                                 {"a1", "gpt-6-velka", "high"}}));

    // A Velka launcher's models are its choices' models, checked when starting.
    const auto offer = MainCatalog::offer(
        hosted(computer("Studio", 1),
               runtimeSession("velka-main-control", "launcher",
                              R"({"accounts":[{"id":"a1"}],"models":["ignored"],"choices":[
                                  {"account":"a1","model":"zeta","effort":"low","verified":false},
                                  {"account":"a1","model":"alpha","effort":"low","verified":false},
                                  {"account":"a1","model":"zeta","effort":"high","verified":false}]})")),
        catalogueNow);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->sessionProvider, "velka-main");
    // Three choices name two models. "zeta" is listed once, "alpha" comes before it although it
    // was read later, and "ignored" from the models list does not appear.
    ASSERT_EQ(offer->models.size(), 2u);
    EXPECT_EQ(offer->models[0], (MainModel{"alpha", "alpha", true, "Checked when starting", std::nullopt, {}}));
    EXPECT_EQ(offer->models[1].id, "zeta");
    EXPECT_EQ(offer->unlistedModels, 0);
}

TEST(MainCatalogTest, ModelsAreListedOnceWithinTheirLimits)
{
    // The list holds "a" twice and then m0 to m32, which makes 35 elements but 34 different
    // models.
    QString models = QStringLiteral(R"(["a","a")");
    for (int i = 0; i < 33; ++i)
        models += QStringLiteral(R"(,"m%1")").arg(i);
    models += QStringLiteral("]");
    const auto many = MainCatalog::readModels(jsonOf((QStringLiteral(R"({"models":)") + models + "}").toUtf8().constData()));
    EXPECT_EQ(many.listed.size(), 32u);
    EXPECT_EQ(many.listed[0].id, "a");
    // "a" and m0 to m30 fill the 32 places. That leaves m31 and m32 unlisted, and the repeated "a"
    // is not counted.
    EXPECT_EQ(many.listed[31].id, "m30");
    EXPECT_EQ(many.unlisted, 2);

    // An empty list counts as nothing listed, so the single model is used, without its surrounding
    // spaces.
    const auto single = MainCatalog::readModels(jsonOf(R"({"models":[],"model":"  gpt-x  "})"));
    ASSERT_EQ(single.listed.size(), 1u);
    EXPECT_EQ(single.listed[0], (MainModel{"gpt-x", "gpt-x", true, std::nullopt, std::nullopt, {}}));
    // The single model is offered only when nothing was listed.
    EXPECT_EQ(MainCatalog::readModels(jsonOf(R"({"models":["m1"],"model":"m2"})")).listed.size(), 1u);

    // Covers the forms an element can take. A blank "id" falls back to "model", as for m5. An
    // empty list of accounts is kept as an empty list, unlike a missing one, and "accounts" given
    // as a string is treated as missing. Objects without an id, numbers, null and blank strings
    // are skipped and not counted as unlisted.
    const auto read = MainCatalog::readModels(jsonOf(R"({"models":[
        {"id":" gpt-x ","name":" Fast X ","accounts":["a1",2,"a2"],"efforts":{"a1":["high","low","turbo"]}},
        {"model":"opus-5.5","available":false},
        {"id":"m3","available":"yes","reason":" Needs a seat "},
        {"id":"m4","name":"m4","accounts":[]},
        {"id":"  ","model":"m5","available":true,"accounts":"a1"},
        {},7,null,"  "]})"));
    EXPECT_EQ(read.unlisted, 0);
    ASSERT_EQ(read.listed.size(), 5u);
    // A name that differs from the id is shown in front of it. The number among the accounts is
    // dropped, and the efforts are put in order from low to high without the unknown "turbo".
    EXPECT_EQ(read.listed[0], (MainModel{"gpt-x", "Fast X · gpt-x", true, std::nullopt,
                                         std::vector<QString>{"a1", "a2"},
                                         {{"a1", {"low", "high"}}}}));
    // No name was given, so "Opus 5.5" is derived from the id. With no reason given either, a
    // general one is filled in.
    EXPECT_EQ(read.listed[1], (MainModel{"opus-5.5", "Opus 5.5 · opus-5.5", false, "This model is not available.",
                                         std::nullopt, {}}));
    EXPECT_EQ(read.listed[2], (MainModel{"m3", "m3", false, "Needs a seat", std::nullopt, {}}));
    // The name equals the id, so it is shown once instead of twice.
    EXPECT_EQ(read.listed[3], (MainModel{"m4", "m4", true, std::nullopt, std::vector<QString>{}, {}}));
    EXPECT_EQ(read.listed[4], (MainModel{"m5", "m5", true, std::nullopt, std::nullopt, {}}));
}

TEST(MainCatalogTest, AModelIdentifierMustBeShortAndPrintable)
{
    std::vector<MainModel> models;
    // The lambda adds to the same list at each call, so the final size depends on all the calls
    // before it.
    const auto append = [&](const QString& id) {
        return MainCatalog::appendModel(models, id, std::nullopt, true, std::nullopt, std::nullopt, {});
    };
    // 128 user-perceived characters pass, however many code units they take.
    QString flags;
    // One flag is a single visible character made of two code points, which take four UTF-16
    // units. The whole id is therefore 512 units long but counts as 128.
    for (int i = 0; i < 128; ++i)
        flags += QStringLiteral("🇸🇪");
    EXPECT_TRUE(append(flags));
    // One more letter makes 129 characters, which is over the limit.
    EXPECT_FALSE(append(flags + QStringLiteral("a")));
    EXPECT_FALSE(append(QStringLiteral("tab\there")));
    EXPECT_FALSE(append(QStringLiteral("del\x7F")));
    // A zero-width space is accepted, unlike the tab and the delete character above, which are
    // control characters.
    EXPECT_TRUE(append(QStringLiteral("zero\u200Bwidth")));
    EXPECT_TRUE(append(flags));  // already listed
    // Just the flags and the zero-width id were added. Appending the flags again returned true
    // without a second entry, so true means that the id is usable, not that the list grew.
    EXPECT_EQ(models.size(), 2u);
}

TEST(MainCatalogTest, OffersAreOrderedByComputerThenTitleNaturally)
{
    const Host mac10 = computer("Mac 10", 10);
    const Host mac9 = computer("Mac 9", 9);
    // The title is pasted into the JSON as it is, so it must not contain quotes or backslashes.
    const auto launcher = [](const char* nativeId, const char* title) {
        return runtimeSession("agent", nativeId,
                              (QStringLiteral(R"({"main":true,"title":")") + QString::fromUtf8(title) + "\"}")
                                  .toUtf8()
                                  .constData());
    };
    const auto offers = MainCatalog::offers({hosted(mac10, launcher("a", "Lead")),
                                             hosted(mac9, launcher("b", "Lead 10")),
                                             hosted(mac9, runtimeSession("agent", "not-a-launcher")),
                                             hosted(mac9, launcher("c", "Lead 2")),
                                             hosted(mac9, launcher("d", "lead 2"))},
                                            catalogueNow);
    std::vector<QString> order;
    for (const auto& offer : offers)
        order.push_back(offer.launcher.nativeId);
    // Numbers inside names are compared by value: Mac 9 comes before Mac 10, and "Lead 2" before
    // "Lead 10", where plain text order would reverse both. "Lead 2" and "lead 2" differ only in
    // case and stand in the order they were given. The session that is no launcher is missing.
    EXPECT_EQ(order, (std::vector<QString>{"c", "d", "b", "a"}));
}

TEST(MainRefusalTest, UsageLimitSaysWhenTheAccountResets)
{
    // Reset times are in seconds since the epoch, unlike the milliseconds used for approval
    // expiry.
    const double noon = double(catalogueNow.toSecsSinceEpoch());
    const QDateTime inAnHour = catalogueNow.addSecs(3600);
    const QDateTime inTwoDays = catalogueNow.addDays(2);
    EXPECT_EQ(MainRefusal::usageLimit(noon + 3600, catalogueNow, english),
              "This account hit its usage limit. It resets at " + english.toString(inAnHour.time(), QLocale::ShortFormat) +
                  ".");
    // The same call is checked against fixed text as well, since an expectation built with the
    // locale alone would follow a change in its format.
    EXPECT_EQ(MainRefusal::usageLimit(noon + 3600, catalogueNow, english),
              "This account hit its usage limit. It resets at 1:00 PM.");
    // On another day the sentence gives the date and time together, and the word "at" is left out.
    EXPECT_EQ(MainRefusal::usageLimit(noon + 2 * 86400, catalogueNow, english),
              "This account hit its usage limit. It resets " + english.toString(inTwoDays, QLocale::ShortFormat) + ".");
    // A missing time, the present moment and a past time give nothing to wait for. NaN and
    // infinity cannot be turned into a date, so they end in the same general sentence.
    for (const std::optional<double> past :
         {std::optional<double>(), std::optional(noon), std::optional(noon - 1), std::optional(double(NAN)),
          std::optional(double(INFINITY))})
        EXPECT_EQ(MainRefusal::usageLimit(past, catalogueNow, english),
                  "This account hit its usage limit. Try again after it resets.");
}

TEST(MainRefusalTest, SeatAndApiSentencesByCode)
{
    // Codes are compared exactly: "Lead_seat_ineligible" with a capital letter gets the same
    // sentence as no code at all.
    const std::vector<std::pair<std::optional<QString>, const char*>> seats{
        {std::nullopt, "That account can't run the assistant right now."},
        {"lead_seat_ineligible",
         "That account can't run the assistant with this model and effort. Choose a different model or account. If "
         "Codex is signed in with an API key, run codex login in a terminal and sign in with your ChatGPT plan "
         "instead."},
        {"lead_seat_auth_unverified", "Codex isn't signed in with a ChatGPT plan. In a terminal, run codex login."},
        {"lead_seat_cooling_down", "This account hit its usage limit. Try again after it resets."},
        {"lead_seat_registry_unavailable", "The list of signed-in accounts couldn't be read on this computer."},
        {"lead_seat_record_invalid",
         "That account's saved sign-in couldn't be read. In a terminal, run codex login to sign in again."},
        {"lead_no_eligible_seat", "No signed-in ChatGPT account can run the assistant right now."},
        {"Lead_seat_ineligible", "That account can't run the assistant right now."},
    };
    // No reset time is passed, so the code for cooling down gives its sentence without a time.
    for (const auto& [code, sentence] : seats)
        EXPECT_EQ(MainRefusal::seat(code, std::nullopt, catalogueNow, english), QString::fromUtf8(sentence))
            << code.value_or("<none>").toStdString();

    // An unknown code such as "api_other" gives the same sentence as a missing one, so the code
    // itself does not reach the user.
    const std::vector<std::pair<std::optional<QString>, const char*>> apis{
        {std::nullopt, "API billing is unavailable."},
        {"api_evidence_stale", "The API billing check is out of date."},
        {"api_model_unverified", "The model has not been verified on API billing."},
        {"api_no_credits", "API billing has no credits."},
        {"api_spend_unknown", "Today's API spend could not be read, so API billing stays unavailable."},
        {"api_budget_exhausted", "The daily API billing cap is reached."},
        {"api_other", "API billing is unavailable."},
    };
    for (const auto& [code, sentence] : apis)
        EXPECT_EQ(MainRefusal::api(code), QString::fromUtf8(sentence));

    // A cooling-down seat with a time later today gives that time.
    const double later = double(catalogueNow.addSecs(90 * 60).toSecsSinceEpoch());
    EXPECT_EQ(MainRefusal::seat(QStringLiteral("lead_seat_cooling_down"), later, catalogueNow, english),
              "This account hit its usage limit. It resets at 1:30 PM.");
}

} // namespace
} // namespace pelorin
