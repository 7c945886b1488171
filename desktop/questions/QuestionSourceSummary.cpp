/*
 * Turns inbox issues into notes that pair a source id with a readable sentence, and condenses them
 * into one headline.
 */
#include "desktop/questions/QuestionSourceSummary.h"

namespace pelorin {

std::optional<QuestionSourceSummary> QuestionSourceSummary::make(const std::vector<DecisionInboxIssue>& issues)
{
    // An empty list gives none, so a summary made here holds at least one note.
    if (issues.empty())
        return std::nullopt;
    QuestionSourceSummary summary;
    summary.notes.reserve(issues.size());
    for (const DecisionInboxIssue& issue : issues)
        summary.notes.push_back(
            Note{issue.source.value_or(QStringLiteral("all")), issue.sourceLabel() + QStringLiteral(": ") + issue.message});
    return summary;
}

QString QuestionSourceSummary::headline() const
{
    if (notes.size() == 1)
        return notes.front().sentence;
    return QString::number(notes.size()) + QStringLiteral(" sources need attention");
}

} // namespace pelorin
