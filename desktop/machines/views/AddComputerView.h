#pragma once

#include "desktop/machines/AddComputerForm.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class PelorinCard;
class PelorinNotice;
class PelorinSymbol;
class PelorinText;

// The sheet that registers a remote build computer on the selected computer's gateway, or changes
// the enrollment of one nothing has checked yet, then starts its SSH identity check and Linux
// measurement. It draws its form and hands every button to it; the form outlives the sheet while
// a save or check runs. The presenter closes the sheet on `dismissed`.
class AddComputerView : public QWidget {
    Q_OBJECT

public:
    explicit AddComputerView(std::shared_ptr<AddComputerForm> form, QWidget* parent = nullptr);
    ~AddComputerView() override;

    AddComputerForm& form() const { return *form_; }
    // Draws the form as it stands now (otherwise done on each change).
    void render();

    // The close button's action: either dismissed at once, or the discard question opens.
    void close();

    QPushButton* closeButton() const { return close_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* verifyButton() const { return verify_; }
    QPushButton* measureButton() const { return measure_; }
    QLineEdit* labelField() const { return label_; }
    QLineEdit* aliasField() const { return alias_; }
    QLineEdit* tailscaleField() const { return tailscale_; }
    QLineEdit* keyField() const { return key_; }
    QComboBox* platformPicker() const { return platform_; }
    QComboBox* classPicker() const { return class_; }
    PelorinText* title() const { return title_; }
    PelorinText* receiptSentence() const { return sentence_; }
    QWidget* checkedLine() const { return checked_; }
    QWidget* progress() const { return progress_; }
    PelorinNotice* notice() const { return notice_; }
    QWidget* entrySection() const { return entry_; }
    QWidget* receiptSection() const { return receipt_; }
    QMessageBox* discardDialog() const { return discard_; }

    static QString stepOne();
    // "Discard your changes?" with "Discard changes", "Keep editing" (Return) and "Cancel" (Escape).
    static QMessageBox* makeDiscardDialog(QWidget* parent);

signals:
    void dismissed();

private:
    void typed();
    void openDiscardDialog();

    std::shared_ptr<AddComputerForm> form_;
    PelorinText* title_ = nullptr;
    QPushButton* close_ = nullptr;
    QWidget* entry_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLineEdit* alias_ = nullptr;
    QLineEdit* tailscale_ = nullptr;
    QLineEdit* key_ = nullptr;
    QComboBox* platform_ = nullptr;
    QComboBox* class_ = nullptr;
    QWidget* saveSection_ = nullptr;
    QPushButton* save_ = nullptr;
    QWidget* receipt_ = nullptr;
    PelorinText* sentence_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* verify_ = nullptr;
    QWidget* checked_ = nullptr;
    PelorinText* checkedText_ = nullptr;
    QPushButton* measure_ = nullptr;
    QWidget* status_ = nullptr;
    QWidget* progress_ = nullptr;
    QVBoxLayout* statusLayout_ = nullptr;
    PelorinNotice* notice_ = nullptr;
    QPointer<QMessageBox> discard_;
};

} // namespace pelorin
