/*
 * Checks how the records of one session are boiled down to a single work state, to lines of
 * evidence and to a sorted panel. Builders make runtime, agent and inventory records that are
 * observed live unless told otherwise; Records groups them with a stale flag per feed, and rowOf
 * turns the group into a UnifiedSession. The tests build up from reading a state word and proving
 * liveness to classifying a row, describing it and listing several. The time is a fixed instant
 * passed in, so ages do not depend on the clock.
 */
#include "client/models/LeadWorkObservation.h"
#include "client/models/UnifiedSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

const Host studio{QUuid::fromString(QLatin1StringView("aaaaaaaa-0000-4000-8000-000000000001")), "Studio",
                  "https://studio.example"};
// The same instant twice, as a QDateTime for the calls under test and as milliseconds for the
// records. The two must change together, or the ages in the cases shift.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
const double nowMs = 1'800'000'000'000.0;
// In milliseconds, to fit nowMs. The quiet limit passed to classify is in seconds instead.
constexpr double minute = 60'000;

using S = LeadWorkState;

// The default update time is one minute old, well inside the quiet limit, so a record does not
// stall unless a case gives it an older time. The provider matters because each one proves
// liveness by different metadata.
RuntimeSession runtimeRecord(const char* provider, JSONValue::Object metadata, bool active = true,
                             double updatedAt = nowMs - minute)
{
    RuntimeSession record;
    record.identity = {QStringLiteral("gw"), QString::fromUtf8(provider), QStringLiteral("n1"), QStringLiteral("g1")};
    record.metadata = JSONValue(std::move(metadata));
    record.updatedAt = updatedAt;
    record.active = active;
    return record;
}

// Observed live by its process, so only its state word decides.
RuntimeSession liveRecord(const char* state, bool active = true, double updatedAt = nowMs - minute)
{
    return runtimeRecord("ravlin-lead", {{"processState", "running"}, {"state", state}}, active, updatedAt);
}

// Optional details such as the activity phase, review, process and models are left unset, and a
// case adds the ones it needs. Passing std::nullopt or another observation makes a row that is not
// seen live.
AgentRow agentRow(AgentKind kind, AgentState state, std::optional<SessionObservation> observation = SessionObservation::live)
{
    AgentRow row;
    row.id = QStringLiteral("a1");
    row.kind = kind;
    row.state = state;
    row.observation = observation;
    return row;
}

InventorySession inventoryRow(InventoryState state, std::optional<SessionObservation> observation = SessionObservation::live)
{
    InventorySession row;
    row.id = QStringLiteral("i1");
    row.kind = InventoryKind::zorevuCLI;
    row.engine = {EngineId::zorevu, QStringLiteral("Zorevu"), std::nullopt};
    row.state = state;
    row.observation = observation;
    return row;
}

// The cases fill this by position: inventory, agents, runtime, then the stale flags in the same
// order. Trailing parts may be left out, so {{}, {lane}, {}, false, true} is a lane in a stale
// agent feed.
struct Records {
    std::vector<InventorySession> inventory{};
    std::vector<AgentRow> agents{};
    std::vector<RuntimeSession> runtime{};
    bool inventoryStale = false;
    bool agentsStale = false;
    bool runtimeStale = false;
};

// The alias ends up as the last part of the row's id, which is how the panel test tells its rows
// apart. lastUpdated stays unset, so a test that needs an evidence time sets it afterwards.
UnifiedSession rowOf(Records records, const char* alias = "s")
{
    UnifiedSession row;
    row.host = studio;
    row.aliases = {QString::fromUtf8(alias)};
    row.inventory = std::move(records.inventory);
    row.agents = std::move(records.agents);
    row.runtimeRecords = std::move(records.runtime);
    row.inventoryStale = records.inventoryStale;
    row.agentsStale = records.agentsStale;
    row.runtimeStale = records.runtimeStale;
    return row;
}

// Case does not matter, and a space between words counts like an underscore. Surrounding tabs and
// line breaks are tolerated, but a leading space is not, and a word must match as a whole, so
// "runningish" is nothing.
TEST(LeadWorkObservations, ReportedStateReadsLooselyWrittenWords)
{
    // An absent result means that the word says nothing, which differs from S::unknown, a state
    // that was really reported. "idle" gives no state here because classify has to weigh it
    // against the time since the last update.
    const std::vector<std::pair<std::optional<QString>, std::optional<LeadWorkState>>> cases{
        {std::nullopt, std::nullopt},
        {"IN_PROGRESS", S::running},
        {"in progress", S::running},
        {"Busy", S::running},
        {"Waiting on user", S::waiting},
        {"needs_input", S::waiting},
        {"Review", S::reviewReady},
        {"ready for review", S::reviewReady},
        {"STUCK", S::stalled},
        {"\tdone", S::stopped},
        {"canceled\n", S::stopped},
        {"activity unknown", S::unknown},
        {" running", std::nullopt},
        {"idle", std::nullopt},
        {"", std::nullopt},
        {"runningish", std::nullopt},
    };
    for (const auto& [token, state] : cases)
        EXPECT_EQ(LeadWorkObservation::reportedState(token), state) << token.value_or("(absent)").toStdString();
}

