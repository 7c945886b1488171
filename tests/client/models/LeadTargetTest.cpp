/*
 * Checks how one assistant session is picked from the rows that several computers report, and what
 * is asked or advised when that cannot be settled. Resolving narrows the rows by provider name and
 * by the chosen computer, and then gives a target, nothing, or the list of computers to choose
 * from. That list is put in natural name order, which has its own tests here. The last test covers
 * the trimmed text read from a session's metadata.
 */
#include "client/models/LeadTarget.h"
#include "client/models/NaturalOrder.h"

#include "JsonText.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::json;
using Need = LeadHostChoice::Need;

// The number alone sets the id and the address, padded with zeros to twelve digits in the id. Two
// computers may therefore share a name and still be different hosts, as the "Studio" twins below
// are.
Host computerNamed(const char* name, int n)
{
    return Host{QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))),
                QString::fromUtf8(name), QStringLiteral("https://%1.example").arg(n)};
}

const Host leadMacA = computerNamed("Mac A", 1);
const Host leadMacB = computerNamed("Mac B", 2);

// The provider name is what makes a row count as an assistant, and the native id tells apart two
// sessions on one computer. The update time is fixed, so rows made from the same arguments do not
// differ by the clock.
HostedRuntimeSession hostedRow(const Host& on, const char* provider, const char* nativeId = "lead", bool stale = false)
{
    HostedRuntimeSession hosted;
    hosted.host = on;
    hosted.session.edit().identity = RuntimeIdentity{on.id.toString(), QString::fromUtf8(provider), nativeId, "g1"};
    hosted.stale = stale;
    hosted.updated = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    return hosted;
}

