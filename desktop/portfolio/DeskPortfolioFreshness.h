#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace pelorin {

struct DeskPortfolioInputs;

// How current a computer's readings are. An age, when present, is finite and not negative.
class DeskPortfolioFreshness {
public:
    enum class Kind { stale, offline, fresh };

    // Older than allowed, or not confirmed.
    static DeskPortfolioFreshness stale(std::optional<double> age = std::nullopt)
    {
        return DeskPortfolioFreshness(Kind::stale, age);
    }
    // Not reachable, or one of its reads failed.
    static DeskPortfolioFreshness offline(std::optional<double> age = std::nullopt)
    {
        return DeskPortfolioFreshness(Kind::offline, age);
    }
    static DeskPortfolioFreshness fresh() { return DeskPortfolioFreshness(Kind::fresh, std::nullopt); }

    // The computer's work-board reading alone.
    static DeskPortfolioFreshness make(const QUuid& hostID, const DeskPortfolioInputs& inputs, const QDateTime& now);
    // The work-board reading with the computer's ledger readings, when the computer is tracked;
    // every project row carries this one.
    static DeskPortfolioFreshness combined(const QUuid& hostID, const DeskPortfolioInputs& inputs,
                                           const QDateTime& now);

    Kind kind() const { return kind_; }
    // Absent for `fresh`.
    std::optional<double> age() const { return age_; }
    bool isFresh() const { return kind_ == Kind::fresh; }

    // Shown on screen.
    QString label() const;
    // Given to assistive technologies.
    QString spoken() const;

    bool operator==(const DeskPortfolioFreshness&) const = default;

    // Readings at most this old are current.
    static constexpr double freshLimitSeconds = 120;

private:
    DeskPortfolioFreshness(Kind kind, std::optional<double> age) : kind_(kind), age_(age) {}

    Kind kind_;
    std::optional<double> age_;
};

} // namespace pelorin
