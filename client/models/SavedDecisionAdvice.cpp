/*
 * Decides whether a recommendation receipt fits the question it answers, and trims the journal of
 * finished requests. Validation splits first on the receipt's state, then on the mode, and leans
 * on helpers that check one text for display or compare several in a normalized form. Pruning
 * relies on the settled test, so a request still open survives whatever the bound.
 */
#include "client/models/SavedDecisionAdvice.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace pelorin {

namespace {

// Non-empty, not padded with white space, within `byteLimit` UTF-8 bytes when one is given, and
// free of control characters other than tab and line feed.
bool adviceTextPasses(const QString& text, std::optional<qsizetype> byteLimit)
{
    if (text.isEmpty() || text.trimmed() != text)
        return false;
    // Bytes, not characters: an "é" takes two of them.
    if (byteLimit && text.toUtf8().size() > *byteLimit)
        return false;
    for (const char32_t scalar : text.toUcs4()) {
        // Tab (0x09) and line feed (0x0A) fall in the gap between the ranges; a carriage return
        // (0x0D) is refused.
        if (scalar <= 0x08 || (scalar >= 0x0B && scalar <= 0x1F) || scalar == 0x7F)
            return false;
    }
    return true;
}

// The form in which two suggestions count as the same: compatibility-composed, white space
// collapsed, lower case.
QString normalizedForDuplicates(const QString& text)
{
    // Composing comes first because it turns a no-break space into a plain one, which the split
    // then recognises.
    const QString composed = text.normalized(QString::NormalizationForm_KC);
    return composed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .join(QLatin1Char(' '))
        .toLower();
}

bool allDistinct(const QStringList& texts)
{
    QSet<QString> seen;
    for (const QString& text : texts) {
        if (seen.contains(text))
            return false;
        seen.insert(text);
    }
    return true;
}

} // namespace

bool DecisionAdviceReceipt::isValid(const DecisionAdviceMode& mode) const
{
    // Even an empty list of suggested answers counts as carried here.
    if (state != u"completed")
        return !recommendation && !summary && !suggestedAnswers;
    if (!recommendation || recommendation->source != u"velka")
        return false;
    if (mode.kind == DecisionAdviceMode::Kind::existingChoices) {
        if (!mode.choiceIds.count(recommendation->choiceId) || summary || suggestedAnswers)
            return false;
        // Measured in UTF-16 units, as the gateway counts it.
        return recommendation->reason.size() <= 1000 && adviceTextPasses(recommendation->reason, std::nullopt);
    }
    if (!adviceTextPasses(recommendation->reason, 1000) || !summary || !adviceTextPasses(*summary, 1000))
        return false;
    if (!suggestedAnswers || suggestedAnswers->size() < 2 || suggestedAnswers->size() > 3)
        return false;
    bool recommendedOne = false;
    QStringList labels;
    QStringList texts;
    for (std::size_t i = 0; i < suggestedAnswers->size(); ++i) {
        const DecisionSuggestedAnswer& answer = (*suggestedAnswers)[i];
        // Ids must follow position, "suggestion-0", "suggestion-1" and so on, which also rules out
        // repeated ids.
        if (answer.id != QStringLiteral("suggestion-%1").arg(i))
            return false;
        recommendedOne = recommendedOne || answer.id == recommendation->choiceId;
        labels.append(normalizedForDuplicates(answer.label));
        texts.append(normalizedForDuplicates(answer.text));
    }
    if (!recommendedOne)
        return false;
    for (const DecisionSuggestedAnswer& answer : *suggestedAnswers) {
        if (!adviceTextPasses(answer.label, 160) || !adviceTextPasses(answer.text, 4000) ||
            !adviceTextPasses(answer.description, 1000))
            return false;
    }
    // Labels are compared with labels and texts with texts, so an answer may use the same words
    // for both. "Yes" and "yes" as two labels collide.
    return allDistinct(labels) && allDistinct(texts);
}

bool isSettled(const SavedDecisionAdvice& advice)
{
    if (!advice.receipt)
        return false;
    const QString& state = advice.receipt->state;
    return state == u"completed" || state == u"failed" || state == u"stale";
}

void pruneSettledAdvice(std::vector<SavedDecisionAdvice>& requests, std::size_t bound)
{
    std::size_t settled = 0;
    for (const SavedDecisionAdvice& advice : requests)
        settled += isSettled(advice) ? 1 : 0;
    if (settled <= bound)
        return;
    // With 503 settled and a bound of 500, the first three settled entries go. Age is taken from
    // list order, so the list must run oldest first.
    std::size_t toDrop = settled - bound;
    std::vector<SavedDecisionAdvice> kept;
    kept.reserve(requests.size() - toDrop);
    for (SavedDecisionAdvice& advice : requests) {
        if (toDrop > 0 && isSettled(advice)) {
            --toDrop;
            continue;
        }
        kept.push_back(std::move(advice));
    }
    requests = std::move(kept);
}

} // namespace pelorin
