/*
 * Holds one chosen inbox row and carries it through reading, drafting, advice and sending.
 * select() stores the old draft, clears the state and calls reload(), which fetches the detail and
 * its draft; submit() sends copies of them once canSend() agrees. The row, the question and the
 * permission to send are worked out on each call, so a store change counts at once. Two members
 * guard the waits: epoch_ marks the latest read, and sending_ holds off selection, reloads and a
 * second send. After each wait a QPointer check comes before members are touched.
 */
#include "desktop/questions/QuestionWorkspace.h"

#include "client/models/AttentionAnswer.h"
#include "client/models/RuntimeOperation.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <set>

namespace pelorin {

QuestionWorkspace::QuestionWorkspace(DecisionInboxStore& inbox, DecisionAdviceStore& advice, WallClock& clock,
                                     QObject* parent)
    : DeskQuestionWorkspace(parent), inbox_(inbox), advice_(advice), clock_(clock)
{
    // The connections end with the workspace, so a store never announces into a gone one.
    connect(&inbox_, &DecisionInboxStore::changed, this, &QuestionWorkspace::changed);
    connect(&advice_, &DecisionAdviceStore::changed, this, &QuestionWorkspace::changed);
}

double QuestionWorkspace::nowMs() const
{
    using namespace std::chrono;
    return double(duration_cast<microseconds>(clock_.now().time_since_epoch()).count()) / 1000.0;
}

void QuestionWorkspace::setDraft(AttentionDraft draft)
{
    draft_ = std::move(draft);
    emit changed();
}

// Takes the number as given: question() gives none for a step outside the detail's questions, and
// the next successful reload() lowers one that is too high.
void QuestionWorkspace::setStep(int step)
{
    step_ = step;
    emit changed();
}

void QuestionWorkspace::setProjectDestination(std::optional<ProjectQuestionsDestination> destination)
{
    projectDestination_ = std::move(destination);
    emit changed();
}

// ---- operations ---------------------------------------------------------------------------------

QCoro::Task<> QuestionWorkspace::select(QString id)
{
    if (sending_)
        co_return;
    // The open question again: nothing to do, unless its detail could not be read.
    if (selectedID_ == id && detail_)
        co_return;
    // Must come before the id and the detail change: saveDraft() finds the row by selectedID_ and
    // needs detail_, so afterwards the old draft could no longer be filed under its question.
    saveDraft();
    selectedID_ = std::move(id);
    detail_.reset();
    draft_ = {};
    step_ = 0;
    emit changed();
    const QPointer self(this);
    co_await reload();
    if (!self)
        co_return;
}

// Unlike select(), this starts no read: the detail stays empty until reload() runs. An id of none
// clears the choice.
void QuestionWorkspace::selectHandoff(const std::optional<QString>& id,
                                      std::optional<ProjectQuestionsDestination> project)
{
    if (sending_)
        return;
    projectDestination_ = std::move(project);
    // The same choice keeps its detail, draft and running read; only the project filter changes.
    if (id == selectedID_) {
        emit changed();
        return;
    }
    saveDraft();
    // A read still in flight now belongs to the old choice and is dropped when it returns.
    epoch_ = QUuid::createUuid();
    // The dropped read will not clear this, as its ticket no longer matches.
    loading_ = false;
    selectedID_ = id;
    detail_.reset();
    draft_ = {};
    step_ = 0;
    message_.reset();
    emit changed();
}

QCoro::Task<> QuestionWorkspace::reload()
{
    if (sending_)
        co_return;
    const std::optional<HostedAttention> chosen = row();
    if (!chosen)
        co_return;
    const HostedAttention taken = *chosen;
    const QUuid ticket = QUuid::createUuid();
    epoch_ = ticket;
    loading_ = true;
    message_.reset();
    emit changed();

    const QPointer self(this);
    const CancellationToken token = scope_.token();
    DecisionInboxStore::DetailResult result = co_await inbox_.detail(taken, token);
    if (!self || token.isCancelled())
        co_return;

    if (result) {
        // Both tests are needed: select() changes the id without touching the epoch, and if the
        // new id has no row its reload() returns before taking a ticket, so the old ticket still
        // matches.
        if (epoch_ == ticket && selectedID_ == taken.id()) {
            const AttentionDetail read = result.value();
            detail_ = read;
            draft_ = inbox_.draft(taken, read);
            // Keeps the step inside the detail just read: with 3 questions a step of 5 becomes 2,
            // and with no questions it becomes 0.
            const int last = std::max(0, int(read.questions.size()) - 1);
            step_ = std::min(step_, last);
            emit changed();
            // The detail is already announced, but loading_ stays true through this wait, which
            // keeps canSend() and requestAdvice() off. The epoch is tested again below because
            // another read may start meanwhile.
            co_await advice_.refreshForDetail(taken.host, read);
            if (!self)
                co_return;
        }
    } else if (epoch_ == ticket) {
        // The draft and the step stay: the owner's unsent answer survives a failed read.
        detail_.reset();
        message_ = QString::fromUtf8(unverifiedMessage);
        emit changed();
    }

    // An overtaken read leaves `loading` to the newer read or handoff.
    if (epoch_ == ticket) {
        loading_ = false;
        emit changed();
    }
}

QCoro::Task<> QuestionWorkspace::requestAdvice()
{
    if (!current() || loading_ || sending_)
        co_return;
    const std::optional<HostedAttention> chosen = row();
    const std::optional<AttentionQuestion> shown = question();
    if (!chosen || !detail_ || !shown)
        co_return;
    // The mode depends on the clock as well as on the question, so it is worked out at the moment
    // of asking.
    const std::optional<DecisionAdviceMode> mode = adviceMode(*detail_, *shown, nowMs());
    if (!mode)
        co_return;
    const HostedAttention taken = *chosen;
    const QPointer self(this);
    co_await advice_.request(taken.host, taken.item.id, taken.item.revision, shown->id, *mode);
    if (!self)
        co_return;
}

QCoro::Task<> QuestionWorkspace::submit()
{
    if (!canSend())
        co_return;
    const std::optional<HostedAttention> chosen = row();
    if (!chosen || !detail_)
        co_return;
    // Copies are taken because setDraft() and the stores can still change things during the wait;
    // what is sent is what canSend() approved.
    const HostedAttention taken = *chosen;
    const AttentionDetail shown = *detail_;
    const AttentionDraft answer = draft_;
    sending_ = true;
    message_.reset();
    emit changed();

    const QPointer self(this);
    RuntimeStore::OperationResult result = co_await inbox_.answer(taken, shown, answer, scope_.token());
    if (!self)
        co_return;
    if (result) {
        const std::optional<RuntimeReceipt>& receipt = result.value().receipt;
        // A successful call is not yet a delivery: without a receipt, or with one that is not
        // acknowledged, the owner is told to check the status.
        message_ = QString::fromUtf8(receipt && receipt->acknowledged() ? deliveredMessage : unconfirmedMessage);
    } else {
        message_ = QString::fromUtf8(unsafeMessage);
    }
    sending_ = false;
    emit changed();
}

QCoro::Task<> QuestionWorkspace::reconcile()
{
    if (sending_)
        co_return;
    const std::optional<HostedAttention> chosen = row();
    if (!chosen)
        co_return;
    const std::optional<SavedRuntimeOperation> saved = inbox_.operation(*chosen);
    if (!saved)
        co_return;
    // Reads the receipt under the id the answer was sent with; never sends it again.
    const QPointer self(this);
    co_await inbox_.runtime().reconcile(saved->id(), chosen->host);
    if (!self)
        co_return;
}

void QuestionWorkspace::saveDraft()
{
    // Without a row and a detail nothing is written, so the blank draft set during a change of
    // choice cannot replace a stored one.
    const std::optional<HostedAttention> chosen = row();
    if (chosen && detail_)
        inbox_.saveDraft(draft_, *chosen, *detail_);
}

// ---- derived ------------------------------------------------------------------------------------

std::optional<HostedAttention> QuestionWorkspace::row() const
{
    if (!selectedID_)
        return std::nullopt;
    for (const HostedAttention& candidate : inbox_.rows()) {
        if (candidate.hasId(*selectedID_))
            return candidate;
    }
    // A choice can outlive its row: once the inbox no longer lists it, this gives none while
    // selectedID_ stays set.
    return std::nullopt;
}

// Tells whether the detail held here still describes the inbox's row. A stale or unconfirmed row
// fails, and so does a detail whose revision or direction differs from the row's.
bool QuestionWorkspace::current() const
{
    const std::optional<HostedAttention> chosen = row();
    if (!chosen || !detail_ || chosen->stale || !inbox_.isConfirmed(*chosen))
        return false;
    return detail_->item.revision == chosen->item.revision && detail_->item.direction == chosen->item.direction;
}

std::optional<AttentionQuestion> QuestionWorkspace::question() const
{
    if (!detail_ || step_ < 0 || std::size_t(step_) >= detail_->questions.size())
        return std::nullopt;
    return detail_->questions[std::size_t(step_)];
}

std::optional<QString> QuestionWorkspace::questionHeading() const
{
    const std::optional<AttentionQuestion> shown = question();
    if (!detail_ || !shown)
        return std::nullopt;
    const AttentionRow& item = detail_->item;
    // A reviewed saved project request asks in the owner's own words.
    if (detail_->questions.size() == 1 && isSavedProjectRequest(item) && item.direction
        && isValid(*item.direction, nowMs()) && item.direction->status == QLatin1StringView("required"))
        return item.direction->question;
    return shown->prompt;
}

std::optional<DecisionRecommendation> QuestionWorkspace::recommendation() const
{
    if (!current())
        return std::nullopt;
    const std::optional<AttentionQuestion> shown = question();
    if (!shown)
        return std::nullopt;
    // The recommendation that came with the question wins, but only when its choice is among those
    // offered; one naming an unlisted choice falls through to the verified advice.
    if (shown->recommendation) {
        const QString& choice = shown->recommendation->choiceId;
        const bool offered = std::any_of(shown->choices.begin(), shown->choices.end(),
                                         [&](const AttentionChoice& c) { return c.id == choice; });
        if (offered)
            return shown->recommendation;
    }
    if (const std::optional<DecisionAdviceReceipt> receipt = verifiedAdvice())
        return receipt->recommendation;
    return std::nullopt;
}

std::optional<DecisionAdviceReceipt> QuestionWorkspace::verifiedAdvice() const
{
    if (!current())
        return std::nullopt;
    const std::optional<AttentionQuestion> shown = question();
    const std::optional<HostedAttention> chosen = row();
    if (!shown || !chosen || !detail_)
        return std::nullopt;
    const std::vector<SavedDecisionAdvice>& requests = advice_.requests();
    // Only the newest request of this question counts, whatever an older one says.
    const auto latest = std::find_if(requests.rbegin(), requests.rend(), [&](const SavedDecisionAdvice& saved) {
        return saved.hostID == chosen->host.id && saved.baseURL == chosen->host.baseURL
               && saved.itemID == chosen->item.id && saved.request.revision == chosen->item.revision
               && saved.request.questionId == shown->id;
    });
    // With an older completed request and a newer one still without a receipt, the result is none.
    if (latest == requests.rend() || !latest->receipt)
        return std::nullopt;
    const DecisionAdviceReceipt& receipt = *latest->receipt;
    // A saved receipt is not enough: its request id must be in the store's verified set, its state
    // completed, and it must be valid for the mode in force now.
    if (!advice_.verified().contains(receipt.requestId))
        return std::nullopt;
    if (receipt.state != QLatin1StringView("completed"))
        return std::nullopt;
    const std::optional<DecisionAdviceMode> mode = adviceMode(*detail_, *shown, nowMs());
    if (!mode || !receipt.isValid(*mode))
        return std::nullopt;
    return receipt;
}

bool QuestionWorkspace::canSend() const
{
    if (!current() || loading_ || sending_ || !detail_)
        return false;
    const double now = nowMs();
    if (!canAnswer(*detail_, now) || !draft_.answers(*detail_, now))
        return false;
    const std::optional<HostedAttention> chosen = row();
    if (!chosen)
        return false;
    // An answer already saved blocks another until the computer said it was rejected.
    if (const std::optional<SavedRuntimeOperation> saved = inbox_.operation(*chosen)) {
        // A saved answer without a receipt counts as undecided and blocks too.
        if (!saved->receipt || saved->receipt->state != RuntimeOperationState::rejected)
            return false;
    }
    return !inbox_.runtime().persistenceError();
}

std::vector<HostedAttention> QuestionWorkspace::visible(std::vector<HostedAttention> rows) const
{
    if (!projectDestination_)
        return rows;
    const ProjectQuestionsDestination& destination = *projectDestination_;
    // A row without a project never matches, so it is dropped whenever a destination is set.
    std::erase_if(rows, [&](const HostedAttention& candidate) {
        return !(candidate.host == destination.host && candidate.item.project
                 && *candidate.item.project == destination.projectSlug);
    });
    return rows;
}

// Finds lapsed managed approvals that appear in none of the four lists below, so one still listed
// there is not returned again. The result passes through the same project filter.
std::vector<HostedAttention> QuestionWorkspace::lapsed() const
{
    std::set<QString> listed;
    for (const auto& list :
         {inbox_.confirmedDecisions(), inbox_.checking(), inbox_.projectRequests(), inbox_.needsChecking()}) {
        for (const HostedAttention& shown : list)
            listed.insert(shown.id());
    }
    const double now = nowMs();
    std::vector<HostedAttention> out;
    for (const HostedAttention& candidate : inbox_.rows()) {
        if (lapsedManagedApproval(candidate.item, now) && !listed.contains(candidate.id()))
            out.push_back(candidate);
    }
    return visible(std::move(out));
}

} // namespace pelorin
