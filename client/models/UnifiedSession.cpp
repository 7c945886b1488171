/*
 * Turns the records merged into one session into the answers and texts shown for it: identity,
 * liveness, state sentence, labels and what the owner may do. Nothing is cached, so each call
 * reads the inventory rows, agent rows, runtime records and their three stale flags afresh. Most
 * answers first set aside a bare detected process, then go down a ladder: the newest runtime
 * record, the first lane, then the front inventory and agent rows, in an order that differs by
 * question. liveRuntimeWork sits below finished, pendingReview, tone and state, and must not call
 * any of them, or the calls would loop. control does the same for canSend, canInterrupt and
 * accessLabel.
 */
#include "client/models/UnifiedSession.h"

#include "client/models/CodexProcessRecord.h"
#include "client/models/ProviderNames.h"
#include "client/models/UuidText.h"
#include "client/models/WordCase.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// The part of the review rule that needs no clock. mayPendReview and pendingReview share it, so
// the cheap question and the timed one cannot drift apart.
bool awaitsReview(const AgentRow& row)
{
    // The observation time must be present and above zero, so 0 counts as not observed. An absent
    // pendingReview flag compares unequal to true and therefore also refuses.
    return row.kind == AgentKind::lane && row.state == AgentState::finished && row.reviewObservedAt &&
           *row.reviewObservedAt > 0 && row.reviewDisposition == AgentReviewDisposition::pending &&
           row.pendingReview == true;
}

// A review observation at least this old no longer counts.
constexpr double presentedReviewWindowMs = 120'000;

QString agentStateText(AgentState state)
{
    // There is no default branch, so a compiler that checks enum switches can point out a newly
    // added state here. Unknown, or a value outside the enum, reaches the text after the switch.
    switch (state) {
    case AgentState::running:
        return QStringLiteral("Running");
    case AgentState::idle:
        return QStringLiteral("Idle");
    case AgentState::waitingOnUser:
        return QStringLiteral("Waiting on you");
    case AgentState::finished:
        return QStringLiteral("Finished");
    case AgentState::dead:
        return QStringLiteral("Dead");
    case AgentState::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// The wording differs from agentStateText on purpose of the enum: there is a working state instead
// of a running one, and the fallback is the same sentence that state() gives when no record can
// speak.
QString inventoryStateText(InventoryState state)
{
    switch (state) {
    case InventoryState::working:
        return QStringLiteral("Working");
    case InventoryState::finished:
        return QStringLiteral("Finished");
    case InventoryState::waitingOnUser:
        return QStringLiteral("Waiting on you");
    case InventoryState::idle:
        return QStringLiteral("Idle");
    case InventoryState::dead:
        return QStringLiteral("Dead");
    case InventoryState::unknown:
        break;
    }
    return QStringLiteral("Activity unknown");
}

// The runtime's own state word as a sentence.
QString runtimeStateText(const QString& token)
{
    // Tokens are matched exactly and case counts. The waiting text here is "Waiting for you",
    // while the two enum tables above say "Waiting on you".
    if (token == QLatin1StringView("initializing"))
        return QStringLiteral("Starting");
    if (token == QLatin1StringView("working"))
        return QStringLiteral("Working");
    if (token == QLatin1StringView("waiting-on-user"))
        return QStringLiteral("Waiting for you");
    if (token == QLatin1StringView("idle"))
        return QStringLiteral("Idle");
    if (token == QLatin1StringView("ended"))
        return QStringLiteral("Ended");
    if (token == QLatin1StringView("unknown"))
        return QStringLiteral("Unknown");
    // A word without a sentence of its own is still shown: "shutting-down" becomes "shutting down"
    // before it is capitalised. The copy is needed because replace changes the string in place.
    QString words = token;
    words.replace(u'-', u' ');
    return capitalisedWords(words);
}

QString inventorySource(InventoryKind kind)
{
    switch (kind) {
    case InventoryKind::zorevuCLI:
        return QStringLiteral("Zorevu CLI");
    case InventoryKind::detectedProcess:
        return QStringLiteral("Process on your computer");
    case InventoryKind::worker:
        return QStringLiteral("Worker");
    case InventoryKind::terminal:
        return QStringLiteral("Terminal");
    case InventoryKind::managed:
        return QStringLiteral("Zorevu session");
    case InventoryKind::unknown:
        break;
    }
    return QStringLiteral("Unrecognised session");
}

// A lane gets the same label as an inventory worker. sources() collects labels in a set, so a
// session seen both ways lists "Worker" once.
QString agentSource(AgentKind kind)
{
    switch (kind) {
    case AgentKind::codex:
        return QStringLiteral("Codex session");
    case AgentKind::lane:
        return QStringLiteral("Worker");
    default:
        return QStringLiteral("Agent");
    }
}

// "managed-zorevu" does not begin with "zorevu", so the prefix test alone would miss it.
// runtimeSource and provider() share this test and thus agree on which records belong here.
bool isZorevuProvider(const QString& provider)
{
    return provider == QLatin1StringView("managed-zorevu") || provider.startsWith(QLatin1StringView("zorevu"));
}

QString runtimeSource(const QString& provider)
{
    if (isZorevuProvider(provider))
        return QStringLiteral("Zorevu session");
    if (provider.startsWith(QLatin1StringView("codex")))
        return QStringLiteral("Codex session");
    if (provider == QLatin1StringView("acp"))
        return QStringLiteral("Agent session");
    return QStringLiteral("Reported by your computer");
}

// An unknown state is not over, so a session is not called finished merely because its state could
// not be read. The inventory overload below keeps the same rule.
bool isOver(AgentState state)
{
    return state == AgentState::finished || state == AgentState::dead;
}

bool isOver(InventoryState state)
{
    return state == InventoryState::finished || state == InventoryState::dead;
}

// Presence alone decides: a present but empty string wins over later values. The list is built
// before the call, so callers must guard each entry against a null record or an empty row list
// themselves.
std::optional<QString> firstPresent(std::initializer_list<std::optional<QString>> values)
{
    for (const auto& value : values)
        if (value)
            return value;
    return std::nullopt;
}

// The start time of a process as the owner reads it: local time of day in the locale's short form.
std::optional<QString> startedText(const std::optional<double>& startedAt, const QLocale& locale)
{
    // Beyond this a start time names no date the clock can show.
    constexpr double latestMs = 8.64e15;
    // This must come before the cast below, because converting a NaN, an infinity or a number too
    // large for qint64 is undefined behaviour.
    if (!startedAt || !std::isfinite(*startedAt) || std::abs(*startedAt) > latestMs)
        return std::nullopt;
    // floor rounds towards the past on both sides of the epoch: 1999.7 becomes 1999 and -0.5
    // becomes -1, where a bare cast would give 0.
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(*startedAt)));
    return QStringLiteral("Started ") + locale.toString(started.time(), QLocale::ShortFormat);
}

} // namespace

