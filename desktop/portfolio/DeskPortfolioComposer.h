#pragma once

#include "desktop/portfolio/DeskPortfolioRows.h"

#include <QCollator>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <string>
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
        // In the C locale, each plain ASCII name in lower case.
        std::vector<std::optional<std::string>> folded_;
    };

    // The board as the snapshot keeps it: what its rows read of its cards alone (statuses, lanes
    // and check-ins, trimmed blockers, checked links, activity lines, repeated ids) is worked out
    // here, once, instead of on every model build. Any other board gives the same rows.
    static std::shared_ptr<const WorkBoard> withFacts(WorkBoard board);

    // A check-in counts as recent within this many seconds (board age plus the card's own).
    static constexpr double recentCheckInSeconds = 600;
    // The weight of a project known only from ledger questions.
    static constexpr qint64 defaultWeight = 3;

private:
    // What one project's task rows read of its cards alone, and the same for a whole board.
    struct ProjectFacts;
    class BoardFacts;
    // Fills a row made empty.
    static void task(DeskPortfolioTask& row, const WorkCard& card, const ProjectFacts& facts, std::size_t at,
                     WorkLane lane, double boardAge, bool current);
    // Those of the project of `board`: kept with a board made by withFacts(), else made in `madeHere`.
    static const ProjectFacts& factsOf(const std::shared_ptr<const WorkBoard>& board, const WorkProject& project,
                                       std::optional<ProjectFacts>& madeHere);
    // The latest of the cards' check-in (milliseconds since 1970) and the decisions' questions.
    static std::optional<QDateTime> activity(std::optional<double> latestCheckIn,
                                             const std::vector<const DeskHostDecision*>& decisions);
    static std::vector<DeskPortfolioProject> ordered(std::vector<DeskPortfolioProject> rows);
    static QString nextAction(DeskTaskMotion motion, bool unknownStatus, const std::optional<QString>& blocker);

    friend class DeskPortfolioTaskMemo;
    // The range of board ages, lower end excluded, over which every check-in of the project's cards
    // reads as recent or not recent as it does at `boardAge`.
    static std::pair<double, double> recentWindow(const WorkProject& project, double boardAge);
};

// The task rows of each project kept between model builds. A project's rows depend on the instant
// only through the freshness of its computer and which in-flight check-ins are recent, so they
// are composed again only when the computer's shared board, its freshness or one of those answers
// changes. What it gives is always what DeskPortfolioComposer::tasks gives.
class DeskPortfolioTaskMemo {
public:
    // Shared with the memo: the rows kept are not copied until written.
    QList<DeskPortfolioTask> tasks(const DeskPortfolioProject& project, const DeskPortfolioInputs& inputs,
                                   const QDateTime& now);
    // Composes, side by side, the rows that `tasks` would compose anew for these projects, so that
    // its calls for them find the rows kept: at fifty computers a day's first boards were 20,000 rows.
    void composeAhead(const std::vector<DeskPortfolioProject>& projects, const DeskPortfolioInputs& inputs,
                      const QDateTime& now);
    // Forgets the projects not asked for since the last sweep; called once per model build.
    void sweep();

    // Projects composed afresh since the memo was made (tests and benchmarks read it).
    qint64 composed() const { return composed_; }

private:
    // The board a project's rows are composed from, and what of the instant they read.
    struct Source {
        const std::shared_ptr<const WorkBoard>* board = nullptr;
        const WorkProject* project = nullptr;
        bool current = false;
        double boardAge = 0;
    };
    static Source sourceOf(const DeskPortfolioProject& project, const DeskPortfolioInputs& inputs,
                           const QDateTime& now);

    struct Entry {
        // Held so that the address cannot be reused by another board while the entry lives.
        std::shared_ptr<const WorkBoard> board;
        Host host;
        bool current = false;
        double fromAge = 0;
        double toAge = 0;
        QList<DeskPortfolioTask> tasks;
        bool used = true;
        // Its rows are those `source` gives for `host`.
        bool holds(const Source& source, const Host& host) const;
    };
    void keep(Entry& entry, const Source& source, const Host& host, QList<DeskPortfolioTask> tasks);
    QHash<QString, Entry> entries_;
    qint64 composed_ = 0;
};

} // namespace pelorin
