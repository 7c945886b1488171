#pragma once

#include <QString>

#include <optional>

namespace pelorin::WorkObservationRow {

// The model line of a piece of work, which never claims a model that was only requested.
class ModelPresentation {
public:
    enum class Case { unknownRequested, observed, both, unknown };

    // Both trimmed; a blank text counts as unknown.
    static ModelPresentation present(const std::optional<QString>& requested, const std::optional<QString>& observed);
    static ModelPresentation unknownRequested(QString requested) { return {Case::unknownRequested, {}, std::move(requested)}; }
    static ModelPresentation observedOnly(QString observed) { return {Case::observed, std::move(observed), {}}; }
    static ModelPresentation both(QString observed, QString requested)
    {
        return {Case::both, std::move(observed), std::move(requested)};
    }
    static ModelPresentation unknown() { return {Case::unknown, {}, {}}; }

    Case kind() const { return case_; }
    // Product names where known, else the identifiers; the observed model always first.
    QString text() const;

    bool operator==(const ModelPresentation&) const = default;

private:
    ModelPresentation(Case c, QString observed, QString requested)
        : case_(c), observed_(std::move(observed)), requested_(std::move(requested))
    {
    }

    Case case_;
    QString observed_;
    QString requested_;
};

} // namespace pelorin::WorkObservationRow