QString UnifiedSession::id() const
{
    return idOnHost(upperUuidText(host.id));
}

QString UnifiedSession::idOnHost(const QString& hostText) const
{
    static const QString unknown = QStringLiteral("unknown");
    // Both branches are lvalues of the same type, so the reference can bind without copying the
    // alias. The fallback is static to make that possible and to outlive the statement.
    const QString& alias = aliases.empty() ? unknown : *aliases.begin();
    // One allocation: lists name every session by it on every drawing.
    QString id;
    id.reserve(hostText.size() + 1 + alias.size());
    id += hostText;
    id += u'/';
    id += alias;
    return id;
}

// Many methods below ask this first, because a bare process has no conversation details to show.
// mergeKeys also uses it to choose between joining by process key and joining by alias.
bool UnifiedSession::isDetectedProcess() const
{
    if (std::ranges::any_of(inventory,
                            [](const InventorySession& row) { return row.kind == InventoryKind::detectedProcess; }))
        return true;
    // Any inventory row of another kind settles the answer as no. The agents check matters too:
    // all_of is true for an empty range, so a session without rows would otherwise pass as a
    // process.
    if (!inventory.empty() || agents.empty())
        return false;
    return std::ranges::all_of(agents, [](const AgentRow& row) { return CodexProcessRecord::keyOf(row).has_value(); });
}

// Rows that yield no key are skipped, and a key found in both feeds appears twice. Merging numbers
// the keys and removes repeats afterwards.
std::vector<QString> UnifiedSession::processKeys() const
{
    std::vector<QString> keys;
    for (const InventorySession& row : inventory)
        if (auto key = CodexProcessRecord::keyOf(row))
            keys.push_back(std::move(*key));
    for (const AgentRow& row : agents)
        if (auto key = CodexProcessRecord::keyOf(row))
            keys.push_back(std::move(*key));
    return keys;
}

