/*
 * Drives a phone handoff from its arrival to the question or session it opens on the desk. A route
 * names a gateway id, which the remembered gateway record turns into a paired computer; the
 * question is then looked up on the desk, selected in the workspace and shown through the
 * navigator. Until the desk has its first full snapshot the handoff is held, and
 * snapshotPublished() is what applies it. FixedDesk plays both the handoff site and the navigator
 * site, so one object records everything the two classes report.
 */
#include "desktop/coordinator/DeskHandoff.h"

#include "client/core/async/VirtualClock.h"
#include "client/models/UuidText.h"
#include "desktop/coordinator/DesktopCoordinatorKeys.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/desktop/MakeHost.h"
#include "tests/desktop/coordinator/RecordingStores.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

const QUuid gatewayA = QUuid::fromString(QLatin1StringView("a0000000-0000-4000-8000-00000000000a"));
const QUuid gatewayB = QUuid::fromString(QLatin1StringView("b0000000-0000-4000-8000-00000000000b"));

DesktopHandoffRoute route(const QUuid& gateway, std::optional<QString> decision)
{
    // Only the gateway and the decision are filled in; the other three parts of the route stay
    // absent.
    auto made = DesktopHandoffRoute::make(gateway, std::nullopt, std::move(decision), std::nullopt, std::nullopt);
    EXPECT_TRUE(made.has_value());
    return *made;
}

// A desk of fixed computers, sessions and questions; it logs the computers selected and counts
// what it was told.
class FixedDesk final : public DeskHandoffSite, public DeskNavigatorSite {
public:
    std::vector<Host> computers;
    std::vector<UnifiedSession> sessions;
    std::vector<DeskQuestion> questions;
    std::vector<DeskQuestion> confirmed;
    // False means the first full read has not come yet, which is what makes a received handoff
    // wait. Tests set it before calling receive() when they want it handled at once.
    bool snapshot = false;
    FakeQuestions workspace;
    std::vector<QUuid> selected;
    // Handoff changes and navigator changes are counted apart, so a test can tell that one
    // happened without the other.
    int changes = 0;
    int moves = 0;

    std::vector<Host> handoffComputers() const override { return computers; }
    const std::vector<UnifiedSession>& handoffSessions() const override { return sessions; }
    std::vector<DeskQuestion> handoffQuestions() const override { return questions; }
    std::vector<DeskQuestion> handoffConfirmedQuestions() const override { return confirmed; }
    bool handoffSnapshot() const override { return snapshot; }
    void selectComputer(const Host& host) override { selected.push_back(host.id); }
    // The interface method is const but hands out a workspace that can be written to, so the cast
    // is needed for selections to be recorded. The fixture's desk is not a const object, so
    // writing through the pointer is allowed.
    DeskQuestionWorkspace* handoffWorkspace() const override { return const_cast<FakeQuestions*>(&workspace); }
    void handoffChanged() override { ++changes; }

    bool navigationHasComputers() const override { return !computers.empty(); }
    bool navigationShowsRouting() const override { return false; }
    void navigationChanged() override { ++moves; }
};

class Handoff : public ::testing::Test {
protected:
    Handoff()
    {
        // The computers come first because the same list is passed to remember() as the paired
        // ones, and ids of computers outside that list are not kept.
        desk.computers = {alpha, beta};
        gateways.remember({{alpha, upperUuidText(gatewayA)}, {beta, upperUuidText(gatewayB)}}, desk.computers);
    }

    static DeskQuestion question(const Host& host, const QUuid& gateway, const char* id)
    {
        DeskQuestion q;
        q.host = host;
        q.item.id = QString::fromLatin1(id);
        q.item.revision = QStringLiteral("r1");
        // The item carries the gateway's id, not the id of the saved Host. A route also speaks in
        // gateway ids, while the desk selects by Host, so both have to be present in a question.
        q.item.hostId = upperUuidText(gateway);
        q.item.status = QStringLiteral("waiting");
        q.item.kind = QStringLiteral("question");
        return q;
    }
    static UnifiedSession session(const Host& host, const char* alias)
    {
        UnifiedSession s;
        s.host = host;
        s.aliases = {QString::fromLatin1(alias)};
        return s;
    }

    const Host alpha = makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Alpha", "https://alpha.example:8443");
    const Host beta = makeHost("bbbbbbbb-0000-4000-8000-000000000002", "Beta", "https://beta.example");
    const Host stranger = makeHost("cccccccc-0000-4000-8000-000000000003", "Stranger", "https://stranger.example");

    // The order of these members matters: the navigator is built on the desk, and the handoff on
    // the desk, the navigator, the gateway record and the clock. Each must be constructed before
    // whatever takes it, and is destroyed after it.
    VirtualClock clock;
    InMemoryPreferencesStore preferences;
    DeskHandoffHosts gateways{preferences, QStringLiteral("handoff-hosts")};
    FixedDesk desk;
    DeskNavigator navigator{desk};
    DeskHandoff handoff{desk, navigator, gateways, clock.wall()};
};

