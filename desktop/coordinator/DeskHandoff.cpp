/*
 * Turns a request to open something into a computer selection and a navigator move. Sessions and
 * questions are read afresh from the site on each request, and sessions count only when their
 * computer is paired. A phone handoff enters through receive, which either parks it until
 * snapshotPublished offers it again or passes it to apply. There the desk's state is flattened
 * into plain lists for the resolver, whose answer is mapped back to full records before anything
 * is shown.
 */
#include "desktop/coordinator/DeskHandoff.h"

#include "client/models/ActiveWorkOpenTarget.h"
#include "client/models/UuidText.h"
#include "desktop/coordinator/DesktopCoordinatorKeys.h"
#include "desktop/handoff/DesktopHandoffResolver.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace pelorin {

using DesktopCoordinatorKeys::questionKey;

namespace {

bool sharesAnAlias(const std::set<QString>& selection, const auto& aliases)
{
    return std::ranges::any_of(aliases, [&](const QString& alias) { return selection.contains(alias); });
}

bool isPaired(const Host& host, const std::vector<Host>& paired)
{
    return std::ranges::find(paired, host) != paired.end();
}

} // namespace

DeskHandoff::DeskHandoff(DeskHandoffSite& site, DeskNavigator& navigator, const DeskHandoffHosts& hosts,
                         WallClock& wall)
    : site_(site)
    , navigator_(navigator)
    , hosts_(hosts)
    , wall_(wall)
{
}

void DeskHandoff::snapshotPublished()
{
    if (pending_) {
        // Copied because receive resets pending_ first, which would destroy a route passed by
        // reference from it.
        const DesktopHandoffRoute waiting = *pending_;
        receive(waiting);
    }
}

// The first match wins; an id that no paired computer's session carries does nothing.
void DeskHandoff::openSession(const QString& id)
{
    const auto paired = site_.handoffComputers();
    for (const UnifiedSession& session : site_.handoffSessions()) {
        if (session.id() != id || !isPaired(session.host, paired))
            continue;
        navigator_.showSession(
            SessionDestination{session.host.id, session.aliases.toSet(), session.isDetectedProcess()});
        return;
    }
}

