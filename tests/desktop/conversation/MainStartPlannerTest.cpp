/*
 * Checks the plans for leadStart, velkaStart and otherStart against one shared offer, which tests
 * copy and alter. A plan holds a request that is ready, a request that waits for confirmation, or
 * a refusal sentence; requestOf and refusalOf take out the expected kind and give nothing for
 * another. The refusal tables pass confirmed as true, so a missing confirmation cannot be what
 * holds a start back. The last test ties the form of the operation identifier to the action that
 * carries it.
 */
#include "desktop/conversation/MainStartPlanner.h"

#include "client/models/UuidText.h"

#include "ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using Kind = MainAccount::Kind;

MainOffer startOffer()
{
    MainOffer offer;
    offer.hostID = QUuid("{00000000-0000-4000-8000-000000000007}");
    offer.hostName = "Studio";
    // The scope begins with the same UUID as hostID, in lower case and without braces.
    offer.hostScope = "00000000-0000-4000-8000-000000000007|https://studio.example";
    offer.launcher = RuntimeIdentity{"gateway-host", "ravlin-lead-launcher", "launcher", "g1"};
    offer.sessionProvider = "ravlin-lead";
    // The saved account decides who is asked: leadStart on alice goes ahead at once, on bob it
    // needs a confirmation.
    offer.savedAccount = "alice";
    offer.capabilities = {"effort"};
    // Positions matter. LeadStartRefusals removes or replaces the last entry as the API account,
    // and the velka test erases index 1 as alice. Among the seats, cool is unavailable with a
    // reason, dim is unavailable without one, and team.x is available but has a name that
    // leadStart refuses.
    offer.accounts = {{"auto", Kind::automatic, "Automatic", true, std::nullopt},
                      {"alice", Kind::seat, "alice", true, std::nullopt},
                      {"bob", Kind::seat, "bob", true, std::nullopt},
                      {"cool", Kind::seat, "cool", false, "This account hit its usage limit. Try again after it resets."},
                      {"dim", Kind::seat, "dim", false, std::nullopt},
                      {"team.x", Kind::seat, "team.x", true, std::nullopt},
                      {"api", Kind::api, "API billing", true, std::nullopt}};
    // m1 is open to any account and lists the efforts low and high for bob. m2 is unavailable with
    // a reason of its own. m3 is limited to alice, so choosing it for bob is refused.
    offer.models = {{"m1", "Model One · m1", true, std::nullopt, std::nullopt, {{"bob", {"low", "high"}}}},
                    {"m2", "m2", false, "This model is not available.", std::nullopt, {}},
                    {"m3", "m3", true, std::nullopt, std::vector<QString>{"alice"}, {}}};
    // velkaStart compares account, model and effort as one combination, so this single entry
    // allows high and refuses low for the same account and model.
    offer.velkaChoices = {{"alice", "gpt-6-velka", "high"}};
    return offer;
}

// The provider stays ravlin-lead, also in the tests of velkaStart and otherStart.
MainChoice choice(std::optional<QString> account, std::optional<QString> model = std::nullopt,
                  std::optional<QString> effort = std::nullopt, std::optional<QString> route = std::nullopt)
{
    return MainChoice{"ravlin-lead", std::nullopt, std::move(account), std::move(model), std::move(effort),
                      std::move(route)};
}

// The pointer leads into the plan, so the plan must outlive it. Null means another kind of plan,
// including a Ready one when ready is false.
const MainStartRequest* requestOf(const MainStartPlan& plan, bool ready)
{
    if (ready) {
        const auto* r = std::get_if<MainStartPlan::Ready>(&plan.value);
        return r ? &r->request : nullptr;
    }
    const auto* c = std::get_if<MainStartPlan::Confirm>(&plan.value);
    return c ? &c->request : nullptr;
}

// The sentence is copied, so unlike the pointer from requestOf it may outlive the plan. A plan
// that is not refused gives nullopt and fails a comparison with any sentence.
std::optional<QString> refusalOf(const MainStartPlan& plan)
{
    const auto* r = std::get_if<MainStartPlan::Refused>(&plan.value);
    return r ? std::optional(r->sentence) : std::nullopt;
}

JSONValue payload(std::initializer_list<JSONValue::Object::value_type> members)
{
    // An empty list gives an empty object, which is what a start without an account sends.
    return JSONValue::objectOf(members);
}

