#include "desktop/work/WorkSessionEntries.h"

#include "client/core/async/SideBySide.h"
#include "client/models/UuidText.h"
#include "design/PelorinSessionTitle.h"
#include "desktop/work/WorkJoinedText.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace pelorin {

WorkList::SessionInput WorkSessionEntries::entry(const UnifiedSession& session, const QDateTime& now,
                                                 const QString& hostText)
{
    const QString provider = session.provider();
    const std::optional<QString> project = session.project();
    WorkList::SessionInput input;
    input.id = session.idOnHost(hostText);
    input.hostID = session.host.id;
    input.projectSlug = project;
    input.title = PelorinSessionTitle::clean(session.title(), provider, project);
    input.isDetectedProcess = session.isDetectedProcess();
    if (input.isDetectedProcess) {
        input.detail = session.processRowLabel();
    } else {
        input.detail = joinedText({provider, u" \u00B7 ", session.state(now)});
    }
    input.tone = session.tone(now);
    input.laneIDs = session.aliases;
    for (const AgentRow& agent : session.agents) {
        if (agent.kind == AgentKind::lane)
            input.laneIDs.insert(agent.id);
    }
    input.lastActivity = session.lastActivity();
    return input;
}

WorkSessionEntries::Listed WorkSessionEntries::list(const std::vector<UnifiedSession>& sessions,
                                                    const std::vector<Host>& pairedHosts,
                                                    const std::map<QUuid, quint64>& revisions, const QDateTime& now)
{
    // A computer's sessions come in runs among the others', often of one session: each run looks its
    // computer up once, by its id, rather than comparing it with every paired computer.
    QHash<QUuid, const Host*> pairedByID;
    pairedByID.reserve(qsizetype(pairedHosts.size()));
    for (const Host& host : pairedHosts)
        pairedByID.emplace(host.id, &host);
    const auto isPaired = [&](const Host& host) {
        const Host* found = pairedByID.value(host.id);
        if (!found)
            return false;
        // Another computer saved under the same id is told by all it holds, as before.
        return *found == host || std::find(pairedHosts.begin(), pairedHosts.end(), host) != pairedHosts.end();
    };
    // The paired computers' runs in the list's order, told once for the passes below: telling each
    // run's computer in each of them was a twentieth of a drawing at fifty computers.
    struct Run {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Run> runs;
    QHash<QUuid, std::size_t> counts;
    for (std::size_t begin = 0; begin < sessions.size();) {
        const Host& host = sessions[begin].host;
        std::size_t end = begin + 1;
        while (end < sessions.size() && sessions[end].host == host)
            ++end;
        if (isPaired(host)) {
            runs.push_back({begin, end});
            counts[host.id] += end - begin;
        }
        begin = end;
    }
    // What the list no longer holds goes; a computer that changed is worked out anew.
    for (auto at = computers_.begin(); at != computers_.end();) {
        if (counts.contains(at.key())) {
            ++at;
            continue;
        }
        forgetLanes(at.key(), *at);
        at = computers_.erase(at);
    }
    QHash<QUuid, bool> anew;
    for (auto at = counts.constBegin(); at != counts.constEnd(); ++at) {
        Computer& computer = computers_[at.key()];
        const auto revision = revisions.find(at.key());
        const std::optional<quint64> read =
            revision == revisions.end() ? std::nullopt : std::optional(revision->second);
        const bool kept = read && computer.revision == read && computer.entries.size() == *at;
        computer.revision = read;
        if (computer.hostText.isEmpty())
            computer.hostText = upperUuidText(at.key());
        computer.listedAt.assign(*at, 0);
        if (!kept) {
            forgetLanes(at.key(), computer);
            computer.entries.clear();
            computer.pending.clear();
            computer.mayPend.clear();
            // Exactly: the entries handed out stay where they are while the rest are added.
            computer.entries.reserve(*at);
            computer.pending.reserve(*at);
            computer.mayPend.reserve(*at);
        }
        anew.insert(at.key(), !kept);
    }

    // The computers worked out anew, each over its own sessions: side by side, as none reads another's.
    struct Due {
        QUuid id;
        Computer* computer;
        std::vector<const UnifiedSession*> sessions;
        // The lanes its sessions the desk controls name, each with the place of the first.
        std::vector<std::pair<QString, std::size_t>> firstServers;
    };
    std::vector<Due> due;
    {
        QHash<QUuid, std::size_t> dueAt;
        for (const Run& run : runs) {
            const QUuid& id = sessions[run.begin].host.id;
            if (!anew.value(id))
                continue;
            if (!dueAt.contains(id)) {
                dueAt.insert(id, due.size());
                due.push_back({id, &computers_[id], {}, {}});
            }
            Due& into = due[dueAt.value(id)];
            for (std::size_t at = run.begin; at < run.end; ++at)
                into.sessions.push_back(&sessions[at]);
        }
    }
    sideBySide(due.size(), [&](std::size_t at) {
        Due& each = due[at];
        Computer& computer = *each.computer;
        for (const UnifiedSession* session : each.sessions) {
            const std::size_t place = computer.entries.size();
            const WorkList::SessionInput& made = computer.entries.emplace_back(entry(*session, now, computer.hostText));
            if (keepsLanes_ && !made.isDetectedProcess) {
                for (const QString& lane : made.laneIDs) {
                    // Hashed once: taken in unless the computer had it.
                    const qsizetype had = computer.lanes.size();
                    computer.lanes.insert(lane);
                    if (computer.lanes.size() != had)
                        each.firstServers.emplace_back(lane, place);
                }
            }
            computer.pending.push_back(session->pendingReview(now));
            // A session without a lane waiting for its review is never pending, at any time: at fifty
            // computers checking each against the clock at every drawing was a tenth of it.
            computer.mayPend.push_back(session->mayPendReview());
        }
    });
    for (const Due& each : due) {
        workedOut_ += each.sessions.size();
        lanesIndexed_ += each.firstServers.size();
        for (const auto& [lane, place] : each.firstServers)
            servers_[lane].push_back({each.id, place});
    }

    Listed listed;
    listed.entries.reserve(sessions.size());
    listed.taken.reserve(sessions.size());
    QHash<QUuid, std::size_t> seen;
    for (const Run& run : runs) {
        const QUuid& id = sessions[run.begin].host.id;
        Computer& computer = computers_[id];
        const bool worked = anew.value(id);
        std::size_t& next = seen[id];
        for (std::size_t at = run.begin; at < run.end; ++at) {
            const UnifiedSession& session = sessions[at];
            const std::size_t place = next++;
            if (!worked && computer.mayPend[place]) {
                ++reviewsChecked_;
                if (const bool pending = session.pendingReview(now); pending != computer.pending[place]) {
                    computer.entries[place] = entry(session, now, computer.hostText);
                    computer.pending[place] = pending;
                    ++workedOut_;
                }
            }
            computer.listedAt[place] = listed.entries.size();
            listed.entries.push_back(&computer.entries[place]);
            listed.taken.push_back(at);
        }
    }
    return listed;
}

const WorkList::SessionInput* WorkSessionEntries::serving(const QString& lane) const
{
    const auto found = servers_.constFind(lane);
    if (found == servers_.constEnd())
        return nullptr;
    const WorkList::SessionInput* first = nullptr;
    std::size_t firstAt = 0;
    for (const Server& server : *found) {
        const auto computer = computers_.constFind(server.computer);
        if (computer == computers_.constEnd() || server.place >= computer->listedAt.size())
            continue;
        const std::size_t at = computer->listedAt[server.place];
        if (!first || at < firstAt) {
            first = &computer->entries[server.place];
            firstAt = at;
        }
    }
    return first;
}

void WorkSessionEntries::clear()
{
    std::vector<Computer*> each;
    each.reserve(std::size_t(computers_.size()));
    for (Computer& computer : computers_)
        each.push_back(&computer);
    sideBySide(each.size(), [&](std::size_t at) { *each[at] = Computer{}; });
    computers_.clear();
    servers_.clear();
}

void WorkSessionEntries::forgetLanes(const QUuid& id, Computer& computer)
{
    for (const QString& lane : std::as_const(computer.lanes)) {
        const auto found = servers_.find(lane);
        if (found == servers_.end())
            continue;
        found->removeIf([&](const Server& server) { return server.computer == id; });
        if (found->empty())
            servers_.erase(found);
    }
    computer.lanes.clear();
}

} // namespace pelorin
