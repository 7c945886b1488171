/*
 * Changes the effort of a running main session and stops a main session, telling the owner the
 * outcome through the site. Both paths check the resolved target, remember the site's epoch, send
 * one operation through the runtime store, and stay silent if the conversation changed before the
 * answer came. A stop needs a target from stopConfirmationTarget, which is compared with a fresh
 * one before anything is sent. An answer that proves neither success nor a refusal this code can
 * explain is announced as not confirmed.
 */
#include "desktop/conversation/LeadConversationMainControls.h"

#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainCatalog.h"
#include "desktop/conversation/MainEffort.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString effortNotConfirmed = u"The effort change is not confirmed. Check the status before trying again."_s;

// The resolved session's identity, when it still is the one the change was sent to.
bool stillTargets(const LeadTargetResolution& resolved, const RuntimeIdentity& identity)
{
    const LeadTarget* now = resolved.resolved();
    return now && LeadConversationText::sameIdentity(now->session.identity, identity);
}

const QString stopNotConfirmed = u"Stop is not confirmed. Check the status before trying again."_s;

} // namespace

LeadConversationMainControls::LeadConversationMainControls(LeadConversationMainControlSite& site,
                                                           RuntimeStore& runtime, Clock now)
    : site_(site), runtime_(runtime), now_(std::move(now))
{
}

LeadConversationMainControls::~LeadConversationMainControls() = default;

// ---- Effort --------------------------------------------------------------------------------

std::optional<LeadConversationMainControls::RunningMainEffort> LeadConversationMainControls::runningEffort() const
{
    // Gives the effort choices of the session, or nothing when its effort cannot be changed now:
    // another provider, a stale target, no "effort.set" action, no matching offer or an empty list
    // of levels.
    const LeadTargetResolution resolved = site_.controlResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != "ondrel-lead"_L1 || target->stale)
        return std::nullopt;
    const auto actions = target->session.actions();
    if (std::find(actions.begin(), actions.end(), u"effort.set"_s) == actions.end())
        return std::nullopt;
    const auto offers = MainCatalog::offers(runtime_.rows(), now_());
    // An offer has to match both the host and the provider, since another computer may offer the
    // same provider with different levels.
    const auto offer = std::find_if(offers.begin(), offers.end(), [&](const MainOffer& o) {
        return o.hostID == target->host.id && o.sessionProvider == target->session.identity.provider;
    });
    if (offer == offers.end())
        return std::nullopt;
    RunningMainEffort effort;
    effort.offeredEfforts = MainEffort::advertised(&*offer, target->session.value(u"account"_s),
                                                   target->session.value(u"requestedModel"_s));
    if (effort.offeredEfforts.empty())
        return std::nullopt;
    const auto requested = target->session.value(u"requestedEffort"_s);
    // A requested effort outside the known levels is left empty instead of hiding the control, so
    // the owner can still choose one of the offered levels.
    if (requested && std::find(MainEffort::levels.begin(), MainEffort::levels.end(), *requested) !=
                         MainEffort::levels.end())
        effort.requestedEffort = requested;
    return effort;
}

// Sends one effort change at a time. `effort` is checked against the levels offered now, so a
// choice from an outdated menu ends here without a request.
QCoro::Task<> LeadConversationMainControls::setRunningEffort(QString effort)
{
    if (changingEffort_)
        co_return;
    const auto running = runningEffort();
    if (!running ||
        std::find(running->offeredEfforts.begin(), running->offeredEfforts.end(), effort) == running->offeredEfforts.end())
        co_return;
    const LeadTargetResolution resolved = site_.controlResolution();
    // Safe to dereference because runningEffort has just found a resolved target and nothing
    // suspends in between. It is copied, as the resolution may change during the awaits below.
    const LeadTarget target = *resolved.resolved();

    const double nowMs = double(now_().toMSecsSinceEpoch());
    const auto list = runtime_.operations(target.host, target.session.identity);
    // An unresolved operation of this session holds the change back, with two exceptions: history
    // reads, and account refreshes that have expired. At 5000 ms a refresh expiring at 5000 no
    // longer blocks, while one expiring at 5001 does. Other actions block however old they are.
    const bool blocked = std::any_of(list.begin(), list.end(), [&](const SavedRuntimeOperation& operation) {
        const RuntimeOperation& request = operation.request;
        if (request.action == "history.read"_L1 || !operation.unresolved())
            return false;
        return !(request.action == "account.refresh"_L1 && request.expiresAt <= nowMs);
    });
    if (blocked) {
        site_.announceControl(u"Another action for this conversation is still being confirmed. Check its status "
                              u"first. The effort did not change."_s);
        co_return;
    }

    const QUuid ticket = site_.controlEpoch();
    // Set before the first await, so a second call during the submission returns at the top. Each
    // later exit on a living object clears it again and reports the change.
    changingEffort_ = true;
    site_.controlsChanged();
    RuntimeStore::Submission submission;
    submission.host = target.host;
    submission.target = target.session.identity;
    submission.action = u"effort.set"_s;
    submission.payload = JSONValue::objectOf({{u"effort"_s, JSONValue(effort)}});
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    if (!self)
        co_return;
    // The epoch catches a rebinding, and the identity catches a different session resolved under
    // the same binding.
    const bool current =
        site_.controlEpoch() == ticket && stillTargets(site_.controlResolution(), target.session.identity);
    // After a switch the outcome is not announced, since it would appear in a conversation it does
    // not concern. The flag is still cleared, or later changes would stay blocked.
    if (!saved || !current) {
        if (!saved && current)
            site_.announceControl(effortNotConfirmed);
        changingEffort_ = false;
        site_.controlsChanged();
        co_return;
    }

    const auto& receipt = saved->receipt;
    if (receipt && receipt->acknowledged()) {
        site_.announceControl(u"Effort set to "_s + MainEffort::label(effort) + u'.');
        // The session's new metadata shows the effort it now runs with.
        co_await runtime.refresh(target.host);
        if (!self)
            co_return;
    } else if (receipt && receipt->state == RuntimeOperationState::rejected) {
        // A rejection is a definite answer, so its reason is worded for the owner; the branch
        // below is for a receipt that is missing or still undecided.
        site_.announceControl(MainEffort::refusal(receipt->reason));
    } else {
        site_.announceControl(effortNotConfirmed);
    }
    changingEffort_ = false;
    site_.controlsChanged();
}

