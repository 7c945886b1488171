#pragma once

#include "desktop/portfolio/DeskPortfolioRows.h"

#include <QCollator>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// Turns the inputs of the board and a current instant into the board: the ordered project rows of
// all computers, the task rows of one project and the items waiting for the owner on one project.
// No state: the same inputs and instant always give the same board.
class DeskPortfolioComposer {
public:
    DeskPortfolioComposer() = delete;

    // Projects from the work boards, then from the ledger summary, then from open owner questions
    // alone; one row per row key, in board order.
    static std::vector<DeskPortfolioProject> rows(const DeskPortfolioInputs& inputs, const QDateTime& now);
    // The project's tasks from its work board, or else from the summary's ready list.
    static std::vector<DeskPortfolioTask> tasks(const DeskPortfolioProject& project, const DeskPortfolioInputs& inputs,
                                                const QDateTime& now);
    // The summary's open notes of the project, then its open questions, each id once.
    static std::vector<DeskOwnerItem> ownerItems(const Host& host, const QString& projectId,
                                                 const DeskPortfolioInputs& inputs);

    // Names in the board's name order: case-insensitive, in the user's locale. One collation key
    // per name, made once: comparing keys is far cheaper than collating names in every comparison.
    class NameOrder {
    public:
        explicit NameOrder(std::vector<QString> names);
        // Below zero when the name at `a` stands before the one at `b`; zero when they differ only in case.
        int compare(std::size_t a, std::size_t b) const;

    private:
        std::vector<QString> names_;
        std::vector<QCollatorSortKey> keys_;
    };

    // A check-in counts as recent within this many seconds (board age plus the card's own).
    static constexpr double recentCheckInSeconds = 600;
    // The weight of a project known only from ledger questions.
    static constexpr qint64 defaultWeight = 3;

private:
    static DeskPortfolioTask task(const WorkCard& card, WorkLane lane, double boardAge, bool current);
    static DeskTaskMotion motion(const WorkCard& card, WorkLane lane, double boardAge, bool current);
    // The latest check-in of the cards (none given: no cards) and question of the decisions.
    static std::optional<QDateTime> activity(const WorkLanes* cards, double generatedAt,
                                             const std::vector<const DeskHostDecision*>& decisions);
    static std::vector<DeskPortfolioProject> ordered(std::vector<DeskPortfolioProject> rows);
    static QString nextAction(DeskTaskMotion motion, const WorkCard& card, const std::optional<QString>& blocker);
    static QString activityLine(const WorkCard& card, bool current);
    static std::optional<QString> reviewLabel(const WorkCard& card);
};

} // namespace pelorin
