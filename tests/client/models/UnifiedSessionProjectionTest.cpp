/*
 * Checks how inventory sessions, agents and runtime records from several computers are folded into
 * one ordered list of unified sessions. Small builders make the rows, Feeds gathers them,
 * project() runs them through groups() and then merged(), and summary() turns each result into a
 * short text to compare. Tests that need a session in an exact state build it with single() and
 * call merged(), ordered() or orderedAmong() directly. The hosts and the process key are
 * constants, so the tests do not depend on each other or on their order.
 */
#include "client/models/UnifiedSessionProjection.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

// The ids are written in lower case here, but a session's id() shows its computer's id in upper
// case, so expected ids start with "AAAAAAAA-" for this host.
const Host alpha{QUuid::fromString(QLatin1StringView("aaaaaaaa-0000-4000-8000-000000000001")), "Alpha",
                 "https://alpha.example"};
const Host beta{QUuid::fromString(QLatin1StringView("bbbbbbbb-0000-4000-8000-000000000002")), "Beta",
                "https://beta.example"};
const Host gamma{QUuid::fromString(QLatin1StringView("cccccccc-0000-4000-8000-000000000003")), "Gamma",
                 "https://gamma.example"};

std::optional<std::vector<QString>> aliasList(std::initializer_list<const char*> aliases)
{
    // No aliases gives no list at all, not an empty one, so rows built without aliases look like
    // rows whose feed left the field out.
    if (aliases.size() == 0)
        return std::nullopt;
    std::vector<QString> list;
    for (const char* alias : aliases)
        list.push_back(QString::fromUtf8(alias));
    return list;
}

// Builds an ordinary session row: it sets no pid, start or observation, so it does not pass for a
// bare process. Its own id works as a merge key beside the listed aliases, which is how an agent
// naming "i1" finds it.
HostedSession inventoryRow(const Host& host, const char* id, std::initializer_list<const char*> aliases = {})
{
    InventorySession row;
    row.id = QString::fromUtf8(id);
    row.kind = InventoryKind::zorevuCLI;
    row.engine = {EngineId::zorevu, QStringLiteral("Zorevu"), std::nullopt};
    row.aliases = aliasList(aliases);
    return {host, row};
}

HostedAgent agentRow(const Host& host, const char* id, std::initializer_list<const char*> aliases = {})
{
    AgentRow row;
    row.id = QString::fromUtf8(id);
    row.kind = AgentKind::zorevu;
    row.aliases = aliasList(aliases);
    return {host, row};
}

// Unlike the other two feeds, a runtime record carries its aliases inside the metadata. A test
// that replaces the metadata therefore drops the aliases too. updatedAt is what lastActivity()
// reads from such a record.
RuntimeSession runtimeRecord(const char* provider, const char* nativeId, std::initializer_list<const char*> aliases = {},
                             double updatedAt = 1000)
{
    RuntimeSession record;
    record.identity = {QStringLiteral("gw"), QString::fromUtf8(provider), QString::fromUtf8(nativeId), QStringLiteral("g1")};
    JSONValue::Array list;
    for (const char* alias : aliases)
        list.emplace_back(alias);
    record.metadata = JSONValue::objectOf({{QStringLiteral("aliases"), JSONValue(list)}});
    record.updatedAt = updatedAt;
    record.active = true;
    return record;
}

// The default QDateTime is null and stands for an unknown reading time; a session with just such
// rows ends up without lastUpdated.
HostedRuntimeSession runtimeRow(const Host& host, RuntimeSession record, QDateTime updated = {}, bool stale = false)
{
    return {host, std::move(record), std::move(updated), stale};
}

// Equals the alias that processRow() and processAgent() build from their default pid and start.
// Change those defaults and this key together, or the tests that use it no longer describe the
// same process.
const QString processKey = QStringLiteral("process:codex:4242:1700000000");