// ---- Stop ----------------------------------------------------------------------------------

auto LeadConversationMainControls::stopConfirmationTarget() const -> std::optional<StopConfirmationTarget>
{
    // Captures what the owner is asked to confirm. It gives nothing for a stale target, for a
    // provider other than the two named here, or when the session does not list "stop".
    const LeadTargetResolution resolved = site_.controlResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->stale)
        return std::nullopt;
    const QString& provider = target->session.identity.provider;
    if (provider != "ondrel-lead"_L1 && provider != "velka-main"_L1)
        return std::nullopt;
    const auto actions = target->session.actions();
    if (std::find(actions.begin(), actions.end(), u"stop"_s) == actions.end())
        return std::nullopt;
    return StopConfirmationTarget{target->session.identity, LeadConversationText::hostScope(target->host),
                                  site_.controlEpoch()};
}

// Stops the confirmed conversation and no other: identity, host scope and epoch must equal those
// of a target taken afresh. Any difference, or no stoppable target at all, is announced and
// nothing is sent.
QCoro::Task<> LeadConversationMainControls::stopSelectedMain(StopConfirmationTarget confirmed)
{
    const auto shown = stopConfirmationTarget();
    // Epochs differ across a rebind, so a confirmation never carries over to another binding.
    if (!shown || !LeadConversationText::sameIdentity(shown->identity, confirmed.identity) ||
        !LeadConversationText::same(shown->hostScope, confirmed.hostScope) || shown->epoch != confirmed.epoch) {
        site_.announceControl(u"The selected conversation changed. Stop was not sent."_s);
        co_return;
    }
    const LeadTargetResolution resolved = site_.controlResolution();
    const LeadTarget target = *resolved.resolved();
    // Read before the request, because the wording of a refusal depends on the state the session
    // was in when the stop was asked for.
    const auto stateBefore = target.session.value(u"state"_s);
    const QString scope = LeadConversationText::hostScope(target.host);

    const QUuid ticket = site_.controlEpoch();
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.stopUncertainMain(target.host, target.session.identity);
    if (!self)
        co_return;
    const LeadTargetResolution after = site_.controlResolution();
    const LeadTarget* now = after.resolved();
    const bool sameTarget = now && LeadConversationText::sameIdentity(now->session.identity, target.session.identity);
    // A failed submission does not prove that the stop had no effect, so it is announced as not
    // confirmed, and only to the conversation it was meant for.
    if (!saved) {
        if (site_.controlEpoch() == ticket && sameTarget)
            site_.announceControl(stopNotConfirmed);
        co_return;
    }
    // `now` is not null past the second test, which lets the third one read its host. The scope is
    // compared too, as the host may have changed while the identity stayed the same.
    if (site_.controlEpoch() != ticket || !sameTarget ||
        !LeadConversationText::same(LeadConversationText::hostScope(now->host), scope))
        co_return;

    const auto& receipt = saved->receipt;
    // Only a Velka rejection is explained by its reason, and only when a wording is set. A
    // rejection from the other provider falls through to the not confirmed notice.
    if (target.session.identity.provider == "velka-main"_L1 && receipt &&
        receipt->state == RuntimeOperationState::rejected)
        site_.announceControl(refusalWording_ ? refusalWording_->explanation(receipt->reason, stateBefore)
                                              : stopNotConfirmed);
    else if (receipt && receipt->acknowledged())
        site_.announceControl(u"Stop requested."_s);
    else
        site_.announceControl(stopNotConfirmed);
}

} // namespace pelorin
