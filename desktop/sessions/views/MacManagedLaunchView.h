#pragma once

#include "design/KeyboardHold.h"
#include "desktop/sessions/views/MacManagedLaunchViewState.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pelorin {

class DeskFact;
class DesktopNotice;
class PelorinSpinner;
class PelorinText;

// The sheet that starts a managed Zorevu session, drawn from its state: the computer, the error
// and loading lines, the account, project and model, the first message, the start and its
// outcome, and "Done". It keeps no launch state; every control only reports what the owner asked.
class MacManagedLaunchView : public QWidget {
    Q_OBJECT
public:
    explicit MacManagedLaunchView(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setState(const MacManagedLaunchViewState::State& state);
    const MacManagedLaunchViewState::State& state() const { return state_; }
    // The first message as the runtime's draft holds it; the field keeps its cursor unless the
    // text really changed under it.
    void setPrompt(const QString& text);
    // The owner's login-check sentence gets assistive focus.
    void focusVerification();
    // Where the project-folder control goes; its owner replaces it when the computer changes.
    QWidget* folderSlot() const { return folderSlot_; }

    QComboBox* computerPicker() const { return computer_; }
    QPushButton* refreshButton() const { return refresh_; }
    QComboBox* accountPicker() const { return account_; }
    QComboBox* projectPicker() const { return project_; }
    QComboBox* modelPicker() const { return model_; }
    QPlainTextEdit* promptField() const { return prompt_; }
    QPushButton* verifyButton() const { return verify_; }
    QPushButton* checkButton() const { return check_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* doneButton() const { return done_; }
    DesktopNotice* errorNotice() const { return error_; }
    DesktopNotice* outcomeNotice() const { return outcome_; }

signals:
    void computerChosen(std::optional<QUuid> hostID);
    void refreshRequested();
    void accountPicked(std::optional<QString> account);
    void projectPicked(std::optional<QString> project);
    void modelPicked(std::optional<QString> model);
    void promptEdited(const QString& text);
    void verifyRequested();
    void checkRequested();
    void startRequested();
    void openRequested();
    void doneRequested();
    void appeared();
    void disappeared();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void recolour();
    void fitPrompt();
    void placeVerify(MacManagedLaunchViewState::VerifyPlace place);
    // A width of the sections with the scroll bar and the frame beside them.
    int besideScrollBar(int sections) const;
    // A notice's message is fixed when it is made: a new text takes a new notice in its place.
    DesktopNotice* renotice(DesktopNotice* current, const std::optional<QString>& text, QVBoxLayout* column,
                            int index, const QString& identifier);

    // Whether `state` turns off, for a read or a start, the control the keyboard is on.
    bool turnsOffUnderKeyboard(const MacManagedLaunchViewState::State& state) const;

    MacManagedLaunchViewState::State state_;
    KeyboardHold keyboard_;
    bool rendering_ = false;
    bool shown_ = false;
    QScrollArea* scroll_;
    // The sections the scroll area shows, and the actions below it.
    QWidget* form_ = nullptr;
    QWidget* footer_ = nullptr;

    QComboBox* computer_;
    QPushButton* refresh_;
    PelorinText* noComputers_;
    QWidget* errorSection_;
    QVBoxLayout* errorColumn_;
    DesktopNotice* error_ = nullptr;
    QWidget* loadingSection_;

    QWidget* accountSection_;
    QComboBox* account_;
    QComboBox* project_;
    QWidget* noticeBlock_;
    PelorinText* accountsNotice_;
    QVBoxLayout* noticeColumn_;
    QWidget* verifyRow_;
    QPushButton* verify_;
    PelorinSpinner* verifySpinner_;
    PelorinText* verification_;
    PelorinText* sharedPlan_;
    QWidget* folderBlock_;
    PelorinText* noProjects_;
    QWidget* folderSlot_;
    QWidget* modelRow_;
    QComboBox* model_;
    QWidget* modelDefault_;

    QWidget* messageSection_;
    QPlainTextEdit* prompt_;

    QWidget* statusSection_;
    QVBoxLayout* statusColumn_;
    PelorinText* unavailable_;
    DesktopNotice* stillConfirming_;
    DesktopNotice* outcome_ = nullptr;
    QPushButton* check_;
    QWidget* startRow_;
    QPushButton* start_;
    PelorinSpinner* startSpinner_;
    QWidget* createdGroup_;
    DeskFact* requested_ = nullptr;
    QVBoxLayout* createdColumn_;
    QPushButton* open_;

    QPushButton* done_;
};

} // namespace pelorin
