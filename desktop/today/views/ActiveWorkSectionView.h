#pragma once

#include "design/KeyedWidgets.h"
#include "desktop/today/ActiveWorkBoardState.h"
#include "desktop/today/views/ActiveWorkBuildBudget.h"
#include "desktop/today/views/ActiveWorkCardColumn.h"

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
