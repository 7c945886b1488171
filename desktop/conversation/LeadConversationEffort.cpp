/*
 * Works out which efforts the running main session can be given and sends the owner's choice as a
 * saved runtime operation. The offer is computed again at the moment of setting, so a choice is
 * checked against the present state and not against what was shown earlier. Setting then passes a
 * test for other open operations, the submission, and a check that the conversation is still the
 * same one before any outcome is announced.
 */
#include "desktop/conversation/LeadConversationStore.h"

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

} // namespace

std::optional<LeadConversationStore::RunningMainEffort> LeadConversationStore::runningEffort() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || target->session.identity.provider != "ondrel-lead"_L1 || target->stale)
        return std::nullopt;
    const auto actions = target->session.actions();
    if (std::find(actions.begin(), actions.end(), u"effort.set"_s) == actions.end())
        return std::nullopt;
    const auto offers = MainCatalog::offers(runtime_.rows(), now_());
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
    // A requested effort outside the known levels is left unset; the offered efforts are returned
    // all the same.
    const auto requested = target->session.value(u"requestedEffort"_s);
    if (requested && std::find(MainEffort::levels.begin(), MainEffort::levels.end(), *requested) !=
                         MainEffort::levels.end())
        effort.requestedEffort = requested;
    return effort;
}

QCoro::Task<> LeadConversationStore::setRunningEffort(QString effort)
{
    if (changingEffort_)
        co_return;
    const auto running = runningEffort();
    if (!running ||
        std::find(running->offeredEfforts.begin(), running->offeredEfforts.end(), effort) == running->offeredEfforts.end())
        co_return;
    const LeadTargetResolution resolved = resolution();
    // Dereferenced without a test because runningEffort() has just resolved the target and nothing
    // has suspended since. The copy keeps the identity the change is sent to for the comparison
    // after the wait.
    const LeadTarget target = *resolved.resolved();

    const double nowMs = double(now_().toMSecsSinceEpoch());
    const auto list = runtime_.operations(target.host, target.session.identity);
    // Any unresolved operation blocks the change, except a history read and an account refresh
    // that has expired. With nowMs at 5000, a refresh that expires at 4000 is passed over, while
    // one that expires at 6000 still blocks.
    const bool blocked = std::any_of(list.begin(), list.end(), [&](const SavedRuntimeOperation& operation) {
        const RuntimeOperation& request = operation.request;
        if (request.action == "history.read"_L1 || !operation.unresolved())
            return false;
        return !(request.action == "account.refresh"_L1 && request.expiresAt <= nowMs);
    });
    if (blocked) {
        announce(u"Another action for this conversation is still being confirmed. Check its status first. "
                          u"The effort did not change."_s);
        co_return;
    }

    const QUuid ticket = epoch_;
    changingEffort_ = true;
    publish();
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
    // The identity is compared as well as the epoch, so a different session resolved under the
    // same epoch also counts as a change.
    const bool current = epoch_ == ticket && stillTargets(resolution(), target.session.identity);
    if (!saved || !current) {
        // After a change of conversation nothing is said, whether or not the operation was saved.
        if (!saved && current)
            announce(effortNotConfirmed);
        changingEffort_ = false;
        publish();
        co_return;
    }

    const auto& receipt = saved->receipt;
    if (receipt && receipt->acknowledged()) {
        announce(u"Effort set to "_s + MainEffort::label(effort) + u'.');
        // The session's new metadata shows the effort it now runs with.
        co_await runtime.refresh(target.host);
        if (!self)
            co_return;
    } else if (receipt && receipt->state == RuntimeOperationState::rejected) {
        announce(MainEffort::refusal(receipt->reason));
    } else {
        // Reached when there is no receipt yet or its state is neither acknowledged nor rejected,
        // so the text claims neither success nor refusal.
        announce(effortNotConfirmed);
    }
    // The flag stays up through the refresh above, so a second change cannot start before the new
    // metadata was asked for.
    changingEffort_ = false;
    publish();
}

} // namespace pelorin
