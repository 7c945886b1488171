/*
 * Table-driven checks of the texts a conversation view shows: its title, identity line, assistant
 * name, model line, effort and approval count. The inputs are a bound target, an offer, a choice,
 * or null pointers where one of these is absent. Two small builders turn a provider and a JSON
 * string into a target, and a model id into a choice, so a row differs from its neighbours only in
 * the metadata or the chosen model. An expected std::nullopt means that no line is shown at all,
 * which is distinct from an empty one.
 */
#include "desktop/conversation/MainConversationPresentation.h"
#include "desktop/conversation/WorkModelPresentation.h"

#include "ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::computer;
using test::runtimeSession;
using P = MainConversationPresentation;
using Model = WorkObservationRow::ModelPresentation;

// Host and session id are fixed, so results can differ only through the provider and the metadata
// JSON.
LeadTarget boundTo(const char* provider, const char* metadata)
{
    return LeadTarget{computer("Studio (Pelorin)", 4), runtimeSession(provider, "s1", metadata), false, {}};
}

// Passing std::nullopt still yields a choice, just one that names no model; the tests treat that
// separately from a null choice pointer.
MainChoice choosingModel(std::optional<QString> model)
{
    return MainChoice{"ondrel-lead", std::nullopt, std::nullopt, std::move(model), std::nullopt, std::nullopt};
}

TEST(WorkModelPresentationTest, ChoosesTheCaseFromTrimmedModels)
{
    struct Case {
        std::optional<QString> requested;
        std::optional<QString> observed;
        Model presentation;
        const char* text;
    };
    // Blank ids count as absent, and the two ids are compared after trimming: " x-1\n" and "x-1 "
    // both become x-1, so the request is not repeated. The comparison respects case, which is why
    // X-1 against x-1 shows both.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, Model::unknown(), "Model unknown"},
        {"   ", std::nullopt, Model::unknown(), "Model unknown"},
        {" x-1 ", std::nullopt, Model::unknownRequested("x-1"), "Model unknown · requested x-1"},
        {std::nullopt, "x-1", Model::observedOnly("x-1"), "x-1"},
        {" x-1\n", "x-1 ", Model::observedOnly("x-1"), "x-1"},
        {"X-1", "x-1", Model::both("x-1", "X-1"), "x-1 · requested X-1"},
        {"b", "a", Model::both("a", "b"), "a · requested b"},
        {"opus-5.5", "gpt-6-velka", Model::both("gpt-6-velka", "opus-5.5"), "Velka · requested Opus 5.5"},
        {"ondrel-5-1", "", Model::unknownRequested("ondrel-5-1"), "Model unknown · requested Ondrel 5.1"},
    };
    for (const auto& c : cases) {
        const Model presented = Model::present(c.requested, c.observed);
        EXPECT_EQ(presented, c.presentation) << c.text;
        EXPECT_EQ(presented.text(), QString::fromUtf8(c.text));
    }
}

TEST(MainConversationPresentationTest, WithoutATargetTheOfferOrTheDefaults)
{
    MainOffer offer;
    offer.title = "Velka";
    offer.hostName = "Mac 9";
    EXPECT_EQ(P::titleOf(nullptr, nullptr), "Conversation");
    EXPECT_EQ(P::identityLineOf(nullptr, nullptr), "No conversation selected");
    EXPECT_EQ(P::assistantNameOf(nullptr), "Assistant");
    EXPECT_EQ(P::modelLineOf(nullptr, nullptr), std::nullopt);
    EXPECT_EQ(P::titleOf(nullptr, &offer), "Velka");
    EXPECT_EQ(P::identityLineOf(nullptr, &offer), "Mac 9");
    // The state is filled in only now, so the check above covers the bare host name and the next
    // one the joined form.
    offer.state = "idle";
    EXPECT_EQ(P::identityLineOf(nullptr, &offer), "Mac 9 · idle");
    // An id with a known display name is shown by that name; m-7 has none and appears as it
    // stands.
    const MainChoice known = choosingModel("opus-5.5");
    const MainChoice unknown = choosingModel("m-7");
    const MainChoice none = choosingModel(std::nullopt);
    EXPECT_EQ(P::modelLineOf(nullptr, &known), "Start with Opus 5.5");
    EXPECT_EQ(P::modelLineOf(nullptr, &unknown), "Start with m-7");
    EXPECT_EQ(P::modelLineOf(nullptr, &none), std::nullopt);
}

TEST(MainConversationPresentationTest, TitleAndAssistantNameFollowTheModels)
{
    struct Case {
        const char* metadata;
        const char* title;
        const char* assistant;
    };
    // An observed id without a known name gives way to the requested one: mystery-9 with opus-5.5
    // reads Opus 5.5, while mystery-9 alone falls through to Assistant. In the third row both ids
    // are blank, so the trimmed title is used for the title only and the assistant name stays at
    // its default. Metadata that is a JSON string instead of an object behaves like empty
    // metadata.
    const std::vector<Case> cases{
        {R"({"observedModel":"gpt-6-velka","requestedModel":"opus-5.5"})", "Velka", "Velka"},
        {R"({"observedModel":"mystery-9","requestedModel":"opus-5.5"})", "Opus 5.5", "Opus 5.5"},
        {R"({"observedModel":" ","requestedModel":"\n","title":"  Night shift  "})", "Night shift", "Assistant"},
        {R"({"observedModel":"mystery-9"})", "Assistant", "Assistant"},
        {R"("not an object")", "Assistant", "Assistant"},
    };
    for (const auto& c : cases) {
        const LeadTarget target = boundTo("ondrel-lead", c.metadata);
        EXPECT_EQ(P::titleOf(&target, nullptr), QString::fromUtf8(c.title)) << c.metadata;
        EXPECT_EQ(P::assistantNameOf(&target), QString::fromUtf8(c.assistant)) << c.metadata;
    }
    const LeadTarget target = boundTo("ondrel-lead", "{}");
    EXPECT_EQ(P::identityLineOf(&target, nullptr), target.host.displayName());
}

