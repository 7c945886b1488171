/*
 * Turns a request to open something, be it a session id, a work row or a handoff route, into a
 * selected computer and a place for navigator_ to show. Targets are resolved against what
 * inventory_ and inbox_ hold at that moment, so the same request can end differently before and
 * after a read. For that reason a handoff may first be parked in pendingHandoff_. Questions are
 * matched by questionKey throughout.
 */
#include "desktop/coordinator/DesktopCoordinator.h"

#include "client/models/ActiveWorkOpenTarget.h"
#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinatorKeys.h"

#include <algorithm>

namespace pelorin {

using DesktopCoordinatorKeys::computerKey;
using DesktopCoordinatorKeys::questionKey;

namespace {

// One shared alias is enough; an empty set or list on either side never matches.
bool sharesAnAlias(const std::set<QString>& selection, const auto& aliases)
{
    return std::ranges::any_of(aliases, [&](const QString& alias) { return selection.contains(alias); });
}

} // namespace

void DesktopCoordinator::openSession(const QString& id)
{
    // The first paired session with this id is shown. An unknown id leaves the screen as it is.
    for (const UnifiedSession& session : inventory_->unifiedSessions()) {
        if (session.id() != id || !isPaired(session.host))
            continue;
        // The destination carries every alias, not only the id, because currentSession accepts a
        // match on any of them.
        navigator_.showSession(
            SessionDestination{session.host.id, session.aliases.toSet(), session.isDetectedProcess()});
        return;
    }
}

void DesktopCoordinator::openWorkRow(const ActiveWorkRow& row)
{
    std::vector<UnifiedSession> sessions;
    for (const UnifiedSession& session : inventory_->unifiedSessions()) {
        if (isPaired(session.host))
            sessions.push_back(session);
    }
    // Every question held tells whether a card's question is the one of its project; only one
    // proved live is opened.
    const auto confirmed = inbox_->confirmedDecisions();
    // With A and B in the rows and B and C confirmed, the list ends up as A unproved, B proved and
    // C added as proved.
    std::vector<ActiveWorkOpenTarget::Question> questions;
    for (const DeskQuestion& question : inbox_->rows()) {
        const QString key = questionKey(question);
        const bool proved = std::ranges::any_of(
            confirmed, [&](const DeskQuestion& candidate) { return questionKey(candidate) == key; });
        questions.push_back({key, question.item.project, proved});
    }
    // A held list that lacks a proved question still counts that one.
    for (const DeskQuestion& question : confirmed) {
        const QString key = questionKey(question);
        if (std::ranges::none_of(questions, [&](const auto& held) { return held.id == key; }))
            questions.push_back({key, question.item.project, true});
    }

    const ActiveWorkOpenTarget target = ActiveWorkOpenTarget::resolve(row, sessions, questions);
    switch (target.kind) {
    case ActiveWorkOpenTarget::Kind::session:
        openSession(target.id);
        return;
    case ActiveWorkOpenTarget::Kind::question: {
        const auto found = std::ranges::find_if(
            confirmed, [&](const DeskQuestion& candidate) { return questionKey(candidate) == target.id; });
        // The resolver may name a question that is held but not confirmed; nothing opens then.
        if (found == confirmed.end())
            return;
        hosts_->select(found->host);
        if (DeskQuestionWorkspace* workspace = questionHandoff())
            workspace->selectHandoff(target.id, std::nullopt);
        go({DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
        return;
    }
    case ActiveWorkOpenTarget::Kind::project:
        break;
    }
    // Only the project case gets here, by its break; the other two return.
    navigator_.showProject(target.id);
}

// Finds the session the current selection stands for by comparing host, detected flag and aliases,
// and gives a result only when exactly one session fits.
std::optional<UnifiedSession> DesktopCoordinator::currentSession() const
{
    if (!selectedSession())
        return std::nullopt;
    const SessionDestination& selection = *selectedSession();
    // An unset flag counts as not detected. applyHandoff leaves it unset for the sessions it
    // selects.
    const bool detected = selection.detectedProcess.value_or(false);
    std::optional<UnifiedSession> match;
    int matches = 0;
    for (const UnifiedSession& session : inventory_->unifiedSessions()) {
        if (session.host.id != selection.hostID || session.isDetectedProcess() != detected)
            continue;
        // A bare process is found by the process keys its own records list, never by a reused pid.
        const bool qualifies = detected ? sharesAnAlias(selection.aliases, session.processKeys())
                                        : sharesAnAlias(selection.aliases, session.aliases);
        if (!qualifies)
            continue;
        ++matches;
        match = session;
    }
    // Two sessions sharing an alias give nothing, since picking either could show the wrong one.
    return matches == 1 ? match : std::nullopt;
}

void DesktopCoordinator::setHandoffNotice(std::optional<QString> notice)
{
    // Setting the same notice again announces nothing.
    if (notice == handoffNotice_)
        return;
    handoffNotice_ = std::move(notice);
    emit changed();
}

void DesktopCoordinator::receiveHandoff(const DesktopHandoffRoute& route)
{
    // A newer route replaces one that is still waiting.
    pendingHandoff_.reset();
    handoffReceived_ = true;

    const auto paired = pairedHosts();
    const auto hosts = handoffHosts_->known(paired);
    const bool routeKnown = std::ranges::any_of(
        hosts, [&](const DesktopHandoffResolver::KnownHost& host) { return host.gatewayID == route.hostID(); });

    // Before the first full read the desk may not know the computer, its questions or its
    // sessions yet; a handoff that needs them waits for that read.
    if (!loop_.hasSnapshot() && !paired.empty()) {
        bool wait = false;
        // A route to a computer known to be unpaired is applied at once, as the read would not
        // help it. Otherwise one naming a decision or session waits, and one naming neither waits
        // only while no paired computer is known to the handoff list.
        if (!routeKnown && handoffHosts_->unpaired(route.hostID()))
            wait = false;
        else if (route.decisionID() || route.session() || hosts.empty())
            wait = true;
        if (wait) {
            pendingHandoff_ = route;
            emit changed();
            return;
        }
    }
    applyHandoff(route);
}

// Resolves the route against the questions and sessions held now, publishes the resulting notice,
// then selects the computer and navigates. Every early return after that point leaves the notice
// in place.
void DesktopCoordinator::applyHandoff(const DesktopHandoffRoute& route)
{
    const auto paired = pairedHosts();
    const auto hosts = handoffHosts_->known(paired);

    const qint64 nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(wall_.now().time_since_epoch()).count();
    std::vector<DesktopHandoffResolver::Question> questions;
    for (const DeskQuestion& row : inbox_->rows()) {
        // A question whose host id is not a valid UUID cannot be compared with the route's
        // computer, so it is left out.
        const auto gatewayID = uuidFromText(row.item.hostId);
        if (!isPaired(row.host) || !gatewayID)
            continue;
        // Expiry is in milliseconds and strict: with nowMs at 5000, a question expiring at 5000 no
        // longer waits, while one at 5001 does. Without an expiry it does not lapse. Questions
        // that are not waiting, or are stale, are still passed on with their flags.
        const bool waiting = row.item.status == QLatin1StringView("waiting") &&
                             row.item.kind != QLatin1StringView("notice") &&
                             (!row.item.expiresAt || *row.item.expiresAt > static_cast<double>(nowMs)) &&
                             !row.answerAcknowledged;
        questions.push_back({row.host.id, *gatewayID, questionKey(row), row.item.id, row.item.revision, waiting,
                             row.stale});
    }

    // The resolver gets only ids and runtime identities; candidates keeps the full sessions, so
    // the id it picks can be traced back to its records.
    std::vector<UnifiedSession> candidates;
    std::vector<DesktopHandoffResolver::Session> sessions;
    for (const UnifiedSession& session : inventory_->unifiedSessions()) {
        if (!isPaired(session.host) || session.isDetectedProcess() || session.runtimeStale)
            continue;
        std::vector<RuntimeIdentity> identities;
        for (const RuntimeSession& record : session.runtimeRecords)
            identities.push_back(record.identity);
        sessions.push_back({session.host.id, session.id(), std::move(identities)});
        candidates.push_back(session);
    }

    const auto resolution = DesktopHandoffResolver::resolve(route, hosts, questions, sessions);
    // Assigned even when empty, which clears the notice of an earlier handoff.
    handoffNotice_ = resolution.notice;
    emit changed();

    const auto& destination = resolution.destination;
    // May find nothing, so each case that needs the computer checks for the end before using it.
    const auto computer = std::ranges::find_if(paired, [&](const Host& host) { return host.id == destination.hostID; });
    switch (destination.kind) {
    case DesktopHandoffResolver::Destination::Kind::questions: {
        DeskQuestionWorkspace* workspace = questionHandoff();
        // While an answer is being sent, neither the selected computer nor the open question may
        // change, so this comes before both.
        if (workspace && workspace->sending()) {
            handoffNotice_ = QStringLiteral(
                "Your answer is still being sent. Open the phone link again when it finishes.");
            emit changed();
            return;
        }
        if (computer == paired.end())
            return;
        hosts_->select(*computer);
        if (workspace) {
            std::optional<ProjectQuestionsDestination> project;
            if (destination.projectSlug)
                project = ProjectQuestionsDestination{*computer, *destination.projectSlug};
            workspace->selectHandoff(destination.selectionID, std::move(project));
        }
        go({DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
        return;
    }
    case DesktopHandoffResolver::Destination::Kind::sessions: {
        if (computer == paired.end())
            return;
        hosts_->select(*computer);
        std::optional<SessionDestination> selection;
        // Without a selection id this is the end of the list, and the sessions pane opens with
        // nothing selected.
        const auto session = destination.selectionID
                                 ? std::ranges::find_if(candidates,
                                                        [&](const UnifiedSession& candidate) {
                                                            return candidate.id() == *destination.selectionID;
                                                        })
                                 : candidates.end();
        if (session != candidates.end() && route.session()) {
            const RuntimeIdentity& wanted = *route.session();
            for (const RuntimeSession& record : session->runtimeRecords) {
                const RuntimeIdentity& identity = record.identity;
                const auto hostID = uuidFromText(identity.hostId);
                // Every part must agree: a record with the right provider and native id but
                // generation 1 is passed over when the route asks for generation 2.
                if (hostID && *hostID == route.hostID() && identity.provider == wanted.provider &&
                    identity.nativeId == wanted.nativeId && identity.generation == wanted.generation) {
                    // Selects by this one runtime alias, not by all the session's aliases as
                    // openSession does, so the selection stays tied to the exact run the route
                    // named.
                    selection =
                        SessionDestination{computer->id, {QStringLiteral("runtime:") + identity.id()}, std::nullopt};
                    break;
                }
            }
        }
        navigator_.go({DeskPlace::work, DeskWorkPane::sessions, std::nullopt, std::nullopt}, std::move(selection));
        return;
    }
    case DesktopHandoffResolver::Destination::Kind::stay:
        return;
    }
}

} // namespace pelorin
