/*
 * Turns a merged session row into one classified line of work, and a list of rows into a ranked,
 * capped panel. The constructor copies the row's display fields and asks classify for the state;
 * panel builds, sorts and cuts these observations, and evidence labels their stored fields.
 * classify returns at the first step that gives an answer, so the order of its steps is itself the
 * rule: live runtime work, the first lane, the runtime record, then the front agent and inventory
 * session. Agent and inventory states are spelled as words and read back through reportedState, so
 * one table gives words their meaning for every feed.
 */
#include "client/models/LeadWorkObservation.h"

#include "client/models/UnifiedSession.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace pelorin {

namespace {

// These four states need live evidence before classify reports them; stopped and unknown do not.
// An empty optional equals none of them, so an unrecognised word claims nothing.
bool claimsWork(std::optional<LeadWorkState> state)
{
    return state == LeadWorkState::running || state == LeadWorkState::waiting ||
           state == LeadWorkState::reviewReady || state == LeadWorkState::stalled;
}

// The spelling must match the table in reportedState, or a live agent's claim is lost. "idle" is
// absent there on purpose of the flow: it yields no value, and classify judges idleness by time
// instead.
QString agentWord(AgentState state)
{
    switch (state) {
    case AgentState::running:
        return QStringLiteral("running");
    case AgentState::idle:
        return QStringLiteral("idle");
    case AgentState::waitingOnUser:
        return QStringLiteral("waiting-on-user");
    case AgentState::finished:
        return QStringLiteral("finished");
    case AgentState::dead:
        return QStringLiteral("dead");
    case AgentState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Feeds the same table as agentWord, where "working" reads as running. "idle" again gives no value
// and is left to the quiet check at the end of classify.
QString inventoryWord(InventoryState state)
{
    switch (state) {
    case InventoryState::working:
        return QStringLiteral("working");
    case InventoryState::finished:
        return QStringLiteral("finished");
    case InventoryState::waitingOnUser:
        return QStringLiteral("waiting-on-user");
    case InventoryState::idle:
        return QStringLiteral("idle");
    case InventoryState::dead:
        return QStringLiteral("dead");
    case InventoryState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Wire times are epoch milliseconds; `now` is compared in seconds.
bool quietFor(const QDateTime& now, double lastMs, double stallAfter)
{
    // The comparison is strict. With a limit of 1800, now at 2,000,000 ms and last activity at
    // 200,000 ms differ by exactly 1800 s and give false; activity at 199,000 ms gives 1801 s and
    // true.
    return double(now.toMSecsSinceEpoch()) / 1000.0 - lastMs / 1000.0 > stallAfter;
}

// Both the flag and the disposition at `now` must say pending; a finished lane with only one of
// them counts as stopped, not as ready for review.
bool reviewWaits(const AgentRow& agent, const QDateTime& now)
{
    return agent.pendingReview == true && agent.currentReviewDisposition(now) == AgentReviewDisposition::pending;
}

// Lower ranks come first in the panel, and so survive its limit longest. The return after the
// switch puts a value outside the enum level with unknown.
int panelRank(LeadWorkState state)
{
    switch (state) {
    case LeadWorkState::waiting:
        return 0;
    case LeadWorkState::reviewReady:
        return 1;
    case LeadWorkState::running:
        return 2;
    case LeadWorkState::stalled:
        return 3;
    case LeadWorkState::unknown:
        return 4;
    case LeadWorkState::stopped:
        return 5;
    }
    return 4;
}

// A feed counts only when it holds records and is not stale, so an empty feed whose stale flag is
// clear proves nothing.
bool anyFeedFresh(const UnifiedSession& row)
{
    return (!row.runtimeRecords.empty() && !row.runtimeStale) || (!row.inventory.empty() && !row.inventoryStale) ||
           (!row.agents.empty() && !row.agentsStale);
}

} // namespace

LeadWorkObservation::LeadWorkObservation(const UnifiedSession& row, const QDateTime& now)
    : id(row.id()), title(row.title()), hostName(row.host.name), project(row.project()),
      state(classify(row, now, defaultStallAfter)), reported(row.state(now)), observedAt(row.lastUpdated),
      account(row.account()), sources(row.sources()), observation(row.observation()), stale(!anyFeedFresh(row)),
      detectedProcessOnly(row.isDetectedProcess())
{
    // The first agent that names a worker supplies the route; later ones are ignored.
    for (const AgentRow& agent : row.agents) {
        if (agent.worker) {
            route = agent.worker;
            break;
        }
    }
    if (const AgentRow* lane = row.firstLane()) {
        requestedModel = lane->requestedModel;
        // The served model is shown only when it is known and comes from the manifest. Otherwise
        // it stays empty and evidence prints "Not reported", rather than passing a weaker source
        // off as observed.
        if (lane->modelKnown == true && lane->servedModelSource == AgentModelSource::manifest)
            observedModel = lane->observedModel;
    }
}

// Folding case and separators first lets one entry cover many spellings: "IN_PROGRESS" becomes
// "in-progress" and reads as running. No value means the word is not in the table, while
// S::unknown means the computer itself said it does not know.
std::optional<LeadWorkState> LeadWorkObservation::reportedState(const std::optional<QString>& token)
{
    if (!token)
        return std::nullopt;
    QString word = token->toLower();
    word.replace(u'_', u'-');
    word.replace(u' ', u'-');
    word = word.trimmed();

    using S = LeadWorkState;
    // The size must equal the number of entries. A larger size would add empty words paired with
    // the enum's first value, so an empty token would read as running.
    static const std::array<std::pair<QLatin1StringView, S>, 25> words{{
        {QLatin1StringView("running"), S::running},
        {QLatin1StringView("active"), S::running},
        {QLatin1StringView("working"), S::running},
        {QLatin1StringView("busy"), S::running},
        {QLatin1StringView("in-progress"), S::running},
        {QLatin1StringView("waiting-on-user"), S::waiting},
        {QLatin1StringView("waiting"), S::waiting},
        {QLatin1StringView("needs-input"), S::waiting},
        {QLatin1StringView("review-ready"), S::reviewReady},
        {QLatin1StringView("ready-for-review"), S::reviewReady},
        {QLatin1StringView("needs-review"), S::reviewReady},
        {QLatin1StringView("in-review"), S::reviewReady},
        {QLatin1StringView("review"), S::reviewReady},
        {QLatin1StringView("stalled"), S::stalled},
        {QLatin1StringView("stuck"), S::stalled},
        {QLatin1StringView("finished"), S::stopped},
        {QLatin1StringView("done"), S::stopped},
        {QLatin1StringView("dead"), S::stopped},
        {QLatin1StringView("ended"), S::stopped},
        {QLatin1StringView("stopped"), S::stopped},
        {QLatin1StringView("cancelled"), S::stopped},
        {QLatin1StringView("canceled"), S::stopped},
        {QLatin1StringView("completed"), S::stopped},
        {QLatin1StringView("unknown"), S::unknown},
        {QLatin1StringView("activity-unknown"), S::unknown},
    }};
    for (const auto& [known, state] : words)
        if (word == known)
            return state;
    return std::nullopt;
}

bool LeadWorkObservation::runtimeObservedLive(const RuntimeSession& session)
{
    const QString& provider = session.identity.provider;
    // For this provider ownership alone decides: a missing or non-boolean member means not live,
    // and processState is not consulted.
    if (provider == QLatin1StringView("acp")) {
        const JSONValue* owned = session.metadata.member(QStringLiteral("controllerOwned"));
        return owned && owned->boolean() && *owned->boolean();
    }
    if ((provider == QLatin1StringView("codex-native") && session.verified()) ||
        (provider == QLatin1StringView("managed-zorevu") && session.managedVerified()))
        return true;
    // Verified sessions have already returned; an unverified one of those providers can still
    // count as live through its process state.
    return session.value(QStringLiteral("processState")) == QLatin1StringView("running");
}

LeadWorkState LeadWorkObservation::classify(const UnifiedSession& row, const QDateTime& now, double stallAfter)
{
    using S = LeadWorkState;
    // Comes before every other step, so neither a merely detected process nor a row with only
    // stale or empty feeds can claim any state.
    if (row.isDetectedProcess() || !anyFeedFresh(row))
        return S::unknown;
    if (const auto live = row.liveRuntimeWork())
        return *live;

    if (!row.agentsStale) {
        if (const AgentRow* lane = row.firstLane()) {
            switch (lane->state) {
            case AgentState::running:
                // A lane that says running must also be in the running phase and observed live.
                // Failing that the answer is unknown at once, and weaker feeds get no chance to
                // claim it runs.
                return lane->activityPhase == AgentActivityPhase::running &&
                               lane->observation == SessionObservation::live
                           ? S::running
                           : S::unknown;
            case AgentState::dead:
                return S::stopped;
            case AgentState::finished:
                return reviewWaits(*lane, now) ? S::reviewReady : S::stopped;
            // Idle, waiting and unknown lanes settle nothing here and go on to the steps below.
            default:
                break;
            }
        }
    }

    // Every path in this block returns, so the agent and inventory steps below are reached only
    // without a fresh runtime record.
    if (const RuntimeSession* record = row.runtime(); record && !row.runtimeStale) {
        const auto raw = record->value(QStringLiteral("state"));
        const auto reported = reportedState(raw);
        // A report of having stopped is accepted without proof of life, unlike the claims of work
        // below.
        if (reported == S::stopped)
            return S::stopped;
        const bool live = record->active && runtimeObservedLive(*record);
        if (claimsWork(reported))
            return live ? *reported : S::unknown;
        // An inactive record with an unrecognised or unknown word counts as stopped; an active one
        // goes on to the idle check.
        if (!record->active)
            return S::stopped;
        // Only the runtime's own exact word: a loose "Idle" says too little to call work stalled.
        if (raw == QLatin1StringView("idle") && live && record->updatedAt > 0)
            return quietFor(now, record->updatedAt, stallAfter) ? S::stalled : S::unknown;
        return S::unknown;
    }

    // Null stands for both a stale and an empty feed, so the steps below need only test the
    // pointer.
    const AgentRow* agent = row.agentsStale || row.agents.empty() ? nullptr : &row.agents.front();
    const InventorySession* session =
        row.inventoryStale || row.inventory.empty() ? nullptr : &row.inventory.front();
    if (agent && agent->kind == AgentKind::lane) {
        if (agent->state == AgentState::finished && reviewWaits(*agent, now))
            return S::reviewReady;
        // Must precede the live check below, which looks at the state word alone and would call
        // this lane running.
        if (agent->state == AgentState::running && agent->activityPhase != AgentActivityPhase::running)
            return S::unknown;
    }
    if (agent && agent->observation == SessionObservation::live) {
        if (const auto read = reportedState(agentWord(agent->state)); claimsWork(read))
            return *read;
    }
    if (session && session->observation == SessionObservation::live) {
        if (const auto read = reportedState(inventoryWord(session->state)); claimsWork(read))
            return *read;
    }
    // Endings are weighed only after both live claims: a finished agent beside a live, working
    // inventory session gives running, not stopped.
    if (agent && (agent->state == AgentState::finished || agent->state == AgentState::dead))
        return S::stopped;
    if (session && (session->state == InventoryState::dead || session->state == InventoryState::finished))
        return S::stopped;
    // An idle agent settles the answer either way, so the inventory's activity time is used only
    // when the agent is absent or in another state. Without a positive activity time the quiet
    // span cannot be measured, and the result is unknown.
    if (agent && agent->state == AgentState::idle) {
        const bool quiet = agent->observation == SessionObservation::live && agent->lastActivityAt &&
                           *agent->lastActivityAt > 0 && quietFor(now, *agent->lastActivityAt, stallAfter);
        return quiet ? S::stalled : S::unknown;
    }
    if (session && session->state == InventoryState::idle && session->observation == SessionObservation::live &&
        session->lastActivityTs && *session->lastActivityTs > 0)
        return quietFor(now, *session->lastActivityTs, stallAfter) ? S::stalled : S::unknown;
    return S::unknown;
}

std::vector<LeadWorkObservation> LeadWorkObservation::panel(const std::vector<UnifiedSession>& rows,
                                                            const QDateTime& now, int limit)
{
    std::vector<LeadWorkObservation> observations;
    for (const UnifiedSession& row : rows) {
        // One matching runtime record is enough to admit a row, wherever it stands among the
        // others.
        const bool throughLead = std::ranges::any_of(row.runtimeRecords, [](const RuntimeSession& record) {
            return record.identity.provider == QLatin1StringView("ravlin-lead");
        });
        if (throughLead)
            observations.emplace_back(row, now);
    }
    std::ranges::stable_sort(observations, [](const LeadWorkObservation& a, const LeadWorkObservation& b) {
        if (panelRank(a.state) != panelRank(b.state))
            return panelRank(a.state) < panelRank(b.state);
        // An unknown time is the most distant past.
        const qint64 aAt = a.observedAt ? a.observedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 bAt = b.observedAt ? b.observedAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        if (aAt != bAt)
            return aAt > bAt;
        // The id makes the order independent of the input order for rows equal in rank and time.
        return a.id < b.id;
    });
    // Cutting after the sort drops the least urgent rows. A limit of -1 becomes 0 and keeps none;
    // a limit of 10 with 3 rows keeps 3. The type has no default constructor, so erase is used
    // where resize would not compile.
    const auto kept = std::min(observations.size(), static_cast<std::size_t>(std::max(limit, 0)));
    observations.erase(observations.begin() + static_cast<std::ptrdiff_t>(kept), observations.end());
    return observations;
}

std::vector<LeadEvidence> LeadWorkObservation::evidence(const QLocale& locale) const
{
    const auto shown = [](const std::optional<QString>& value) {
        return value.value_or(QStringLiteral("Not reported"));
    };
    std::optional<QString> time;
    // An invalid time is treated like a missing one, so the row reads "Not reported".
    if (observedAt && observedAt->isValid())
        time = locale.toString(observedAt->toLocalTime(), QLocale::ShortFormat);
    return {
        {QStringLiteral("Reported state"), reported},
        {QStringLiteral("Observation"), observation},
        {QStringLiteral("Sources"), sources},
        {QStringLiteral("Route"), shown(route)},
        {QStringLiteral("Requested model"), shown(requestedModel)},
        {QStringLiteral("Observed model"), shown(observedModel)},
        {QStringLiteral("Account"), shown(account)},
        {QStringLiteral("Project"), shown(project)},
        {QStringLiteral("Computer"), hostName},
        {QStringLiteral("Evidence time"), shown(time)},
    };
}

} // namespace pelorin
