/*
 * Turns what the conversation store holds into what the main control bar draws. The store is first
 * flattened into plain facts, and the bar's rules then read only those facts, so they give the
 * same result for the same values. The pickers and the captions are worked out by their own types;
 * this code decides what shows, which first row applies and what the action buttons may do.
 * Whether a conversation counts as running is read from the resolved session's own metadata, not
 * from the selected offer.
 */
#include "desktop/conversation/views/MainControlBarState.h"

#include "desktop/conversation/LeadConversationStore.h"

namespace pelorin {

using namespace Qt::StringLiterals;

MainControlBarFacts MainControlBarFacts::of(const LeadConversationStore& store)
{
    MainControlBarFacts f;
    f.choices.offers = store.mainOffers();
    f.choices.selectedOffer = store.selectedOffer();
    f.choices.mainChoice = store.mainChoice();
    f.choices.hostSelection = store.hostSelection();
    f.choices.advertisedEfforts = store.advertisedEfforts();
    f.choices.runningEffort = store.runningEffort();
    f.choices.changingEffort = store.changingEffort();
    f.resolution = store.resolution();
    // Both conditions matter: a prepared start that carries no confirmation keeps the plain
    // "Start" title.
    f.startNeedsConfirmation = store.preparedStart() && store.preparedStart()->confirmation.has_value();
    f.mainApprovals = qsizetype(store.approvals().mainApprovals().size());
    f.velkaApprovals = qsizetype(store.approvals().velkaApprovals().size());
    f.stopTarget = store.stopConfirmationTarget().has_value();
    f.startNotice = store.startNotice();
    f.unconfirmedDecisions = store.unconfirmedDecisions().size();
    f.checkingDecisions = store.checkingDecisions();
    f.velkaHistoryTruncated = store.approvals().velkaHistoryTruncated();
    return f;
}

// Any gap on the way (nothing resolved, metadata that is no object, no "state" key, a value that
// is no string) counts as not running. The comparison is case-sensitive: " starting " matches,
// "Running" does not.
bool mainConversationRunning(const LeadTargetResolution& resolution)
{
    const LeadTarget* target = resolution.resolved();
    if (!target)
        return false;
    const JSONValue::Object* metadata = target->session.metadata.object();
    if (!metadata)
        return false;
    const auto state = metadata->find(u"state"_s);
    if (state == metadata->end() || !state->second.string())
        return false;
    const QString trimmed = state->second.string()->trimmed();
    return trimmed == "running"_L1 || trimmed == "starting"_L1;
}

MainControlBarState MainControlBarState::make(const MainControlBarFacts& f)
{
    MainControlBarState s;
    const MainControlChoicesFacts& c = f.choices;
    // Truncated history is not among the reasons to show the bar; its caption appears only when
    // something else shows it.
    s.shown = !c.offers.empty() || f.mainApprovals > 0 || f.velkaApprovals > 0 || f.stopTarget || f.startNotice ||
              f.unconfirmedDecisions > 0;
    // A hidden bar is the default state with nothing filled in, so two hidden states compare equal
    // whatever their facts were.
    if (!s.shown)
        return s;
    s.hasOffers = !c.offers.empty();
    if (s.hasOffers) {
        if (mainConversationRunning(f.resolution)) {
            s.runningEffort = MainControlChoices::runningEffortPicker(c.runningEffort, c.changingEffort);
        } else {
            s.choices = MainControlChoicesState::make(c);
            // The notice needs an offer with no accounts at all: with an empty list but 2 unlisted
            // accounts it stays off, and the captions mention those 2 instead.
            s.noAccountsNotice = c.selectedOffer && c.selectedOffer->sessionProvider != "velka-main"_L1 &&
                                 c.selectedOffer->accounts.empty() && c.selectedOffer->unlistedAccounts == 0;
        }
        // Attaching is offered only while nothing is resolved, so it goes away once a conversation
        // is bound.
        s.attach = c.mainChoice.has_value() && !f.resolution.resolved();
        s.start = c.selectedOffer && c.selectedOffer->startAction.has_value();
        // A stale offer keeps its Start button in place but disabled.
        s.startEnabled = s.start && !c.selectedOffer->stale;
    }
    // Without offers only Stop can be in the actions group.
    s.stop = f.stopTarget;
    s.startTitle = u"Start"_s;
    if (f.startNeedsConfirmation)
        s.startTitle = c.selectedOffer && c.selectedOffer->sessionProvider == "velka-main"_L1 ? u"Confirm start"_s
                                                                                               : u"Start anyway"_s;
    MainControlCaptionsFacts captions;
    captions.selectedOffer = c.selectedOffer;
    captions.mainChoice = c.mainChoice;
    captions.velkaHistoryTruncated = f.velkaHistoryTruncated;
    captions.startNotice = f.startNotice;
    captions.hasUnconfirmedDecisions = f.unconfirmedDecisions > 0;
    captions.checkingDecisions = f.checkingDecisions;
    s.captions = MainControlCaptionsState::make(captions);
    return s;
}

bool mainControlsRefreshOnShow(const LeadTargetResolution& resolution)
{
    const LeadTarget* target = resolution.resolved();
    return target && target->session.identity.provider == "velka-main"_L1;
}

} // namespace pelorin
