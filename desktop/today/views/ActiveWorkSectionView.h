#pragma once

#include "design/KeyedWidgets.h"
#include "desktop/today/ActiveWorkBoardState.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace pelorin {

class ActiveWorkRowCard;
class ActiveWorkTitleBlock;
class DeskLinkButton;
class PelorinText;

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

// The cards of one list of rows, kept by row id: a card of a row seen before takes its new
// state in place. Cards still to build wait for the next turn, and the column then shows the
// rows before the first of them.
class ActiveWorkCardColumn : public QWidget {
    Q_OBJECT
public:
    using Wire = std::function<void(ActiveWorkRowCard&)>;

    ActiveWorkCardColumn(ActiveWorkCardCount& count, Wire wire, QWidget* parent = nullptr);

    // False while some of `cards` wait for a later turn.
    bool setCards(const std::vector<ActiveWorkCardState>& cards, ActiveWorkBuildBudget& budget);
    void setCards(const std::vector<ActiveWorkCardState>& cards);
    // Builds more of the cards last given, which are `cards` again, as far as the budget goes.
    bool moreCards(const std::vector<ActiveWorkCardState>& cards, ActiveWorkBuildBudget& budget);
    const std::vector<ActiveWorkRowCard*>& cards() const { return cards_.shown(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // Shows the hidden cards that stand between `top` and `bottom`, in the column's own
    // coordinates, as far as the budget goes; false while some of them still wait.
    bool showWithin(int top, int bottom, ActiveWorkBuildBudget& budget);
    // The cards shown that stand below `y`, in the column's own coordinates, in order.
    std::vector<ActiveWorkRowCard*> cardsBelow(int y) const;

    // A card that changed while the column was not visible could not ask the column to place it:
    // the column places its cards again when it is next shown.
    void placeWhenShown();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The cards one under the other at their heights for the column's width. The column places
    // them itself rather than through a box layout: a layout pass from below, at the column's
    // height before it grew, would squeeze every card and lay it out twice.
    void placeCards();

    ActiveWorkRowCard* build(const ActiveWorkCardState& state);

    static constexpr int spacing = 8;
    ActiveWorkCardCount& count_;
    Wire wire_;
    KeyedWidgets<ActiveWorkRowCard> cards_;
    // How far into the rows last given the cards reach.
    std::size_t reach_ = 0;
    // Shown with nothing changed since it was last placed, the column keeps its cards where they
    // stand: placing them is a pass over every card and the layouts above it.
    bool placeWhenShown_ = true;
};

// A section of the board: its title block, then its cards or its empty text, and the fold button
// when the section folds.
class ActiveWorkSectionView : public QWidget {
    Q_OBJECT
public:
    ActiveWorkSectionView(const ActiveWorkSectionState& frame, ActiveWorkCardCount& count,
                          ActiveWorkCardColumn::Wire wire, QWidget* parent = nullptr);

    // False while some of its cards wait for a later turn; the fold button waits with them.
    bool setState(const ActiveWorkSectionState& state, ActiveWorkBuildBudget& budget);
    void setState(const ActiveWorkSectionState& state);
    // Builds more of the cards of the state last given.
    bool moreCards(ActiveWorkBuildBudget& budget);
    const ActiveWorkSectionState& state() const { return state_; }

    ActiveWorkTitleBlock* titleBlock() const { return title_; }
    ActiveWorkCardColumn* column() const { return column_; }
    const std::vector<ActiveWorkRowCard*>& cards() const;
    PelorinText* emptyText() const { return empty_; }
    DeskLinkButton* moreButton() const { return more_; }
    // The place where rows other than cards go (the running sessions).
    QWidget* extraPlace() const { return extra_; }

signals:
    void moreRequested();

private:
    ActiveWorkSectionState state_;
    ActiveWorkTitleBlock* title_;
    ActiveWorkCardColumn* column_;
    QWidget* extra_;
    PelorinText* empty_;
    DeskLinkButton* more_;
};

} // namespace pelorin