void DeskHandoff::openWorkRow(const ActiveWorkRow& row)
{
    const auto paired = site_.handoffComputers();
    std::vector<UnifiedSession> sessions;
    for (const UnifiedSession& session : site_.handoffSessions()) {
        if (isPaired(session.host, paired))
            sessions.push_back(session);
    }
    // Every question held tells whether a card's question is the one of its project; only one
    // proved live is opened.
    const auto confirmed = site_.handoffConfirmedQuestions();
    // Held questions come first, each marked proved when its key is also confirmed. With A and B
    // held and B and C confirmed, the list is A unproved, B proved, C proved.
    std::vector<ActiveWorkOpenTarget::Question> questions;
    for (const DeskQuestion& question : site_.handoffQuestions()) {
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
        // Only the confirmed list is searched, so a target that is no longer proved live opens
        // nothing.
        if (found == confirmed.end())
            return;
        site_.selectComputer(found->host);
        if (DeskQuestionWorkspace* workspace = site_.handoffWorkspace())
            workspace->selectHandoff(target.id, std::nullopt);
        navigator_.go({DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
        return;
    }
    case ActiveWorkOpenTarget::Kind::project:
        break;
    }
    navigator_.showProject(target.id);
}

// An ambiguous selection counts as none: if its aliases touch two sessions of the same computer
// and kind, matches is 2 and the result is empty.
std::optional<UnifiedSession> DeskHandoff::currentSession() const
{
    if (!navigator_.selectedSession())
        return std::nullopt;
    const SessionDestination& selection = *navigator_.selectedSession();
    // An absent flag means an ordinary session, which is how the selection made in apply arrives.
    const bool detected = selection.detectedProcess.value_or(false);
    std::optional<UnifiedSession> match;
    int matches = 0;
    for (const UnifiedSession& session : site_.handoffSessions()) {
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
    return matches == 1 ? match : std::nullopt;
}

void DeskHandoff::setNotice(std::optional<QString> notice)
{
    // An unchanged notice returns early, so the site hears only of real changes.
    if (notice == notice_)
        return;
    notice_ = std::move(notice);
    site_.handoffChanged();
}

void DeskHandoff::receive(const DesktopHandoffRoute& route)
{
    // A newer handoff replaces one still waiting, even when the newer one can be applied at once.
    pending_.reset();
    received_ = true;

    const auto paired = site_.handoffComputers();
    const auto hosts = hosts_.known(paired);
    const bool routeKnown = std::ranges::any_of(
        hosts, [&](const DesktopHandoffResolver::KnownHost& host) { return host.gatewayID == route.hostID(); });

    // Before the first full read the desk may not know the computer, its questions or its
    // sessions yet; a handoff that needs them waits for that read.
    if (!site_.handoffSnapshot() && !paired.empty()) {
        bool wait = false;
        // A computer known to be unpaired gains nothing from the read, so its route is answered
        // now even if it names a decision or session.
        if (!routeKnown && hosts_.unpaired(route.hostID()))
            wait = false;
        else if (route.decisionID() || route.session() || hosts.empty())
            wait = true;
        if (wait) {
            pending_ = route;
            site_.handoffChanged();
            return;
        }
    }
    apply(route);
}

// Works on what the desk holds at this moment and leaves pending_ alone; receive has already
// settled whether to wait.
void DeskHandoff::apply(const DesktopHandoffRoute& route)
{
    const auto paired = site_.handoffComputers();
    const auto hosts = hosts_.known(paired);

    // Expiry times are compared in milliseconds since the epoch. The comparison is strict, so a
    // question expiring at exactly nowMs no longer waits.
    const qint64 nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(wall_.now().time_since_epoch()).count();
    std::vector<DesktopHandoffResolver::Question> questions;
    for (const DeskQuestion& row : site_.handoffQuestions()) {
        // The item carries its gateway's id as text, separate from the saved computer's own id; a
        // question whose text does not parse is left out.
        const auto gatewayID = uuidFromText(row.item.hostId);
        if (!isPaired(row.host, paired) || !gatewayID)
            continue;
        const bool waiting = row.item.status == QLatin1StringView("waiting") &&
                             row.item.kind != QLatin1StringView("notice") &&
                             (!row.item.expiresAt || *row.item.expiresAt > static_cast<double>(nowMs)) &&
                             !row.answerAcknowledged;
        // Questions that no longer wait are passed on too, flagged as such, so the resolver sees
        // them rather than finding nothing.
        questions.push_back({row.host.id, *gatewayID, questionKey(row), row.item.id, row.item.revision, waiting,
                             row.stale});
    }

    std::vector<UnifiedSession> candidates;
    std::vector<DesktopHandoffResolver::Session> sessions;
    for (const UnifiedSession& session : site_.handoffSessions()) {
        // Detected processes and sessions with stale runtime data are never offered as handoff
        // targets.
        if (!isPaired(session.host, paired) || session.isDetectedProcess() || session.runtimeStale)
            continue;
        std::vector<RuntimeIdentity> identities;
        for (const RuntimeSession& record : session.runtimeRecords)
            identities.push_back(record.identity);
        sessions.push_back({session.host.id, session.id(), std::move(identities)});
        // Kept beside the flattened list so that the chosen id can be traced back to its runtime
        // records.
        candidates.push_back(session);
    }

    const auto resolution = DesktopHandoffResolver::resolve(route, hosts, questions, sessions);
    notice_ = resolution.notice;
    // Told even when the notice is the same, since receive may just have dropped a waiting
    // handoff.
    site_.handoffChanged();

    const auto& destination = resolution.destination;
    const auto computer = std::ranges::find_if(paired, [&](const Host& host) { return host.id == destination.hostID; });
    switch (destination.kind) {
    case DesktopHandoffResolver::Destination::Kind::questions: {
        DeskQuestionWorkspace* workspace = site_.handoffWorkspace();
        // Checked before any selection changes, so an answer in flight keeps its computer and
        // question. The route is not kept, hence the request to open the link again.
        if (workspace && workspace->sending()) {
            notice_ = QStringLiteral(
                "Your answer is still being sent. Open the phone link again when it finishes.");
            site_.handoffChanged();
            return;
        }
        // Without a paired computer nothing opens, but the resolver's notice stays.
        if (computer == paired.end())
            return;
        site_.selectComputer(*computer);
        // Where no workspace takes part, the questions sheet still opens, just without a selected
        // question.
        if (workspace) {
            std::optional<ProjectQuestionsDestination> project;
            if (destination.projectSlug)
                project = ProjectQuestionsDestination{*computer, *destination.projectSlug};
            workspace->selectHandoff(destination.selectionID, std::move(project));
        }
        navigator_.go({DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
        return;
    }
    case DesktopHandoffResolver::Destination::Kind::sessions: {
        if (computer == paired.end())
            return;
        site_.selectComputer(*computer);
        std::optional<SessionDestination> selection;
        const auto session = destination.selectionID
                                 ? std::ranges::find_if(candidates,
                                                        [&](const UnifiedSession& candidate) {
                                                            return candidate.id() == *destination.selectionID;
                                                        })
                                 : candidates.end();
        if (session != candidates.end() && route.session()) {
            const RuntimeIdentity& wanted = *route.session();
            // A unified session can join several runtime records. The one whose gateway, provider,
            // native id and generation all equal the route's is selected by its runtime alias
            // alone; a record differing only in generation is passed over.
            for (const RuntimeSession& record : session->runtimeRecords) {
                const RuntimeIdentity& identity = record.identity;
                const auto hostID = uuidFromText(identity.hostId);
                if (hostID && *hostID == route.hostID() && identity.provider == wanted.provider &&
                    identity.nativeId == wanted.nativeId && identity.generation == wanted.generation) {
                    selection =
                        SessionDestination{computer->id, {QStringLiteral("runtime:") + identity.id()}, std::nullopt};
                    break;
                }
            }
        }
        // If no record matched, selection is empty and the sessions pane opens with nothing chosen
        // by the handoff.
        navigator_.go({DeskPlace::work, DeskWorkPane::sessions, std::nullopt, std::nullopt}, std::move(selection));
        return;
    }
    // The desk stays where it is; the notice set above is the whole answer.
    case DesktopHandoffResolver::Destination::Kind::stay:
        return;
    }
}

} // namespace pelorin
