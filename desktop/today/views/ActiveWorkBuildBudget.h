#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>

namespace pelorin {

class ActiveWorkRowCard;

// Counts what the board did to its cards: built anew, or given a changed state in place, and the
// passes that placed a column's cards again.
struct ActiveWorkCardCount {
    std::int64_t built = 0;
    std::int64_t updated = 0;
    std::int64_t placed = 0;
};

// How many cards one turn of the loop may still build. A board of thousands of rows is built a
// screenful at a time rather than in one long turn.
class ActiveWorkBuildBudget {
public:
    static ActiveWorkBuildBudget cards(int count);
    // At most `count` cards, and none more once the cards built reach the bottom of the board's
    // window, from where the first column to build stands; each measured at the board's width.
    static ActiveWorkBuildBudget fillingWindow(const QWidget& board, int count);
    static ActiveWorkBuildBudget unlimited();
    // The same, for cards built hidden (out of sight, or below the first screenful): each waits
    // until the board shows it (ActiveWorkCardColumn::showWithin), so showing the board shows none
    // of them.
    ActiveWorkBuildBudget outOfSight() const;
    bool buildsOutOfSight() const { return outOfSight_; }

    // Where the cards `column` is about to build stand, for the first column to build.
    void startAt(const QWidget& column);
    // Whether one more card may be built now; each true counts against the budget.
    bool take();
    // Counts a card just built against a budget that fills the window.
    void measure(const ActiveWorkRowCard& card, int spacing);

private:
    int cards_ = 0;
    bool unlimited_ = false;
    bool outOfSight_ = false;
    const QWidget* board_ = nullptr;  // for a budget that fills its window
    std::optional<int> height_;       // still to fill, once the first column starts
};

} // namespace pelorin
