/*
 * Pins down what a UnifiedSession shows for a given mix of inventory, agent and runtime records,
 * from tone and labels to the control it offers and whether it is finished. Small builders make
 * one row with plain defaults, a test changes the fields it is about, and sessionOf joins the rows
 * and stale flags into a session. Tables of named cases carry the larger mixes, with the name
 * printed on failure. Methods that depend on the time get it as an argument, so a test can step
 * past a deadline without waiting.
 */
#include "client/models/UnifiedSession.h"

#include "tests/client/models/UnifiedSessionRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

using test::now;
using test::Records;
using test::sessionOf;
using test::studio;

// Short times read "15:04" here, whatever the machine's own locale.
const QLocale british(QLocale::English, QLocale::UnitedKingdom);

// Without an observation the row does not count as seen live: a session of this row alone reads
// "Not confirmed". The id is the same for each row built here, so two rows in one session share
// it.
InventorySession inventoryRow(InventoryKind kind = InventoryKind::zorevuCLI,
                              InventoryState state = InventoryState::working,
                              std::optional<SessionObservation> observation = std::nullopt)
{
    InventorySession row;
    row.id = QStringLiteral("i1");
    row.kind = kind;
    row.engine = {EngineId::zorevu, QStringLiteral("Zorevu CLI"), std::nullopt};
    row.title = QStringLiteral("Inventory title");
    row.state = state;
    row.observation = observation;
    return row;
}

// Leaves title-giving fields, project, account and model unset, so that whatever a test expects of
// them comes from what it set itself or from a fallback.
AgentRow agentRow(AgentKind kind = AgentKind::zorevu, AgentState state = AgentState::running,
                  std::optional<SessionObservation> observation = std::nullopt)
{
    AgentRow row;
    row.id = QStringLiteral("a1");
    row.kind = kind;
    row.state = state;
    row.observation = observation;
    return row;
}

// Unlike agentRow, a lane is live unless the test says otherwise, so a running lane gives an
// active tone without further setup.
AgentRow laneRow(AgentState state, std::optional<SessionObservation> observation = SessionObservation::live)
{
    return agentRow(AgentKind::lane, state, observation);
}

// The provider and the metadata decide nearly everything the tests read from a runtime record. The
// update time is fixed at 1,000 seconds before now, and active is a field of its own: a record can
// be inactive whatever its metadata says.
RuntimeSession runtimeRecord(const char* provider, JSONValue::Object metadata = {}, bool active = true)
{
    RuntimeSession record;
    record.identity = {QStringLiteral("gw"), QString::fromUtf8(provider), QStringLiteral("n1"), QStringLiteral("g1")};
    record.metadata = JSONValue(std::move(metadata));
    record.updatedAt = 1'799'999'000'000;
    record.active = active;
    return record;
}

// An agent row for a process that was found but whose session could not be resolved. The alias
// repeats the kind, pid and start of the fields above it, so change them together.
AgentRow codexProcess()
{
    AgentRow row = agentRow(AgentKind::codex, AgentState::unknown, SessionObservation::unresolved);
    row.pid = 4242;
    row.startedAt = 1700000000;
    row.aliases = std::vector<QString>{QStringLiteral("process:codex:4242:1700000000")};
    return row;
}

// Has a session id, may send and may not interrupt. The id matters: a control without one can do
// neither, as the control test shows.
const SessionControl sends{QStringLiteral("c1"), true, false, std::nullopt};

// An acp record that lists actions reads "Read-only" where one without them reads "History only",
// so this list alone moves the access label.
const JSONValue::Array someActions{JSONValue("turn.send")};

