/*
 * Builds the list in passes: keep the host's sessions, map lane keys to them, collect the ids that
 * board rows lead to, then turn the remaining active ones into sorted entries. The vectors kept,
 * detected and ids share one index, so all three must grow together. The kept pointers refer into
 * the caller's vector, so nothing may change it while make runs.
 */
#include "client/models/RunningSessionEntry.h"

#include "client/models/ActiveWorkOpenTarget.h"
#include "client/models/UuidText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// From 2000-01-01 up to the last time a date can hold, in milliseconds since 1970.
constexpr double earliestStart = 946'684'800'000.0;
constexpr double latestStart = 8'640'000'000'000'000.0;

// A process start outside the range gives none: it does not fall back to the runtime record.
std::optional<double> startMilliseconds(const UnifiedSession& session)
{
    std::optional<double> value = session.processStartedAt();
    if (!value) {
        if (const RuntimeSession* record = session.runtime())
            value = record->createdAt;
    }
    // Both bounds are exclusive: exactly 946'684'800'000 gives none. NaN passes neither range
    // comparison, so it needs the finite test; in the sort it would break the ordering, and a huge
    // value would make the later cast to qint64 undefined.
    if (!value || !std::isfinite(*value) || *value <= earliestStart || *value >= latestStart)
        return std::nullopt;
    return value;
}

// Carries the start as a double next to the entry, because startedAt is floored to whole
// milliseconds while the sort still tells 1'700'000'000'000.2 from 1'700'000'000'000.7.
struct BandEntry {
    RunningSessionEntry entry;
    std::optional<double> start;
};

} // namespace

std::vector<RunningSessionEntry> RunningSessionEntry::make(const std::vector<UnifiedSession>& sessions,
                                                           const QUuid& hostID, const ActiveWorkBoard& board,
                                                           const QDateTime& now)
{
    std::vector<const UnifiedSession*> kept;
    std::vector<bool> detected;
    // Every kept session is of this host: its id text is made once, not once a session.
    const QString hostText = upperUuidText(hostID);
    std::vector<QString> ids;
    for (const UnifiedSession& session : sessions) {
        if (session.host.id != hostID)
            continue;
        kept.push_back(&session);
        detected.push_back(session.isDetectedProcess());
        ids.push_back(session.idOnHost(hostText));
    }

    // Each lane key to the first kept session serving it, so every row is one look-up rather than
    // a walk over all sessions.
    QHash<QString, std::size_t> laneSessions;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The first claimant of a key wins, so a detected process must not take part: it could
        // take the key from a later session, which would then be listed although a row leads to
        // it.
        if (detected[i])
            continue;
        const auto claim = [&laneSessions, i](const QString& key) {
            if (!laneSessions.contains(key))
                laneSessions.insert(key, i);
        };
        for (const QString& alias : kept[i]->aliases)
            claim(alias);
        for (const AgentRow& agent : kept[i]->agents) {
            if (agent.kind == AgentKind::lane)
                claim(agent.id);
        }
    }

    QSet<QString> onBoard;
    for (const auto* section : {&board.needsYou, &board.stopped, &board.inProgress, &board.mergedNotLive, &board.queued}) {
        for (const ActiveWorkRow& row : *section) {
            const std::optional<QString> key = ActiveWorkOpenTarget::laneKey(row);
            // Without the test for an empty key, such a row could match a session that has an
            // empty alias and hide it.
            if (!key || key->isEmpty())
                continue;
            if (const auto found = laneSessions.constFind(*key); found != laneSessions.constEnd())
                onBoard.insert(ids[*found]);
        }
    }

    std::vector<BandEntry> band;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const UnifiedSession& session = *kept[i];
        if (detected[i] || session.tone(now) != SessionTone::active)
            continue;
        QString id = ids[i];
        // The test is by id text, not by index, so kept sessions with equal ids are left out
        // together.
        if (onBoard.contains(id))
            continue;
        BandEntry item;
        item.start = startMilliseconds(session);
        item.entry.id = std::move(id);
        item.entry.title = session.title();
        item.entry.project = session.project();
        item.entry.runner = session.provider();
        if (const std::optional<QString> account = session.account())
            item.entry.runner += u" \u00B7 "_s + *account;
        if (item.start)
            item.entry.startedAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(*item.start)), Qt::UTC);
        band.push_back(std::move(item));
    }

    // Equal starts, and entries that have none, fall back to the id, so their order does not
    // depend on the input order.
    std::stable_sort(band.begin(), band.end(), [](const BandEntry& a, const BandEntry& b) {
        if (a.start.has_value() != b.start.has_value())
            return a.start.has_value();
        if (a.start && *a.start != *b.start)
            return *a.start < *b.start;
        return compareByCodePoint(a.entry.id, b.entry.id) < 0;
    });

    std::vector<RunningSessionEntry> entries;
    entries.reserve(band.size());
    for (BandEntry& item : band)
        entries.push_back(std::move(item.entry));
    return entries;
}

} // namespace pelorin