// Exactly one matching row resolves; none is missing and several are ambiguous.
TEST(LeadTargetResolutionTest, FindsTheLeadSessionOfTheChosenComputer)
{
    using R = LeadTargetResolution;
    const auto leadA = hostedRow(leadMacA, "ravlin-lead");
    const auto leadA2 = hostedRow(leadMacA, "ravlin-lead", "second");
    const auto leadB = hostedRow(leadMacB, "ravlin-lead");
    const auto staleA = hostedRow(leadMacA, "ravlin-lead", "lead", true);
    // Builds the expected target from the row itself, so its host, session, staleness and update
    // time must all come through resolving.
    const auto target = [](const HostedRuntimeSession& r) {
        return R{R::Resolved{LeadTarget{r.host, *r.session, r.stale, r.updated}}};
    };
    struct Case {
        const char* name;
        std::vector<HostedRuntimeSession> rows;
        std::optional<QUuid> chosen;
        LeadTargetResolution expected;
    };
    // The chosen computer filters before the rows are counted: with B chosen, the two sessions on
    // A do not matter. An ambiguous result lists computers, not sessions, so two rows on A name it
    // once. The provider name is compared exactly, with no trimming or case folding.
    const std::vector<Case> cases{
        {"nothing", {hostedRow(leadMacA, "velka-main")}, std::nullopt, R{R::Missing{}}},
        {"one, another chosen", {leadA}, leadMacB.id, R{R::Missing{}}},
        {"one, none chosen", {leadA}, std::nullopt, target(leadA)},
        {"stale still resolves", {staleA}, std::nullopt, target(staleA)},
        {"two on A and one on B", {leadB, leadA, leadA2}, std::nullopt, R{R::Ambiguous{{leadMacA, leadMacB}}}},
        {"two on the chosen A", {leadA, leadB, leadA2}, leadMacA.id, R{R::Ambiguous{{leadMacA}}}},
        {"B chosen among three", {leadA, leadB, leadA2}, leadMacB.id, target(leadB)},
        {"letter case differs", {hostedRow(leadMacA, "Ravlin-lead")}, std::nullopt, R{R::Missing{}}},
        {"trailing space", {hostedRow(leadMacA, "ravlin-lead ")}, std::nullopt, R{R::Missing{}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::resolve(c.rows, c.chosen), c.expected) << c.name;
    EXPECT_TRUE(R::resolve({staleA}, std::nullopt).resolved()->stale);
}

TEST(LeadTargetResolutionTest, ComputersAreInNaturalNameOrderAndStable)
{
    const Host mac10 = computerNamed("Mac 10", 10);
    const Host mac9 = computerNamed("Mac 9", 9);
    const Host lower = computerNamed("mac 9", 11);
    const Host twinOne = computerNamed("Studio", 21);
    const Host twinTwo = computerNamed("Studio", 22);
    const auto resolution = LeadTargetResolution::resolve(
        {hostedRow(mac10, "ravlin-lead"), hostedRow(twinTwo, "ravlin-lead"), hostedRow(mac9, "ravlin-lead"),
         hostedRow(twinOne, "ravlin-lead"), hostedRow(mac10, "ravlin-lead", "again")},
        std::nullopt);
    ASSERT_NE(resolution.ambiguous(), nullptr);
    // "Mac 10" has two rows but appears once. The twins have equal names, so they keep the order
    // of their rows, the second before the first.
    EXPECT_EQ(*resolution.ambiguous(), (std::vector<Host>{mac9, mac10, twinTwo, twinOne}));
    // "mac 9" and "Mac 9" rank as equal, so the one given first stays first.
    EXPECT_EQ(inLeadHostOrder({mac10, lower, mac9}), (std::vector<Host>{lower, mac9, mac10}));
}

TEST(NaturalOrderTest, ComparesDigitsByValueAndLettersWithoutCase)
{
    const NaturalOrder order(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Digit runs compare as numbers, so "Mac 010" counts as 10 and comes after "Mac 9". Names that
    // differ only in letter case compare as 0, and a caller that needs a fixed order for them must
    // keep it itself.
    const std::vector<Case> cases{
        {"Mac 9", "Mac 10", -1},
        {"build2", "build10", -1},
        {"alpha", "Beta", -1},
        {"ALPHA", "alpha", 0},
        {"Zeta", "alpha", 1},
        {"Mac 010", "Mac 9", 1},
    };
    // The C locale still orders names naturally.
    for (const NaturalOrder& each : {order, NaturalOrder(QLocale::c())})
        for (const auto& c : cases) {
            const int result = each.compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
            // Reduces the result to -1, 0 or 1, since only the sign of a comparison matters.
            EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        }
}

// The wording depends on the computers still listed: the selected one is among them, only others
// are, or there are none. The first case means that the selection itself has become ambiguous.
// Other needs give no advice, even with a selection present.
TEST(LeadHostChoiceTest, RecoveryAdviceOnlyForAMissingSelection)
{
    const auto recovery = [](Need need, std::vector<Host> hosts, std::optional<QUuid> selection) {
        return LeadHostChoice{need, std::move(hosts), selection}.recovery();
    };
    EXPECT_EQ(recovery(Need::settled, {leadMacA}, leadMacA.id), std::nullopt);
    EXPECT_EQ(recovery(Need::chooseAmongComputers, {leadMacA, leadMacB}, std::nullopt), std::nullopt);
    EXPECT_EQ(recovery(Need::recoverMissingSelection, {leadMacA, leadMacB}, leadMacA.id),
              "That computer is reporting more than one assistant, so none is chosen for you. Choose again, or clear "
              "the choice.");
    EXPECT_EQ(recovery(Need::recoverMissingSelection, {leadMacB}, leadMacA.id),
              "The computer you chose is not reporting an assistant. Choose one of the computers still reporting one, "
              "or clear the choice.");
    EXPECT_EQ(recovery(Need::recoverMissingSelection, {}, leadMacA.id),
              "The computer you chose is not reporting an assistant, and neither is any other. Clear the choice to "
              "use whichever computer reports one next.");
}

TEST(RuntimeSessionLeadTextTest, MetadataTextIsTrimmedAndNeverBlank)
{
    struct Case {
        const char* metadata;
        std::optional<QString> state;
        bool running;
    };
    // Trimming happens before the comparison, so "  running\n" counts as running, but "Running"
    // does not. A value that is not a string, a blank one, and metadata that is not an object all
    // read as no text.
    const std::vector<Case> cases{
        {R"({"state":"  running\n"})", "running", true},
        {R"({"state":"Running"})", "Running", false},
        {R"({"state":3})", std::nullopt, false},
        {R"({"state":"   "})", std::nullopt, false},
        {R"({"state":" ops "})", "ops", false},
        {R"({})", std::nullopt, false},
        {R"(["state","running"])", std::nullopt, false},
        {R"("running")", std::nullopt, false},
    };
    for (const auto& c : cases) {
        RuntimeSession session;
        session.metadata = json(c.metadata);
        EXPECT_EQ(session.leadText(QStringLiteral("state")), c.state) << c.metadata;
        EXPECT_EQ(session.leadRunning(), c.running) << c.metadata;
    }
}

} // namespace
} // namespace pelorin
