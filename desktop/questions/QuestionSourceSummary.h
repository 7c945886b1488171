#pragma once

#include "client/store/DecisionInboxStore.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// What the inbox could not check, one note per issue in the inbox's order: the queue's notice
// that its list may be incomplete.
struct QuestionSourceSummary {
    struct Note {
        QString id;  // the issue's source, or "all" for the whole computer
        QString sentence;

        bool operator==(const Note&) const = default;
    };

    std::vector<Note> notes;

    // None for no issues. Nothing is sorted, merged or dropped.
    static std::optional<QuestionSourceSummary> make(const std::vector<DecisionInboxIssue>& issues);

    // The one note's sentence, or how many sources need attention.
    QString headline() const;

    bool operator==(const QuestionSourceSummary&) const = default;
};

} // namespace pelorin
