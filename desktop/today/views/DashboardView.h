#pragma once

#include "client/core/async/Clock.h"
#include "desktop/today/views/TodayPlaceView.h"
#include "desktop/today/views/TodayViewState.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class ActiveWorkBoardView;
class ActiveWorkEndOfDayNotice;
class DeskScreenHeader;
class NeedsYouList;
class PelorinLoadingState;
class PelorinNotice;
class PelorinText;
class TodayStatusView;

// The Today screen: one scrolling column of the header with its computer picker, the status
// block, the get-started card, the assistant notice, the state of the reading and the reading
// itself. It draws a TodayViewState and reports what the owner asks; the get-started card is
// placed in its slot, and the work board's callbacks are set, by whoever binds it.
class DashboardView : public TodayDashboardContent {
    Q_OBJECT
public:
    // The clock times the loading placeholder's slow notice; it must outlive the view. None: the
    // system's.
    explicit DashboardView(ContinuousClock* clock = nullptr, QWidget* parent = nullptr);

    void setState(const TodayViewState& state);
    const TodayViewState& state() const { return state_; }

    DeskScreenHeader* header() const { return header_; }
    QComboBox* computerPicker() const { return picker_; }
    TodayStatusView* status() const { return status_; }
    QWidget* getStartedSlot() const { return getStartedSlot_; }
    QWidget* assistantSetup() const { return assistant_; }
    // Present while the placeholder shows.
    PelorinLoadingState* loadingState() const { return loading_; }
    // Present while a problem shows.
    PelorinNotice* problemNotice() const { return problem_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    // Present while there is no reading to show.
    PelorinNotice* placeholderNotice() const { return placeholder_; }
    // The board form of the work section: the end-of-day notice over the board.
    QWidget* boardSection() const { return boardSection_; }
    ActiveWorkEndOfDayNotice* endOfDayNotice() const { return endOfDay_; }
    // Its callbacks are the binder's.
    ActiveWorkBoardView* boardView() const { return board_; }
    // The other form: "Needs you" and a notice.
    QWidget* questionsSection() const { return questionsSection_; }
    PelorinText* needsYouEmptyLine() const { return emptyLine_; }
    NeedsYouList* needsYouList() const { return list_; }
    // Present while the board's notice shows.
    PelorinNotice* workNotice() const { return workNotice_; }

    // The whole column's size: the screen scrolls only when its window is shorter.
    QSize sizeHint() const override;

    // Puts a widget in a slot (the slot takes it); the slot shows it while the state asks for it.
    static void fill(QWidget* slot, QWidget* content);

signals:
    void computerChosen(const QUuid& id);
    void assistantSetupRequested();
    // "Try again" or the placeholder's retry.
    void refreshRequested();
    void openQuestionRequested(const pelorin::NeedsYouItem& item);
    void showAllQuestionsRequested();
    // "Show unfinished" and "Dismiss" of the end-of-day notice.
    void showUnfinishedRequested();
    void endOfDayDismissed();
    // The screen was shown or hidden (not a window being minimised).
    void shownChanged(bool shown);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setProblem(const std::optional<TodayViewState::Problem>& problem);
    void setPlaceholder(const std::optional<QString>& text);
    void setWorkNotice(const std::optional<QString>& text);

    ContinuousClock* clock_;
    TodayViewState state_;
    bool first_ = true;
    QWidget* holder_;
    QWidget* page_;
    QVBoxLayout* column_;
    DeskScreenHeader* header_;
    QComboBox* picker_;
    TodayStatusView* status_;
    QWidget* getStartedSlot_;
    QWidget* assistant_;
    QWidget* loadingSlot_;
    PelorinLoadingState* loading_ = nullptr;
    QWidget* problemSlot_;
    PelorinNotice* problem_ = nullptr;
    QPushButton* tryAgain_;
    QWidget* placeholderSlot_;
    PelorinNotice* placeholder_ = nullptr;
    QWidget* boardSection_;
    ActiveWorkEndOfDayNotice* endOfDay_;
    ActiveWorkBoardView* board_;
    QWidget* questionsSection_;
    PelorinText* emptyLine_;
    NeedsYouList* list_;
    QWidget* workNoticeSlot_;
    PelorinNotice* workNotice_ = nullptr;
};

} // namespace pelorin