TEST_F(Handoff, AQuestionHandoffWaitsForTheFirstFullReadThenOpensTheQuestion)
{
    const DeskQuestion wanted = question(beta, gatewayB, "d2");
    // With no snapshot yet, the handoff is taken and held: the site is told once, and no question
    // is selected.
    handoff.receive(route(gatewayB, QStringLiteral("d2")));
    EXPECT_TRUE(handoff.received());
    ASSERT_TRUE(handoff.pending());
    EXPECT_EQ(desk.changes, 1);
    EXPECT_TRUE(desk.workspace.selections.empty());

    // The read brings the question.
    desk.questions = {question(alpha, gatewayA, "d1"), wanted};
    // The questions and the flag are in place before snapshotPublished(), since the waiting
    // handoff is matched against what the desk holds at that moment. Gateway B leads to beta and
    // "d2" to the second question, so taking the first one would fail here.
    desk.snapshot = true;
    handoff.snapshotPublished();
    EXPECT_FALSE(handoff.pending());
    EXPECT_EQ(desk.selected, std::vector<QUuid>{beta.id});
    ASSERT_EQ(desk.workspace.selections.size(), 1u);
    EXPECT_EQ(desk.workspace.selections[0].first, DesktopCoordinatorKeys::questionKey(wanted));
    EXPECT_EQ(navigator.place(), DeskPlace::today);
    EXPECT_EQ(navigator.deskSheet(), DeskSheet::questions);
    EXPECT_EQ(handoff.notice(), std::nullopt);

    // Published again, nothing waits: nothing more is opened.
    handoff.snapshotPublished();
    EXPECT_EQ(desk.workspace.selections.size(), 1u);
}

TEST_F(Handoff, AWaitingHandoffForgottenIsNeverApplied)
{
    handoff.receive(route(gatewayA, QStringLiteral("d1")));
    ASSERT_TRUE(handoff.pending());
    // Counted after receive(), which tells the site itself. Forgetting adds nothing to the count.
    const int told = desk.changes;
    handoff.forgetPending();
    EXPECT_FALSE(handoff.pending());
    EXPECT_EQ(desk.changes, told);
    // The snapshot arrives as in the test above, but with nothing waiting neither the computer nor
    // the sheet moves.
    desk.snapshot = true;
    handoff.snapshotPublished();
    EXPECT_TRUE(desk.selected.empty());
    EXPECT_EQ(navigator.deskSheet(), std::nullopt);
}

TEST_F(Handoff, WhileAnAnswerIsSentAQuestionHandoffOnlySaysSo)
{
    desk.snapshot = true;
    // The question is there and the snapshot has come, so the answer being sent is the only thing
    // that keeps it from opening.
    desk.questions = {question(alpha, gatewayA, "d1")};
    desk.workspace.isSending = true;
    handoff.receive(route(gatewayA, QStringLiteral("d1")));
    EXPECT_EQ(handoff.notice(),
              QStringLiteral("Your answer is still being sent. Open the phone link again when it finishes."));
    EXPECT_TRUE(desk.selected.empty());
    EXPECT_TRUE(desk.workspace.selections.empty());
    EXPECT_EQ(navigator.deskSheet(), std::nullopt);

    // Dismissed: told once, and once only.
    const int told = desk.changes;
    // The first call clears the notice and tells the site. The second finds it already clear and
    // tells nothing, hence exactly one more change.
    handoff.setNotice(std::nullopt);
    handoff.setNotice(std::nullopt);
    EXPECT_EQ(desk.changes, told + 1);
}

TEST_F(Handoff, OpeningASessionFindsItOnlyAmongThePairedComputers)
{
    // The stranger's session is in the desk's list although its computer is not among alpha and
    // beta, so finding a session by id alone is not enough to open it.
    desk.sessions = {session(stranger, "runtime:s"), session(alpha, "runtime:a"), session(beta, "runtime:b")};
    struct Row {
        const char* name;
        QString id;
        std::optional<QUuid> opened;  // the computer of the session selected; none: nothing moves
    };
    const std::vector<Row> rows{
        {"a paired computer's session", desk.sessions[2].id(), beta.id},
        {"a computer no longer paired", desk.sessions[0].id(), std::nullopt},
        {"an id no computer has", QStringLiteral("nobody/runtime:x"), std::nullopt},
    };
    for (const Row& row : rows) {
        // Each row starts from Today, so a place left by the row before cannot pass for a result.
        // The moves are counted after this call because go() itself reports changes.
        navigator.go({DeskPlace::today, std::nullopt, std::nullopt, std::nullopt}, std::nullopt);
        const int moves = desk.moves;
        handoff.openSession(row.id);
        if (!row.opened) {
            // An equal count shows that no navigation step was told at all, which the place alone
            // would not prove.
            EXPECT_EQ(desk.moves, moves) << row.name;
            EXPECT_EQ(navigator.place(), DeskPlace::today) << row.name;
            continue;
        }
        EXPECT_EQ(navigator.place(), DeskPlace::work) << row.name;
        EXPECT_EQ(navigator.workPane(), DeskWorkPane::sessions) << row.name;
        ASSERT_TRUE(navigator.selectedSession()) << row.name;
        EXPECT_EQ(navigator.selectedSession()->hostID, *row.opened) << row.name;
        // The session is looked up again from the navigator's selection, so this checks that the
        // selection leads back to the same entry.
        ASSERT_TRUE(handoff.currentSession()) << row.name;
        EXPECT_EQ(handoff.currentSession()->id(), row.id) << row.name;
    }
}

} // namespace
} // namespace pelorin::test
