#pragma once

#include "design/KeyedWidgets.h"
#include "desktop/today/ActiveWorkBoardState.h"
#include "desktop/today/views/ActiveWorkBuildBudget.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace pelorin {

class ActiveWorkRowCard;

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

} // namespace pelorin