// The pointer refers into `agents`, so it must not be kept once that list changes. Being a lane
// outranks position: a lane in third place is found ahead of two other agent rows.
const AgentRow* UnifiedSession::firstLane() const
{
    const auto found = std::ranges::find(agents, AgentKind::lane, &AgentRow::kind);
    return found == agents.end() ? nullptr : &*found;
}

const RuntimeSession* UnifiedSession::runtime() const
{
    const RuntimeSession* newest = nullptr;
    // The strict comparison keeps the first of equals: with times 5, 9 and 9 the second record is
    // chosen. Staleness is not looked at here, so callers that care must test runtimeStale.
    for (const RuntimeSession& record : runtimeRecords)
        if (!newest || record.updatedAt > newest->updatedAt)
            newest = &record;
    return newest;
}

// Just the front row of each feed is asked; a later row's start time is not used. In list order a
// missing start counts as 0, which puts the process after those with a positive one.
std::optional<double> UnifiedSession::processStartedAt() const
{
    if (!inventory.empty() && inventory.front().startedTs)
        return inventory.front().startedTs;
    if (!agents.empty())
        return agents.front().startedAt;
    return std::nullopt;
}

std::optional<qint64> UnifiedSession::processPID() const
{
    if (!inventory.empty() && inventory.front().pid)
        return inventory.front().pid;
    if (agents.empty() || !agents.front().pid)
        return std::nullopt;
    // Agent rows carry the pid as a double, so it has to be proven whole and in range before the
    // cast: 4321.0 gives 4321, while 4321.5 gives nothing.
    const double pid = *agents.front().pid;
    // Beyond 2^63 (or not whole) it is no process id.
    if (!std::isfinite(pid) || std::trunc(pid) != pid || pid < -9223372036854775808.0 || pid >= 9223372036854775808.0)
        return std::nullopt;
    // The bounds above are uneven because -2^63 fits in qint64 but 2^63 does not. NaN and
    // infinities were refused there too, so this conversion is exact.
    return static_cast<qint64>(pid);
}

// One waiting record is enough, in any row and not just the front one. The stale flags are not
// read here; tone() and canSend() test staleness for themselves.
bool UnifiedSession::waiting() const
{
    if (isDetectedProcess())
        return false;
    if (const RuntimeSession* record = runtime();
        record && record->value(QStringLiteral("state")) == QLatin1StringView("waiting-on-user"))
        return true;
    return std::ranges::any_of(inventory,
                               [](const InventorySession& row) { return row.state == InventoryState::waitingOnUser; }) ||
           std::ranges::any_of(agents, [](const AgentRow& row) { return row.state == AgentState::waitingOnUser; });
}

// The newest runtime record answers even when a row holds a later time. Otherwise only front rows
// are asked. Larger values are listed earlier, so the 0 fallback places a session behind those
// with positive activity.
double UnifiedSession::lastActivity() const
{
    if (isDetectedProcess())
        return 0;
    if (const RuntimeSession* record = runtime())
        return record->updatedAt;
    if (!inventory.empty() && inventory.front().lastActivityTs)
        return *inventory.front().lastActivityTs;
    if (!agents.empty() && agents.front().lastActivityAt)
        return *agents.front().lastActivityAt;
    return 0;
}

// ---- presentation -------------------------------------------------------------------------------
// What every view shows of the session. Each value takes the first rule that applies, and the order
// of the rules is the design: it decides which record speaks when records disagree.

bool UnifiedSession::stale() const
{
    // A feed without records passes its bracket, so it cannot keep a session fresh. With a stale
    // inventory row and a current agent row the agents bracket fails, and the session is not
    // stale.
    return (runtimeRecords.empty() || runtimeStale) && (inventory.empty() || inventoryStale) &&
           (agents.empty() || agentsStale);
}

// The strongest evidence of current work. When it yields a value, state() uses it ahead of lane
// and rows, finished() says no and pendingReview() is off.
std::optional<LeadWorkState> UnifiedSession::liveRuntimeWork() const
{
    const RuntimeSession* record = runtime();
    // The null test has to stand before the reads of the record. Failing any condition means no
    // live evidence, not that the work has ended.
    if (isDetectedProcess() || runtimeStale || !record || !record->active ||
        !LeadWorkObservation::runtimeObservedLive(*record))
        return std::nullopt;
    // Other reported states are dropped, so an ended or idle runtime leaves the decision to the
    // later rules of each caller.
    const auto state = LeadWorkObservation::reportedState(record->value(QStringLiteral("state")));
    if (state == LeadWorkState::running || state == LeadWorkState::waiting)
        return state;
    return std::nullopt;
}

