#include "desktop/questions/QuestionWorkspace.h"

// A first shape of the workspace: it holds the choice and forwards the stores' changes.

namespace pelorin {

QuestionWorkspace::QuestionWorkspace(DecisionInboxStore& inbox, DecisionAdviceStore& advice, WallClock& clock,
                                     QObject* parent)
    : DeskQuestionWorkspace(parent), inbox_(inbox), advice_(advice), clock_(clock)
{
    connect(&inbox_, &DecisionInboxStore::changed, this, &QuestionWorkspace::changed);
    connect(&advice_, &DecisionAdviceStore::changed, this, &QuestionWorkspace::changed);
}

void QuestionWorkspace::setDraft(AttentionDraft draft)
{
    draft_ = std::move(draft);
    emit changed();
}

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

QCoro::Task<> QuestionWorkspace::select(QString id)
{
    selectedID_ = std::move(id);
    emit changed();
    co_return;
}

void QuestionWorkspace::selectHandoff(const std::optional<QString>& id, std::optional<ProjectQuestionsDestination> project)
{
    projectDestination_ = std::move(project);
    selectedID_ = id;
    emit changed();
}

QCoro::Task<> QuestionWorkspace::reload() { co_return; }
QCoro::Task<> QuestionWorkspace::requestAdvice() { co_return; }
QCoro::Task<> QuestionWorkspace::submit() { co_return; }
QCoro::Task<> QuestionWorkspace::reconcile() { co_return; }
void QuestionWorkspace::saveDraft() {}

std::optional<HostedAttention> QuestionWorkspace::row() const
{
    if (!selectedID_)
        return std::nullopt;
    for (const HostedAttention& candidate : inbox_.rows()) {
        if (candidate.id() == *selectedID_)
            return candidate;
    }
    return std::nullopt;
}

bool QuestionWorkspace::current() const { return false; }
std::optional<AttentionQuestion> QuestionWorkspace::question() const { return std::nullopt; }
std::optional<QString> QuestionWorkspace::questionHeading() const { return std::nullopt; }
std::optional<DecisionRecommendation> QuestionWorkspace::recommendation() const { return std::nullopt; }
std::optional<DecisionAdviceReceipt> QuestionWorkspace::verifiedAdvice() const { return std::nullopt; }
bool QuestionWorkspace::canSend() const { return false; }

std::vector<HostedAttention> QuestionWorkspace::visible(std::vector<HostedAttention> rows) const
{
    return rows;
}

std::vector<HostedAttention> QuestionWorkspace::lapsed() const { return {}; }

} // namespace pelorin
