#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// One selectable answer of the detail pane: a choice of the question or a suggested answer. The
// caller decides everything, whether the row is enabled included.
struct QuestionOptionState {
    QString id;  // the choice's or the suggestion's
    QString label;
    std::optional<QString> explanation;
    bool selected = false;
    bool recommended = false;
    QString identifier;
    bool enabled = false;

    // What assistive technologies read: the label, ". Recommended." when it is, and ". " with the
    // explanation.
    QString accessibleLabel() const;
    QString accessibleValue() const;
    static constexpr auto accessibleHint = "Selects this choice. Use Send answer to submit.";

    bool operator==(const QuestionOptionState&) const = default;
};

} // namespace pelorin
