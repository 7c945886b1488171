/*
 * Pins down the sample data that DemoRavlinData returns: inventory sessions, an agent row,
 * attention rows with their details, a work board, and fixed driver and summary records. Functions
 * that take a time must place their timestamps relative to it, so the tests pass a constant
 * instant and compare exact offsets. The driver and summary records take no time and must stay the
 * same. Several results are also encoded and decoded again, and must come back equal.
 */
#include "client/models/DemoRavlinData.h"
#include "client/models/InventorySnapshot.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// The same instant in two forms: now is passed to the functions, t is used for the expected
// values. Whole milliseconds of this size are far below 2^53, so a double holds them exactly and
// EXPECT_EQ needs no tolerance.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'786'000'000'000, Qt::UTC);
const double t = 1'786'000'000'000;

TEST(DemoRavlinDataTest, InventoryTimesFollowNow)
{
    const auto sessions = DemoRavlinData::inventorySessions(now);
    // An ASSERT, because the lines below index both entries and a shorter list would be read out
    // of bounds.
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].id, "terminal:ttys001");
    // The terminal session has a native id that differs from its id, while the managed session
    // further down uses one string for both.
    EXPECT_EQ(sessions[0].nativeId, "tower:ttys001");
    EXPECT_EQ(sessions[0].kind, InventoryKind::terminal);
    // Offsets are in milliseconds: started 90 minutes before now, last active 20 seconds before.
    // The second session uses one hour and eight minutes.
    EXPECT_EQ(sessions[0].startedTs, t - 5'400'000);
    EXPECT_EQ(sessions[0].lastActivityTs, t - 20'000);
    EXPECT_EQ(sessions[0].tty, "ttys001");
    EXPECT_EQ(sessions[0].state, InventoryState::working);
    EXPECT_EQ(sessions[1].id, "managed:sample-review");
    EXPECT_EQ(sessions[1].nativeId, "managed:sample-review");
    EXPECT_EQ(sessions[1].startedTs, t - 3'600'000);
    EXPECT_EQ(sessions[1].lastActivityTs, t - 480'000);
    EXPECT_EQ(sessions[1].tty, std::nullopt);
    EXPECT_EQ(sessions[1].project->slug, "marketing-site");
    for (const InventorySession& session : sessions) {
        EXPECT_EQ(session.engine, (InventoryEngine{EngineId::zorevu, "Zorevu", std::nullopt}));
        EXPECT_EQ(session.pid, std::nullopt);
        EXPECT_EQ(session.control, std::nullopt);
        EXPECT_EQ(session.aliases, std::nullopt);
    }

    // Moving the clock by one second must move the timestamps by exactly 1,000 ms. A timestamp
    // fixed in the data would give a difference of 0 here.
    const auto later = DemoRavlinData::inventorySessions(now.addSecs(1));
    EXPECT_EQ(*later[0].startedTs - *sessions[0].startedTs, 1000);
    EXPECT_EQ(*later[1].lastActivityTs - *sessions[1].lastActivityTs, 1000);

    // Served as a snapshot with no coverage, it raises no coverage warning.
    const InventorySnapshot snapshot{sessions, {}};
    EXPECT_TRUE(snapshot.coverage.empty());
    // The round trip needs the decoder to accept what the encoder writes and to restore the absent
    // optional fields as absent.
    EXPECT_EQ(decode<InventorySnapshot>(encode(snapshot).value()).value(), snapshot);
}

TEST(DemoRavlinDataTest, AgentRowFollowsNow)
{
    const auto rows = DemoRavlinData::agents(now);
    ASSERT_EQ(rows.size(), 1u);
    const AgentRow& row = rows[0];
    EXPECT_EQ(row.id, "worker:demo-worker");
    EXPECT_EQ(row.kind, AgentKind::lane);
    EXPECT_EQ(row.billing, AgentBilling::flat);
    EXPECT_EQ(row.state, AgentState::running);
    // 4,188,000 ms is 1 h 9 min 48 s, the same span that elapsedSec gives below as 4188 seconds.
    // The two must be changed together.
    EXPECT_EQ(row.startedAt, t - 4'188'000);
    EXPECT_EQ(row.lastActivityAt, t - 42'000);
    EXPECT_EQ(row.elapsedSec, 4188);
    EXPECT_EQ(row.logRef, (AgentLogRef{AgentLogRefKind::file, "/demo/worker.log"}));
    EXPECT_EQ(row.account, std::nullopt);
    EXPECT_EQ(row.stopReason, std::nullopt);
    EXPECT_EQ(row.displayTitle(), "Add email sign-in");
    EXPECT_EQ(decode<AgentRow>(encode(row).value()).value(), row);
}

TEST(DemoRavlinDataTest, AttentionRowsFollowNow)
{
    const auto rows = DemoRavlinData::attentionRows(now);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "sample-approval");
    EXPECT_EQ(rows[0].kind, "approval");
    // The approval was created 3 minutes before now and the question 12 minutes before, so the
    // newer row comes first.
    EXPECT_EQ(rows[0].createdAt, t - 180'000);
    EXPECT_EQ(rows[1].id, "sample-question");
    EXPECT_EQ(rows[1].requestId, "sample-question");
    EXPECT_EQ(rows[1].createdAt, t - 720'000);
    for (const AttentionRow& row : rows) {
        EXPECT_EQ(row.hostId, "00000000-0000-0000-0000-000000000001");
        EXPECT_EQ(row.revision, "sample-1");
        // Both rows count as updated at now itself and expire 24 hours later, so they have not
        // expired at the time they are requested for.
        EXPECT_EQ(row.updatedAt, t);
        EXPECT_EQ(row.expiresAt, t + 86'400'000);
        EXPECT_EQ(row.provenance, (AttentionProvenance{"live-session", t, "owned-provider-request"}));
        EXPECT_TRUE(row.aliases.empty());
        EXPECT_EQ(row.session, std::nullopt);
        EXPECT_EQ(row.direction, std::nullopt);
        EXPECT_EQ(decode<AttentionRow>(encode(row).value()).value(), row);
    }
}

// A detail is found only when both the id and the revision match exactly. The cases cover a newer
// revision, an empty one, an unknown id and an id that differs only in the case of its first
// letter.
TEST(DemoRavlinDataTest, AttentionDetailOnlyAtTheSampleRevision)
{
    struct Case {
        const char* id;
        const char* revision;
        bool found;
    };
    const Case cases[] = {
        {"sample-approval", "sample-1", true},  {"sample-question", "sample-1", true},
        {"sample-question", "sample-2", false}, {"sample-question", "", false},
        {"sample-other", "sample-1", false},    {"Sample-approval", "sample-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "@" + c.revision);
        EXPECT_EQ(DemoRavlinData::attentionDetail(c.id, c.revision, now).has_value(), c.found);
    }
}

TEST(DemoRavlinDataTest, ApprovalDetail)
{
    const auto detail = DemoRavlinData::attentionDetail("sample-approval", "sample-1", now);
    ASSERT_TRUE(detail);
    // The detail embeds the same row that the list returns. This holds only when both calls get
    // the same time, since the row's timestamps derive from it.
    EXPECT_EQ(detail->item, DemoRavlinData::attentionRows(now).at(0));
    EXPECT_FALSE(detail->truncated);
    EXPECT_FALSE(detail->containsSecret);
    EXPECT_TRUE(detail->transient);
    EXPECT_EQ(detail->reply.kind, "attention");
    // The reply target repeats the host id, item id and revision of the row, so an answer points
    // at this exact revision of the item.
    EXPECT_EQ(detail->reply.target,
              (RuntimeIdentity{"00000000-0000-0000-0000-000000000001", "attention", "sample-approval", "sample-1"}));
    EXPECT_EQ(detail->reply.action, "attention.answer");
    EXPECT_EQ(detail->reply.revision, "sample-1");
    EXPECT_EQ(detail->reply.expiresAt, t + 86'400'000);
    EXPECT_EQ(detail->reply.transientRequired, true);
    EXPECT_EQ(detail->reply.reason, std::nullopt);
    EXPECT_EQ(detail->reply.session, std::nullopt);

    ASSERT_EQ(detail->questions.size(), 1u);
    const AttentionQuestion& question = detail->questions[0];
    EXPECT_EQ(question.id, "decision");
    EXPECT_EQ(question.prompt, "Allow Zorevu to run a command?");
    EXPECT_FALSE(question.allowFreeText);
    EXPECT_EQ(question.header, std::nullopt);
    EXPECT_EQ(question.recommendation, std::nullopt);
    // Vector equality also fixes the order: allow comes before deny, and neither has a
    // description.
    EXPECT_EQ(question.choices, (std::vector<AttentionChoice>{{"allow", "allow", "Allow once", std::nullopt},
                                                              {"deny", "deny", "Deny", std::nullopt}}));
    EXPECT_EQ(detail->originalDetails.toolName, "Bash");
    // The text is the tool input as exact JSON, so a change in spacing would fail. The command
    // field holds the same command taken out of that JSON, and the two must agree.
    EXPECT_EQ(detail->originalDetails.text, R"({"command":"npm test"})");
    EXPECT_EQ(detail->originalDetails.command, "npm test");
    EXPECT_EQ(detail->originalDetails.permissions, std::nullopt);
    EXPECT_EQ(decode<AttentionDetail>(encode(*detail).value()).value(), *detail);
}

TEST(DemoRavlinDataTest, QuestionDetail)
{
    // Uses a time one minute later than the other tests, to show that the detail follows its
    // argument. The expiry becomes t + 60,000 + 86,400,000, or t + 86,460,000.
    const auto detail = DemoRavlinData::attentionDetail("sample-question", "sample-1", now.addSecs(60));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->item, DemoRavlinData::attentionRows(now.addSecs(60)).at(1));
    EXPECT_EQ(detail->reply.expiresAt, t + 60'000 + 86'400'000);
    const AttentionQuestion& question = detail->questions.at(0);
    EXPECT_EQ(question.id, "sign-in");
    EXPECT_EQ(question.header, "Sign-in");
    EXPECT_TRUE(question.allowFreeText);
    EXPECT_FALSE(question.multiSelect);
    // The raw value carries the "(Recommended)" suffix, while the recommendation below refers to
    // the choice by its short id, email. Since choices is a std::vector, at() throws if the entry
    // is missing instead of reading past the end.
    EXPECT_EQ(question.choices.at(0).rawValue, "Email link (Recommended)");
    EXPECT_EQ(question.choices.at(1).description, "People create a password and can reset it by email.");
    EXPECT_EQ(question.recommendation->choiceId, "email");
    EXPECT_EQ(detail->originalDetails.toolName, "AskUserQuestion");
    // A question runs no command, so the field is absent here, unlike in the approval.
    EXPECT_EQ(detail->originalDetails.command, std::nullopt);
}

TEST(DemoRavlinDataTest, WorkBoardFollowsNow)
{
    const WorkBoard board = DemoRavlinData::workBoard(now);
    EXPECT_EQ(board.generatedAt, t);
    EXPECT_EQ(board.source, std::nullopt);
    EXPECT_EQ(board.obligations, std::nullopt);
    // placedCards() pairs a card with its lane and project, which lets the test check all three
    // without walking the board.
    const auto placed = board.placedCards();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].lane, WorkLane::inFlight);
    EXPECT_EQ(placed[0].project->weight, 5);
    EXPECT_EQ(placed[0].card.pct, 60);
    // An age in seconds, equal to the 42,000 ms since the agent row's last activity.
    EXPECT_EQ(placed[0].card.heartbeatAgeSec, 42);
    EXPECT_EQ(placed[0].card.boardState, std::nullopt);
    // Agrees with the line above: the only placed card has no board state, so the board reports
    // none.
    EXPECT_FALSE(board.carriesBoardStates());
    EXPECT_EQ(DemoRavlinData::workBoard(now.addSecs(2)).generatedAt - board.generatedAt, 2000);
    EXPECT_EQ(decode<WorkBoard>(encode(board).value()).value(), board);
}

TEST(DemoRavlinDataTest, ConstantsNeverChange)
{
    // Comparing addresses shows that repeated calls return a reference to one object, not a new
    // copy. The references bound below rely on that.
    EXPECT_EQ(&DemoRavlinData::driverStatus(), &DemoRavlinData::driverStatus());
    const DriverConfig& config = DemoRavlinData::driverStatus().config;
    EXPECT_EQ(config.mode, DriverMode::manual);
    // In seconds: 1,680 is 28 minutes.
    EXPECT_EQ(config.pulseSeconds, 1680);
    EXPECT_EQ(config.diskFloorGB, 15);
    EXPECT_FALSE(config.recoversAcrossGenerations());
    EXPECT_EQ(DemoRavlinData::driverStatus().lastTick, std::nullopt);
    EXPECT_EQ(decode<DriverStatus>(encode(DemoRavlinData::driverStatus()).value()).value(),
              DemoRavlinData::driverStatus());

    const BrackwellSummary& summary = DemoRavlinData::brackwellSummary();
    EXPECT_EQ(&summary, &DemoRavlinData::brackwellSummary());
    // A fixed time, not one derived from now, because this function takes no argument.
    EXPECT_EQ(summary.generatedAt, 1'775'000'000'000);
    EXPECT_EQ(summary.eventCount, 549);
    EXPECT_EQ(summary.ravlin.taskCounts.at("doing"), 3);
    ASSERT_EQ(summary.projects.size(), 3u);
    EXPECT_FALSE(summary.projects[0].enabled);
    EXPECT_EQ(summary.projects[0].openOwnerNotes.at(0).addedAt, "2026-08-16T09:00:00.000Z");
    EXPECT_EQ(summary.projects[0].topReadyTasks.at(1).priority, "P1");
    EXPECT_EQ(summary.projects[1].taskCounts.at("blocked"), 1);
    EXPECT_TRUE(summary.projects[2].topReadyTasks.empty());
    // Adds up the projects' "doing" counts. A project may lack that key, and at() would throw on
    // it, so count() is asked first and a missing key adds 0. The sum is 4 while ravlin.taskCounts
    // says 3, so neither number can be derived from the other.
    qint64 doing = 0;
    for (const auto& project : summary.projects)
        doing += project.taskCounts.count("doing") ? project.taskCounts.at("doing") : 0;
    EXPECT_EQ(doing, 4);  // the totals are not sums

    const auto& decisions = DemoRavlinData::brackwellDecisions();
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(decisions[0].id, "demo-project:0");
    // Looks for the em dash by code point, so the check does not depend on how this source file is
    // encoded.
    EXPECT_TRUE(decisions[0].q.contains(QChar(0x2014)));
    EXPECT_EQ(decisions[0].askedAt, 1'775'000'000'000);
    // asked is display text, while askedAt on the other decision is a number of milliseconds.
    EXPECT_EQ(decisions[1].asked, "2026-08-15 18:40");
    EXPECT_EQ(decisions[1].priority, 3);
    EXPECT_EQ(decisions[1].blocks, "~$21/day Meta spend");
    EXPECT_EQ(decisions[1].options.at(1), (BrackwellDecisionOption{"Decline", "Keep spend at current level", false}));
    // The two flags are independent: this decision allows free text and still is not answerable.
    EXPECT_TRUE(decisions[1].allowFreeText);
    EXPECT_FALSE(decisions[1].answerable);
}

} // namespace
} // namespace pelorin