// The order is the rule: a session that is both finished and awaiting review is toned waiting,
// since that question comes before finished().
SessionTone UnifiedSession::tone(const QDateTime& now) const
{
    if (stale())
        return SessionTone::stale;
    if (waiting() || pendingReview(now))
        return SessionTone::waiting;
    if (finished())
        return SessionTone::ended;
    // waiting(), pendingReview() and finished() are false for a detected process, so a process
    // whose feeds are current arrives here and stays idle.
    if (isDetectedProcess())
        return SessionTone::idle;
    if (liveRuntimeWork() == LeadWorkState::running)
        return SessionTone::active;
    // A current lane settles the tone alone, so a running agent row or a working inventory row
    // beside an idle lane does not make the session active.
    if (const AgentRow* lane = firstLane(); lane && !agentsStale)
        return lane->state == AgentState::running ? SessionTone::active : SessionTone::idle;
    // A current runtime record that was not proven running above means idle, even if a front row
    // claims work.
    if (runtime() && !runtimeStale)
        return SessionTone::idle;
    const bool agentRunning = !agentsStale && !agents.empty() && agents.front().state == AgentState::running;
    // A stale or missing inventory cannot vouch for activity, and front() on an empty list would
    // be invalid. The agent row then decides by itself.
    if (inventoryStale || inventory.empty())
        return agentRunning ? SessionTone::active : SessionTone::idle;
    return agentRunning || inventory.front().state == InventoryState::working ? SessionTone::active
                                                                               : SessionTone::idle;
}

QString UnifiedSession::state(const QDateTime& now) const
{
    if (isDetectedProcess())
        return QStringLiteral("Session details unavailable");
    // Live runtime work comes before the lane, so a lane marked finished still reads "Running"
    // while the runtime proves that it runs.
    if (const auto live = liveRuntimeWork())
        return *live == LeadWorkState::running ? QStringLiteral("Running") : QStringLiteral("Waiting on you");
    if (pendingReview(now) && std::ranges::any_of(agents, [](const AgentRow& row) {
            return row.kind == AgentKind::lane && row.state == AgentState::finished;
        }))
        return QStringLiteral("Finished · Pending review");
    if (const AgentRow* lane = firstLane(); lane && !agentsStale)
        return agentStateText(lane->state);
    // A record without a state value is read as "unknown", which gives "Unknown" rather than the
    // "Activity unknown" at the end.
    if (const RuntimeSession* record = runtime(); record && !runtimeStale)
        return runtimeStateText(record->value(QStringLiteral("state")).value_or(QStringLiteral("unknown")));
    if (!agentsStale && !agents.empty()) {
        const AgentRow& agent = agents.front();
        if (inventoryStale || inventory.empty())
            return agentStateText(agent.state);
        const InventorySession& row = inventory.front();
        // When both front rows are usable, the live one speaks, and inventory wins if both or
        // neither are live. An inventory row from history saying idle beside a live running agent
        // row gives "Running".
        if (row.observation == SessionObservation::live)
            return inventoryStateText(row.state);
        if (agent.observation == SessionObservation::live)
            return agentStateText(agent.state);
        return inventoryStateText(row.state);
    }
    // From here the last known state is shown even if its feed is stale. A stale runtime record is
    // not used that way: a session holding nothing else ends at "Activity unknown".
    if (!inventory.empty())
        return inventoryStateText(inventory.front().state);
    if (!agents.empty())
        return agentStateText(agents.front().state);
    return QStringLiteral("Activity unknown");
}

QString UnifiedSession::sources() const
{
    if (isDetectedProcess())
        return QStringLiteral("Process on your computer");
    // The set both sorts the labels and drops repeats, so the text does not depend on the order in
    // which records were merged. Stale records count, since they still tell where the session was
    // seen.
    std::set<QString> labels;
    for (const InventorySession& row : inventory)
        labels.insert(inventorySource(row.kind));
    for (const AgentRow& row : agents)
        labels.insert(agentSource(row.kind));
    for (const RuntimeSession& record : runtimeRecords)
        labels.insert(runtimeSource(record.identity.provider));
    return QStringList(labels.begin(), labels.end()).join(QStringLiteral(" · "));
}

