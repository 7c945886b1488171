/*
 * Decides what may be done with an item's full detail: answer it, reuse it after a fresh read,
 * show its reviewed options, or ask for advice on it. Each check refuses at the first condition
 * that fails, and the time comes from the caller in epoch milliseconds. Answering depends on the
 * reply address, while advice depends on the questions and on nothing secret being present, so one
 * can be allowed without the other.
 */
#include "client/models/AttentionAnswer.h"

#include "client/models/ManagedRequestWords.h"

#include <QSet>

#include <cmath>

namespace pelorin {

namespace {

// Choice ids need to differ only within their own question; two questions may both offer "a". An
// empty list passes, which is why `canAnswer` tests for that itself.
bool idsAreUnique(const std::vector<AttentionQuestion>& questions)
{
    QSet<QString> questionIds;
    for (const AttentionQuestion& question : questions) {
        if (questionIds.contains(question.id))
            return false;
        questionIds.insert(question.id);
        QSet<QString> choiceIds;
        for (const AttentionChoice& choice : question.choices) {
            if (choiceIds.contains(choice.id))
                return false;
            choiceIds.insert(choice.id);
        }
    }
    return true;
}

} // namespace

bool canAnswer(const AttentionDetail& detail, double nowMs)
{
    const AttentionRow& item = detail.item;
    const AttentionReply& reply = detail.reply;
    if (item.status != u"waiting" || item.kind == u"notice")
        return false;
    // An item without an expiry is accepted, but an expiry equal to `nowMs` has already passed.
    // The negated comparison also refuses NaN, which `<=` would let through.
    if (item.expiresAt && !(*item.expiresAt > nowMs))
        return false;
    if (detail.truncated || !detail.transient)
        return false;
    if (reply.kind != u"attention" || reply.action != QStringLiteral("attention.answer"))
        return false;
    // The target has to name this item at this revision: `nativeId` carries the item's id and
    // `generation` its revision. A target left from an earlier revision is refused.
    if (!reply.target || reply.target->hostId != item.hostId || reply.target->provider != u"attention" ||
        reply.target->nativeId != item.id || reply.target->generation != item.revision)
        return false;
    // Both fields are optionals compared with a value, so an absent one is refused just like a
    // wrong one.
    if (reply.revision != item.revision || reply.transientRequired != true)
        return false;
    if (!reply.expiresAt || !std::isfinite(*reply.expiresAt) || !(*reply.expiresAt > nowMs))
        return false;
    return !detail.questions.empty() && idsAreUnique(detail.questions);
}

// Compares what was asked and how to address the answer. Status, title, summary and expiry times
// are left out, so a fresh read that only extends the expiry still matches. A match therefore does
// not mean the item can still be answered; `canAnswer` tells that.
bool matchesQuestion(const AttentionDetail& fresh, const AttentionDetail& previous)
{
    const AttentionRow& a = fresh.item;
    const AttentionRow& b = previous.item;
    const bool sameItem = a.id == b.id && a.revision == b.revision && a.hostId == b.hostId && a.source == b.source &&
                          a.requestId == b.requestId && a.kind == b.kind && a.session == b.session &&
                          a.turnId == b.turnId;
    const AttentionReply& x = fresh.reply;
    const AttentionReply& y = previous.reply;
    const bool sameReply = x.kind == y.kind && x.target == y.target && x.action == y.action &&
                           x.revision == y.revision && x.transientRequired == y.transientRequired;
    return sameItem && sameReply && fresh.questions == previous.questions &&
           fresh.originalDetails == previous.originalDetails && fresh.truncated == previous.truncated &&
           fresh.containsSecret == previous.containsSecret && fresh.transient == previous.transient;
}

std::optional<std::vector<AttentionDirectionOption>> reviewedOptions(const AttentionDetail& detail,
                                                                     const AttentionQuestion& question,
                                                                     double nowMs)
{
    const auto& direction = detail.item.direction;
    if (!isSavedProjectRequest(detail.item) || !direction || !isValid(*direction, nowMs) ||
        direction->status != u"required")
        return std::nullopt;
    if (detail.truncated || detail.containsSecret)
        return std::nullopt;
    // The question must be the item's only one, equal in every field, since a direction does not
    // say which question it belongs to.
    if (detail.questions.size() != 1 || !(detail.questions.front() == question))
        return std::nullopt;
    if (!direction->options || question.isSecret)
        return std::nullopt;
    const auto& options = *direction->options;
    if (options.size() != question.choices.size())
        return std::nullopt;
    QSet<QString> optionIds;
    for (const AttentionDirectionOption& option : options)
        optionIds.insert(option.choiceId);
    QSet<QString> choiceIds;
    for (const AttentionChoice& choice : question.choices)
        choiceIds.insert(choice.id);
    // With equal counts and ids that `isValid` found distinct, equal sets pair each option with
    // exactly one choice. Choices "choice-0" and "choice-0" against options "choice-0" and
    // "choice-1" have equal counts but different sets. Order does not matter.
    if (optionIds != choiceIds)
        return std::nullopt;
    return options;
}

bool canAdvise(const AttentionDetail& detail, const AttentionQuestion& question, double nowMs)
{
    const AttentionRow& item = detail.item;
    if (item.status != u"waiting" || item.kind != u"question")
        return false;
    if (item.expiresAt && !(*item.expiresAt > nowMs))
        return false;
    if (detail.truncated || detail.containsSecret)
        return false;
    bool present = false;
    for (const AttentionQuestion& each : detail.questions) {
        // The loop does not stop at the matching question, because a secret one further on must
        // still refuse the whole item.
        if (each.isSecret)
            return false;
        present = present || each == question;
    }
    if (!present || question.multiSelect)
        return false;
    // Without choices, the item must have this one question and allow free text. A single choice
    // is refused even with free text, as there is nothing to choose between; 2 to 16 are accepted.
    const std::size_t n = question.choices.size();
    if (n == 0)
        return detail.questions.size() == 1 && question.allowFreeText;
    if (n < 2 || n > 16)
        return false;
    QSet<QString> ids;
    for (const AttentionChoice& choice : question.choices)
        ids.insert(choice.id);
    // Duplicates shrink the set: ids a, b, a leave 2 for 3 choices.
    return std::size_t(ids.size()) == n;
}

std::optional<DecisionAdviceMode> adviceMode(const AttentionDetail& detail, const AttentionQuestion& question,
                                             double nowMs)
{
    if (!canAdvise(detail, question, nowMs))
        return std::nullopt;
    // `canAdvise` has already made sure that a question without choices takes free text.
    if (question.choices.empty())
        return DecisionAdviceMode::suggestedAnswers();
    std::set<QString> ids;
    for (const AttentionChoice& choice : question.choices)
        ids.insert(choice.id);
    return DecisionAdviceMode::existingChoices(std::move(ids));
}

std::optional<QString> plainRequest(const AttentionDetail::Original& original)
{
    if (!original.toolName || !original.text)
        return std::nullopt;
    // The tool's input is kept as text and parsed only here; text that does not decode gives no
    // plain request.
    const auto input = decodeJson<JSONValue>(original.text->toUtf8());
    if (!input)
        return std::nullopt;
    return ManagedRequestWords::plainRequest(*original.toolName, *input);
}

} // namespace pelorin