// The cases also fix which record gives the state. An inventory row observed live comes first,
// then a live agent, and if neither is live the inventory again; a stale feed gives way to a fresh
// one. With a live idle inventory row and a live running agent the state is therefore "Idle",
// while the tone still turns active because of the agent.
TEST(UnifiedSessionPresentation, ToneStateSourcesObservationAndAccess)
{
    struct Case {
        const char* name;
        // Filled by position: inventory, agents, runtime, then the stale flags in the same order.
        // Flags left out are false, so {{repliable}, {}, {}, true} marks only the inventory stale,
        // and {..., false, false, true} only the runtime.
        Records records;
        // Not simply a colour for the state. The acp record whose controllerOwned is the string
        // "true" instead of the boolean stays idle although its state reads "Working", since
        // ownership is not confirmed. A session without records counts as stale, not idle.
        SessionTone tone;
        // Known words get fixed phrases, such as "initializing" to "Starting" and
        // "waiting-on-user" to "Waiting on you". A word of the runtime's own is split at its
        // hyphens and capitalised anew: "needs-a-BIG-hand" becomes "Needs A Big Hand".
        const char* state;
        // Two sources are joined by a middle dot, with the agent's first in the cases here. A
        // stale feed still names its source, and a worker row beside a lane gives "Worker" once,
        // not twice. Without records the text is empty.
        const char* sources;
        // One live record is enough for "Live", even beside an unresolved one. A history row
        // beside an unresolved row reads "Not confirmed", not "History". "Stale" appears when the
        // only feed with records is stale, or when there are no records.
        const char* observation;
        // Staleness outweighs what the records allow: a control that sends reads "Read-only" once
        // the inventory is stale, and a managed record reads "Reconnecting" although it lists
        // actions.
        const char* access;
    };
    // Used in two cases that differ only in the inventory's stale flag: fresh it reads "You can
    // reply", stale it reads "Read-only". That shows the flag, not the row, takes the reply away.
    auto repliable = inventoryRow(InventoryKind::zorevuCLI, InventoryState::working, SessionObservation::live);
    repliable.control = sends;
    auto terminal = inventoryRow(InventoryKind::terminal, InventoryState::idle, SessionObservation::unresolved);
    auto idleLane = laneRow(AgentState::idle, SessionObservation::history);
    idleLane.kind = AgentKind::lane;

    const std::vector<Case> cases{
        {"only a bare Codex process",
         {{}, {codexProcess()}},
         SessionTone::idle,
         "Session details unavailable",
         "Process on your computer",
         "Detected process",
         "Read-only"},
        {"every feed stale, a control that sends",
         {{repliable}, {}, {}, true},
         SessionTone::stale,
         "Working",
         "Zorevu CLI",
         "Stale",
         "Read-only"},
        {"the controller runs it",
         {{}, {}, {runtimeRecord("acp", {{"controllerOwned", true}, {"state", "working"}, {"actions", someActions}})}},
         SessionTone::active,
         "Running",
         "Agent session",
         "Live",
         "Read-only"},
        {"the controller waits for the owner",
         {{}, {}, {runtimeRecord("acp", {{"controllerOwned", true}, {"state", "waiting-on-user"}})}},
         SessionTone::waiting,
         "Waiting on you",
         "Agent session",
         "Live",
         "History only"},
        {"an acp record the controller does not own",
         {{}, {}, {runtimeRecord("acp", {{"controllerOwned", "true"}, {"state", "working"}, {"processState", "running"}})}},
         SessionTone::idle,
         "Working",
         "Agent session",
         "Not confirmed",
         "History only"},
        {"a hyphenated state of its own",
         {{}, {}, {runtimeRecord("codex-native", {{"generationVerified", true}, {"state", "needs-a-BIG-hand"}})}},
         SessionTone::idle,
         "Needs A Big Hand",
         "Codex session",
         "Live",
         "History only"},
        {"no state reported",
         {{}, {}, {runtimeRecord("custom")}},
         SessionTone::idle,
         "Unknown",
         "Reported by your computer",
         "Not confirmed",
         "Read-only"},
        {"starting, its process running",
         {{}, {}, {runtimeRecord("codex-cloud", {{"state", "initializing"}, {"processState", "running"}})}},
         SessionTone::idle,
         "Starting",
         "Codex session",
         "Live",
         "Read-only"},
        {"a managed record whose computer feed failed",
         {{}, {}, {runtimeRecord("managed-zorevu", {{"actions", someActions}})}, false, false, true},
         SessionTone::stale,
         "Activity unknown",
         "Zorevu session",
         "Stale",
         "Reconnecting"},
        {"a verified managed record without actions",
         {{}, {}, {runtimeRecord("managed-zorevu", {{"nativeSessionVerified", true}, {"controllerOwned", true}, {"state", "idle"}})}},
         SessionTone::idle,
         "Idle",
         "Zorevu session",
         "Live",
         "History only"},
        {"a record no longer active",
         {{}, {}, {runtimeRecord("zorevu-cli", {{"state", "ended"}}, false)}},
         SessionTone::ended,
         "Ended",
         "Zorevu session",
         "Not confirmed",
         "Read-only"},
        {"a running lane",
         {{}, {laneRow(AgentState::running)}},
         SessionTone::active,
         "Running",
         "Worker",
         "Live",
         "Read-only"},
        {"an idle lane with a history",
         {{}, {idleLane}},
         SessionTone::idle,
         "Idle",
         "Worker",
         "History",
         "Read-only"},
        {"a lane the agents feed lost, the inventory working",
         {{inventoryRow(InventoryKind::worker, InventoryState::working, SessionObservation::history)},
          {laneRow(AgentState::idle)},
          {},
          false,
          true},
         SessionTone::active,
         "Working",
         "Worker",
         "History",
         "Read-only"},
        {"a terminal and a live Codex agent",
         {{terminal}, {agentRow(AgentKind::codex, AgentState::running, SessionObservation::live)}},
         SessionTone::active,
         "Running",
         "Codex session · Terminal",
         "Live",
         "Read-only"},
        {"the inventory observed live speaks first",
         {{inventoryRow(InventoryKind::zorevuCLI, InventoryState::idle, SessionObservation::live)},
          {agentRow(AgentKind::pane, AgentState::running, SessionObservation::live)}},
         SessionTone::active,
         "Idle",
         "Agent · Zorevu CLI",
         "Live",
         "Read-only"},
        {"neither observed live: the inventory",
         {{inventoryRow(InventoryKind::managed, InventoryState::unknown, SessionObservation::history)},
          {agentRow(AgentKind::pane, AgentState::idle, SessionObservation::unresolved)}},
         SessionTone::idle,
         "Activity unknown",
         "Agent · Zorevu session",
         "Not confirmed",
         "Read-only"},
        {"waiting on the owner in the inventory",
         {{inventoryRow(InventoryKind::unknown, InventoryState::waitingOnUser)}},
         SessionTone::waiting,
         "Waiting on you",
         "Unrecognised session",
         "Not confirmed",
         "Read-only"},
        {"finished agent while the inventory is stale",
         {{inventoryRow()}, {agentRow(AgentKind::zorevu, AgentState::finished)}, {}, true},
         SessionTone::ended,
         "Finished",
         "Agent · Zorevu CLI",
         "Not confirmed",
         "Read-only"},
        {"a live agent still working outweighs a dead inventory row",
         {{inventoryRow(InventoryKind::zorevuCLI, InventoryState::dead)},
          {agentRow(AgentKind::zorevu, AgentState::running, SessionObservation::live)}},
         SessionTone::active,
         "Running",
         "Agent · Zorevu CLI",
         "Live",
         "Read-only"},
        {"a repliable session", {{repliable}}, SessionTone::active, "Working", "Zorevu CLI", "Live", "You can reply"},
        {"no records at all", {}, SessionTone::stale, "Activity unknown", "", "Stale", "Read-only"},
    };
    for (const Case& c : cases) {
        // The table is const and sessionOf takes its records by value, so each case hands over a
        // copy and the moves inside leave the table whole.
        const UnifiedSession session = sessionOf(c.records);
        // Names the case in a failure of any of the five expectations below, which would otherwise
        // show only the two differing values.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(session.tone(now), c.tone);
        EXPECT_EQ(session.state(now), QString::fromUtf8(c.state));
        EXPECT_EQ(session.sources(), QString::fromUtf8(c.sources));
        EXPECT_EQ(session.observation(), QString::fromUtf8(c.observation));
        EXPECT_EQ(session.accessLabel(), QString::fromUtf8(c.access));
    }
}