QString UnifiedSession::observation() const
{
    const QString live = QStringLiteral("Live");
    const QString unconfirmed = QStringLiteral("Not confirmed");
    if (isDetectedProcess())
        return QStringLiteral("Detected process");
    if (stale())
        return QStringLiteral("Stale");
    // A current lane answers alone. Its missing or unresolved observation gives "Not confirmed",
    // even when another row is live.
    if (const AgentRow* lane = firstLane(); lane && !agentsStale) {
        if (lane->observation == SessionObservation::live)
            return live;
        if (lane->observation == SessionObservation::history)
            return QStringLiteral("History");
        return unconfirmed;
    }
    // The runtime's own proof of life, by provider: the controller owns it, the generation or the
    // managed session is verified, or its process runs.
    if (const RuntimeSession* record = runtime(); record && !runtimeStale)
        return LeadWorkObservation::runtimeObservedLive(*record) ? live : unconfirmed;
    // Rows of stale feeds are left out, as an old live mark proves nothing now. Unlike in state(),
    // all rows count and not just the front ones.
    std::vector<SessionObservation> seen;
    if (!inventoryStale)
        for (const InventorySession& row : inventory)
            if (row.observation)
                seen.push_back(*row.observation);
    if (!agentsStale)
        for (const AgentRow& row : agents)
            if (row.observation)
                seen.push_back(*row.observation);
    // The strongest claim wins whatever its position: live, then unresolved, then history.
    // Unresolved beside history therefore gives "Not confirmed", as does an empty collection.
    if (std::ranges::find(seen, SessionObservation::live) != seen.end())
        return live;
    if (std::ranges::find(seen, SessionObservation::unresolved) != seen.end())
        return unconfirmed;
    if (std::ranges::find(seen, SessionObservation::history) != seen.end())
        return QStringLiteral("History");
    return unconfirmed;
}

bool UnifiedSession::finished() const
{
    // Without this check a finished lane could end a session whose runtime is proven to be
    // working, which would also switch off canSend and canInterrupt.
    if (isDetectedProcess() || liveRuntimeWork())
        return false;
    if (const AgentRow* lane = firstLane(); lane && !agentsStale)
        return isOver(lane->state);
    if (const RuntimeSession* record = runtime(); record && !runtimeStale) {
        // An inactive record is finished whatever its state word says. For an active one the word
        // decides, and an absent word equals none of the three, so the session stays open.
        if (!record->active)
            return true;
        const auto state = record->value(QStringLiteral("state"));
        return state == QLatin1StringView("dead") || state == QLatin1StringView("finished") ||
               state == QLatin1StringView("ended");
    }
    if (!agentsStale) {
        // A single live agent row that is not over keeps the session open, even if the front
        // inventory row says finished. Any position counts here, whereas the fallbacks below read
        // front rows.
        if (std::ranges::any_of(agents, [](const AgentRow& row) {
                return row.observation == SessionObservation::live && !isOver(row.state);
            }))
            return false;
        // With stale inventory the current agent feed decides. Without this return, the old
        // inventory row below would be asked first.
        if (inventoryStale && !agents.empty())
            return isOver(agents.front().state);
    }
    if (!inventory.empty())
        return isOver(inventory.front().state);
    if (!agents.empty())
        return isOver(agents.front().state);
    return false;
}

bool UnifiedSession::pendingReview(const QDateTime& now) const
{
    // Few sessions have a lane waiting for its review: asked first, that spares the others the
    // runtime record's lookups, asked for three times in each of fifty computers' Work entries.
    if (agentsStale || !mayPendReview() || isDetectedProcess() || liveRuntimeWork())
        return false;
    const double nowMs = double(now.toMSecsSinceEpoch());
    return std::ranges::any_of(agents, [&](const AgentRow& row) {
        if (!awaitsReview(row))
            return false;
        // The dereference relies on awaitsReview having just confirmed that the time is present.
        // Both times are epoch milliseconds.
        const double age = nowMs - *row.reviewObservedAt;
        // The window is half open: an age of 119,999 ms counts and 120,000 ms does not. An
        // observation 1 ms ahead of `now` has age -1 and is refused, so a clock that runs ahead
        // cannot prolong a review.
        return age >= 0 && age < presentedReviewWindowMs;
    });
}

