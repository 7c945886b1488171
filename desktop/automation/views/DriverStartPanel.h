#pragma once

#include "desktop/automation/views/DriverHostControlsState.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class DesktopServices;
class DriverCopyableID;
class DriverDisclosure;
class DriverRuntimeStore;
class DriverStartForm;
class PelorinSpinner;
class PelorinText;

// What the start panel shows for the store and the form at one moment.
struct DriverStartPanelState {
    std::optional<QString> block;  // why no run may start now
    std::vector<DriverHostControlsState::Choice> projects;
    QString project;
    std::vector<DriverHostControlsState::Choice> profiles;
    QString profile;
    std::optional<QString> summary;
    bool reviewer = false;
    std::vector<DriverHostControlsState::Choice> sources;
    QString source;
    QString sourceNote;
    QString taskName;
    QString taskID;
    QString prompt;
    std::optional<QString> validation;  // hidden while a block is shown
    bool submitting = false;
    bool offersNewTask = false;
    bool canSubmit = false;
    std::optional<QString> outcome;

    bool operator==(const DriverStartPanelState&) const = default;

    static DriverStartPanelState make(const DriverRuntimeStore& store, const DriverStartForm& form,
                                      const QDateTime& now);
};

// The form that starts a task or review run on one computer, over the screen's start form. The
// brief and the source run are written into the form's draft and saved at once, never while a
// start is being sent.
class DriverStartPanel : public QWidget {
    Q_OBJECT

public:
    // The store, the form and the services must outlive the panel.
    DriverStartPanel(DriverRuntimeStore& store, DriverStartForm& form, DesktopServices& services,
                     QWidget* parent = nullptr);

    void render(const QDateTime& now);
    const DriverStartPanelState& state() const { return state_; }

    PelorinText* blockText() const { return block_; }
    QComboBox* projectPicker() const { return project_; }
    QComboBox* profilePicker() const { return profile_; }
    PelorinText* summaryText() const { return summary_; }
    QComboBox* sourcePicker() const { return source_; }
    QLineEdit* taskNameField() const { return taskName_; }
    QPlainTextEdit* promptField() const { return prompt_; }
    PelorinText* validationText() const { return validation_; }
    QPushButton* newTaskButton() const { return newTask_; }
    QPushButton* startButton() const { return start_; }
    PelorinText* outcomeText() const { return outcome_; }

    // The owner's edits, as the fields make them.
    void chooseSource(const QString& runID);
    void editPrompt(const QString& prompt);

private:
    void fill(QComboBox* picker, const std::vector<DriverHostControlsState::Choice>& choices, const QString& key);
    void fitPrompt();
    static QCoro::Task<> submitTask(QPointer<DriverStartForm> form);

    DriverRuntimeStore& store_;
    DriverStartForm& form_;
    DesktopServices& services_;
    DriverStartPanelState state_;
    bool rendering_ = false;

    QWidget* blockRow_;
    PelorinText* block_;
    QComboBox* project_;
    QComboBox* profile_;
    PelorinText* summary_;
    QWidget* sourceBlock_;
    QComboBox* source_;
    PelorinText* sourceNote_;
    QLineEdit* taskName_;
    DriverDisclosure* details_;
    QVBoxLayout* detailsColumn_;
    DriverCopyableID* taskID_ = nullptr;
    QPlainTextEdit* prompt_;
    PelorinText* validation_;
    PelorinSpinner* spinner_;
    QPushButton* newTask_;
    QPushButton* start_;
    PelorinText* outcome_;
};

} // namespace pelorin
