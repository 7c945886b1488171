/*
 * Attaches to a conversation that is already reported, or plans, confirms and submits the start of
 * one. requestMainStart calls startSelectedMain, which asks MainStartPlanner for a plan and either
 * refuses, shows a confirmation or passes the start to submitStart. preparedStart_ links the
 * presses: it holds the start last shown or submitted, and its operation id is reused while the
 * content is the same and the operation is not resolved. Results reach the owner through
 * startNotice_, and a late one is dropped if the binding, launcher or computer address has
 * changed.
 */
#include "desktop/conversation/LeadConversationStore.h"

#include "client/models/LeadDelivery.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainCatalog.h"
#include "desktop/conversation/MainSessionBinding.h"

#include <QPointer>

#include <set>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The identifier and the confirmation text are left out: two plans of one start differ in both.
bool sameStartContent(const MainStartRequest& a, const MainStartRequest& b)
{
    // The payload is compared whole, so where it carries a prompt, editing that prompt makes this
    // a different start.
    return LeadConversationText::same(a.action, b.action) && LeadConversationText::sameIdentity(a.target, b.target) &&
           a.payload == b.payload && LeadConversationText::same(a.hostScope, b.hostScope);
}

const QString startNotConfirmed = u"The start was not confirmed. Nothing will be started again on its own."_s;

} // namespace

// Submits nothing: it only selects the computer that already reports the chosen conversation. With
// no choice, no match or several computers it leaves the selection alone and says why.
void LeadConversationStore::attachSelectedMain()
{
    const auto choice = ensuredChoice();
    if (!choice) {
        startNotice_ = u"Nothing is selected to attach."_s;
        publish();
        return;
    }
    const auto matches = MainSessionBinding::matches(runtime_.rows(), std::nullopt, *choice);
    if (matches.empty()) {
        startNotice_ = u"This computer is not reporting that conversation. Nothing was attached."_s;
        publish();
        return;
    }
    // Counts computers, not rows. Two rows from computer A give a set of one and the attach goes
    // on; one row from A and one from B give two, and the owner has to choose.
    std::set<QUuid> computers;
    for (const HostedRuntimeSession* row : matches)
        computers.insert(row->host.id);
    if (computers.size() > 1) {
        startNotice_ = u"More than one computer is reporting that conversation. Choose the computer first."_s;
        publish();
        return;
    }
    // There is at least one match and they all share a host here, so the first row is as good as
    // any other.
    setHostSelection(matches.front()->host.id);
    if (!mainChoice_)
        setMainChoice(*choice);
    startNotice_.reset();
    publish();
}

// The first press may only show a confirmation, which leaves preparedStart_ holding it. The next
// press finds it there and passes true.
QCoro::Task<> LeadConversationStore::requestMainStart()
{
    // A shown confirmation is accepted by pressing start again.
    if (preparedStart_ && preparedStart_->confirmation) {
        startConfirmed_ = true;
        co_await startSelectedMain(true);
    } else {
        co_await startSelectedMain(startConfirmed_);
    }
}

