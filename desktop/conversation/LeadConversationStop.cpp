/*
 * Stops the selected main session in two steps. stopConfirmationTarget() describes what a stop
 * would hit, and stopSelectedMain() takes that description back once confirmed and goes on only if
 * a fresh one still matches. After the await, the epoch and the session identity are compared
 * again, so an outcome is announced only for the session it concerns.
 */
#include "desktop/conversation/LeadConversationStore.h"

#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString stopNotConfirmed = u"Stop is not confirmed. Check the status before trying again."_s;

} // namespace

// Empty when nothing is resolved, the report is stale, the provider is not one of the two below,
// or the session does not offer "stop". The epoch is part of the result so that the confirmation
// is tied to this binding.
std::optional<LeadConversationStore::StopConfirmationTarget> LeadConversationStore::stopConfirmationTarget() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->stale)
        return std::nullopt;
    const QString& provider = target->session.identity.provider;
    if (provider != "ondrel-lead"_L1 && provider != "velka-main"_L1)
        return std::nullopt;
    // Held in a local so that both iterators below come from the same container.
    const auto actions = target->session.actions();
    if (std::find(actions.begin(), actions.end(), u"stop"_s) == actions.end())
        return std::nullopt;
    return StopConfirmationTarget{target->session.identity, LeadConversationText::hostScope(target->host), epoch_};
}

QCoro::Task<> LeadConversationStore::stopSelectedMain(StopConfirmationTarget confirmed)
{
    const auto shown = stopConfirmationTarget();
    // Epochs differ across a rebind, so a confirmation never carries over to another binding.
    if (!shown || !LeadConversationText::sameIdentity(shown->identity, confirmed.identity) ||
        !LeadConversationText::same(shown->hostScope, confirmed.hostScope) || shown->epoch != confirmed.epoch) {
        announce(u"The selected conversation changed. Stop was not sent."_s);
        co_return;
    }
    const LeadTargetResolution resolved = resolution();
    // Dereferenced without a check because stopConfirmationTarget() has just resolved a target and
    // nothing suspends in between. Adding an await above this line would break that.
    const LeadTarget target = *resolved.resolved();
    // Read before the request, since the refusal wording needs the state the session was in when
    // the stop was sent.
    const auto stateBefore = target.session.value(u"state"_s);
    const QString scope = LeadConversationText::hostScope(target.host);

    const QUuid ticket = epoch_;
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.stopUncertainMain(target.host, target.session.identity);
    if (!self)
        co_return;
    const LeadTargetResolution after = resolution();
    const LeadTarget* now = after.resolved();
    // The selection may have moved during the await, so both the failure and the success path
    // depend on this; success also requires the same host scope.
    const bool sameTarget = now && LeadConversationText::sameIdentity(now->session.identity, target.session.identity);
    if (!saved) {
        if (epoch_ == ticket && sameTarget)
            announce(stopNotConfirmed);
        co_return;
    }
    if (epoch_ != ticket || !sameTarget || !LeadConversationText::same(LeadConversationText::hostScope(now->host), scope))
        co_return;

    // Only a rejection from velka-main gets its own explanation, and only if refusalWording_ is
    // set. Other rejections, a missing receipt and unsettled states all read as not confirmed.
    const auto& receipt = saved->receipt;
    if (target.session.identity.provider == "velka-main"_L1 && receipt &&
        receipt->state == RuntimeOperationState::rejected)
        announce(refusalWording_ ? refusalWording_->explanation(receipt->reason, stateBefore) : stopNotConfirmed);
    else if (receipt && receipt->acknowledged())
        announce(u"Stop requested."_s);
    else
        announce(stopNotConfirmed);
}

} // namespace pelorin
