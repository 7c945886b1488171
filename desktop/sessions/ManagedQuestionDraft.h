#pragma once

#include "client/models/ManagedRuntimeRecords.h"

#include <QString>

#include <map>
#include <set>
#include <vector>

namespace pelorin {

// The owner's unsent answers to one question request: typed text and picked options per
// question text.
struct ManagedQuestionDraft {
    std::map<QString, QString> typed;
    std::map<QString, std::set<QString>> chosen;

    // Picks (or, for a multiple choice, toggles) an offered option; a label that is not an
    // option changes nothing. Picking drops the question's typed text.
    void choose(const QString& label, const ManagedQuestion& question);
    // The answer per question text: the picked labels in option order, joined with ", ", else
    // the typed text when not blank; no entry otherwise.
    std::map<QString, QString> answers(const std::vector<ManagedQuestion>& questions) const;

    bool operator==(const ManagedQuestionDraft&) const = default;
};

} // namespace pelorin