TEST(MainStartPlannerTest, IdleReason)
{
    // One offer is changed step by step, so the order of these lines matters: the state set last
    // still holds for the checks after it.
    MainOffer offer = startOffer();
    EXPECT_EQ(MainStartPlanner::idleReason(offer), "Start is not offered right now.");
    offer.state = "running";
    EXPECT_EQ(MainStartPlanner::idleReason(offer), "This is already running.");
    offer.state = "starting";
    EXPECT_EQ(MainStartPlanner::idleReason(offer), "This is already starting.");
    // An empty detail counts as none and the sentence for the state stays; a detail with text
    // replaces it.
    offer.detail = "";
    EXPECT_EQ(MainStartPlanner::idleReason(offer), "This is already starting.");
    offer.detail = "Codex is signing in.";
    EXPECT_EQ(MainStartPlanner::idleReason(offer), "Codex is signing in.");
}

TEST(MainStartPlannerTest, LeadStartPlans)
{
    const MainOffer offer = startOffer();
    const QString bobConfirmation =
        "Starting on bob can replace the current conversation with a new one. The computer confirms which happened.";
    // The same sentence serves both ways to the API, as the chosen account and as the route.
    const QString apiConfirmation =
        "API billing replaces the usual account. The computer decides whether the current conversation is kept.";
    struct Case {
        const char* name;
        MainChoice choice;
        bool confirmed;
        // Tells which kind of plan must hold the request: Ready if true, Confirm if false.
        bool ready;
        JSONValue payload;
        // The text stays on the request after confirming, so the confirmed bob row is ready and
        // still expects it.
        std::optional<QString> confirmation;
    };
    // No account and "auto" both send an empty payload and leave the account to the computer.
    // alice is sent without asking because she is the saved account. With route api the payload is
    // just the route: bob is dropped from it, although the choice names him.
    const std::vector<Case> cases{
        {"no account starts at once", choice(std::nullopt), false, true, payload({}), std::nullopt},
        {"auto starts at once", choice("auto"), false, true, payload({}), std::nullopt},
        {"the saved account needs no confirmation", choice("alice"), false, true, payload({{"account", "alice"}}),
         std::nullopt},
        {"another seat asks first", choice("bob"), false, false, payload({{"account", "bob"}}), bobConfirmation},
        {"another seat confirmed", choice("bob"), true, true, payload({{"account", "bob"}}), bobConfirmation},
        {"the api account", choice("api"), false, false, payload({{"route", "api"}}), apiConfirmation},
        {"the api route never sends the account", choice("bob", std::nullopt, std::nullopt, "api"), true, true,
         payload({{"route", "api"}}), apiConfirmation},
    };
    for (const auto& c : cases) {
        const MainStartPlan plan = MainStartPlanner::leadStart(offer, c.choice, c.confirmed, false);
        const MainStartRequest* request = requestOf(plan, c.ready);
        // Stops the test here, since the checks below dereference the request.
        ASSERT_NE(request, nullptr) << c.name;
        EXPECT_EQ(request->action, "lead.start") << c.name;
        EXPECT_EQ(request->target, offer.launcher) << c.name;
        EXPECT_EQ(request->payload, c.payload) << c.name;
        EXPECT_EQ(request->confirmation, c.confirmation) << c.name;
        // leadStart leaves the scope unset, whereas velkaStart fills it from the offer.
        EXPECT_EQ(request->hostScope, std::nullopt) << c.name;
        EXPECT_TRUE(isLowerUuidText(request->operationID)) << c.name;
        EXPECT_TRUE(MainStartPlanner::submitPreserves(*request)) << c.name;
    }
}

TEST(MainStartPlannerTest, EveryPlanMakesANewOperationIdentifier)
{
    const MainOffer offer = startOffer();
    const auto first = MainStartPlanner::leadStart(offer, choice("bob"), false, false);
    // Confirming means planning again with confirmed set, and that plan gets its own identifier;
    // the one from the plan that asked is not carried over.
    const auto second = MainStartPlanner::leadStart(offer, choice("bob"), true, false);
    // Both requests must exist before the next line dereferences them.
    ASSERT_TRUE(requestOf(first, false) && requestOf(second, true));
    EXPECT_NE(requestOf(first, false)->operationID, requestOf(second, true)->operationID);
}

