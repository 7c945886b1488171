/*
 * Builds the activity details of a managed session from its row, its host and a reading of its
 * store. Blank values are normalized first, so each text field ends up with a real value or a
 * fixed placeholder that other wording can recognize. The activity sentence is then chosen by
 * priority, with lost contact ahead of any state the session last reported.
 */
#include "desktop/sessions/SessionActivityCopy.h"

#include "client/store/ManagedSessionStore.h"

#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString savedStateGap = u"Saved state is not live progress."_s;

// Folds absent, empty and whitespace-only text into none, so callers have a single missing case to
// handle.
std::optional<QString> trimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString value = text->trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString filled(const std::optional<QString>& text)
{
    return trimmed(text).value_or(SessionActivityCopy::notReported);
}

// A source with no records proves nothing, however fresh its feed is.
bool sourceLive(bool hasRecords, bool stale)
{
    return hasRecords && !stale;
}

} // namespace

ManagedSessionReading ManagedSessionReading::of(const ManagedSessionStore& session)
{
    return {session.current(), session.fresh(), !session.approvals().empty()};
}

QString SessionActivityCopy::age(double timeMs, const QDateTime& now)
{
    // Both times are epoch milliseconds, and the difference is in seconds. Units round down: 90
    // seconds gives "1m ago" and 7199 seconds gives "1h ago". A time in the future gives a
    // negative difference and reads "just now".
    const double seconds = double(now.toMSecsSinceEpoch()) / 1000.0 - timeMs / 1000.0;
    // NaN fails every comparison, so without this test it would reach the last return and be cast
    // to an integer, which is undefined.
    if (std::isnan(seconds) || seconds < 60)
        return u"just now"_s;
    if (seconds < 3600)
        return QString::number(qint64(std::floor(seconds / 60))) + u"m ago"_s;
    if (seconds < 86400)
        return QString::number(qint64(std::floor(seconds / 3600))) + u"h ago"_s;
    return QString::number(qint64(std::floor(seconds / 86400))) + u"d ago"_s;
}