// False guarantees that pendingReview is false at any time. True does not promise the opposite,
// because staleness, live runtime work and age are still to be tested there.
bool UnifiedSession::mayPendReview() const { return std::ranges::any_of(agents, awaitsReview); }

QString UnifiedSession::title() const
{
    if (isDetectedProcess())
        return QStringLiteral("Codex process");
    // A record without a title does not end the search, and a stale record's title is still used:
    // staleness affects liveness, not the name.
    if (const RuntimeSession* record = runtime())
        if (auto title = record->value(QStringLiteral("title")))
            return *title;
    if (!inventory.empty())
        return inventory.front().title;
    if (agents.empty())
        return QStringLiteral("Session");
    return agents.front().displayTitle();
}

// An inventory row whose project lacks a slug passes the question on to the front agent row
// instead of answering with nothing.
std::optional<QString> UnifiedSession::project() const
{
    if (isDetectedProcess())
        return std::nullopt;
    if (const RuntimeSession* record = runtime())
        if (auto project = record->value(QStringLiteral("project")))
            return project;
    if (!inventory.empty() && inventory.front().project && inventory.front().project->slug)
        return inventory.front().project->slug;
    if (!agents.empty())
        return agents.front().project.slug;
    return std::nullopt;
}

QString UnifiedSession::provider() const
{
    // With a runtime record every path inside returns, so the rows below are not consulted. Unlike
    // its neighbours, this method has no early exit for a detected process.
    if (const RuntimeSession* record = runtime()) {
        const QString& provider = record->identity.provider;
        if (provider == QLatin1StringView("acp"))
            return ProviderNames::name(record->value(QStringLiteral("provider")).value_or(QStringLiteral("AI")));
        if (provider == QLatin1StringView("codex-native"))
            return QStringLiteral("Codex");
        if (isZorevuProvider(provider))
            return QStringLiteral("Zorevu");
        // An identifier without a known name is shown as it stands.
        return provider;
    }
    if (!inventory.empty() && inventory.front().engine.id == EngineId::zorevu)
        return QStringLiteral("Zorevu");
    if (!agents.empty()) {
        const AgentRow& agent = agents.front();
        if (agent.kind == AgentKind::zorevu)
            return QStringLiteral("Zorevu");
        // The agent row is asked before the inventory's engine label, so a codex agent row yields
        // "Codex" even when the inventory row carries another label.
        if (agent.kind == AgentKind::codex || modelFamily(agent.worker, agent.model) == ModelFamily::codex)
            return QStringLiteral("Codex");
    }
    if (!inventory.empty())
        return inventory.front().engine.label;
    if (agents.empty())
        return QStringLiteral("Other");
    return providerName(modelFamily(agents.front().worker, agents.front().model)).value_or(QStringLiteral("Other"));
}

std::optional<QString> UnifiedSession::account() const
{
    if (isDetectedProcess())
        return std::nullopt;
    const RuntimeSession* record = runtime();
    // Each entry is guarded because all four are evaluated before firstPresent chooses. A label is
    // preferred to the account value of the same record.
    auto account = firstPresent({record ? record->value(QStringLiteral("accountLabel")) : std::nullopt,
                                 record ? record->value(QStringLiteral("account")) : std::nullopt,
                                 inventory.empty() ? std::nullopt : inventory.front().account,
                                 agents.empty() ? std::nullopt : agents.front().account});
    // The comparison is with an optional, so a missing account is simply unequal and is returned
    // as missing.
    if (account == QLatin1StringView("default"))
        return QStringLiteral("Your Zorevu login");
    return account;
}

std::optional<QString> UnifiedSession::path() const
{
    if (isDetectedProcess())
        return std::nullopt;
    const RuntimeSession* record = runtime();
    return firstPresent(
        {record ? record->value(QStringLiteral("path")) : std::nullopt,
         record ? record->value(QStringLiteral("cwd")) : std::nullopt,
         inventory.empty() || !inventory.front().project ? std::nullopt : inventory.front().project->path,
         agents.empty() ? std::nullopt : agents.front().project.path});
}