TEST(MainConversationPresentationTest, EffortText)
{
    // The first argument is the requested effort, the second the actual one. A request is
    // mentioned only when it differs from what is reported, so medium with medium collapses to one
    // phrase.
    EXPECT_EQ(P::effortText(std::nullopt, std::nullopt), "effort not reported");
    EXPECT_EQ(P::effortText("high", std::nullopt), "effort not reported · requested high");
    EXPECT_EQ(P::effortText(std::nullopt, "medium"), "medium effort");
    EXPECT_EQ(P::effortText("medium", "medium"), "medium effort");
    EXPECT_EQ(P::effortText("high", "medium"), "medium effort · requested high");
}

TEST(MainConversationPresentationTest, ModelLines)
{
    // x carries the id used in several rows' metadata, so it can match the session; y matches none
    // of them and has a known display name.
    const MainChoice x = choosingModel("x-1");
    const MainChoice y = choosingModel("opus-5.5");
    const MainChoice none = choosingModel(std::nullopt);
    struct Case {
        const char* name;
        const char* provider;
        const char* metadata;
        const MainChoice* choice;
        std::optional<QString> line;
    };
    // For velka-main the choice leaves no trace in the line, even when no model is known, and
    // actualEffort wins over effort: medium is shown, not low. For ondrel-lead a chosen model is
    // appended as "start with" when it differs from the session's models; choosing x-1 where x-1
    // was observed, or merely requested, adds nothing. With no session model the line opens with
    // the choice, and without a chosen model there is no line.
    const std::vector<Case> cases{
        {"main agent with both efforts", "velka-main",
         R"({"observedModel":"gpt-6-velka","requestedEffort":" high ","actualEffort":"medium","effort":"low"})", &y,
         "Velka · medium effort · requested high"},
        {"main agent without effort", "velka-main", R"({})", &y, "Model unknown · effort not reported"},
        {"no models, no effort, no chosen model", "ondrel-lead", R"({})", &none, std::nullopt},
        {"no models, no choice at all", "ondrel-lead", R"({"effort":" "})", nullptr, std::nullopt},
        {"no models but a chosen model and effort", "ondrel-lead", R"({"effort":"high"})", &y,
         "Start with Opus 5.5 · high effort"},
        {"observed x chosen x", "ondrel-lead", R"({"observedModel":"x-1","effort":"low"})", &x, "x-1 · low effort"},
        {"observed x chosen y", "ondrel-lead", R"({"observedModel":"x-1","effort":"low"})", &y,
         "x-1 · low effort · start with Opus 5.5"},
        {"requested x chosen x", "ondrel-lead", R"({"requestedModel":"x-1"})", &x, "Model unknown · requested x-1"},
        {"requested x observed z chosen y", "ondrel-lead", R"({"requestedModel":"x-1","observedModel":"z"})", &y,
         "z · requested x-1 · start with Opus 5.5"},
    };
    for (const auto& c : cases) {
        const LeadTarget target = boundTo(c.provider, c.metadata);
        EXPECT_EQ(P::modelLineOf(&target, c.choice), c.line) << c.name;
    }
}

TEST(MainConversationPresentationTest, ApprovalCount)
{
    // Builds an array of 250 empty objects; the comma is left out before the first so that the
    // JSON stays valid.
    QString many = QStringLiteral(R"({"approvals":[)");
    for (int i = 0; i < 250; ++i)
        many += (i ? QStringLiteral(",") : QString()) + QStringLiteral("{}");
    many += QStringLiteral("]}");
    struct Case {
        QByteArray metadata;
        int count;
    };
    // A number counts only if it is whole and at most 99: 3.0 gives 3, while 2.5, 100 and -2 give
    // 0. Arrays count by length and are capped instead, so 250 entries give 99. An approvals array
    // takes precedence even when empty, hence 0 despite pendingApprovals being 4, but an approvals
    // object is passed over and the 4 is used.
    const std::vector<Case> cases{
        {R"({"pendingApprovals":3.0})", 3},
        {R"({"pendingApprovals":2.5})", 0},
        {R"({"pendingApprovals":100})", 0},
        {R"({"pendingApprovals":99})", 99},
        {R"({"pendingApprovals":0})", 0},
        {R"({"pendingApprovals":-2})", 0},
        {R"({"pendingApprovals":true})", 0},
        {R"({"pendingApprovals":[1,2]})", 2},
        {R"({"approvals":[],"pendingApprovals":4})", 0},
        {R"({"approvals":{},"pendingApprovals":4})", 4},
        {many.toUtf8(), 99},
        {R"([1,2,3])", 0},
    };
    for (const auto& c : cases) {
        const RuntimeSession session = runtimeSession("ondrel-lead", "s1", c.metadata.constData());
        EXPECT_EQ(P::approvalCount(&session), c.count) << c.metadata.toStdString();
    }
    EXPECT_EQ(P::approvalCount(nullptr), 0);
}

} // namespace
} // namespace pelorin
