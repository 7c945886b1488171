/*
 * Holds the editing, checking and saving behind a draft answer. Edits go into two maps keyed by
 * question id, and nothing is judged until answers() runs: it checks the detail and the typed
 * texts first, then turns the draft into one entry per question or gives up on the whole. For
 * saving, the choice sets pass through a struct of plain lists on their way to JSON and back.
 */
#include "client/models/AttentionDraft.h"

namespace pelorin {

namespace {

struct SavedAttentionDraft {
    std::map<QString, std::vector<QString>> choices;
    std::map<QString, QString> text;

    bool operator==(const SavedAttentionDraft&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("choices", &SavedAttentionDraft::choices),
                          field::required("text", &SavedAttentionDraft::text)};
    }
};

} // namespace

std::optional<QString> attentionAnswerTextProblem(const QString& text)
{
    if (text.contains(QChar(u'\0')))
        return QStringLiteral("Your answer contains an unsupported character. Remove it before sending.");
    // The limit counts UTF-8 bytes, not characters: 1334 three-byte characters make 4002 bytes and
    // are refused, though 1334 ASCII letters pass.
    if (text.toUtf8().size() > attentionAnswerTextLimit)
        return QStringLiteral("Your answer is too long. Shorten it before sending.");
    return std::nullopt;
}

void AttentionDraft::select(const QString& choiceId, const AttentionQuestion& question)
{
    if (question.multiSelect) {
        std::set<QString>& chosen = choices[question.id];
        // erase returns how many entries it removed, so 0 means the choice was not yet chosen and
        // gets added. Toggling the last choice off leaves an empty set, which answers() treats
        // like no entry.
        if (!chosen.erase(choiceId))
            chosen.insert(choiceId);
    } else {
        choices[question.id] = {choiceId};
    }
    // answers() refuses a question that has both a choice and typed text, so text left here would
    // block sending.
    text.erase(question.id);
}

std::optional<QString> AttentionDraft::validationMessage(const AttentionDetail& detail) const
{
    for (const AttentionQuestion& question : detail.questions) {
        const auto typed = text.find(question.id);
        if (typed == text.end())
            continue;
        if (auto problem = attentionAnswerTextProblem(typed->second))
            return problem;
    }
    return std::nullopt;
}

std::optional<std::vector<AttentionAnswer::Answer>> AttentionDraft::answers(const AttentionDetail& detail,
                                                                            double nowMs) const
{
    if (!canAnswer(detail, nowMs) || validationMessage(detail))
        return std::nullopt;
    std::vector<AttentionAnswer::Answer> result;
    for (const AttentionQuestion& question : detail.questions) {
        const auto chosenAt = choices.find(question.id);
        const std::set<QString> selected = chosenAt == choices.end() ? std::set<QString>{} : chosenAt->second;
        const auto typedAt = text.find(question.id);
        const QString raw = typedAt == text.end() ? QString() : typedAt->second;

        std::set<QString> offered;
        for (const AttentionChoice& choice : question.choices)
            offered.insert(choice.id);
        // A choice the question no longer offers refuses the whole answer; dropping it silently
        // would send something other than what was picked.
        for (const QString& id : selected)
            if (!offered.count(id))
                return std::nullopt;
        if (!question.multiSelect && selected.size() > 1)
            return std::nullopt;

        // Trimming only decides whether there is text; the text goes out with its own spaces.
        // Blank text counts as none, so "  " beside a chosen choice still sends the choice.
        if (!raw.trimmed().isEmpty()) {
            if (!question.allowFreeText || !selected.empty())
                return std::nullopt;
            result.push_back({question.id, {}, raw});
            continue;
        }
        if (selected.empty())
            return std::nullopt;
        // The set is sorted by id, so the question's own list gives the order: offered b, a with
        // both chosen gives b, a.
        std::vector<QString> inOrder;
        for (const AttentionChoice& choice : question.choices)
            if (selected.count(choice.id))
                inOrder.push_back(choice.id);
        result.push_back({question.id, std::move(inOrder), std::nullopt});
    }
    return result;
}

AttentionDraft AttentionDraft::nonSecret(const std::vector<AttentionQuestion>& questions) const
{
    AttentionDraft kept;
    for (const AttentionQuestion& question : questions) {
        if (question.isSecret)
            continue;
        if (const auto at = choices.find(question.id); at != choices.end())
            kept.choices.insert(*at);
        if (const auto at = text.find(question.id); at != text.end())
            kept.text.insert(*at);
    }
    return kept;
}

QByteArray AttentionDraft::toJson() const
{
    SavedAttentionDraft saved;
    for (const auto& [id, chosen] : choices)
        saved.choices[id] = std::vector<QString>(chosen.begin(), chosen.end());
    saved.text = text;
    return encodeJson(saved).value();
}

// Ids are not compared with any question here; answers() does that against the current detail. A
// choice listed twice in the JSON collapses into one.
std::optional<AttentionDraft> AttentionDraft::fromJson(QByteArrayView json)
{
    const auto saved = decodeJson<SavedAttentionDraft>(json);
    if (!saved)
        return std::nullopt;
    AttentionDraft draft;
    for (const auto& [id, chosen] : saved->choices)
        draft.choices[id] = std::set<QString>(chosen.begin(), chosen.end());
    draft.text = saved->text;
    return draft;
}

} // namespace pelorin
