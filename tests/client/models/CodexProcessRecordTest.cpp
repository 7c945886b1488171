/*
 * Pins when a row counts as a bare Codex process and so yields a process key, for inventory rows
 * and for agent rows. Both builders return a row that qualifies, and each table case applies a
 * small change to a fresh copy and states whether keyOf still gives a key. The last test takes the
 * agent's pid to the edges of its range.
 */
#include "client/models/CodexProcessRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace pelorin {
namespace {

// The key joins the pid and the whole start time in seconds. Both builders use these same numbers,
// and the row must list this key among its aliases to qualify.
const QString processKey = QStringLiteral("process:codex:4242:1700000000");

InventorySession bareProcess()
{
    InventorySession record;
    record.kind = InventoryKind::detectedProcess;
    record.engine.id = EngineId::codex;
    record.observation = SessionObservation::unresolved;
    record.pid = 4242;
    record.startedTs = 1700000000.0;
    // The key stands second on purpose of the check: it may be anywhere in the list, not just
    // first.
    record.aliases = std::vector<QString>{QStringLiteral("other"), processKey};
    return record;
}

AgentRow bareAgent()
{
    AgentRow record;
    record.kind = AgentKind::codex;
    record.observation = SessionObservation::unresolved;
    record.state = AgentState::unknown;
    // An agent row holds its pid as a double, unlike an inventory row, so fractions, infinities
    // and NaN have to be ruled out for it.
    record.pid = 4242.0;
    record.startedAt = 1700000000.0;
    record.aliases = std::vector<QString>{processKey};
    return record;
}

TEST(CodexProcessRecords, AnInventoryRowQualifiesOnlyAsABareCodexProcess)
{
    struct Case {
        const char* name;
        std::function<void(InventorySession&)> change;
        bool qualifies;
    };
    // Each refused case changes a single member of the qualifying row. The start must be a
    // positive whole number of at most 2^53 - 1, the largest up to which doubles hold every
    // integer.
    const std::vector<Case> cases{
        {"bare process", [](InventorySession&) {}, true},
        {"another kind", [](InventorySession& r) { r.kind = InventoryKind::terminal; }, false},
        {"another engine", [](InventorySession& r) { r.engine.id = EngineId::zorevu; }, false},
        {"a native id", [](InventorySession& r) { r.nativeId = QStringLiteral("n"); }, false},
        {"a live observation", [](InventorySession& r) { r.observation = SessionObservation::live; }, false},
        {"no observation", [](InventorySession& r) { r.observation.reset(); }, false},
        {"pid zero", [](InventorySession& r) { r.pid = 0; }, false},
        {"negative pid", [](InventorySession& r) { r.pid = -4242; }, false},
        {"no pid", [](InventorySession& r) { r.pid.reset(); }, false},
        {"no start", [](InventorySession& r) { r.startedTs.reset(); }, false},
        {"start zero", [](InventorySession& r) { r.startedTs = 0.0; }, false},
        {"fractional start", [](InventorySession& r) { r.startedTs = 1700000000.5; }, false},
        {"start beyond exact doubles", [](InventorySession& r) { r.startedTs = 9007199254740992.0; }, false},
        {"largest exact start",
         [](InventorySession& r) {
             // The key is derived from the start, so the alias has to change along with it or the
             // row would not list its own key.
             r.startedTs = 9007199254740991.0;
             r.aliases = std::vector<QString>{QStringLiteral("process:codex:4242:9007199254740991")};
         },
         true},
        {"key not listed", [](InventorySession& r) { r.aliases = std::vector<QString>{QStringLiteral("x")}; }, false},
        {"no aliases", [](InventorySession& r) { r.aliases.reset(); }, false},
    };
    for (const Case& c : cases) {
        // Each case needs its own copy, since the change edits the row in place.
        auto record = bareProcess();
        c.change(record);
        EXPECT_EQ(CodexProcessRecord::keyOf(record).has_value(), c.qualifies) << c.name;
    }
    EXPECT_EQ(CodexProcessRecord::keyOf(bareProcess()), processKey);
}

TEST(CodexProcessRecords, AnAgentRowQualifiesOnlyWithoutAnythingOfASession)
{
    struct Case {
        const char* name;
        std::function<void(AgentRow&)> change;
        bool qualifies;
    };
    // A control disqualifies the row only if it carries something: a default one passes, but a
    // session id, the ability to send or the ability to interrupt each refuse it. A log reference
    // refuses it even when default, because its presence is enough.
    const std::vector<Case> cases{
        {"bare agent", [](AgentRow&) {}, true},
        {"an inert control", [](AgentRow& r) { r.control = SessionControl{}; }, true},
        {"another kind", [](AgentRow& r) { r.kind = AgentKind::zorevu; }, false},
        {"a known state", [](AgentRow& r) { r.state = AgentState::running; }, false},
        {"a history observation", [](AgentRow& r) { r.observation = SessionObservation::history; }, false},
        {"a log", [](AgentRow& r) { r.logRef = AgentLogRef{}; }, false},
        {"a terminal", [](AgentRow& r) { r.tty = QStringLiteral("/dev/pts/3"); }, false},
        {"a control with a session", [](AgentRow& r) { r.control = SessionControl{QStringLiteral("s"), false, false, std::nullopt}; }, false},
        {"a control that sends", [](AgentRow& r) { r.control = SessionControl{std::nullopt, true, false, std::nullopt}; }, false},
        {"a control that interrupts",
         [](AgentRow& r) { r.control = SessionControl{std::nullopt, false, true, std::nullopt}; }, false},
        {"fractional pid", [](AgentRow& r) { r.pid = 4242.5; }, false},
        {"no pid", [](AgentRow& r) { r.pid.reset(); }, false},
        {"start zero", [](AgentRow& r) { r.startedAt = 0.0; }, false},
        {"fractional start", [](AgentRow& r) { r.startedAt = 1700000000.25; }, false},
        {"start beyond exact doubles", [](AgentRow& r) { r.startedAt = 9007199254740992.0; }, false},
    };
    for (const Case& c : cases) {
        auto record = bareAgent();
        c.change(record);
        EXPECT_EQ(CodexProcessRecord::keyOf(record).has_value(), c.qualifies) << c.name;
    }
}

// A pid is any whole number of the signed 64-bit range, far past what a double holds exactly.
TEST(CodexProcessRecords, AnAgentPidSpansTheSigned64BitRange)
{
    struct Case {
        const char* name;
        double pid;
        std::optional<QString> key;
    };
    // The key must show every digit of a large pid, with no exponent or rounding. Doubles just
    // below 2^63 are 1024 apart, so 2^63 - 1024 is the last one that fits; 2^63 itself does not,
    // and converting it to a signed 64-bit integer would be undefined.
    const std::vector<Case> cases{
        {"beyond 2^53", 9007199254740994.0, QStringLiteral("process:codex:9007199254740994:1700000000")},
        {"largest double below 2^63", 9223372036854774784.0,
         QStringLiteral("process:codex:9223372036854774784:1700000000")},
        {"2^63", 9223372036854775808.0, std::nullopt},
        {"infinite", std::numeric_limits<double>::infinity(), std::nullopt},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : cases) {
        auto record = bareAgent();
        record.pid = c.pid;
        // The pid is part of the key, so a row expected to qualify must list the new key in place
        // of the builder's.
        if (c.key)
            record.aliases = std::vector<QString>{*c.key};
        EXPECT_EQ(CodexProcessRecord::keyOf(record), c.key) << c.name;
    }
}

} // namespace
} // namespace pelorin
