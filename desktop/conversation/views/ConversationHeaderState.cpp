/*
 * Turns what the conversation store and the decision inbox report into the plain values the header
 * shows. ConversationHeaderFacts::of takes a snapshot, and ConversationHeaderState::make derives
 * texts, chip, picker and notices from that snapshot and a clock alone, so it can be fed hand-made
 * facts. conversationChip settles whether the assistant can be talked to before readiness asks
 * whether the shown data is current.
 */
#include "desktop/conversation/views/ConversationHeaderState.h"

#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/MainSessionBinding.h"
#include "desktop/conversation/views/AssistantPanelCopy.h"
#include "desktop/coordinator/DeskQuestionFeed.h"

#include <algorithm>
#include <climits>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

ConversationStatusChipState attentionChip(const QString& text)
{
    return {text, u"exclamationmark.circle"_s, PelorinColorRole::attention};
}

ConversationStatusChipState staleReport()
{
    return attentionChip(u"Stale report"_s);
}

// The header's own reading of a lead's metadata: "sendEnabled" must be the JSON boolean true.
bool headerLeadAcceptsMessages(const RuntimeSession& session)
{
    // Both this test and the two below must pass; metadata that isn't an object, or has no
    // "sendEnabled", counts as not accepting messages.
    if (!session.leadRunning())
        return false;
    const JSONValue::Object* metadata = session.metadata.object();
    if (!metadata)
        return false;
    const auto enabled = metadata->find(u"sendEnabled"_s);
    // The first test asks whether the value is a boolean at all and must come before the
    // dereference. The string "true" therefore doesn't count.
    if (enabled == metadata->end() || !enabled->second.boolean() || !*enabled->second.boolean())
        return false;
    // Kept in a local so that begin() and end() below belong to the same vector.
    const std::vector<QString> actions = session.actions();
    return std::find(actions.begin(), actions.end(), u"lead.send"_s) != actions.end();
}

// Called once the session is known to accept messages. Any one of the four flags is enough to
// replace "Ready"; a historyMessage alone is not, and shows just as a notice.
ConversationStatusChipState readiness(const ConversationHeaderFacts& facts)
{
    if (facts.connectionIssue || facts.historyUnavailable || facts.historyStale || facts.activityStale)
        return staleReport();
    return {u"Ready"_s, u"checkmark.circle.fill"_s, PelorinColorRole::success};
}

} // namespace

ConversationConnectionChip assistantConnectionChip(bool stale, const std::optional<QString>& state,
                                                   bool acceptsMessages)
{
    using C = ConversationConnectionChip;
    // Staleness outranks the reported state: a stale lead that last said "starting" gives stale,
    // not starting.
    if (stale)
        return C::stale;
    if (!state)
        return C::notRunning;
    if (*state == "starting"_L1)
        return C::starting;
    if (*state == "running"_L1)
        return acceptsMessages ? C::ready : C::readOnly;
    // Any other state, such as "stopped", ends here.
    return C::notRunning;
}

ConversationHeaderFacts ConversationHeaderFacts::of(const LeadConversationStore& store, const DeskQuestionFeed& inbox)
{
    ConversationHeaderFacts f;
    f.presentation = store.presentation();
    f.resolution = store.resolution();
    f.mainChoiceRecorded = store.mainChoice().has_value();
    f.hostChoice = store.hostChoice();
    f.connectionIssue = store.connectionIssue();
    f.loadingLatest = store.loadingLatest();
    f.historyMessage = store.historyMessage();
    f.historyUnavailable = store.historyUnavailable();
    f.historyStale = store.historyStale();
    f.activityStale = store.activityStale();
    f.showsActivity = store.showsActivity();
    f.activityNotice = store.activityNotice();
    f.lastHistoryAt = store.lastHistoryAt();
    // The count is capped while still a size_t, because a larger value would not fit the int.
    f.confirmedDecisions = int(std::min<size_t>(inbox.confirmedDecisions().size(), size_t(INT_MAX)));
    return f;
}