std::optional<QString> SessionActivityCopy::reported(const std::optional<QString>& text)
{
    auto value = trimmed(text);
    if (value && value->compare(u"unknown"_s, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return value;
}

QString SessionActivityCopy::text(const std::optional<QString>& text, const QString& missing, bool rejectUnknown)
{
    auto value = trimmed(text);
    // Unlike reported(), which ignores case, this rejects just the two spellings listed, and only
    // when the caller asks for it.
    if (!value || (rejectUnknown && (*value == u"unknown"_s || *value == u"UNKNOWN"_s)))
        return missing;
    return *value;
}

SessionActivityCopy SessionActivityCopy::managed(const UnifiedSession& row, const Host& host,
                                                 const ManagedSessionReading& session,
                                                 const std::optional<QString>& requestedModel, const QDateTime& now)
{
    SessionActivityCopy copy;
    for (const AgentRow& agent : row.agents) {
        // Only a lane whose model is known from the manifest counts as proof of what ran. The
        // first such lane settles it: if its observed model is blank or "unknown", servedModel
        // stays empty and later lanes are not tried.
        if (agent.kind == AgentKind::lane && agent.modelKnown == true
            && agent.servedModelSource == AgentModelSource::manifest) {
            copy.servedModel = reported(agent.observedModel);
            break;
        }
    }
    const AgentRow* lane = row.firstLane();
    // Only the first lane record speaks for the request; a later one is another worker's.
    const std::optional<QString> asked = lane && lane->requestedModel ? lane->requestedModel : requestedModel;
    copy.requestedModel = text(asked, notRecorded, true);
    copy.provider = u"Zorevu"_s;
    const std::optional<RuntimeSession>& current = session.current;
    const auto metadata = [&](const QString& key) {
        return current ? current->value(key) : std::optional<QString>{};
    };
    // The row's own value wins whenever it is present, and the session metadata is read only when
    // it is absent. A present but blank account therefore shows as not reported instead of falling
    // back.
    copy.account = filled(row.account() ? row.account() : metadata(u"account"_s));
    copy.task = filled(row.title());
    copy.project = filled(row.project() ? row.project() : metadata(u"project"_s));
    copy.host = filled(host.displayName());

    // One live source is enough: stale runtime records do not matter while the inventory or the
    // agents are still current.
    const bool liveEvidence = sourceLive(!row.runtimeRecords.empty(), row.runtimeStale)
                              || sourceLive(!row.inventory.empty(), row.inventoryStale)
                              || sourceLive(!row.agents.empty(), row.agentsStale);
    // Both sides must hold. A fresh session without live evidence on the row still reads as
    // reconnecting, and so does the reverse.
    const bool reconnecting = !session.fresh || !liveEvidence;
    // An updatedAt of zero or less means no usable time. This flag also guards the dereference of
    // current on the next line.
    const bool withTime = current && current->updatedAt > 0;
    const QString ageText = withTime ? age(current->updatedAt, now) : QString();
    const std::optional<QString> state = metadata(u"state"_s);
    // An open approval overrides "working", so such a session falls through to the waiting text
    // below.
    const bool inProgress = liveEvidence && current && state == u"working"_s && !session.hasApprovals;
    const bool waiting = session.hasApprovals || state == u"waiting-on-user"_s;
    const bool finished = state == u"ended"_s || row.finished();

    // The order is the priority. Reconnecting hides all other states, waiting beats finished, and
    // a pending review is checked before the plain stopped text because it says more about a
    // finished session.
    if (reconnecting) {
        copy.activity = withTime ? u"Reconnecting · last report "_s + ageText : u"Reconnecting · no report time"_s;
        copy.gap = savedStateGap;
    } else if (inProgress) {
        copy.activity = withTime ? u"Turn in progress · last report "_s + ageText
                                 : u"Turn in progress · no report time"_s;
    } else if (waiting) {
        copy.activity = u"Waiting for your response"_s;
    } else if (row.pendingReview(now)) {
        copy.activity = u"Finished · Pending review"_s;
    } else if (finished) {
        copy.activity = withTime ? u"Stopped · last activity "_s + ageText : u"Stopped"_s;
    } else {
        copy.activity = u"Not confirmed"_s;
    }
    return copy;
}

std::optional<QString> SessionActivityCopy::evidenceGap(const std::optional<AgentActivityGap>& gap)
{
    if (!gap)
        return std::nullopt;
    switch (*gap) {
    case AgentActivityGap::processAbsent:
        return u"The reported process was not found."_s;
    case AgentActivityGap::heartbeatGap:
        return u"This worker hasn't checked in recently; it does not establish current work."_s;
    case AgentActivityGap::scanPartial:
        return u"Provider evidence is still being scanned."_s;
    case AgentActivityGap::evidenceGap:
        return u"Provider evidence could not be fully verified."_s;
    case AgentActivityGap::unresolved:
        return u"This worker's result isn't known yet."_s;
    case AgentActivityGap::activityUnknown:
        return u"The process is present; no recent provider activity was observed."_s;
    case AgentActivityGap::modelMismatch:
        return u"The model that ran is different from the one you asked for."_s;
    case AgentActivityGap::unknown:
        return u"Activity evidence is unknown."_s;
    }
    // Reached only if the value matches none of the cases. With no default label in the switch,
    // compilers can warn when a new gap kind is left out.
    return u"Activity evidence is unknown."_s;
}

// The three known titles get a fixed sentence and their message is dropped. Any other title keeps
// it: "Disk" with "full" gives "Disk: full".
QString SessionActivityCopy::sourceIssue(const QString& title, const QString& message)
{
    if (title == u"Workers"_s)
        return u"Some background workers can’t be read right now"_s;
    if (title == u"Zorevu sessions"_s)
        return u"Some Zorevu sessions can’t be read right now"_s;
    if (title == u"Sessions"_s)
        return u"Some sessions can’t be read right now"_s;
    return title + u": "_s + message;
}

} // namespace pelorin
