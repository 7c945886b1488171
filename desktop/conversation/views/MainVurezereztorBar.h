#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/views/MainControlBarBinder.h"
#include "desktop/conversation/views/MainControlBarState.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class Announcer;
class Announces;
class DesktopNotice;
class MainControlChoiceGrid;
class MainControlField;
class PelorinSpinner;
class PelorinText;

// The control bar of the main conversation: choose what to start, start or attach, stop after a
// confirmation, re-tune a running conversation's effort, and read the notices of what was decided.
// It shows what it is given and reports what the owner asked for; of its own it keeps only the
// stop confirmation and the target captured when Stop was pressed. It takes no space while
// nothing of it applies.
class MainVurezereztorBar : public QWidget {
    Q_OBJECT
public:
    using StopTarget = LeadConversationStore::StopConfirmationTarget;

    static constexpr const char* stopTitle = "Stop this main conversation?";

    explicit MainVurezereztorBar(QWidget* parent = nullptr);
    ~MainVurezereztorBar() override;

    void setState(const MainControlBarState& state);
    const MainControlBarState& state() const { return state_; }

    // The approval strip, placed below the captions; none until one is given.
    void setApprovalStrip(QWidget* strip);
    QWidget* approvalStrip() const { return strip_; }

    // Asks the owner to confirm the stop of this target, the one there was when Stop was pressed;
    // the dialog acts on it whatever happens to the conversation meanwhile.
    void confirmStop(const StopTarget& target);
    bool confirmingStop() const { return confirming_; }
    const std::optional<StopTarget>& confirmedStopTarget() const { return confirmedStopTarget_; }
    QMessageBox* stopDialog() const { return dialog_; }

    MainControlChoiceGrid* choiceGrid() const { return grid_; }
    MainControlField* runningEffortField() const { return runningEffort_; }
    PelorinText* noAccountsNotice() const { return noAccounts_; }
    QPushButton* attachButton() const { return attach_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    // The caption lines as drawn, top to bottom.
    const std::vector<PelorinText*>& captionLines() const { return lines_; }
    DesktopNotice* startNotice() const { return notice_; }
    QWidget* unconfirmedBlock() const { return unconfirmed_; }
    PelorinText* neverConfirmedLine() const { return neverConfirmed_; }
    QPushButton* checkStatusButton() const { return check_; }
    PelorinSpinner* checkingIndicator() const { return checking_; }

signals:
    // The bar came on screen or left it (its window shown or closed, the hide rule).
    void onScreenChanged(bool onScreen);
    void assistantPicked(const QString& value);
    void accountPicked(const QString& value);
    void modelPicked(const QString& value);
    // The grid's effort cell before a start.
    void effortPicked(const QString& value);
    void runningEffortPicked(const QString& value);
    void attachRequested();
    void startRequested();
    void stopRequested();
    // "Stop conversation" in the dialog, with the target captured when Stop was pressed.
    void stopConfirmed(const MainVurezereztorBar::StopTarget& target);
    void checkStatusRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyShown();
    void reportOnScreen();
    void showCaptions(const MainControlCaptionsState& captions);

    MainControlBarState state_;
    bool drawn_ = false;
    bool onScreen_ = false;
    QWidget* controls_;
    QWidget* startControls_;
    MainControlChoiceGrid* grid_;
    MainControlField* runningEffort_;
    PelorinText* noAccounts_;
    QWidget* actions_;
    QPushButton* attach_;
    QPushButton* start_;
    QPushButton* stop_;
    QWidget* captions_;
    QVBoxLayout* lineColumn_;
    std::vector<PelorinText*> lines_;
    DesktopNotice* notice_ = nullptr;
    QWidget* unconfirmed_;
    PelorinText* neverConfirmed_;
    QPushButton* check_;
    PelorinSpinner* checking_;
    QWidget* stripPlace_;
    QWidget* strip_ = nullptr;

    bool confirming_ = false;
    std::optional<StopTarget> confirmedStopTarget_;
    QPointer<QMessageBox> dialog_;
};

// A bar bound to the store, for the conversation pane's slot.
MainVurezereztorBar* makeMainControlBar(LeadConversationStore& store, QWidget* parent, Announcer& announcer,
                                        MainControlBarBinder::MakeApprovalStrip approvalStrip = {});

} // namespace pelorin