// What counts as proof depends on the provider. A running process is enough for codex-native and
// for providers without a rule of their own, but not for acp, which must be owned by the
// controller. For managed-zorevu ownership alone is too little.
TEST(LeadWorkObservations, ObservedLiveByWhatTheProviderProves)
{
    struct Case {
        const char* name;
        RuntimeSession record;
        bool live;
    };
    const std::vector<Case> cases{
        {"acp owned by the controller", runtimeRecord("acp", {{"controllerOwned", true}}), true},
        {"acp whose process runs but is not owned", runtimeRecord("acp", {{"processState", "running"}}), false},
        {"Codex with a verified generation", runtimeRecord("codex-native", {{"generationVerified", true}}), true},
        {"Codex unverified, its process running",
         runtimeRecord("codex-native", {{"processState", "running"}}), true},
        {"managed, verified and owned",
         runtimeRecord("managed-zorevu", {{"nativeSessionVerified", true}, {"controllerOwned", true}}), true},
        {"managed, only owned", runtimeRecord("managed-zorevu", {{"controllerOwned", true}}), false},
        {"another provider, its process exited", runtimeRecord("ravlin-lead", {{"processState", "exited"}}), false},
        {"another provider, no word", runtimeRecord("ravlin-lead", {}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeadWorkObservation::runtimeObservedLive(c.record), c.live) << c.name;
}

// The evidence is asked in a fixed order and the first that decides ends the search, even when its
// answer is unknown. Most cases therefore carry a second record that would give a different state
// if the order changed.
TEST(LeadWorkObservations, ClassifyTakesTheFirstEvidenceThatDecides)
{
    auto laneRunning = agentRow(AgentKind::lane, AgentState::running);
    laneRunning.activityPhase = AgentActivityPhase::running;
    // Copied from the running lane, so only the phase differs and the phase alone must account for
    // the different result.
    auto laneStalledPhase = laneRunning;
    laneStalledPhase.activityPhase = AgentActivityPhase::stalled;
    auto laneReview = agentRow(AgentKind::lane, AgentState::finished);
    laneReview.pendingReview = true;
    laneReview.reviewDisposition = AgentReviewDisposition::pending;
    laneReview.reviewObservedAt = nowMs - 10'000;
    // pendingReview stays true in this copy. The accepted disposition still turns the result from
    // reviewReady into stopped.
    auto laneAccepted = laneReview;
    laneAccepted.reviewDisposition = AgentReviewDisposition::accepted;
    // The quiet and resting pairs lie one minute apart around the 30 minute limit, once for an
    // agent and once for an inventory session. Exactly 30 minutes is not yet stalled.
    auto quietAgent = agentRow(AgentKind::zorevu, AgentState::idle);
    quietAgent.lastActivityAt = nowMs - 31 * minute;
    auto restingAgent = quietAgent;
    restingAgent.lastActivityAt = nowMs - 30 * minute;
    auto quietSession = inventoryRow(InventoryState::idle);
    quietSession.lastActivityTs = nowMs - 31 * minute;
    auto restingSession = quietSession;
    restingSession.lastActivityTs = nowMs - 30 * minute;
    // A row known only from a process: its observation is unresolved and its sole alias spells out
    // the kind, the pid and the start time. Such a row stays unknown even beside a live runtime
    // record that says "working".
    auto process = agentRow(AgentKind::codex, AgentState::unknown, SessionObservation::unresolved);
    process.pid = 7;
    process.startedAt = 100;
    process.aliases = std::vector<QString>{QStringLiteral("process:codex:7:100")};

    struct Case {
        const char* name;
        Records records;
        LeadWorkState state;
    };
    // As the cases show, a live runtime record that waits beats a running lane, but one that says
    // "done" does not. A lane comes next unless it is idle or its feed is stale, then the runtime,
    // and only without a usable runtime record the agents and after them the inventory. A claim of
    // work counts only from a record observed live, whereas a finished one needs no such proof.
    // The quiet rule for the runtime accepts the exact word "idle" and not "Idle".
    const std::vector<Case> cases{
        {"only a detected process", {{}, {process}, {liveRecord("working")}}, S::unknown},
        {"every feed stale or empty", {{inventoryRow(InventoryState::working)}, {}, {liveRecord("working")}, true, false, true}, S::unknown},
        {"live runtime work waits", {{}, {laneRunning}, {liveRecord("waiting")}}, S::waiting},
        {"a lane running live", {{}, {laneRunning}, {liveRecord("done")}}, S::running},
        {"a lane running in a stalled phase, the runtime not asked",
         {{}, {laneStalledPhase}, {liveRecord("stalled")}},
         S::unknown},
        {"a dead lane", {{}, {agentRow(AgentKind::lane, AgentState::dead)}}, S::stopped},
        {"a lane finished, its review pending", {{}, {laneReview}}, S::reviewReady},
        {"a lane finished, its review accepted", {{}, {laneAccepted}}, S::stopped},
        {"an idle lane leaves it to the runtime", {{}, {agentRow(AgentKind::lane, AgentState::idle)}, {liveRecord("stuck")}}, S::stalled},
        {"a stale lane is passed over", {{}, {laneRunning}, {liveRecord("completed")}, false, true}, S::stopped},
        {"the runtime says it is done", {{}, {}, {liveRecord("done", false)}}, S::stopped},
        {"the runtime claims work it is not seen doing",
         {{}, {}, {runtimeRecord("acp", {{"state", "stalled"}})}},
         S::unknown},
        {"an inactive record without a known word", {{}, {}, {liveRecord("paused", false)}}, S::stopped},
        {"an active record without a known word", {{}, {}, {liveRecord("paused")}}, S::unknown},
        {"idle for 31 minutes", {{}, {}, {liveRecord("idle", true, nowMs - 31 * minute)}}, S::stalled},
        {"idle for exactly 30 minutes", {{}, {}, {liveRecord("idle", true, nowMs - 30 * minute)}}, S::unknown},
        {"Idle with a capital never stalls", {{}, {}, {liveRecord("Idle", true, nowMs - 31 * minute)}}, S::unknown},
        {"idle but not observed live",
         {{}, {}, {runtimeRecord("acp", {{"state", "idle"}}, true, nowMs - 31 * minute)}},
         S::unknown},
        {"the runtime decides before the rows",
         {{inventoryRow(InventoryState::working)}, {}, {runtimeRecord("custom", {})}},
         S::unknown},
        {"runtime stale: a live agent running",
         {{}, {agentRow(AgentKind::zorevu, AgentState::running)}, {liveRecord("done")}, false, false, true},
         S::running},
        {"runtime stale: a live inventory session working",
         {{inventoryRow(InventoryState::working)}, {}, {liveRecord("done")}, false, false, true},
         S::running},
        {"a live agent waiting on the owner", {{}, {agentRow(AgentKind::pane, AgentState::waitingOnUser)}}, S::waiting},
        {"a running agent not observed live",
         {{}, {agentRow(AgentKind::zorevu, AgentState::running, SessionObservation::history)}},
         S::unknown},
        {"a finished agent", {{inventoryRow(InventoryState::working, std::nullopt)}, {agentRow(AgentKind::zorevu, AgentState::finished)}}, S::stopped},
        {"a dead inventory session", {{inventoryRow(InventoryState::dead)}}, S::stopped},
        {"an agent quiet for 31 minutes", {{}, {quietAgent}}, S::stalled},
        {"an agent quiet for exactly 30 minutes", {{}, {restingAgent}}, S::unknown},
        {"an idle agent decides before a quiet inventory session", {{quietSession}, {restingAgent}}, S::unknown},
        {"an inventory session quiet for 31 minutes", {{quietSession}}, S::stalled},
        {"an inventory session quiet for exactly 30 minutes", {{restingSession}}, S::unknown},
        {"a stale agent feed hides the agent", {{quietSession}, {agentRow(AgentKind::zorevu, AgentState::finished)}, {}, false, true}, S::stalled},
        {"nothing to go on", {{inventoryRow(InventoryState::unknown)}}, S::unknown},
    };
    // 1800 seconds is the 30 minute limit. An idle record 31 minutes old is 1860 seconds quiet and
    // stalls; one of 30 minutes is exactly at the limit and does not.
    for (const Case& c : cases)
        EXPECT_EQ(LeadWorkObservation::classify(rowOf(c.records), now, 1800), c.state) << c.name;
}

// One row mixes a plain agent, a lane and a runtime record, so each value shows which record it is
// taken from. The lane supplies the route and the models although it stands second, and the
// account comes from the plain agent, the only one that has it.
TEST(LeadWorkObservations, AnObservationCarriesItsRowsEvidence)
{
    auto lane = agentRow(AgentKind::lane, AgentState::running);
    lane.activityPhase = AgentActivityPhase::running;
    lane.requestedModel = QStringLiteral("asked-for");
    // A served model is given and marked as known, but its source is unknown, so the evidence must
    // still say that none was reported.
    lane.observedModel = QStringLiteral("served");
    lane.modelKnown = true;
    lane.servedModelSource = AgentModelSource::unknown;
    lane.worker = QStringLiteral("lane-worker");
    auto first = agentRow(AgentKind::zorevu, AgentState::running);
    first.account = QStringLiteral("default");
    auto row = rowOf({{}, {first, lane}, {liveRecord("working")}});
    // Built in local time so that the printed 15:04 holds in whatever time zone the test runs.
    row.lastUpdated = QDateTime(QDate(2026, 3, 1), QTime(15, 4), Qt::LocalTime);

    const LeadWorkObservation observation(row, now);
    EXPECT_EQ(observation.id, row.id());
    EXPECT_EQ(observation.hostName, "Studio");
    EXPECT_EQ(observation.state, S::running);
    EXPECT_EQ(observation.route, "lane-worker");
    EXPECT_EQ(observation.requestedModel, "asked-for");
    // The served model counts only from the manifest.
    EXPECT_EQ(observation.observedModel, std::nullopt);
    EXPECT_FALSE(observation.stale);
    EXPECT_FALSE(observation.detectedProcessOnly);

    // A fixed locale pins the order of day and month; the machine's own locale could print the
    // date differently.
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_EQ(observation.evidence(british),
              (std::vector<LeadEvidence>{{"Reported state", "Running"},
                                         {"Observation", "Live"},
                                         {"Sources", "Agent · Reported by your computer · Worker"},
                                         {"Route", "lane-worker"},
                                         {"Requested model", "asked-for"},
                                         {"Observed model", "Not reported"},
                                         {"Account", "Your Zorevu login"},
                                         {"Project", "Not reported"},
                                         {"Computer", "Studio"},
                                         {"Evidence time", "01/03/2026 15:04"}}));

    // The only record belongs to a stale feed, so the row is stale and its "working" is not
    // believed.
    const LeadWorkObservation bare(rowOf({{}, {}, {liveRecord("working")}, false, false, true}), now);
    EXPECT_TRUE(bare.stale);
    EXPECT_EQ(bare.state, S::unknown);
    const auto evidence = bare.evidence(british);
    // Missing values keep their line and read "Not reported", so there are ten lines for a bare
    // row too and the indexes below still point at the route and the time.
    ASSERT_EQ(evidence.size(), 10u);
    EXPECT_EQ(evidence[3], (LeadEvidence{"Route", "Not reported"}));
    EXPECT_EQ(evidence[9], (LeadEvidence{"Evidence time", "Not reported"}));
}

// State outranks time: "waits" leads although it is 500 seconds old, and "done" comes last
// although it is only one second old. Within a state the newest comes first, equal times fall back
// to the id, and a row without a time follows those that have one.
TEST(LeadWorkObservations, ThePanelListsLeadWorkByStateThenTimeThenId)
{
    // Takes the row by value and sets its age in seconds before now, so a larger number means an
    // older row.
    const auto observed = [](UnifiedSession row, qint64 seconds) {
        row.lastUpdated = now.addSecs(-seconds);
        return row;
    };
    const auto running = [&](const char* alias, qint64 seconds) {
        return observed(rowOf({{}, {}, {liveRecord("working")}}, alias), seconds);
    };
    // Listed out of order, with run-b before run-a at the same age, so the expected order cannot
    // come from the input. The last row is live and waiting and would rank near the top if its
    // provider did not keep it out.
    const std::vector<UnifiedSession> rows{
        running("run-b", 10),
        observed(rowOf({{}, {}, {liveRecord("waiting")}}, "waits"), 500),
        running("run-a", 10),
        observed(rowOf({{}, {}, {liveRecord("done", false)}}, "done"), 1),
        rowOf({{}, {}, {liveRecord("working")}}, "run-unseen"),
        running("run-newest", 1),
        // Not started through the lead.
        observed(rowOf({{}, {}, {runtimeRecord("acp", {{"controllerOwned", true}, {"state", "waiting"}})}}, "other"), 1),
    };
    // Drops the part of the id before the first slash and keeps the alias, so the expectations
    // need not repeat the host.
    const auto ids = [](const std::vector<LeadWorkObservation>& panel) {
        std::vector<QString> out;
        for (const auto& observation : panel)
            out.push_back(observation.id.section(u'/', 1));
        return out;
    };
    EXPECT_EQ(ids(LeadWorkObservation::panel(rows, now, 12)),
              (std::vector<QString>{"waits", "run-newest", "run-a", "run-b", "run-unseen", "done"}));
    // The limit is applied after sorting, so a limit of 2 keeps the two most pressing rows and not
    // the first two given. Zero and negative limits give an empty panel.
    EXPECT_EQ(ids(LeadWorkObservation::panel(rows, now, 2)), (std::vector<QString>{"waits", "run-newest"}));
    EXPECT_TRUE(LeadWorkObservation::panel(rows, now, 0).empty());
    EXPECT_TRUE(LeadWorkObservation::panel(rows, now, -1).empty());
}

} // namespace
} // namespace pelorin
