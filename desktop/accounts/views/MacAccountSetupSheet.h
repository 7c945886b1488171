#pragma once

#include "desktop/accounts/views/MacAccountSetupSheetState.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <map>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace pelorin {

class DesktopNotice;
class PelorinText;

// The window-modal sheet in which the owner adds a provider account to one computer, or signs
// one it holds in again: a method the computer offers, a name, and the API key when the method
// needs one. Continue hands exactly one begin request to the store, which notes, sends and
// follows it; the sheet never talks to the computer itself.
//
// The typed key lives only in its field and that one request: the field is emptied as Continue
// takes it, whatever follows, and when the sheet closes. It is never shown, logged or stored.
class MacAccountSetupSheet : public QDialog {
    Q_OBJECT

public:
    // `credentialsProtected`: the connection to the computer protects a typed secret. Without a
    // store the sheet shows the facts it is given (pictures) and Continue starts nothing.
    MacAccountSetupSheet(MacAccountSetupStore* store, MacAccountSetupRequest request, bool credentialsProtected,
                         QWidget* parent = nullptr);
    ~MacAccountSetupSheet() override;

    const MacAccountSetupRequest& request() const { return request_; }
    // What the sheet reads: the store as it stands, or the facts given without one.
    MacAccountSetupSheetFacts facts() const;
    void setFacts(MacAccountSetupSheetFacts facts);
    // What it shows now; recomputed on every edit and every change of the store.
    MacAccountSetupSheetState state() const;
    std::optional<AccountSetupMethod> selected() const;
    bool ready() const;

    const QString& method() const { return method_; }
    // Chooses a method as the radio buttons do.
    void setMethod(const QString& method);

    PelorinText* titleText() const { return title_; }
    PelorinText* explanationText() const { return explanation_; }
    DesktopNotice* unavailableNotice() const { return unavailable_; }
    QWidget* methodPicker() const { return picker_; }
    QRadioButton* methodButton(const QString& method) const;
    std::vector<QRadioButton*> methodButtons() const;
    PelorinText* reasonText() const { return reason_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* keyField() const { return key_; }
    PelorinText* keySmallPrint() const { return smallPrint_; }
    DesktopNotice* unprotectedNotice() const { return unprotected_; }
    QCheckBox* identityChangeBox() const { return identityChange_; }
    DesktopNotice* messageNotice() const { return message_; }
    DesktopNotice* inProgressNotice() const { return inProgress_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }

    // Continue: takes the key out of its field and starts the one begin, unless nothing fits.
    void submit();
    // Whether a begin started here is still running.
    bool submitting() const { return submitting_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    static QCoro::Task<> submitFrom(QPointer<MacAccountSetupSheet> sheet, QPointer<MacAccountSetupStore> store,
                                    MacAccountSetupBeginRequest request);
    void finishSubmit();
    void refresh();
    void showMethods(const std::vector<MacAccountSetupSheetState::Method>& methods);
    DesktopNotice* replaceNotice(DesktopNotice* notice, const std::optional<QString>& message, QWidget* before,
                                 const QString& name);
    void restyleFields();

    QPointer<MacAccountSetupStore> store_;
    MacAccountSetupRequest request_;
    bool credentialsProtected_;
    MacAccountSetupSheetFacts givenFacts_;
    QString method_;
    bool presented_ = false;
    bool submitting_ = false;

    QVBoxLayout* column_ = nullptr;
    PelorinText* title_ = nullptr;
    PelorinText* explanation_ = nullptr;
    DesktopNotice* unavailable_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* picker_ = nullptr;
    QVBoxLayout* pickerColumn_ = nullptr;
    QButtonGroup* methodGroup_ = nullptr;
    std::vector<MacAccountSetupSheetState::Method> shownMethods_;
    std::map<QString, QRadioButton*> methodButtons_;
    PelorinText* reason_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* key_ = nullptr;
    PelorinText* smallPrint_ = nullptr;
    DesktopNotice* unprotected_ = nullptr;
    QCheckBox* identityChange_ = nullptr;
    DesktopNotice* message_ = nullptr;
    DesktopNotice* inProgress_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace pelorin
