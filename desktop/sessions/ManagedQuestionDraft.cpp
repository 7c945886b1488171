/*
 * Holds a question's draft as either picked options or typed text and turns it into the answers to
 * send. Both maps are keyed by the question's text, so choose() and answers() must see the same
 * wording, and two questions with identical text share one entry. Picks win over typed text when
 * both exist.
 */
#include "desktop/sessions/ManagedQuestionDraft.h"

#include <QStringList>

#include <algorithm>

namespace pelorin {

namespace {
// A named empty list lets choose() bind a reference to either branch without copying the options.
const std::vector<ManagedQuestion::Option> noOptions;
}

void ManagedQuestionDraft::choose(const QString& label, const ManagedQuestion& question)
{
    const auto& options = question.options ? *question.options : noOptions;
    if (std::none_of(options.cbegin(), options.cend(),
                     [&](const ManagedQuestion::Option& option) { return option.label == label; }))
        return;
    std::set<QString>& picked = chosen[question.question];
    if (question.multiSelect.value_or(false)) {
        // erase() returns 0 when the label was not picked, and only then is it inserted. Toggling
        // the sole pick twice leaves an empty set, which answers() treats as no pick.
        if (!picked.erase(label))
            picked.insert(label);
    } else {
        picked = {label};
    }
    typed.erase(question.question);
}

std::map<QString, QString> ManagedQuestionDraft::answers(const std::vector<ManagedQuestion>& questions) const
{
    std::map<QString, QString> result;
    for (const ManagedQuestion& question : questions) {
        const auto picked = chosen.find(question.question);
        if (picked != chosen.end() && !picked->second.empty()) {
            // Option order, not the order of picking; labels no longer offered drop out.
            QStringList labels;
            for (const ManagedQuestion::Option& option : question.options.value_or(noOptions)) {
                if (picked->second.contains(option.label))
                    labels.append(option.label);
            }
            result[question.question] = labels.join(QStringLiteral(", "));
            continue;
        }
        const auto text = typed.find(question.question);
        // Trimming only decides whether the text is blank; the answer keeps its spaces, so " yes "
        // is sent as " yes ".
        if (text != typed.end() && !text->second.trimmed().isEmpty())
            result[question.question] = text->second;
    }
    return result;
}

} // namespace pelorin