TEST(MainStartPlannerTest, LeadStartRefusals)
{
    // Three ways for the API to be missing: not listed, unavailable with a reason, and unavailable
    // without one. The reason is shown as it stands; the other two share one general sentence.
    MainOffer noApi = startOffer();
    noApi.accounts.pop_back();
    MainOffer capped = startOffer();
    capped.accounts.back() = {"api", Kind::api, "API billing", false, "The daily API billing cap is reached."};
    MainOffer unexplained = startOffer();
    unexplained.accounts.back() = {"api", Kind::api, "API billing", false, std::nullopt};
    const MainOffer offer = startOffer();
    struct Case {
        const char* name;
        // Points to an offer local to the test, which spares a copy per row; those offers must
        // outlive the table.
        const MainOffer* offer;
        MainChoice choice;
        bool running;
        const char* sentence;
    };
    // "Auto" with a capital is not the automatic entry "auto"; it is looked up as a seat and found
    // as little as zed. team.x is listed and available, so its refusal comes from the name alone.
    // The capped row names no account and reaches the API through the route, which shows that this
    // path gives the reason too.
    const std::vector<Case> cases{
        {"running", &offer, choice(std::nullopt), true,
         "A conversation is already running on this computer. Nothing new was started."},
        {"no api account", &noApi, choice("api"), false, "API billing is not available. Nothing was started."},
        {"api capped", &capped, choice(std::nullopt, std::nullopt, std::nullopt, "api"), false,
         "The daily API billing cap is reached."},
        {"api unavailable without a reason", &unexplained, choice("api"), false,
         "API billing is not available. Nothing was started."},
        {"unlisted account", &offer, choice("zed"), false,
         "That account is not in the list this computer advertised. Nothing was started."},
        {"automatic is no seat", &offer, choice("Auto"), false,
         "That account is not in the list this computer advertised. Nothing was started."},
        {"unavailable with a reason", &offer, choice("cool"), false,
         "This account hit its usage limit. Try again after it resets."},
        {"unavailable without a reason", &offer, choice("dim"), false,
         "That account is not available. Nothing was started."},
        {"a name with a dot", &offer, choice("team.x"), false, "That account name cannot be used. Nothing was started."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf(MainStartPlanner::leadStart(*c.offer, c.choice, true, c.running)),
                  QString::fromUtf8(c.sentence))
            << c.name;
}

TEST(MainStartPlannerTest, VelkaStartAlwaysAsksUnlessConfirmed)
{
    MainOffer offer = startOffer();
    offer.sessionProvider = "velka-main";
    const MainChoice chosen = choice("alice", "gpt-6-velka", "high");
    // alice is the saved account, yet the plan still asks. With leadStart the same account would
    // start at once.
    const auto plan = MainStartPlanner::velkaStart(offer, chosen, "Plan the week", false, false);
    const MainStartRequest* request = requestOf(plan, false);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->action, "velka.start");
    EXPECT_EQ(request->payload, payload({{"account", "alice"},
                                         {"model", "gpt-6-velka"},
                                         {"effort", "high"},
                                         {"prompt", "Plan the week"}}));
    EXPECT_EQ(request->confirmation,
              "The computer checks this configured choice when starting; availability is not yet verified.");
    EXPECT_EQ(request->hostScope, offer.hostScope);
    EXPECT_TRUE(uuidFromText(request->operationID));
    // velkaStart writes its identifier in upper case, while the other two planners write lower
    // case. Comparing with toUpper fails on any small hex letter.
    EXPECT_EQ(request->operationID, request->operationID.toUpper());
    EXPECT_TRUE(MainStartPlanner::submitPreserves(*request));
    // requestOf points into a temporary plan here. That holds up because the pointer is only
    // tested for null within the same expression.
    EXPECT_TRUE(requestOf(MainStartPlanner::velkaStart(offer, chosen, "Plan the week", true, false), true));

    const QString refusal = QStringLiteral("Choose an account, model, and effort this computer offers, then write a "
                                           "first message. Nothing was started.");
    MainOffer unlistedAccount = offer;
    // Index 1 is alice. Her combination stays in velkaChoices, so the refusal can only come from
    // the account missing in the list.
    unlistedAccount.accounts.erase(unlistedAccount.accounts.begin() + 1);
    struct Case {
        const char* name;
        const MainOffer* offer;
        MainChoice choice;
        QString prompt;
    };
    // Whatever part is wrong, the sentence is the same. A message of spaces and a line break
    // counts as empty. The NUL is added as a QChar because a QString made from a plain C string
    // ends at the first NUL.
    const std::vector<Case> cases{
        {"not a configured choice", &offer, choice("alice", "gpt-6-velka", "low"), "Go"},
        {"no effort", &offer, choice("alice", "gpt-6-velka"), "Go"},
        {"no first message", &offer, chosen, "  \n "},
        {"a NUL in the message", &offer, chosen, QString("Go") + QChar(u'\0')},
        {"too long a message", &offer, chosen, QString(32769, QLatin1Char('x'))},
        {"the account is not listed", &unlistedAccount, chosen, "Go"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf(MainStartPlanner::velkaStart(*c.offer, c.choice, c.prompt, true, false)), refusal) << c.name;
    // The choice and message are valid, so running alone causes this refusal, and it has its own
    // sentence.
    EXPECT_EQ(refusalOf(MainStartPlanner::velkaStart(offer, chosen, "Go", true, true)),
              "The assistant is already running. Nothing was started.");
}

TEST(MainStartPlannerTest, OtherStartActions)
{
    const MainOffer offer = startOffer();
    const auto plan = MainStartPlanner::otherStart(offer, choice("bob", "m1"), "ondrel.start", "Hello", false, false);
    const MainStartRequest* request = requestOf(plan, false);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->action, "ondrel.start");
    // No effort was chosen, so the payload has no effort member at all, not an empty one.
    EXPECT_EQ(request->payload, payload({{"account", "bob"}, {"model", "m1"}, {"prompt", "Hello"}}));
    // The sentence shows the model's display name, while the payload above carries its id, m1.
    EXPECT_EQ(request->confirmation, "Starting begins a new conversation with Model One · m1.");
    EXPECT_TRUE(isLowerUuidText(request->operationID));

    // high is among the efforts m1 lists for bob, so it is accepted and sent.
    const auto withEffort =
        MainStartPlanner::otherStart(offer, choice("bob", "m1", "high"), "ondrel.start", "Hello", true, false);
    ASSERT_TRUE(requestOf(withEffort, true));
    EXPECT_EQ(requestOf(withEffort, true)->payload,
              payload({{"account", "bob"}, {"model", "m1"}, {"prompt", "Hello"}, {"effort", "high"}}));

    struct Case {
        const char* name;
        MainChoice choice;
        QString prompt;
        bool running;
        const char* sentence;
    };
    const char* chooseAccount = "Choose an available account before starting. Nothing was started.";
    const char* chooseModel = "Choose a model this computer is offering. Nothing was started.";
    // otherStart needs a named, available seat: no account, auto and api, which leadStart accepts,
    // are refused. The reasons that cool and m2 carry in the offer are not shown; the general
    // sentences are used instead. The effort max is refused because m1 lists low and high for bob.
    const std::vector<Case> cases{
        {"running", choice("bob", "m1"), "Hello", true, "A conversation is already running. Nothing new was started."},
        {"no account", choice(std::nullopt, "m1"), "Hello", false, chooseAccount},
        {"auto", choice("auto", "m1"), "Hello", false, chooseAccount},
        {"api", choice("api", "m1"), "Hello", false, chooseAccount},
        {"unavailable seat", choice("cool", "m1"), "Hello", false, chooseAccount},
        {"no model", choice("bob"), "Hello", false, chooseModel},
        {"unavailable model", choice("bob", "m2"), "Hello", false, chooseModel},
        {"model for another account", choice("bob", "m3"), "Hello", false, chooseModel},
        {"blank prompt", choice("bob", "m1"), " ", false, "Write the first message before starting. Nothing was started."},
        {"effort no longer offered", choice("bob", "m1", "max"), "Hello", false,
         "That effort is no longer offered for this account and model. Choose Default or another effort. Nothing was "
         "started."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf(MainStartPlanner::otherStart(offer, c.choice, "ondrel.start", c.prompt, true, c.running)),
                  QString::fromUtf8(c.sentence))
            << c.name;
    // The counterpart to the m3 row above: alice is on that model's list, so the same model
    // starts. The action name x.start raises no objection either.
    EXPECT_TRUE(requestOf(MainStartPlanner::otherStart(offer, choice("alice", "m3"), "x.start", "Hi", true, false), true));
}

TEST(MainStartPlannerTest, SubmitPreservesTheIdentifierOnlyInTheFormTheActionTakes)
{
    // The text contains the letters a to f, so upper and lower case really differ; with digits
    // alone the rows below would test nothing.
    const QString lower = QStringLiteral("5f0c6a8e-1d2b-4c3d-9e4f-a1b2c3d4e5f6");
    const QString upper = lower.toUpper();
    struct Case {
        const char* action;
        QString id;
        bool preserved;
    };
    // velka.start takes either case, while lead.start and ondrel.start take lower case only.
    // Braces, which QUuid::toString adds by default, make an otherwise good identifier unusable
    // for lead.start.
    const std::vector<Case> cases{
        {"lead.start", lower, true},     {"lead.start", upper, false},   {"ondrel.start", upper, false},
        {"ondrel.start", lower, true},   {"velka.start", upper, true},   {"velka.start", lower, true},
        {"x.start", "not-a-uuid", false}, {"lead.start", "{" + lower + "}", false},
    };
    for (const auto& c : cases) {
        // The other fields keep their defaults, since the answer is expected to follow from the
        // action and the identifier.
        MainStartRequest request;
        request.action = QString::fromUtf8(c.action);
        request.operationID = c.id;
        EXPECT_EQ(MainStartPlanner::submitPreserves(request), c.preserved) << c.action << " " << c.id.toStdString();
    }
}

} // namespace
} // namespace pelorin