// A Codex process as the inventory reports it, listing its own process key.
HostedSession processRow(const Host& host, const char* id, qint64 pid = 4242, double started = 1700000000)
{
    InventorySession row;
    row.id = QString::fromUtf8(id);
    row.kind = InventoryKind::detectedProcess;
    row.engine = {EngineId::codex, QStringLiteral("Codex"), std::nullopt};
    row.observation = SessionObservation::unresolved;
    row.pid = pid;
    row.startedTs = started;
    // The start is cut to whole seconds before it goes into the key, so 1700000000.0 becomes
    // "1700000000" with no fraction or exponent. processAgent() must build the text the same way
    // for the two rows to meet.
    row.aliases = std::vector<QString>{QStringLiteral("process:codex:%1:%2").arg(pid).arg(qint64(started))};
    return {host, row};
}

// The agent side of the same process. With equal pid and start its alias matches that of
// processRow(). The unknown state is one of the conditions for a bare process: a test that sets it
// to running loses the join.
HostedAgent processAgent(const Host& host, const char* id, qint64 pid = 4242, double started = 1700000000)
{
    AgentRow row;
    row.id = QString::fromUtf8(id);
    row.kind = AgentKind::codex;
    row.observation = SessionObservation::unresolved;
    row.state = AgentState::unknown;
    // The agent feed holds the pid as a double, where the inventory has an integer. That is why a
    // later test can give an agent a pid that fits no integer.
    row.pid = double(pid);
    row.startedAt = started;
    row.aliases = std::vector<QString>{QStringLiteral("process:codex:%1:%2").arg(pid).arg(qint64(started))};
    return {host, row};
}

// The inputs of one projection. Cases fill it by position, so the order of the members matters:
// adding one in the middle would shift the values in the tests below.
struct Feeds {
    std::vector<HostedSession> sessions{};
    std::vector<HostedAgent> agents{};
    // No value and an empty list are different inputs: the first reaches groups() as a null
    // pointer, the second as a pointer to an empty vector.
    std::optional<std::vector<HostedRuntimeSession>> runtime{};
    // (computer name, feed) pairs whose feed failed
    std::set<std::pair<QString, QString>> stale{};
    std::map<QUuid, QDateTime> inventoryUpdated{};
    std::map<QUuid, QDateTime> agentsUpdated{};
};

std::vector<UnifiedSession> project(const Feeds& feeds)
{
    const auto isStale = [&](const QUuid& hostID, const QString& feed) {
        // A host that is not alpha is looked up under Beta's name, so rows passed through
        // project() should belong to these two. The tests with gamma call ordered() and
        // orderedAmong() directly and do not come here.
        const QString name = hostID == alpha.id ? alpha.name : beta.name;
        return feeds.stale.contains({name, feed});
    };
    // groups() gathers the rows into sessions and merged() joins and orders them, so the expected
    // lists in the tests are in final display order, not in input order.
    return UnifiedSessionProjection::merged(UnifiedSessionProjection::groups(
        feeds.sessions, feeds.agents, feeds.runtime ? &*feeds.runtime : nullptr, isStale, feeds.inventoryUpdated,
        feeds.agentsUpdated));
}

// "Computer:inventory ids|agent ids|runtime native ids", each list in record order.
std::string summary(const UnifiedSession& session)
{
    QStringList inventory, agents, runtime;
    for (const auto& row : session.inventory)
        inventory << row.id;
    for (const auto& row : session.agents)
        agents << row.id;
    for (const auto& record : session.runtimeRecords)
        runtime << record.identity.nativeId;
    return (session.host.name + u':' + inventory.join(u',') + u'|' + agents.join(u',') + u'|' + runtime.join(u','))
        .toStdString();
}

std::vector<std::string> summaries(const std::vector<UnifiedSession>& sessions)
{
    std::vector<std::string> out;
    for (const auto& session : sessions)
        out.push_back(summary(session));
    return out;
}

