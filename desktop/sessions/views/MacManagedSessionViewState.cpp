/*
 * Turns one reading of the session stores into plain values that the managed session window can
 * show, and tracks where its transcript is scrolled. Gathering copies store state into a facts
 * struct; building the view state then reads nothing but that struct, so its choices can be
 * checked without a store. The follow state is separate: it lives across calls and is updated when
 * the newest message changes, when the bottom edge moves, and when the owner asks for the latest.
 */
#include "desktop/sessions/views/MacManagedSessionViewState.h"

#include "design/PelorinSessionTitle.h"
#include "desktop/sessions/MacManagedSessionStore.h"
#include "desktop/sessions/ManagedSessionStatusWording.h"

namespace pelorin {

namespace {

// Gives the first lane among the row's agents, or null when there is none. The pointer refers into
// `row.agents`, so it must not outlive the row or a change to that list.
const AgentRow* sessionLane(const UnifiedSession& row)
{
    for (const AgentRow& agent : row.agents)
        if (agent.kind == AgentKind::lane)
            return &agent;
    return nullptr;
}

// Recognises a missing value by its exact wording, so it works only while the activity texts use
// these same two constants.
bool missingFact(const QString& value)
{
    return value == SessionActivityCopy::notReported || value == SessionActivityCopy::notRecorded;
}

// The session's record says an approval ran out while nobody answered it.
bool approvalExpired(const std::optional<RuntimeSession>& record)
{
    const JSONValue::Object* metadata = record ? record->metadata.object() : nullptr;
    if (!metadata)
        return false;
    const auto expired = metadata->find(QStringLiteral("approvalExpired"));
    // The key alone is not enough: its value must be an object, so a plain `true` or a string
    // there does not count as expired.
    return expired != metadata->end() && expired->second.object() != nullptr;
}

} // namespace

MacManagedSessionFacts MacManagedSessionFacts::gather(const UnifiedSession& row, const MacManagedSessionStore& store,
                                                      const QDateTime& now)
{
    const ManagedSessionStore& session = store.session();
    // The five wordings at the end are all made from this one status, taken at the same `now`, so
    // they describe the same moment.
    const ManagedSessionStatusFacts status = ManagedSessionStatusFacts::gather(row, store, now);

    MacManagedSessionFacts facts;
    facts.row = row;
    facts.record = session.current();
    facts.nativeId = store.target().nativeId;
    facts.generation = store.target().generation;
    facts.fresh = session.fresh();
    facts.historyLoaded = session.historyLoaded();
    facts.hasMessages = !session.messages().empty();
    facts.hasEarlier = session.nextCursor().has_value();
    facts.hasApprovals = !session.approvals().empty();
    facts.retired = store.retired();
    facts.idle = store.idle();
    facts.acting = store.acting();
    facts.checking = store.checking();
    facts.canSendDraft = store.canSendDraft();
    facts.notice = store.notice();
    facts.feedback = store.feedback();
    facts.persistenceError = store.runtime().persistenceError();
    for (const SavedRuntimeOperation& operation : store.unresolved())
        facts.pending.push_back(MacManagedSessionStore::pendingDescription(operation));
    // The order is kept as the runtime store gives it, because the view state takes the tail of
    // this list as the newest operations.
    const QList<SavedRuntimeOperation> operations = store.runtime().operations(store.host(), store.target());
    facts.operations.assign(operations.begin(), operations.end());
    facts.summaryLine = ManagedSessionStatusWording::summaryLine(status);
    facts.activity = ManagedSessionStatusWording::activityFacts(status);
    facts.controlSummary = ManagedSessionStatusWording::controlSummary(status);
    facts.controlSymbol = ManagedSessionStatusWording::controlSymbolName(status);
    facts.composerHint = ManagedSessionStatusWording::composerHint(status);
    return facts;
}

MacManagedSessionViewState MacManagedSessionViewState::make(const MacManagedSessionFacts& facts)
{
    MacManagedSessionViewState state;
    const std::optional<RuntimeSession>& record = facts.record;

    // The row's own project wins; the record's is a fallback, and the title is cleaned without a
    // project when neither has one.
    std::optional<QString> project = facts.row.project();
    if (!project && record)
        project = record->value(QStringLiteral("project"));
    state.title = PelorinSessionTitle::clean(facts.row.title(), QStringLiteral("Zorevu"), project);
    state.titleTooltip = facts.row.title();
    state.summaryLine = facts.summaryLine;

    const SessionActivityCopy& activity = facts.activity;
    // Leaves out a row whose value is only a "not reported" or "not recorded" wording.
    const auto addFact = [&state](const QString& label, const QString& value) {
        if (!missingFact(value))
            state.facts.push_back({label, value});
    };
    if (activity.servedModel)
        state.facts.push_back({QStringLiteral("Model in use"), *activity.servedModel});
    addFact(QStringLiteral("Model you asked for"), activity.requestedModel);
    addFact(QStringLiteral("Provider"), activity.provider);
    addFact(QStringLiteral("Account"), activity.account);
    addFact(QStringLiteral("Project"), activity.project);
    addFact(QStringLiteral("Computer"), activity.host);
    // Bypasses the filter above, so the Activity row is there whatever its wording.
    state.facts.push_back({QStringLiteral("Activity"), activity.activity});
    const AgentRow* lane = sessionLane(facts.row);
    // Warns only when the model is marked as known and both names are present and differ. An unset
    // `modelKnown` counts as false, so incomplete evidence gives no mismatch.
    if (lane && lane->modelKnown.value_or(false) && lane->requestedModel && lane->observedModel &&
        *lane->requestedModel != *lane->observedModel)
        state.modelMismatch = QStringLiteral("The model that ran is different from the one you asked for.");
    state.gap = activity.gap;
    if (lane)
        state.evidenceGap = SessionActivityCopy::evidenceGap(lane->gap);
    state.controlSummary = facts.controlSummary;
    state.controlSymbol = facts.controlSymbol;

    state.showsEarlier = facts.hasEarlier;
    // Order matters here: a loaded but empty history shows as empty even if there is a notice, and
    // a notice counts as a failed read only while nothing has been loaded. With messages present
    // the placeholder stays `none`.
    if (!facts.hasMessages) {
        if (facts.historyLoaded) {
            state.placeholder = Placeholder::empty;
        } else if (facts.notice) {
            state.placeholder = Placeholder::failed;
            state.placeholderMessage = *facts.notice;
        } else {
            state.placeholder = Placeholder::loading;
        }
    }

    state.showsApprovals = facts.hasApprovals;
    state.cardsEnabled = facts.idle && facts.fresh;

    if (facts.persistenceError)
        state.notices.push_back({QString(), QStringLiteral("This computer cannot save session state, so sending is "
                                                           "paused. ") + *facts.persistenceError});
    // Before any history is read the placeholder carries the notice; once is enough.
    if (facts.notice && (facts.historyLoaded || facts.hasMessages))
        state.notices.push_back({QString(), *facts.notice});
    // Held back while approvals are waiting, so the expiry text does not appear beside cards that
    // can still be answered.
    if (approvalExpired(record) && !facts.hasApprovals)
        state.notices.push_back({QStringLiteral("managed.approval.expired"),
                                 QStringLiteral("Zorevu was told no because this wasn\u2019t answered in time. Send a "
                                                "message if you want it to try again.")});
    state.feedback = facts.feedback;
    state.pending = facts.pending;
    state.checkEnabled = !facts.checking && !facts.acting;
    state.checkingShown = facts.checking;

    // Only retirement disables the composer; whether the draft can be sent is decided separately
    // below.
    state.composerEnabled = !facts.retired;
    state.composerHint = facts.composerHint;
    state.sendEnabled = facts.canSendDraft;
    state.sendingShown = facts.acting;

    state.technical.push_back(QStringLiteral("Session ") + facts.nativeId + QStringLiteral(" \u00B7 run ") +
                              facts.generation);
    if (record)
        if (const std::optional<QString> model = record->value(QStringLiteral("model")))
            state.technical.push_back(QStringLiteral("Runtime model label ") + *model +
                                      QStringLiteral(". This is the label the run started with, not a confirmed "
                                                     "record of which model ran."));
    // Keeps the last six operations, still oldest first: with 8 saved, `first` is 2 and entries 2
    // to 7 are listed; with 4, it is 0. Comparing before subtracting keeps the unsigned difference
    // from wrapping.
    const std::size_t first =
        facts.operations.size() > technicalOperations ? facts.operations.size() - technicalOperations : 0;
    for (std::size_t i = first; i < facts.operations.size(); ++i) {
        const SavedRuntimeOperation& operation = facts.operations[i];
        state.technical.push_back(operation.request.displayTitle() + QStringLiteral(" \u00B7 ") + operation.label() +
                                  QStringLiteral(" \u00B7 ") + operation.id());
    }
    return state;
}

std::optional<QString> ManagedTranscriptFollow::latestChanged(const std::optional<QString>& before,
                                                              const std::optional<QString>& latest)
{
    if (!latest || latest == before)
        return std::nullopt;
    // The first message to appear is scrolled to even if following was off. Passing `latest` as
    // both arguments records the bottom as already there, which turns following on and clears
    // `newerBelow`.
    if (!before || followsLatest) {
        bottomChanged(latest, latest);
        return latest;
    }
    // The owner is reading further up: going from "a" to "b" with following off returns nothing to
    // scroll to and only marks that something newer is below.
    newerBelow = true;
    return std::nullopt;
}

void ManagedTranscriptFollow::bottomChanged(const std::optional<QString>& bottom, const std::optional<QString>& latest)
{
    bottomMessageID = bottom;
    // No bottom message means an empty transcript, which counts as following. A bottom message
    // with no known latest does not.
    followsLatest = !bottom || (latest && *bottom == *latest);
    if (followsLatest)
        newerBelow = false;
}

// Records the end position before the caller has scrolled, so a message arriving in between is
// still followed.
std::optional<QString> ManagedTranscriptFollow::showLatest(const std::optional<QString>& latest)
{
    bottomMessageID = latest;
    newerBelow = false;
    followsLatest = true;
    return latest;
}

} // namespace pelorin
