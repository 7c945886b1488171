#include "desktop/handoff/DesktopHandoffResolver.h"

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using Resolver = DesktopHandoffResolver;
using Destination = DesktopHandoffResolver::Destination;

const QUuid gateway = QUuid::fromString(QLatin1StringView("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid otherGateway = QUuid::fromString(QLatin1StringView("9a8b7c6d-0000-4000-8000-000000000001"));
const QUuid local = QUuid::fromString(QLatin1StringView("aaaaaaaa-0000-4000-8000-000000000001"));
const QUuid otherLocal = QUuid::fromString(QLatin1StringView("aaaaaaaa-0000-4000-8000-000000000002"));

const std::vector<Resolver::KnownHost> known{{local, gateway}, {otherLocal, otherGateway}};

DesktopHandoffRoute question(std::optional<QString> revision)
{
    return *DesktopHandoffRoute::make(gateway, std::nullopt, QStringLiteral("d1"), std::move(revision), std::nullopt);
}

Resolver::Question waitingQuestion(QString revision, bool stale = false)
{
    return {local, gateway, QStringLiteral("sel-d1"), QStringLiteral("d1"), std::move(revision), true, stale};
}

const QString changed = QStringLiteral("This changed since you looked on your phone.");

struct QuestionCase {
    const char* name;
    std::optional<QString> routeRevision;
    std::vector<Resolver::Question> questions;
    Resolver::Resolution expected;
};

class HandoffQuestions : public testing::TestWithParam<QuestionCase> {};

TEST_P(HandoffQuestions, LandOnTheQuestionOrSayWhatChanged)
{
    const QuestionCase& c = GetParam();
    EXPECT_EQ(Resolver::resolve(question(c.routeRevision), known, c.questions, {}), c.expected);
}

const Destination fallback = Destination::questions(local, std::nullopt, std::nullopt);

INSTANTIATE_TEST_SUITE_P(
    Questions, HandoffQuestions,
    testing::Values(
        QuestionCase{"waiting_same_revision", QString("4"), {waitingQuestion("4")},
                     {Destination::questions(local, QString("sel-d1"), std::nullopt), std::nullopt}},
        QuestionCase{"no_revision_opens_whatever_the_current_one", std::nullopt, {waitingQuestion("9")},
                     {Destination::questions(local, QString("sel-d1"), std::nullopt), std::nullopt}},
        QuestionCase{"revision_moved_on", QString("4"), {waitingQuestion("5")}, {fallback, changed}},
        QuestionCase{"stale_copy", QString("4"), {waitingQuestion("4", true)},
                     {fallback, QString("This question needs a fresh check. Refresh Questions to continue.")}},
        QuestionCase{"two_candidates", std::nullopt, {waitingQuestion("4"), waitingQuestion("5")}, {fallback, changed}},
        QuestionCase{"unknown_question_without_revision", std::nullopt, {},
                     {fallback, QString("This question is no longer waiting.")}},
        QuestionCase{"unknown_question_with_revision", QString("4"), {},
                     {fallback, QString("This changed since you looked on your phone. This question is no longer "
                                        "waiting.")}},
        QuestionCase{"answered_already", std::nullopt, {Resolver::Question{local, gateway, "sel-d1", "d1", "4", false, false}},
                     {fallback, QString("This question is no longer waiting.")}},
        QuestionCase{"same_id_on_another_computer_is_not_a_candidate", std::nullopt,
                     {Resolver::Question{otherLocal, otherGateway, "sel-x", "d1", "4", true, false}},
                     {fallback, QString("This question is no longer waiting.")}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(HandoffComputers, UnknownOrAmbiguousComputerStays)
{
    const Resolver::Resolution stay{Destination::stay(), QStringLiteral("Your phone was looking at a different computer.")};
    EXPECT_EQ(Resolver::resolve(question(std::nullopt), {{otherLocal, otherGateway}}, {}, {}), stay);
    EXPECT_EQ(Resolver::resolve(question(std::nullopt), {{local, gateway}, {otherLocal, gateway}}, {}, {}), stay);
}

TEST(HandoffSessions, ExactlyOneSessionNamingTheIdentityIsSelected)
{
    const auto route = *DesktopHandoffRoute::make(gateway, QStringLiteral("ignored"), std::nullopt, std::nullopt,
                                                  RuntimeIdentity{gateway.toString(QUuid::WithoutBraces), "acp", "n1", "2"});
    const RuntimeIdentity lowerHost{gateway.toString(QUuid::WithoutBraces), "acp", "n1", "2"};
    const Resolver::Session match{local, "s1", {RuntimeIdentity{"not-a-uuid", "acp", "n1", "2"}, lowerHost}};
    const Resolver::Session otherGeneration{local, "s2", {RuntimeIdentity{lowerHost.hostId, "acp", "n1", "3"}}};
    const Resolver::Session otherComputer{otherLocal, "s3", {lowerHost}};

    EXPECT_EQ(Resolver::resolve(route, known, {}, {otherGeneration, match, otherComputer}),
              (Resolver::Resolution{Destination::sessions(local, QString("s1")), std::nullopt}));

    const Resolver::Resolution unavailable{Destination::sessions(local, std::nullopt),
                                           QStringLiteral("This session is no longer available on this computer.")};
    EXPECT_EQ(Resolver::resolve(route, known, {}, {match, Resolver::Session{local, "s4", {lowerHost}}}), unavailable);
    EXPECT_EQ(Resolver::resolve(route, known, {}, {otherGeneration}), unavailable);
}

TEST(HandoffProjects, ProjectOpensItsQuestionsWithANotice)
{
    const auto route = *DesktopHandoffRoute::make(gateway, QStringLiteral("atlas"), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(Resolver::resolve(route, known, {}, {}),
              (Resolver::Resolution{Destination::questions(local, std::nullopt, QString("atlas")),
                                    QString::fromUtf8("Project view isn't on this computer yet \xe2\x80\x94 showing its questions.")}));
}

} // namespace
} // namespace pelorin