// A detected process must not pass for a session: even fields that are filled in stay hidden, and
// the title says only what was found.
TEST(UnifiedSessionPresentation, ABareProcessShowsNothingOfASession)
{
    auto session = sessionOf({{}, {codexProcess()}});
    // An ordinary agent row with this account would read "Your Zorevu login". Setting account,
    // project and model first matters, because with empty fields the expectations of nullopt below
    // would hold for the wrong reason.
    session.agents.edit(0).account = QStringLiteral("default");
    session.agents.edit(0).project = {QStringLiteral("web"), QStringLiteral("/src/web")};
    session.agents.edit(0).model = QStringLiteral("gpt");
    EXPECT_EQ(session.title(), "Codex process");
    EXPECT_EQ(session.project(), std::nullopt);
    EXPECT_EQ(session.account(), std::nullopt);
    EXPECT_EQ(session.path(), std::nullopt);
    EXPECT_EQ(session.model(), std::nullopt);
    EXPECT_EQ(session.summary(), std::nullopt);
    EXPECT_EQ(session.control(), std::nullopt);
    // An unknown state is not an ended one, so a process nobody can read does not count as
    // finished.
    EXPECT_FALSE(session.finished());
}

// Two questions are kept apart: pendingReview asks whether the review pends at the given time,
// mayPendReview whether it could at some other time. A caller can rely on the second to know that
// the answer may change without any record changing.
TEST(UnifiedSessionPresentation, APendingReviewCountsForTwoMinutes)
{
    // This lane meets each condition: it is a lane, is flagged, has the pending disposition and
    // was observed 30 seconds before now. The cases further down take these away one at a time.
    auto lane = laneRow(AgentState::finished);
    lane.pendingReview = true;
    lane.reviewDisposition = AgentReviewDisposition::pending;
    lane.reviewObservedAt = double(now.toMSecsSinceEpoch() - 30'000);
    const auto session = sessionOf({{}, {lane}});

    EXPECT_TRUE(session.pendingReview(now));
    EXPECT_TRUE(session.mayPendReview());
    // The pending review lifts a finished lane from ended to waiting and adds its suffix to the
    // state. Once the time has run out, both fall back, as the later checks show.
    EXPECT_EQ(session.tone(now), SessionTone::waiting);
    EXPECT_EQ(session.state(now), "Finished · Pending review");

    const QDateTime later = now.addSecs(91);  // 121 s after the observation
    EXPECT_FALSE(session.pendingReview(later));
    EXPECT_TRUE(session.mayPendReview());  // what the time alone ends, the clock alone tells
    EXPECT_EQ(session.tone(later), SessionTone::ended);
    EXPECT_EQ(session.state(later), "Finished");

    // Whether the session may still pend at another time: never, where its lane no longer waits.
    struct Case {
        const char* name;
        // Changes a copy of the pending session in one respect, so that a case fails for that
        // respect alone.
        std::function<void(UnifiedSession&)> change;
        bool mayPend;
    };
    // Each change stops the review from pending now, but only some rule it out for good. An
    // observation 1 ms in the future becomes valid as the clock moves on, and a stale feed or live
    // runtime work only hides the review, so those three still may pend. Without the flag, the
    // pending disposition, the lane kind or an observation time, no clock can bring it back.
    const std::vector<Case> cases{
        {"observed in the future",
         [](UnifiedSession& s) { s.agents.edit(0).reviewObservedAt = now.toMSecsSinceEpoch() + 1.0; }, true},
        {"accepted", [](UnifiedSession& s) { s.agents.edit(0).reviewDisposition = AgentReviewDisposition::accepted; },
         false},
        {"no longer flagged", [](UnifiedSession& s) { s.agents.edit(0).pendingReview = false; }, false},
        {"not a lane", [](UnifiedSession& s) { s.agents.edit(0).kind = AgentKind::zorevu; }, false},
        {"never observed", [](UnifiedSession& s) { s.agents.edit(0).reviewObservedAt = std::nullopt; }, false},
        {"agents stale", [](UnifiedSession& s) { s.agentsStale = true; }, true},
        {"live runtime work", [](UnifiedSession& s) {
             // An owned record with the state "busy" counts as live work, and such work outranks a
             // lane that waits for review.
             s.runtimeRecords = {runtimeRecord("acp", {{"controllerOwned", true}, {"state", "busy"}})};
         }, true},
    };
    for (const Case& c : cases) {
        auto changed = session;
        c.change(changed);
        EXPECT_FALSE(changed.pendingReview(now)) << c.name;
        EXPECT_EQ(changed.mayPendReview(), c.mayPend) << c.name;
    }
    // The end of the window is excluded: at an age of exactly 120,000 ms the review no longer
    // pends. Together with the 30 seconds above, this catches a comparison that lets the last
    // millisecond in.
    auto boundary = session;
    boundary.agents.edit(0).reviewObservedAt = now.toMSecsSinceEpoch() - 120'000.0;
    EXPECT_FALSE(boundary.pendingReview(now));
}

// The order the table fixes: the runtime record's provider, even when stale; then a Zorevu engine;
// then a Codex agent or model family; then the engine's label; then the agent's model family; and
// "Other" when nothing speaks.
TEST(UnifiedSessionPresentation, ProviderNamesTheOneWhoRunsIt)
{
    // A pane does not say who runs it, so the family has to come from the worker name: "gpt-5"
    // leads to "Codex".
    auto codexWorker = agentRow(AgentKind::pane);
    codexWorker.worker = QStringLiteral("gpt-5");
    // Here the family comes from the model instead, "GLM-4.6" to "GLM". It is weaker than an
    // engine label: beside codexEngine the answer is "Codex CLI".
    auto glmWorker = agentRow(AgentKind::pane);
    glmWorker.model = QStringLiteral("GLM-4.6");
    // The label differs from the plain "Codex" that an agent or family yields, so the expected
    // text tells which of the two rules answered.
    auto codexEngine = inventoryRow();
    codexEngine.engine = {EngineId::codex, QStringLiteral("Codex CLI"), std::nullopt};

    struct Case {
        const char* name;
        Records records;
        const char* provider;
    };
    // An acp record takes its name from the metadata. A known id gets its own spelling, "zai" to
    // "Z.AI"; another is capitalised word by word, "open ROUTER" to "Open Router"; with none given
    // the result is "Ai". Providers that match no rule pass through unchanged, as "my-runner"
    // does.
    const std::vector<Case> cases{
        {"acp naming no provider", {{}, {}, {runtimeRecord("acp")}}, "Ai"},
        {"acp naming a known provider", {{}, {}, {runtimeRecord("acp", {{"provider", "zai"}})}}, "Z.AI"},
        {"acp naming another provider", {{}, {}, {runtimeRecord("acp", {{"provider", "open ROUTER"}})}}, "Open Router"},
        {"Codex natively", {{}, {}, {runtimeRecord("codex-native")}}, "Codex"},
        {"a Zorevu provider, stale", {{codexEngine}, {}, {runtimeRecord("zorevu-pty")}, false, false, true}, "Zorevu"},
        {"managed Zorevu", {{}, {}, {runtimeRecord("managed-zorevu")}}, "Zorevu"},
        {"any other provider as it is", {{}, {}, {runtimeRecord("my-runner")}}, "my-runner"},
        {"a Zorevu engine", {{inventoryRow()}, {codexWorker}}, "Zorevu"},
        {"a Codex agent", {{codexEngine}, {agentRow(AgentKind::codex)}}, "Codex"},
        {"a Codex model family", {{codexEngine}, {codexWorker}}, "Codex"},
        {"the engine label", {{codexEngine}, {glmWorker}}, "Codex CLI"},
        {"no rows", {}, "Other"},
        {"another family", {{}, {glmWorker}}, "GLM"},
        {"no family", {{}, {agentRow(AgentKind::pane)}}, "Other"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionOf(c.records).provider(), QString::fromUtf8(c.provider)) << c.name;
}

// Each field is looked up by itself, first in the runtime metadata, then in the inventory, then in
// the agent row. One session can thus take its path from one record and its title from another.
// Each source carries different text, so the result shows where it came from.
TEST(UnifiedSessionPresentation, TitleProjectAccountPathAndModelTakeTheFirstThatSpeaks)
{
    auto inventory = inventoryRow();
    inventory.project = InventoryProject{QStringLiteral("inv-project"), QStringLiteral("/inv")};
    inventory.account = QStringLiteral("inv-account");
    inventory.engine.model = QStringLiteral("inv-model");
    inventory.description = QStringLiteral("What it does");
    auto agent = agentRow();
    agent.project = {QStringLiteral("agent-project"), QStringLiteral("/agent")};
    agent.account = QStringLiteral("default");
    agent.model = QStringLiteral("agent-model");
    // Blank text counts as no task, so the title of a session with only this agent falls back to
    // "Zorevu session".
    agent.task = QStringLiteral("  ");
    // Holds both keys of two pairs: accountLabel wins over account, giving "Team", and path wins
    // over cwd, giving "/rt".
    const auto metadata = JSONValue::Object{{"title", "Runtime title"},   {"project", "rt-project"}, {"accountLabel", "Team"},
                                            {"account", "rt-account"},    {"path", "/rt"},           {"cwd", "/cwd"},
                                            {"model", "rt-model"}};

    const auto everything = sessionOf({{inventory}, {agent}, {runtimeRecord("acp", metadata)}});
    EXPECT_EQ(everything.title(), "Runtime title");
    EXPECT_EQ(everything.project(), "rt-project");
    EXPECT_EQ(everything.account(), "Team");
    EXPECT_EQ(everything.path(), "/rt");
    EXPECT_EQ(everything.model(), "rt-model");
    EXPECT_EQ(everything.summary(), "What it does");

    // A title that is not a string is passed over instead of being shown as "3", and cwd serves as
    // the path once path is missing.
    const auto rows = sessionOf({{inventory}, {agent}, {runtimeRecord("acp", {{"cwd", "/cwd"}, {"title", 3}})}});
    EXPECT_EQ(rows.title(), "Inventory title");
    EXPECT_EQ(rows.project(), "inv-project");
    EXPECT_EQ(rows.account(), "inv-account");
    EXPECT_EQ(rows.path(), "/cwd");
    EXPECT_EQ(rows.model(), "inv-model");

    const auto agentOnly = sessionOf({{}, {agent}});
    EXPECT_EQ(agentOnly.title(), "Zorevu session");
    EXPECT_EQ(agentOnly.project(), "agent-project");
    // The account id "default" is never shown as such here: both an agent row and a runtime record
    // with it give the wording for the user's own login.
    EXPECT_EQ(agentOnly.account(), "Your Zorevu login");
    EXPECT_EQ(agentOnly.path(), "/agent");
    EXPECT_EQ(agentOnly.model(), "agent-model");
    EXPECT_EQ(agentOnly.summary(), std::nullopt);

    // An inventory row without a project leaves the project to the agent row.
    auto bare = inventory;
    bare.project.reset();
    EXPECT_EQ(sessionOf({{bare}, {agent}}).project(), "agent-project");
    EXPECT_EQ(sessionOf({}).title(), "Session");
    EXPECT_EQ(sessionOf({{}, {}, {runtimeRecord("acp", {{"account", "default"}})}}).account(), "Your Zorevu login");

    // A lane alone decides the model, stale or not: only a model its manifest served.
    auto lane = laneRow(AgentState::running);
    lane.observedModel = QStringLiteral("served");
    lane.modelKnown = true;
    lane.servedModelSource = AgentModelSource::manifest;
    // The last flag marks the agents stale and a second agent row stands beside the lane, yet the
    // lane's "served" still beats the runtime's "rt-model".
    EXPECT_EQ(sessionOf({{inventory}, {agent, lane}, {runtimeRecord("acp", metadata)}, false, true}).model(), "served");
    lane.servedModelSource = AgentModelSource::unknown;
    // An unproven model gives no answer at all. Falling back to "rt-model" or "inv-model" would
    // show a model the lane may not have run on.
    EXPECT_EQ(sessionOf({{inventory}, {lane}, {runtimeRecord("acp", metadata)}}).model(), std::nullopt);
    lane.servedModelSource = AgentModelSource::manifest;
    // The source is right again but the model is not marked as known, so both conditions have to
    // hold.
    lane.modelKnown = false;
    EXPECT_EQ(sessionOf({{}, {lane}}).model(), std::nullopt);
}

TEST(UnifiedSessionPresentation, TheControlPrefersOneThatSendsThenOneThatInterrupts)
{
    const SessionControl interrupts{QStringLiteral("c0"), false, true, std::nullopt};
    // Both permissions are set but the session id is missing, so it can neither send nor
    // interrupt.
    const SessionControl inert{std::nullopt, true, true, std::nullopt};
    const auto withControl = [](InventorySession row, SessionControl control) {
        row.control = control;
        return row;
    };
    const auto agentWithControl = [](AgentRow row, SessionControl control) {
        row.control = control;
        return row;
    };
    auto unknownEngine = inventoryRow();
    unknownEngine.engine.id = EngineId::unknown;

    struct Case {
        const char* name;
        Records records;
        // What control() returns, checked apart from what may be done with it. A finished session
        // still returns its control while canSend is false, and a control without an id is
        // returned when there is no better one.
        std::optional<SessionControl> control;
        bool canSend;
        bool canInterrupt;
    };
    // A control that sends wins over an earlier one that only interrupts, even from the other
    // feed. The control without an id does not count as sending, so the interrupting row after it
    // is chosen. Rows of an unknown engine or kind and rows of a stale feed drop out before the
    // choice, which may leave the weaker control or none.
    const std::vector<Case> cases{
        {"interrupting first, sending second",
         {{withControl(inventoryRow(), interrupts)}, {agentWithControl(agentRow(), sends)}},
         sends,
         true,
         false},
        {"only one that interrupts", {{withControl(inventoryRow(), inert), withControl(inventoryRow(), interrupts)}}, interrupts, false, true},
        {"without a session id nothing can be sent", {{withControl(inventoryRow(), inert)}}, inert, false, false},
        {"an unknown engine's control is skipped", {{withControl(unknownEngine, sends)}}, std::nullopt, false, false},
        {"an unknown kind's control is skipped",
         {{withControl(inventoryRow(InventoryKind::unknown), sends)}, {agentWithControl(agentRow(AgentKind::unknown), sends)}},
         std::nullopt,
         false,
         false},
        {"a stale inventory's control is skipped",
         {{withControl(inventoryRow(), sends)}, {agentWithControl(agentRow(), interrupts)}, {}, true},
         interrupts,
         false,
         true},
        {"a stale agent feed's control is skipped",
         {{withControl(inventoryRow(), interrupts)}, {agentWithControl(agentRow(), sends)}, {}, false, true},
         interrupts,
         false,
         true},
        {"finished work takes no message",
         {{withControl(inventoryRow(InventoryKind::zorevuCLI, InventoryState::finished), sends)}},
         sends,
         false,
         false},
    };
    for (const Case& c : cases) {
        const auto session = sessionOf(c.records);
        EXPECT_EQ(session.control(), c.control) << c.name;
        EXPECT_EQ(session.canSend(), c.canSend) << c.name;
        EXPECT_EQ(session.canInterrupt(), c.canInterrupt) << c.name;
    }
    EXPECT_EQ(sessionOf({{withControl(inventoryRow(), interrupts)}}).accessLabel(), "You can stop it");
}

TEST(UnifiedSessionPresentation, ProcessLabelsShowWhatIsKnown)
{
    // Built in local time because the label shows local time; the text is then "15:04" in any time
    // zone. The 30 seconds are dropped, not rounded up.
    const QDateTime started(QDate(2026, 3, 1), QTime(15, 4, 30), Qt::LocalTime);
    auto process = codexProcess();
    process.startedAt = double(started.toMSecsSinceEpoch());
    const auto withStart = sessionOf({{}, {process}});
    EXPECT_EQ(withStart.processMetadataLabel(british), "PID 4242 · Started 15:04");
    EXPECT_EQ(withStart.processRowLabel(british), "Conversation unavailable · Started 15:04");

    // Without a start the separator has to go too, leaving "PID 4242" with nothing trailing.
    process.startedAt.reset();
    const auto pidOnly = sessionOf({{}, {process}});
    EXPECT_EQ(pidOnly.processMetadataLabel(british), "PID 4242");
    EXPECT_EQ(pidOnly.processRowLabel(british), "Conversation unavailable");

    EXPECT_EQ(sessionOf({}).processMetadataLabel(british), "");
    // A start no clock can show is left out rather than shown wrong.
    auto far = inventoryRow(InventoryKind::detectedProcess);
    // Far beyond what a 64-bit millisecond count can hold, about 9.2e18, so the value has to be
    // checked before it is turned into a date. It also covers the start time of an inventory row,
    // where the cases above use an agent's.
    far.startedTs = 1e300;
    EXPECT_EQ(sessionOf({{far}}).processRowLabel(british), "Conversation unavailable");
}

// A lane's state overrides the inventory's, and a current runtime record overrides the inventory
// too. Only when the runtime is stale does the answer pass on to the rows.
TEST(UnifiedSessionPresentation, FinishedFollowsTheRecordThatSpeaksFirst)
{
    struct Case {
        const char* name;
        Records records;
        bool finished;
    };
    // The dead inventory row appears three times with different answers: a running lane or live
    // runtime work beside it means not finished, a stale runtime leaves it finished. A runtime
    // record that is active but gives no state does not count as finished, and an agent row alone
    // decides even when its feed is stale.
    const std::vector<Case> cases{
        {"a dead lane", {{inventoryRow()}, {laneRow(AgentState::dead)}}, true},
        {"a running lane over a dead inventory row",
         {{inventoryRow(InventoryKind::zorevuCLI, InventoryState::dead)}, {laneRow(AgentState::running)}},
         false},
        {"an active runtime saying finished", {{}, {}, {runtimeRecord("acp", {{"state", "finished"}})}}, true},
        {"an active runtime without a state", {{}, {}, {runtimeRecord("acp")}}, false},
        {"a stale runtime leaves it to the inventory",
         {{inventoryRow(InventoryKind::zorevuCLI, InventoryState::dead)}, {}, {runtimeRecord("acp", {}, false)}, false, false, true},
         true},
        {"live runtime work is never finished",
         {{inventoryRow(InventoryKind::zorevuCLI, InventoryState::dead)},
          {},
          {runtimeRecord("acp", {{"controllerOwned", true}, {"state", "running"}})}},
         false},
        {"a finished agent alone", {{}, {agentRow(AgentKind::zorevu, AgentState::finished)}}, true},
        {"a stale finished agent alone", {{}, {agentRow(AgentKind::zorevu, AgentState::dead)}, {}, false, true}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sessionOf(c.records).finished(), c.finished) << c.name;
}

} // namespace
} // namespace pelorin