// Runs from choice to submission without suspending until submitStart, so the offer, choice and
// prompt read at the top describe one moment. `confirmed` says the owner accepted a confirmation,
// but it is checked again below against the exact start.
QCoro::Task<> LeadConversationStore::startSelectedMain(bool confirmed)
{
    const auto offer = selectedOffer();
    auto choice = ensuredChoice();
    if (!offer || !choice) {
        startNotice_ = u"Nothing is selected to start."_s;
        publish();
        co_return;
    }
    // The choice takes on the offer's launcher and is stored before resolution() is read, so what
    // follows works with the updated choice.
    choice->launcherProvider = offer->launcher.provider;
    setMainChoice(*choice);

    const LeadTargetResolution resolved = resolution();
    const LeadTarget* current = resolved.resolved();
    // True only when the resolved session's provider is the one this offer would produce; a
    // session of another provider does not count as running.
    const bool running = current && current->session.identity.provider == offer->sessionProvider;
    const auto scope = startDraftScope();
    const QString prompt = scope ? drafts_.in(*scope) : QString();

    // A refusal also drops the prepared start, so keepsPrepared finds nothing to reuse, and a
    // later plan that needs confirmation is shown again even if `confirmed` is still true.
    const auto refuse = [this](QString sentence) {
        preparedStart_.reset();
        startNotice_ = std::move(sentence);
        publish();
    };
    if (offer->stale) {
        refuse(u"This computer's last report is stale. Nothing was started."_s);
        co_return;
    }
    if (offer->startAmbiguous) {
        refuse(u"This computer offered more than one way to start, so nothing was chosen. Pick an assistant and "
               u"model, then try again."_s);
        co_return;
    }
    if (!offer->startAction) {
        refuse(MainStartPlanner::idleReason(*offer));
        co_return;
    }

    const QString& action = *offer->startAction;
    MainStartPlan plan;
    // leadStart is the one planner that is not given the prompt. submitStart relies on this when
    // it leaves the draft alone after a lead.start, so the two must change together.
    if (action == "lead.start"_L1)
        plan = MainStartPlanner::leadStart(*offer, *choice, confirmed, running);
    else if (action == "velka.start"_L1)
        plan = MainStartPlanner::velkaStart(*offer, *choice, prompt, confirmed, running);
    else
        plan = MainStartPlanner::otherStart(*offer, *choice, action, prompt, confirmed, running);

    if (const auto* refused = std::get_if<MainStartPlan::Refused>(&plan.value)) {
        refuse(refused->sentence);
        co_return;
    }
    // The prepared start keeps its identifier while it is the same start and still unsent or open.
    const auto keepsPrepared = [this](const MainStartRequest& request) {
        return preparedStart_ && sameStartContent(*preparedStart_, request) && reusableStart(*preparedStart_);
    };
    if (const auto* confirm = std::get_if<MainStartPlan::Confirm>(&plan.value)) {
        // Planning the same start again brings a new identifier. Keeping the prepared one means
        // that pressing start repeatedly does not turn one start into several operations.
        if (!keepsPrepared(confirm->request))
            preparedStart_ = confirm->request;
        startNotice_ = confirm->request.confirmation;
        publish();
        co_return;
    }

    // Refused and Confirm have returned by now, so the plan must be Ready; std::get throws if it
    // holds anything else.
    const MainStartRequest request = std::get<MainStartPlan::Ready>(plan.value).request;
    // Say A was shown and the new plan carries id B. With the same content, and A still reusable,
    // A is submitted. If the prompt in the payload changed, B is kept, its id differs from the
    // prepared A, and a plan that needs confirmation is shown again instead of sent.
    const MainStartRequest start = keepsPrepared(request) ? *preparedStart_ : request;
    // A confirmation covers the exact start the owner saw; anything else is shown again.
    if (confirmed && request.confirmation && (!preparedStart_ || preparedStart_->operationID != start.operationID)) {
        preparedStart_ = request;
        startNotice_ = request.confirmation;
        publish();
        co_return;
    }
    // Stored before the submission, so another press during or after the await can find this start
    // and reuse its id.
    preparedStart_ = start;
    if (!MainStartPlanner::submitPreserves(start)) {
        startNotice_ = u"Start was not sent. Nothing was changed."_s;
        publish();
        co_return;
    }
    publish();
    co_await submitStart(start);
}

// An id with no saved operation has not been submitted yet and can be used. A saved one can be
// reused only while unresolved; once it is settled, the next start needs an id of its own.
bool LeadConversationStore::reusableStart(const MainStartRequest& request) const
{
    for (const SavedRuntimeOperation& operation : runtime_.operations())
        if (operation.request.id == request.operationID)
            return operation.unresolved();
    return true;
}

