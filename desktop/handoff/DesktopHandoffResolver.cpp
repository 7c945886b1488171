/*
 * Turns a route handed over from the phone into a place on this desk, plus a notice when the exact
 * target cannot be shown. The route's computer is matched first, then a decision, then a session,
 * and a route with neither falls back to that computer's questions. Nothing is stored: the result
 * depends only on the arguments.
 */
#include "desktop/handoff/DesktopHandoffResolver.h"

#include "client/models/UuidText.h"

#include <algorithm>

namespace pelorin {

namespace {

QString differentComputer()
{
    return QStringLiteral("Your phone was looking at a different computer.");
}

QString changedSinceLooked()
{
    return QStringLiteral("This changed since you looked on your phone.");
}

// A host id that does not read as a UUID matches nothing. The generation must agree too, so a
// later generation of the same native session is not taken for the one the phone showed.
bool namesSession(const RuntimeIdentity& identity, const QUuid& gatewayID, const RuntimeIdentity& wanted)
{
    const auto host = uuidFromText(identity.hostId);
    return host && *host == gatewayID && identity.provider == wanted.provider &&
           identity.nativeId == wanted.nativeId && identity.generation == wanted.generation;
}

} // namespace

DesktopHandoffResolver::Resolution DesktopHandoffResolver::resolve(const DesktopHandoffRoute& route,
                                                                   const std::vector<KnownHost>& hosts,
                                                                   const std::vector<Question>& questions,
                                                                   const std::vector<Session>& sessions)
{
    const KnownHost* match = nullptr;
    int matches = 0;
    for (const KnownHost& host : hosts) {
        if (host.gatewayID == route.hostID()) {
            match = &host;
            ++matches;
        }
    }
    // Two known computers with the same gateway id are as unusable as none: the desk stays put
    // instead of guessing.
    if (matches != 1)
        return {Destination::stay(), differentComputer()};
    const QUuid local = match->localID;

    if (const auto& decision = route.decisionID()) {
        // Built in place: gcc takes the move of an empty optional for a read of an unset one.
        const Destination fallback{Destination::Kind::questions, local, std::nullopt, std::nullopt};
        std::vector<const Question*> candidates;
        for (const Question& question : questions) {
            if (question.localHostID == local && question.gatewayID == route.hostID() &&
                question.decisionID == *decision)
                candidates.push_back(&question);
        }
        const bool anyWaiting = std::ranges::any_of(candidates, [](const Question* q) { return q->waiting; });
        // Also covers an empty list, since any_of is false for it. Past this point there is at
        // least one candidate.
        if (!anyWaiting) {
            return {fallback, route.revision()
                                  ? QStringLiteral("This changed since you looked on your phone. This question is "
                                                   "no longer waiting.")
                                  : QStringLiteral("This question is no longer waiting.")};
        }
        // Counts all candidates, waiting or not, so one waiting and one answered question still
        // give the fallback. After this the single candidate is the waiting one.
        if (candidates.size() > 1)
            return {fallback, changedSinceLooked()};
        const Question& question = *candidates.front();
        // Compared only when the route carries a revision: 3 against a question now at 4 gives the
        // fallback, while a route without one passes.
        if (route.revision() && *route.revision() != question.revision)
            return {fallback, changedSinceLooked()};
        if (question.stale)
            return {fallback, QStringLiteral("This question needs a fresh check. Refresh Questions to continue.")};
        return {Destination::questions(local, question.selectionID, std::nullopt), std::nullopt};
    }

    if (const auto& session = route.session()) {
        const Session* found = nullptr;
        int count = 0;
        for (const Session& candidate : sessions) {
            if (candidate.localHostID != local)
                continue;
            const bool names = std::ranges::any_of(candidate.identities, [&](const RuntimeIdentity& identity) {
                return namesSession(identity, route.hostID(), *session);
            });
            if (names) {
                // Counts sessions, not identities, so a session with two matching identities still
                // counts once.
                found = &candidate;
                ++count;
            }
        }
        if (count == 1)
            return {Destination::sessions(local, found->selectionID), std::nullopt};
        // Reached for no match and for several; the session list opens with nothing selected.
        return {Destination::sessions(local, std::nullopt),
                QStringLiteral("This session is no longer available on this computer.")};
    }

    return {Destination::questions(local, std::nullopt, route.projectSlug()),
            QStringLiteral("Project view isn't on this computer yet \u2014 showing its questions.")};
}

} // namespace pelorin