TEST(UnifiedSessionMerge, RecordsJoinByAliasWithinOneComputer)
{
    auto notQuiteProcess = processRow(alpha, "p2");
    // The rest of the row still looks like a process, including its process key as alias. One
    // native id is enough to make that key useless for joining.
    notQuiteProcess.session.edit().nativeId = QStringLiteral("n");  // fails one condition of a bare process
    auto liveProcess = processRow(alpha, "p3", 7);
    liveProcess.session.edit().observation = SessionObservation::live;
    auto agentStillTalking = processAgent(alpha, "a3", 7);
    agentStillTalking.agent.edit().state = AgentState::running;

    // expected holds one summary for each session. "Alpha:i1|a1|r1" means one session with a row
    // from each feed; an empty part between the bars means that feed gave none.
    struct Case {
        const char* name;
        Feeds feeds;
        std::vector<std::string> expected;
    };
    // In the chain case r1 names a1 and a1 names i1, so all three end in one session although r1
    // and i1 have no key in common. i2 is named by nobody and stays alone. The later cases limit
    // this: keys count within one computer, and process keys count just for records that are bare
    // processes.
    const std::vector<Case> cases{
        {"nothing at all", {}, {}},
        {"nothing but an empty runtime", {{}, {}, std::vector<HostedRuntimeSession>{}}, {}},
        {"an agent naming an inventory session",
         {{inventoryRow(alpha, "i1")}, {agentRow(alpha, "a1", {"i1"})}},
         {"Alpha:i1|a1|"}},
        {"a chain across three feeds, the runtime and the inventory sharing nothing",
         {{inventoryRow(alpha, "i1"), inventoryRow(alpha, "i2")},
          {agentRow(alpha, "a1", {"i1"})},
          std::vector{runtimeRow(alpha, runtimeRecord("acp", "r1", {"a1"}))}},
         {"Alpha:i1|a1|r1", "Alpha:i2||"}},
        {"without runtime rows the runtime is not read", {{inventoryRow(alpha, "i1")}, {}, std::nullopt}, {"Alpha:i1||"}},
        {"one alias on two computers never joins",
         {{inventoryRow(alpha, "shared")}, {agentRow(beta, "shared")}},
         {"Alpha:shared||", "Beta:|shared|"}},
        {"records that are no work session of the owner are left out",
         {{},
          {},
          std::vector{runtimeRow(alpha, runtimeRecord("codex-account", "x1")),
                      runtimeRow(alpha, runtimeRecord("project-workspace", "x2")),
                      runtimeRow(alpha, runtimeRecord("driver-control", "x3")),
                      runtimeRow(alpha, runtimeRecord("driver-run", "x4")),
                      runtimeRow(alpha, runtimeRecord("attention", "x5")),
                      runtimeRow(alpha, runtimeRecord("acp-launcher", "x6")), runtimeRow(alpha, [] {
                          auto launcher = runtimeRecord("acp", "x7");
                          // The provider is "acp", the same as for the record that is kept, so it
                          // is the metadata kind alone that gets this one left out.
                          launcher.metadata = JSONValue::objectOf({{"kind", "launcher"}});
                          return launcher;
                      }()),
                      runtimeRow(alpha, runtimeRecord("acp", "kept"))}},
         {"Alpha:||kept"}},
        {"a bare process in both feeds joins by its process key",
         {{processRow(alpha, "p1")}, {processAgent(alpha, "a1")}},
         {"Alpha:p1|a1|"}},
        {"the same process key on another computer does not",
         {{processRow(alpha, "p1")}, {processAgent(beta, "a1")}},
         {"Alpha:p1||", "Beta:|a1|"}},
        {"a process row failing one condition has no key",
         {{notQuiteProcess}, {processAgent(alpha, "a1")}},
         {"Alpha:|a1|", "Alpha:p2||"}},
        {"a process row failing one condition still keeps its ids apart",
         {{liveProcess}, {agentRow(alpha, "x", {"p3"})}},
         {"Alpha:|x|", "Alpha:p3||"}},
        {"an agent failing one condition is no bare process and ignores process keys",
         {{processRow(alpha, "p3", 7)}, {agentStillTalking}},
         {"Alpha:|a3|", "Alpha:p3||"}},
        {"process keys of ordinary records are no merge keys",
         {{inventoryRow(alpha, "process:codex:1:2"), inventoryRow(alpha, "i2", {"process:codex:1:2"})}},
         {"Alpha:i2||", "Alpha:process:codex:1:2||"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summaries(project(c.feeds)), c.expected) << c.name;
}

TEST(UnifiedSessionMerge, AbsorbedComponentsComeFirstTheLastAbsorbedFirstOfAll)
{
    // "late" names no inventory row of the joined session. It reaches "a" and "c" through
    // "joiner", whose own id became an alias of that session, so the aliases must be gathered
    // before the next agent is looked at.
    Feeds feeds{{inventoryRow(alpha, "a"), inventoryRow(alpha, "b"), inventoryRow(alpha, "c")},
                {agentRow(alpha, "joiner", {"a", "c"}), agentRow(alpha, "late", {"b", "joiner"})}};
    const auto sessions = project(feeds);
    ASSERT_EQ(sessions.size(), 1u);
    // "joiner" absorbed a then c (c first); "late" then absorbed b then that session.
    EXPECT_EQ(summary(sessions[0]), "Alpha:c,a,b|joiner,late|");
    EXPECT_EQ(sessions[0].aliases, (AliasSet{"a", "b", "c", "joiner", "late"}));
    // The id is the computer's id, a slash and the smallest alias. Joining a record with a smaller
    // alias would therefore change the id of the session.
    EXPECT_EQ(sessions[0].id(), QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001/a"));
}

TEST(UnifiedSessionMerge, StaleFlagsAndTheLatestReadingTravelWithTheRecords)
{
    const QDateTime early = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
    const QDateTime late = QDateTime::fromMSecsSinceEpoch(2'000'000, Qt::UTC);

    // Alpha has three reading times: 1000 s for the inventory, 1001 s for the agents and 2000 s on
    // its runtime row. Beta has none. Beta's failed feed is the agents' one, while its session has
    // rows from just the other two.
    Feeds feeds{{inventoryRow(alpha, "i1"), inventoryRow(beta, "i2")},
                {agentRow(alpha, "a1", {"i1"})},
                std::vector{runtimeRow(alpha, runtimeRecord("acp", "r1", {"a1"}), late, true),
                            runtimeRow(beta, runtimeRecord("acp", "r2", {"i2"}))},
                {{"Alpha", "Sessions"}, {"Beta", "Agents"}},
                {{alpha.id, early}},
                {{alpha.id, early.addSecs(1)}}};
    const auto sessions = project(feeds);
    ASSERT_EQ(summaries(sessions), (std::vector<std::string>{"Alpha:i1|a1|r1", "Beta:i2||r2"}));
    EXPECT_TRUE(sessions[0].inventoryStale);
    EXPECT_FALSE(sessions[0].agentsStale);
    EXPECT_TRUE(sessions[0].runtimeStale);
    EXPECT_EQ(sessions[0].lastUpdated, late);
    // A failed agents feed says nothing of a session without agent rows; no reading time is known.
    EXPECT_FALSE(sessions[1].inventoryStale);
    EXPECT_FALSE(sessions[1].agentsStale);
    EXPECT_FALSE(sessions[1].runtimeStale);
    EXPECT_EQ(sessions[1].lastUpdated, std::nullopt);

    // With the runtime gone, the agents' 1001 s is the latest time left and beats the inventory's
    // 1000 s.
    feeds.runtime = std::nullopt;
    EXPECT_EQ(project(feeds)[0].lastUpdated, early.addSecs(1));
}

// Gives a session with no rows at all. The caller adds the ones its test is about, and nothing
// derives aliases from them, so the set passed here has to hold every key that matters.
UnifiedSession single(const Host& host, AliasSet aliases)
{
    UnifiedSession session;
    session.host = host;
    session.aliases = std::move(aliases);
    return session;
}

TEST(UnifiedSessionMerge, TheListIsOrderedRuleByRule)
{
    const auto detected = [](qint64 pid, std::optional<double> started, const char* alias) {
        // The fallback of 1 goes just into the row's alias text. The start itself is overwritten
        // on the next line, so a case can have a process whose start is unknown.
        InventorySession row = *processRow(alpha, alias, pid, started.value_or(1)).session;
        row.startedTs = started;
        auto session = single(alpha, {QString::fromUtf8(alias)});
        session.inventory = {row};
        return session;
    };
    const auto active = [](const char* alias, double lastActivity, bool waiting = false) {
        auto session = single(alpha, {QString::fromUtf8(alias)});
        InventorySession row = *inventoryRow(alpha, alias).session;
        row.lastActivityTs = lastActivity;
        if (waiting)
            row.state = InventoryState::waitingOnUser;
        session.inventory = {row};
        return session;
    };
    struct Case {
        const char* name;
        std::vector<UnifiedSession> input;
        std::vector<QString> order;  // smallest aliases
    };
    // Each input stands in the reverse of the expected order, so a rule that did nothing would be
    // noticed. The values also pit the rules against each other: a start of 9e12 does not lift a
    // process above a session with activity 0, and a waiting session with activity 100 goes before
    // one with 500.
    const std::vector<Case> cases{
        {"a session before any bare process", {detected(1, 9e12, "p"), active("s", 0)}, {"s", "p"}},
        {"the newest process first", {detected(1, 100, "p1"), detected(2, 200, "p2")}, {"p2", "p1"}},
        {"an unknown start counts as the oldest", {detected(1, std::nullopt, "p1"), detected(2, 5, "p2")}, {"p2", "p1"}},
        {"the same start: the smaller pid first", {detected(9, 100, "p1"), detected(3, 100, "p2")}, {"p2", "p1"}},
        {"a waiting session before a more recent one", {active("s1", 500), active("s2", 100, true)}, {"s2", "s1"}},
        {"the most recent activity first", {active("s1", 100), active("s2", 500)}, {"s2", "s1"}},
        {"then the id", {active("s2", 100), active("s1", 100)}, {"s1", "s2"}},
    };
    for (const Case& c : cases) {
        std::vector<QString> order;
        for (const auto& session : UnifiedSessionProjection::merged(c.input))
            order.push_back(*session.aliases.begin());
        EXPECT_EQ(order, c.order) << c.name;
    }
}

// One computer's sessions merged anew, sorted in among the others' kept ones, stand where the
// whole list's order puts them: between kept ones, before all, after all, and first on a tie.
TEST(UnifiedSessionMerge, FreshSessionsSortedInAmongKeptOnesStandAsTheWholeListOrdersThem)
{
    // A null alias gives a session without aliases; the id then tells it apart in the output, as
    // its inventory id takes no part in the order.
    const auto active = [](const Host& host, const char* alias, double lastActivity, const char* id = nullptr) {
        auto session = alias ? single(host, {QString::fromUtf8(alias)}) : single(host, {});
        InventorySession row = *inventoryRow(host, id ? id : alias).session;
        row.lastActivityTs = lastActivity;
        session.inventory = {row};
        return session;
    };
    // Writes out computer, smallest alias or "-", activity and inventory id. The inventory id has
    // to be there, since sessions that tie are equal in the other three.
    const auto described = [](const std::vector<UnifiedSession>& sessions) {
        std::vector<std::string> lines;
        for (const UnifiedSession& session : sessions)
            lines.push_back(session.host.name.toStdString() + " " +
                            (session.aliases.empty() ? std::string("-") : session.aliases.begin()->toStdString()) +
                            " " + std::to_string(*session.inventory.front().lastActivityTs) + " " +
                            session.inventory.front().id.toStdString());
        return lines;
    };
    // Beta's sessions are kept; some of alpha's are fresh. "tie" sessions have no alias and the
    // same activity, so only their place in the input tells them apart.
    const std::vector<UnifiedSession> kept{active(beta, "b1", 900), active(beta, "b2", 500), active(beta, "b3", 500),
                                           active(beta, "b4", 100), active(alpha, nullptr, 300, "tie kept")};
    // The fresh sessions come in lists, one for each computer merged anew.
    struct Case {
        const char* name;
        std::vector<std::vector<UnifiedSession>> fresh;
    };
    // Fresh lists may be empty, out of order or tied with each other. In the last case the
    // sessions tie at 300, so the earlier list's session has to come first, with the empty list
    // between them changing nothing.
    const std::vector<Case> cases{
        {"none fresh", {}},
        {"an empty list", {{}}},
        {"all before the kept ones", {{active(alpha, "a1", 1000), active(alpha, "a2", 950)}}},
        {"all after them", {{active(alpha, "a1", 50), active(alpha, "a2", 10)}}},
        {"between them", {{active(alpha, "a1", 700), active(alpha, "a2", 500), active(alpha, "a3", 200)}}},
        {"the same as a kept one but the computer", {{active(alpha, "b2", 500)}}},
        {"a tie with a kept one", {{active(alpha, nullptr, 300, "tie fresh")}}},
        {"in the wrong order", {{active(alpha, "a3", 50), active(alpha, "a1", 2000), active(alpha, "a2", 500)}}},
        {"two computers' lists, their times interleaved",
         {{active(alpha, "a1", 1000), active(alpha, "a2", 400)}, {active(gamma, "g1", 800), active(gamma, "g2", 200)}}},
        {"a tie between two lists",
         {{active(alpha, nullptr, 300, "tie first")}, {}, {active(alpha, nullptr, 300, "tie second")}}},
    };
    const std::vector<UnifiedSession> keptInOrder = UnifiedSessionProjection::ordered(kept);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<UnifiedSession> whole;
        for (const std::vector<UnifiedSession>& list : c.fresh)
            whole.insert(whole.end(), list.begin(), list.end());
        // The fresh sessions go in before the kept ones. ordered() keeps the input order on a tie,
        // so this is what makes "tie fresh" stand before "tie kept" in the expected list.
        whole.insert(whole.end(), kept.begin(), kept.end());
        const std::vector<UnifiedSession> expected = UnifiedSessionProjection::ordered(whole);
        // The facts each list brings are read as the sessions' own would be.
        for (const bool factsKnown : {false, true}) {
            SCOPED_TRACE(factsKnown ? "facts known" : "facts worked out");
            // Built anew on both passes because orderedAmong() is handed the lists by move, which
            // leaves nothing to rely on for a second call.
            std::vector<UnifiedSessionProjection::OrderedList> fresh;
            for (const std::vector<UnifiedSession>& list : c.fresh) {
                UnifiedSessionProjection::OrderedList& ordered = fresh.emplace_back(list);
                // Facts are added one for each session, in the order of the list. Left empty, they
                // have to be worked out from the sessions, and both ways must give the same
                // result.
                if (factsKnown)
                    for (const UnifiedSession& session : list)
                        ordered.facts.emplace_back(session);
            }
            EXPECT_EQ(described(UnifiedSessionProjection::orderedAmong(std::move(fresh), keptInOrder)),
                      described(expected));
        }
    }
    // With nothing kept, the unsorted list comes in as a single fresh one without facts, and the
    // result is still fully ordered.
    EXPECT_EQ(described(UnifiedSessionProjection::orderedAmong({{kept, {}}}, {})), described(keptInOrder));
}

// A list put together from computers' lists, each in order or not, is ordered as a whole; sessions
// that tie keep the order they came in, whichever computer's list they came with.
TEST(UnifiedSessionMerge, ListsPutTogetherAreOrderedAsOneList)
{
    const auto active = [](const Host& host, const char* alias, double lastActivity, const char* id) {
        auto session = alias ? single(host, {QString::fromUtf8(alias)}) : single(host, {});
        InventorySession row = *inventoryRow(host, id).session;
        row.lastActivityTs = lastActivity;
        session.inventory = {row};
        return session;
    };
    struct Case {
        const char* name;
        std::vector<UnifiedSession> input;
        std::vector<QString> order;  // inventory ids
    };
    // The interleaved case runs 900, 800, 700, 500, 400, 200, 100 across the three computers, so
    // whole lists cannot simply be put one after another. In the tie cases the session with 900
    // moves to the front while those with 300 keep their places relative to each other.
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"one list already in order",
         {active(alpha, "a", 500, "a5"), active(alpha, "b", 400, "a4"), active(alpha, "c", 300, "a3")},
         {"a5", "a4", "a3"}},
        {"three computers' lists in order, their times interleaved",
         {active(alpha, "a", 900, "a9"), active(alpha, "b", 500, "a5"), active(alpha, "c", 100, "a1"),
          active(beta, "a", 800, "b8"), active(beta, "b", 400, "b4"), active(gamma, "a", 700, "c7"),
          active(gamma, "b", 200, "c2")},
         {"a9", "b8", "c7", "a5", "b4", "c2", "a1"}},
        {"a list out of order in its middle",
         {active(alpha, "x", 100, "x1"), active(alpha, "y", 500, "y5"), active(alpha, "z", 300, "z3")},
         {"y5", "z3", "x1"}},
        {"a tie across two runs keeps the input order",
         {active(alpha, nullptr, 300, "first"), active(alpha, "z", 900, "z9"), active(alpha, nullptr, 300, "second")},
         {"z9", "first", "second"}},
        {"a tie within a run and one behind it",
         {active(alpha, nullptr, 300, "one"), active(alpha, nullptr, 300, "two"), active(beta, "b", 900, "b9"),
          active(alpha, nullptr, 300, "three")},
         {"b9", "one", "two", "three"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QString> order;
        for (const UnifiedSession& session : UnifiedSessionProjection::ordered(c.input))
            order.push_back(session.inventory.front().id);
        // Compares inventory ids, not aliases, because the sessions that tie have no alias to
        // show.
        EXPECT_EQ(order, c.order);
    }
}

TEST(UnifiedSessionMerge, ABareProcessThatARuntimeRecordClaimsIsNotJoinedByItsPid)
{
    // Both sessions hold the same process key and rows with the same pid and start, which would
    // join them as in the bare process case above. The runtime record on the first one means it is
    // no longer a bare process, so the key stops counting.
    auto claimed = single(alpha, {processKey});
    claimed.inventory = {processRow(alpha, "p1").session};
    claimed.runtimeRecords = {runtimeRecord("codex-native", "r1")};
    auto other = single(alpha, {processKey});
    other.agents = {processAgent(alpha, "a1").agent};
    const auto sessions = UnifiedSessionProjection::merged({claimed, other});
    EXPECT_EQ(sessions.size(), 2u);
}

TEST(UnifiedSessionMerge, IdentityAndTheValuesTheOrderReads)
{
    // Without aliases the id ends in "unknown", so two such sessions on one computer have the same
    // id and cannot be told apart by it.
    EXPECT_EQ(single(beta, {}).id(), QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002/unknown"));
    EXPECT_EQ(single(beta, {"z", "b", "runtime:x"}).id(), QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002/b"));

    auto session = single(alpha, {"s"});
    // r2 and r3 share the highest time, 90. The first of them is chosen, so which record speaks
    // for the session depends on the order of the records.
    session.runtimeRecords = {runtimeRecord("acp", "r1", {}, 50), runtimeRecord("acp", "r2", {}, 90),
                              runtimeRecord("acp", "r3", {}, 90)};
    ASSERT_NE(session.runtime(), nullptr);
    EXPECT_EQ(session.runtime()->identity.nativeId, "r2");
    EXPECT_EQ(session.lastActivity(), 90);
    EXPECT_FALSE(session.waiting());
    // The runtime's waiting word counts even from a stale record.
    session.runtimeStale = true;
    // Index 1 is r2, the record that runtime() picked above.
    session.runtimeRecords.edit(1).metadata = JSONValue::objectOf({{"state", "waiting-on-user"}});
    EXPECT_TRUE(session.waiting());

    auto agentOnly = single(alpha, {"a"});
    AgentRow agent = *processAgent(alpha, "a").agent;
    // Far beyond what a 64-bit integer can hold, so there is no process id to give. The start time
    // is read on its own and stays available.
    agent.pid = 1e300;
    agent.lastActivityAt = 7;
    agentOnly.agents = {agent};
    EXPECT_EQ(agentOnly.processPID(), std::nullopt);
    EXPECT_EQ(agentOnly.processStartedAt(), 1700000000.0);
    EXPECT_FALSE(agentOnly.isDetectedProcess());  // its pid is no process id
    EXPECT_EQ(agentOnly.lastActivity(), 7);

    auto bare = single(alpha, {processKey});
    bare.agents = {processAgent(alpha, "a").agent};
    EXPECT_TRUE(bare.isDetectedProcess());
    EXPECT_EQ(bare.processPID(), 4242);
    // The start time is known here but does not count as activity, so a process that reports none
    // has 0.
    EXPECT_EQ(bare.lastActivity(), 0);
    // A session with no rows at all is not taken for a process either.
    EXPECT_EQ(single(alpha, {"x"}).isDetectedProcess(), false);
}

} // namespace
} // namespace pelorin