ConversationStatusChipState conversationChip(const ConversationHeaderFacts& facts)
{
    using C = ConversationConnectionChip;
    // Null while no single target is resolved, so the session may be read just after the test
    // below.
    const LeadTarget* target = facts.resolution.resolved();
    if (!target)
        return attentionChip(facts.mainChoiceRecorded ? u"Not started"_s : u"Your assistant isn't running yet."_s);

    const RuntimeSession& session = target->session;
    // This provider is judged by the state and permissions in its metadata; sessions of other
    // providers skip the switch and are judged by whether MainTurn finds a send action.
    if (session.identity.provider == "ravlin-lead"_L1) {
        // Every enumerator returns, so the checks after this block don't apply to a lead. A new
        // enumerator needs its own case here, or it would fall through to them.
        switch (assistantConnectionChip(target->stale, session.leadText(u"state"_s),
                                        headerLeadAcceptsMessages(session))) {
        case C::ready:
            return readiness(facts);
        case C::readOnly:
            return attentionChip(u"Read only on this computer"_s);
        case C::starting:
            return {u"Starting"_s, u"circle.dotted"_s, PelorinColorRole::textSecondary};
        case C::notRunning:
            return attentionChip(u"Not running"_s);
        case C::stale:
            return staleReport();
        }
    }
    // Tested before the send action, so an old report can't show "Ready" on the strength of
    // actions it listed earlier.
    if (target->stale)
        return staleReport();
    if (MainTurn::sendAction(session))
        return readiness(facts);
    return attentionChip(u"Read only on this computer"_s);
}

QString conversationReadHelp(const QString& chipText, const QDateTime& lastHistoryAt,
                             const ConversationRowClock& clock)
{
    if (!lastHistoryAt.isValid())
        return chipText;
    // The zone is converted before the time of day is taken: 21:04 UTC becomes 23:04 for a clock
    // two hours ahead.
    const QTime time = lastHistoryAt.toTimeZone(clock.zone).time();
    return chipText + u" · conversation read "_s + clock.locale.toString(time, QLocale::ShortFormat);
}

ConversationHeaderState ConversationHeaderState::make(const ConversationHeaderFacts& facts,
                                                      const ConversationRowClock& clock)
{
    using Need = LeadHostChoice::Need;
    using Kind = PelorinNotice::Kind;
    ConversationHeaderState s;
    s.title = facts.presentation.title;
    s.identityLine = facts.presentation.identityLine;
    s.loading = facts.loadingLatest;
    s.chip = conversationChip(facts);
    // Needs the chip set just above, as the tooltip starts with the chip's text.
    s.readHelp = conversationReadHelp(s.chip.text, facts.lastHistoryAt, clock);
    s.approvalLine = facts.presentation.approvalLine;
    s.questionsCaption = AssistantPanelCopy::questionsWaiting(facts.confirmedDecisions);
    s.modelLine = facts.presentation.modelLine;
    s.activityLine = facts.presentation.activityLine;
    // With a settled choice hostPicker stays empty, which is how the state says that no picker is
    // wanted.
    if (facts.hostChoice.need != Need::settled) {
        ConversationHostPicker picker;
        picker.label =
            facts.hostChoice.need == Need::recoverMissingSelection ? u"Computer · choose again"_s : u"Computer"_s;
        // The hint follows mainChoiceRecorded and the label follows the need, so the two vary
        // independently.
        picker.hint = facts.mainChoiceRecorded ? u"Chooses which computer this conversation is with"_s
                                               : u"Chooses which computer's assistant this conversation is with"_s;
        picker.hosts = facts.hostChoice.hosts;
        picker.selection = facts.hostChoice.selection;
        picker.recovery = facts.hostChoice.recovery();
        s.hostPicker = std::move(picker);
    }
    // The three notices are independent and can appear together; each stays empty when its fact is
    // absent.
    if (facts.connectionIssue)
        s.connectionNotice = ConversationHeaderNotice{*facts.connectionIssue, Kind::warning};
    if (facts.historyMessage)
        s.historyNotice =
            ConversationHeaderNotice{*facts.historyMessage, facts.historyUnavailable ? Kind::error : Kind::warning};
    // A notice about activity is dropped while activity itself isn't shown.
    if (facts.showsActivity && facts.activityNotice)
        s.activityNotice = ConversationHeaderNotice{*facts.activityNotice, Kind::info};
    return s;
}

} // namespace pelorin
