#pragma once

#include "client/core/async/Clock.h"
#include "client/models/DriverRuntimeRecords.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pelorin {

class DriverRuntimeStore;
class PelorinSpinner;
class PelorinText;

// What the profile editor offers for one edited profile.
struct DriverProfileEditorState {
    static const std::vector<QString>& roles();

    // One entry of a picker: its label and the key it selects.
    struct Choice {
        QString label;
        std::optional<QString> key;  // none: "Provider default"

        bool operator==(const Choice&) const = default;
    };

    std::vector<Choice> accounts;
    QString accountKey;  // provider + "|" + accountId
    std::vector<Choice> models;
    std::vector<Choice> efforts;
    QString timeout;
    QString toolCalls;
    QString output;
    QString summary;
    std::optional<QString> cannotConfigure;
    std::optional<QString> error;
    bool saving = false;
    bool saveEnabled = false;

    bool operator==(const DriverProfileEditorState&) const = default;

    static DriverProfileEditorState make(const DriverProfile& profile, const std::optional<DriverRuntimeOptions>& options,
                                         bool canConfigure, bool canSave, const std::optional<QString>& error,
                                         bool saving);
    // Accounts are weighed at `now` (a cooling-down account cannot take the profile).
    static DriverProfileEditorState make(const DriverProfile& profile, const DriverRuntimeStore& store,
                                         const QDateTime& now, bool saving);

    static QString keyOf(const DriverProfile& profile);
    // Integer seconds, always "seconds".
    static QString timeoutText(qint64 timeoutMs);
    // Decimal multiples of 1,000, as file sizes are written.
    static QString byteCountText(qint64 bytes);
};

// The sheet in which the owner edits one agent profile, or fills in a new one, within the
// computer's current catalogue. A value the computer no longer offers stays selected, marked.
// Opened window-modal with open(); closes on its own only when the computer confirmed the save.
class DriverProfileEditor : public QDialog {
    Q_OBJECT

public:
    DriverProfileEditor(DriverRuntimeStore& store, const DriverProfile& profile, WallClock& clock,
                        QWidget* parent = nullptr);

    const DriverProfile& profile() const { return profile_; }
    bool saving() const { return saving_; }
    const DriverProfileEditorState& state() const { return state_; }

    // The owner's choices, by key, as the pickers make them.
    void chooseAccount(const QString& key);
    void chooseModel(const QString& model);
    void chooseEffort(const std::optional<QString>& effort);
    void setName(const QString& name);
    void chooseRole(const QString& role);
    // "Save profile".
    void save();

    QLineEdit* nameField() const { return name_; }
    QComboBox* rolePicker() const { return role_; }
    QComboBox* accountPicker() const { return account_; }
    QComboBox* modelPicker() const { return model_; }
    QComboBox* effortPicker() const { return effort_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* closeButton() const { return close_; }
    PelorinText* errorText() const { return error_; }
    PelorinText* cannotConfigureText() const { return cannotConfigure_; }

private:
    void render();
    void fill(QComboBox* picker, const std::vector<DriverProfileEditorState::Choice>& choices,
              const std::optional<QString>& selected);
    static QCoro::Task<> saveFrom(QPointer<DriverProfileEditor> editor, QPointer<DriverRuntimeStore> store,
                                  DriverProfile profile);
    void finishSave(bool confirmed);

    DriverRuntimeStore& store_;
    WallClock& clock_;
    DriverProfile profile_;
    bool saving_ = false;
    bool rendering_ = false;
    DriverProfileEditorState state_;

    QLineEdit* name_;
    QComboBox* role_;
    QComboBox* account_;
    QComboBox* model_;
    QComboBox* effort_;
    PelorinText* timeout_;
    PelorinText* toolCalls_;
    PelorinText* output_;
    PelorinText* summary_;
    PelorinText* cannotConfigure_;
    PelorinText* error_;
    PelorinSpinner* spinner_;
    QPushButton* close_;
    QPushButton* save_;
};

} // namespace pelorin