// A lane is held to a stricter rule than other sessions: its model is given only when known and
// taken from the manifest.
std::optional<QString> UnifiedSession::model() const
{
    if (isDetectedProcess())
        return std::nullopt;
    if (const AgentRow* lane = firstLane()) {
        if (lane->modelKnown == true && lane->servedModelSource == AgentModelSource::manifest)
            return lane->observedModel;
        // Returning here keeps the weaker sources below from filling the gap, so an unproven lane
        // model stays blank.
        return std::nullopt;
    }
    const RuntimeSession* record = runtime();
    return firstPresent({record ? record->value(QStringLiteral("model")) : std::nullopt,
                         inventory.empty() ? std::nullopt : inventory.front().engine.model,
                         agents.empty() ? std::nullopt : agents.front().model});
}

std::optional<QString> UnifiedSession::summary() const
{
    if (isDetectedProcess())
        return std::nullopt;
    // All inventory rows are searched, so a description on the second row is found when the first
    // has none.
    for (const InventorySession& row : inventory)
        if (row.description)
            return row.description;
    return std::nullopt;
}

std::optional<SessionControl> UnifiedSession::control() const
{
    if (isDetectedProcess())
        return std::nullopt;
    // The pointers refer into the stored rows and stay valid because nothing is changed during the
    // call. The chosen control is copied on return.
    std::vector<const SessionControl*> candidates;
    if (!inventoryStale)
        for (const InventorySession& row : inventory)
            if (row.kind != InventoryKind::unknown && row.engine.id != EngineId::unknown && row.control)
                candidates.push_back(&*row.control);
    if (!agentsStale)
        for (const AgentRow& row : agents)
            if (row.kind != AgentKind::unknown && row.control)
                candidates.push_back(&*row.control);
    // Separate passes make ability outrank position: with an interrupt-only control first and a
    // sending one second, the second is chosen. A control without a session id cannot win either
    // pass.
    for (const SessionControl* candidate : candidates)
        if (candidate->canSend && candidate->sessionId)
            return *candidate;
    for (const SessionControl* candidate : candidates)
        if (candidate->canInterrupt && candidate->sessionId)
            return *candidate;
    // What is left may lack a session id or both abilities, which is why canSend and canInterrupt
    // check the chosen control again.
    if (!candidates.empty())
        return *candidates.front();
    return std::nullopt;
}

bool UnifiedSession::canSend() const
{
    if (stale() || finished())
        return false;
    const auto chosen = control();
    return chosen && chosen->sessionId && chosen->canSend;
}

// Judges the same control that control() hands out, so the answer matches the control a caller
// will actually use.
bool UnifiedSession::canInterrupt() const
{
    if (stale() || finished())
        return false;
    const auto chosen = control();
    return chosen && chosen->sessionId && chosen->canInterrupt;
}

QString UnifiedSession::accessLabel() const
{
    if (isDetectedProcess())
        return QStringLiteral("Read-only");
    if (const RuntimeSession* record = runtime()) {
        const QString& provider = record->identity.provider;
        // For these providers the runtime record can settle the label before any row's control is
        // considered. Staleness is asked first, because an old record's list of actions says
        // little about the present.
        if (provider == QLatin1StringView("codex-native") || provider == QLatin1StringView("managed-zorevu") ||
            provider == QLatin1StringView("acp")) {
            if (runtimeStale)
                return QStringLiteral("Reconnecting");
            if (record->actions().empty())
                return QStringLiteral("History only");
        }
    }
    // Replying is named before stopping, so a control that allows both shows only the reply label.
    if (canSend())
        return QStringLiteral("You can reply");
    if (canInterrupt())
        return QStringLiteral("You can stop it");
    return QStringLiteral("Read-only");
}

QString UnifiedSession::processMetadataLabel(const QLocale& locale) const
{
    // Parts are added only when known and joined at the end, so no separator is left hanging. With
    // neither part the text is empty.
    QStringList parts;
    if (const auto pid = processPID())
        parts << QStringLiteral("PID ") + QString::number(*pid);
    if (auto started = startedText(processStartedAt(), locale))
        parts << *started;
    return parts.join(QStringLiteral(" · "));
}

QString UnifiedSession::processRowLabel(const QLocale& locale) const
{
    QString label = QStringLiteral("Conversation unavailable");
    if (auto started = startedText(processStartedAt(), locale))
        label += QStringLiteral(" · ") + *started;
    return label;
}

} // namespace pelorin