QCoro::Task<> LeadConversationStore::submitStart(MainStartRequest request)
{
    const auto offer = selectedOffer();
    if (!offer)
        co_return;
    const auto row = std::find_if(runtime_.rows().begin(), runtime_.rows().end(),
                                  [&](const HostedRuntimeSession& r) { return r.host.id == offer->hostID; });
    if (row == runtime_.rows().end()) {
        startNotice_ = u"That computer is no longer paired. Nothing was started."_s;
        publish();
        co_return;
    }
    // Copied out of the row, because the rows can change while the submission is awaited.
    const Host computer = row->host;
    const QString scope = LeadConversationText::hostScope(computer);
    // A plan made for one computer address must not be sent to another. A request without a host
    // scope skips this check.
    if (request.hostScope && !LeadConversationText::same(*request.hostScope, scope)) {
        startNotice_ = u"The computer connection changed. Review the start again."_s;
        publish();
        co_return;
    }

    const QUuid ticket = epoch_;
    RuntimeStore::Submission submission;
    submission.host = computer;
    submission.target = request.target;
    submission.action = request.action;
    submission.payload = request.payload;
    submission.operationID = request.operationID;
    const QPointer self(this);
    RuntimeStore& runtime = runtime_;
    const auto saved = co_await runtime.submit(std::move(submission));
    if (!self)
        co_return;
    if (!saved) {
        if (epoch_ == ticket) {
            const QString description = saved.error().description();
            startNotice_ = description.isEmpty()
                               ? u"Start was not confirmed. Nothing will be started again on its own."_s
                               : description;
            publish();
        }
        co_return;
    }

    // A late answer never describes another start: same binding, launcher and computer address.
    const auto now = selectedOffer();
    if (epoch_ != ticket || !now || !LeadConversationText::sameIdentity(now->launcher, request.target))
        co_return;
    // The computer's id alone is not enough: its host scope must also equal the one taken before
    // the await, or the answer is dropped without a notice.
    const bool sameAddress =
        std::any_of(runtime_.rows().begin(), runtime_.rows().end(), [&](const HostedRuntimeSession& r) {
            return r.host.id == now->hostID && LeadConversationText::same(LeadConversationText::hostScope(r.host), scope);
        });
    if (!sameAddress)
        co_return;

    if (request.action != "lead.start"_L1 && saved->receipt && saved->receipt->acknowledged()) {
        if (const auto draftScope = startDraftScope()) {
            // The draft is compared with the prompt in the submitted payload, not with anything
            // read later, so text typed during the start is kept. A payload without a prompt
            // compares as an empty string.
            const JSONValue* sent = request.payload.member(u"prompt"_s);
            const QString prompt = sent && sent->string() ? *sent->string() : QString();
            if (LeadConversationText::same(drafts_.in(*draftScope), prompt))
                drafts_.set(QString(), *draftScope);
        }
    }
    startNotice_ = startResultNotice(*saved);
    publish();
}

// The order of the tests matters. A rejection is reported before the result is looked at, and
// threadKept is read before the plain acknowledgement because it says more.
QString LeadConversationStore::startResultNotice(const SavedRuntimeOperation& operation)
{
    const auto& receipt = operation.receipt;
    if (!receipt)
        return startNotConfirmed;
    if (receipt->state == RuntimeOperationState::rejected)
        return receipt->reason ? u"Start was not accepted. "_s + LeadDelivery::explain(receipt->reason)
                               : u"Start was not accepted."_s;
    // The condition asks only whether threadKept holds a boolean; its value is read afterwards.
    // False is therefore a real answer, meaning a new conversation, and is not treated as missing.
    if (const JSONValue* kept = receipt->result.member(u"threadKept"_s); kept && kept->boolean())
        return *kept->boolean() ? u"The computer kept the existing conversation."_s
                                : u"The computer started a new conversation."_s;
    if (receipt->acknowledged())
        return u"Start was accepted. The computer has not said whether the conversation was kept."_s;
    return startNotConfirmed;
}

} // namespace pelorin
