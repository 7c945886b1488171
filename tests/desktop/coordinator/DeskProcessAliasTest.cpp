/*
 * Checks which records count as a bare Codex process, known only by its pid and start time, and
 * which alias they give. The alias is built from those two numbers and must also be among the
 * record's own aliases. Anything that ties the record to a session, a terminal or a known state
 * rules it out. Inventory records and agent rows have their own conditions but give the same form
 * of alias, and gather() joins the two lists.
 */
#include "desktop/coordinator/DeskProcessAlias.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

// Matches the records below: pid 4242 and start 1700000000 are its last two parts, with the start
// written as a whole number.
const QString alias = QStringLiteral("process:codex:4242:1700000000");

InventorySession bareProcess()
{
    InventorySession record;
    record.kind = InventoryKind::detectedProcess;
    record.engine.id = EngineId::codex;
    record.observation = SessionObservation::unresolved;
    record.pid = 4242;
    record.startedTs = 1700000000.0;
    // The expected alias is second on purpose: it may stand anywhere in the list.
    record.aliases = std::vector<QString>{QStringLiteral("other"), alias};
    return record;
}

AgentRow bareAgent()
{
    AgentRow record;
    record.kind = AgentKind::codex;
    record.observation = SessionObservation::unresolved;
    record.state = AgentState::unknown;
    // The pid is a floating-point number in an agent row, so a fraction is possible here and has
    // its own case below.
    record.pid = 4242.0;
    record.startedAt = 1700000000.0;
    record.aliases = std::vector<QString>{alias};
    return record;
}

TEST(DeskProcessAliases, AnInventoryRecordQualifiesOnlyAsABareCodexProcess)
{
    struct Case {
        const char* name;
        std::function<void(InventorySession&)> change;
        bool qualifies;
    };
    // Each refused row changes one thing in a record that otherwise qualifies, so a failure points
    // to the condition that broke. An absent observation is not the same as an unresolved one and
    // is refused.
    const std::vector<Case> cases{
        {"bare process", [](InventorySession&) {}, true},
        {"another kind", [](InventorySession& r) { r.kind = InventoryKind::terminal; }, false},
        {"another engine", [](InventorySession& r) { r.engine.id = EngineId::zorevu; }, false},
        {"a native id", [](InventorySession& r) { r.nativeId = QStringLiteral("n"); }, false},
        {"a live observation", [](InventorySession& r) { r.observation = SessionObservation::live; }, false},
        {"no observation", [](InventorySession& r) { r.observation.reset(); }, false},
        {"pid zero", [](InventorySession& r) { r.pid = 0; }, false},
        {"no start", [](InventorySession& r) { r.startedTs.reset(); }, false},
        {"fractional start", [](InventorySession& r) { r.startedTs = 1700000000.5; }, false},
        {"start beyond exact doubles", [](InventorySession& r) { r.startedTs = 9007199254740992.0; }, false},
        {"largest exact start",
         [](InventorySession& r) {
             // 9007199254740991 is 2^53 - 1, the last value up to which a double holds every whole
             // number exactly; the row above is one higher and is refused. The alias list changes
             // along with the start, because the old alias would no longer match.
             r.startedTs = 9007199254740991.0;
             r.aliases = std::vector<QString>{QStringLiteral("process:codex:4242:9007199254740991")};
         },
         true},
        {"alias not listed", [](InventorySession& r) { r.aliases = std::vector<QString>{QStringLiteral("x")}; }, false},
        {"no aliases", [](InventorySession& r) { r.aliases.reset(); }, false},
    };
    for (const Case& c : cases) {
        auto record = bareProcess();
        c.change(record);
        EXPECT_EQ(DeskProcessAlias::of(record).has_value(), c.qualifies) << c.name;
    }
    // The table checks only whether there is an alias; this checks its text.
    EXPECT_EQ(DeskProcessAlias::of(bareProcess()), alias);
}

TEST(DeskProcessAliases, AnAgentRecordQualifiesOnlyWithoutAnythingOfASession)
{
    struct Case {
        const char* name;
        std::function<void(AgentRow&)> change;
        bool qualifies;
    };
    // A control is harmless while it has no session and can neither send nor interrupt. Each of
    // the three is set alone in a row of its own, so none may be dropped from the check.
    const std::vector<Case> cases{
        {"bare agent", [](AgentRow&) {}, true},
        {"an inert control", [](AgentRow& r) { r.control = SessionControl{}; }, true},
        {"another kind", [](AgentRow& r) { r.kind = AgentKind::zorevu; }, false},
        {"a known state", [](AgentRow& r) { r.state = AgentState::running; }, false},
        {"a history observation", [](AgentRow& r) { r.observation = SessionObservation::history; }, false},
        {"a log", [](AgentRow& r) { r.logRef = AgentLogRef{}; }, false},
        {"a terminal", [](AgentRow& r) { r.tty = QStringLiteral("/dev/pts/3"); }, false},
        {"a control with a session", [](AgentRow& r) { r.control = SessionControl{QStringLiteral("s")}; }, false},
        {"a control that sends", [](AgentRow& r) { r.control = SessionControl{std::nullopt, true}; }, false},
        {"a control that interrupts",
         [](AgentRow& r) { r.control = SessionControl{std::nullopt, false, true}; }, false},
        {"fractional pid", [](AgentRow& r) { r.pid = 4242.5; }, false},
        {"no pid", [](AgentRow& r) { r.pid.reset(); }, false},
        {"start zero", [](AgentRow& r) { r.startedAt = 0.0; }, false},
    };
    for (const Case& c : cases) {
        auto record = bareAgent();
        // Applied to a fresh copy, so no change carries over into the next row.
        c.change(record);
        EXPECT_EQ(DeskProcessAlias::of(record).has_value(), c.qualifies) << c.name;
    }
}

TEST(DeskProcessAliases, GatheredInventoryFirstThenAgents)
{
    auto agent = bareAgent();
    // The pid 7.0 must come out as "7" in the alias, without a decimal part.
    agent.pid = 7.0;
    agent.aliases = std::vector<QString>{QStringLiteral("process:codex:7:1700000000")};
    auto skipped = bareProcess();
    // The native id alone disqualifies this record. It stands first in the inventory and simply
    // leaves no entry, so the result holds two aliases and not three.
    skipped.nativeId = QStringLiteral("n");
    EXPECT_EQ(DeskProcessAlias::gather({skipped, bareProcess()}, {agent}),
              (std::vector<QString>{alias, QStringLiteral("process:codex:7:1700000000")}));
}

} // namespace
} // namespace pelorin
