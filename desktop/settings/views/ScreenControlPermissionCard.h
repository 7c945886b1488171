#pragma once

#include "desktop/settings/HandsPermissionStatusModel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class Announcer;
class PelorinText;

// The card through which the owner sets up and checks screen control of this computer: what it
// does and how to stop it, "Allow screen control…" (the helper's own setup window), the three
// permission rows with a summary, "Check permissions" and, when it can help, "Restart screen
// control". Every outcome reaches assistive technologies once: spoken, or by moving focus to the
// status. Everything but the setup request under way lives in the model.
class ScreenControlPermissionCard : public QWidget {
    Q_OBJECT
public:
    // Opens the helper and gives the sentence the card shows.
    using RequestSetup = std::function<QCoro::Task<QString>()>;

    // The model and `announcer` must outlive the card; without an announcer the card posts its
    // announcements itself.
    ScreenControlPermissionCard(HandsPermissionStatusModel& status, bool allowsHelperActions,
                                RequestSetup requestSetup, Announcer* announcer = nullptr, QWidget* parent = nullptr);
    ~ScreenControlPermissionCard() override;

    static QString title();
    static QString intro();
    static QString howToStop();

    bool openingSetup() const { return openingSetup_; }
    // Whether the last delivery moved focus to the status text.
    bool statusFocused() const { return statusFocused_; }

    QPushButton* setupButton() const { return setup_; }
    QPushButton* checkButton() const { return check_; }
    QPushButton* restartButton() const { return restart_; }
    QWidget* setupProgress() const { return setupProgress_; }
    PelorinText* setupResult() const { return result_; }
    // The progress line while checking; null otherwise.
    PelorinText* checkingLabel() const { return checkingLabel_; }
    // The unavailable text or the report block; null while idle or checking.
    QWidget* statusElement() const;
    // The unavailable text or the summary: where a delivery moves focus.
    PelorinText* statusText() const { return statusText_; }

    void pressSetup();
    void pressCheck();
    void pressRestart();

    // Draws what the model says now (otherwise done once per turn after it changes).
    void render();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildStatus();
    void deliver();
    void setupAnswered(QString sentence);

    friend QCoro::Task<> screenCardSetup(QPointer<ScreenControlPermissionCard> card, RequestSetup request);

    QPointer<HandsPermissionStatusModel> status_;
    bool allowsHelperActions_;
    RequestSetup requestSetup_;
    Announcer* announcer_ = nullptr;
    std::unique_ptr<Announcer> ownAnnouncer_;
    bool openingSetup_ = false;
    bool statusFocused_ = false;
    bool shown_ = false;
    bool redrawPending_ = false;
    std::optional<HandsPermissionStatusModel::State> drawnState_;
    std::optional<HandsPermissionStatusModel::State> seenState_;
    bool stateChanged_ = false;

    QPushButton* setup_ = nullptr;
    QWidget* setupProgress_ = nullptr;
    PelorinText* result_ = nullptr;
    QVBoxLayout* statusSlot_ = nullptr;
    QWidget* statusBlock_ = nullptr;
    PelorinText* checkingLabel_ = nullptr;
    PelorinText* statusText_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* restart_ = nullptr;
};

} // namespace pelorin
