/*
 * Draws the sheet for adding a computer and passes what the user does to a shared form object,
 * which holds the state and makes the decisions. The constructor builds both faces, entry and
 * receipt, once; a single render pass then shows, hides and fills them from the form. Data goes
 * round in a loop: an edit sends all fields to the form, the form's change signal triggers a
 * render, and the render writes back just what differs. Save, verify and measure run as tasks that
 * may outlive the sheet. Closing is also the form's decision, and it can first lead to a question
 * about discarding.
 */
#include "desktop/machines/views/AddComputerView.h"

#include "client/core/async/TaskScope.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinNotice.h"
#include "design/PelorinScreen.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

PelorinText* sheetText(const QString& text, PelorinTextRole role, PelorinColorRole color, QWidget* parent)
{
    auto* label = new PelorinText(text, role, color, parent);
    label->setWrapping();
    return label;
}

// The numbered symbol is hidden from accessibility, leaving the step's sentence as what a screen
// reader finds.
QWidget* sheetStep(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* mark = new PelorinSymbol(symbol, 16, PelorinColorRole::textPrimary, row);
    setAccessibleTreatment(mark, AccessibleTreatment::hidden);
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addWidget(sheetText(text, PelorinTextRole::body, PelorinColorRole::textPrimary, row), 1);
    return row;
}

// The widgets get their parent explicitly because the form layout isn't installed on a widget yet.
// The spoken name is separate from the label, so it can say more, such as that the field is
// optional.
QLineEdit* sheetField(QFormLayout* form, const QString& label, const QString& placeholder, const QString& spoken,
                      const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(spoken);
    form->addRow(new PelorinText(label, PelorinTextRole::body, PelorinColorRole::textPrimary, parent), field);
    return field;
}

// Each choice shows one word and stores another as item data: "macOS" is displayed while "macos"
// is what gets read back and sent to the form.
QComboBox* sheetPicker(QHBoxLayout* row, const QString& caption,
                       const std::vector<std::pair<QString, QString>>& choices, const QString& name, QWidget* parent)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(new PelorinText(caption, PelorinTextRole::caption, PelorinColorRole::textSecondary, parent));
    auto* picker = new QComboBox(parent);
    picker->setObjectName(name);
    picker->setAccessibleName(caption);
    for (const auto& [shown, key] : choices)
        picker->addItem(shown, key);
    column->addWidget(picker);
    row->addLayout(column, 1);
    return picker;
}

// The key stored under a picker; a saved computer's word outside the list is kept as an extra
// choice, so what the owner did not touch is sent back unchanged.
void showChoice(QComboBox* picker, const QString& key)
{
    // With the four platform choices at 0 to 3, an unlisted key gives -1, is appended, and count 5
    // makes its index 4. The next render finds it there, so it isn't added twice.
    int index = picker->findData(key);
    if (index < 0) {
        picker->addItem(key, key);
        index = picker->count() - 1;
    }
    if (picker->currentIndex() != index)
        picker->setCurrentIndex(index);
}

void showText(QLineEdit* field, const QString& text)
{
    // Setting the text moves the cursor to the end and drops the undo history, so doing it on each
    // render would disturb typing in the middle of a field.
    if (field->text() != text)
        field->setText(text);
}

} // namespace

// Buttons and texts created empty here get their words from the render at the end, which also
// picks the face to show.
AddComputerView::AddComputerView(std::shared_ptr<AddComputerForm> form, QWidget* parent)
    : QWidget(parent), form_(std::move(form))
{
    setObjectName(u"dashboard.computer.sheet"_s);
    setMinimumSize(520, 560);
    pelorinScreen(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(24, 24, 24, 0);
    headerLayout->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    title_ = new PelorinText(form_->title(), PelorinTextRole::headline, PelorinColorRole::textPrimary, header);
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    titleRow->addWidget(title_);
    titleRow->addStretch(1);
    // Has no caption yet, because the form chooses the wording and it can change while the sheet
    // is open.
    close_ = new QPushButton(header);
    close_->setObjectName(u"dashboard.computer.close"_s);
    pelorinSecondaryAction(close_);
    titleRow->addWidget(close_);
    headerLayout->addLayout(titleRow);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(8);
    steps->addWidget(sheetStep(u"1.circle"_s, stepOne(), header));
    steps->addWidget(sheetStep(u"2.circle"_s, u"Save it as reserved."_s, header));
    steps->addWidget(sheetStep(u"3.circle"_s, u"Verify SSH from this owner connection."_s, header));
    steps->addWidget(sheetText(u"Tailscale reachability and machine capacity need their own observations."_s,
                               PelorinTextRole::callout, PelorinColorRole::textSecondary, header));
    headerLayout->addLayout(steps);
    root->addWidget(header);

    // The header stays outside the scroll area, so the title, the close button and the steps
    // remain in view while the sections scroll.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(24, 16, 24, 24);
    sections->setSpacing(16);

    // Entry: the four texts, the two pickers and the footer.
    entry_ = new QWidget(body);
    auto* entryLayout = new QVBoxLayout(entry_);
    entryLayout->setContentsMargins(0, 0, 0, 0);
    entryLayout->setSpacing(8);
    auto* entryCard = new PelorinCard(PelorinCardLevel::surface, 16, entry_);
    auto* entryContent = new QWidget(entryCard);
    auto* fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setHorizontalSpacing(16);
    fields->setVerticalSpacing(10);
    label_ = sheetField(fields, u"Computer label"_s, QString(), u"Computer label"_s, u"dashboard.computer.label"_s,
                        entryContent);
    alias_ = sheetField(fields, u"SSH alias"_s, u"This computer’s alias for it"_s, u"This computer’s SSH alias"_s,
                        u"dashboard.computer.alias"_s, entryContent);
    tailscale_ = sheetField(fields, u"Tailscale reference"_s, u"Optional"_s, u"Tailscale reference, optional"_s,
                            u"dashboard.computer.tailscale"_s, entryContent);
    key_ = sheetField(fields, u"Public SSH host key"_s, u"ssh-ed25519 …"_s, u"Public SSH host key"_s,
                      u"dashboard.computer.key"_s, entryContent);
    // Installing this layout on the content widget is what brings the form layout, filled above,
    // under that widget.
    auto* cardLayout = new QVBoxLayout(entryContent);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(12);
    cardLayout->addLayout(fields);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(16);
    pickers->setAlignment(Qt::AlignTop);
    platform_ = sheetPicker(pickers, u"Operating system"_s,
                            {{u"Unknown"_s, u"unknown"_s}, {u"macOS"_s, u"macos"_s}, {u"Linux"_s, u"linux"_s},
                             {u"Windows"_s, u"windows"_s}},
                            u"dashboard.computer.platform"_s, entryContent);
    class_ = sheetPicker(pickers, u"Computer type"_s,
                         {{u"Unknown"_s, u"unknown"_s}, {u"Desktop"_s, u"desktop"_s}, {u"Laptop"_s, u"laptop"_s},
                          {u"Server"_s, u"server"_s}, {u"VPS"_s, u"vps"_s}},
                         u"dashboard.computer.class"_s, entryContent);
    cardLayout->addLayout(pickers);
    entryCard->setContent(entryContent);
    entryLayout->addWidget(entryCard);
    entryLayout->addWidget(sheetText(u"No password, private key or access token belongs in these fields."_s,
                                     PelorinTextRole::callout, PelorinColorRole::textSecondary, entry_));
    sections->addWidget(entry_);

    // Kept apart from the entry block, so the render has to switch the visibility of both
    // together.
    saveSection_ = new QWidget(body);
    auto* saveLayout = new QHBoxLayout(saveSection_);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    save_ = new QPushButton(saveSection_);
    save_->setObjectName(u"dashboard.computer.save"_s);
    pelorinPrimaryAction(save_);
    saveLayout->addWidget(save_);
    saveLayout->addStretch(1);
    sections->addWidget(saveSection_);

    // Receipt of the record the sheet works on.
    auto* receiptCard = new PelorinCard(PelorinCardLevel::surface, 16, body);
    receipt_ = receiptCard;
    auto* receiptContent = new QWidget(receiptCard);
    auto* receiptLayout = new QVBoxLayout(receiptContent);
    receiptLayout->setContentsMargins(0, 0, 0, 0);
    receiptLayout->setSpacing(12);
    sentence_ = sheetText(QString(), PelorinTextRole::body, PelorinColorRole::textPrimary, receiptContent);
    receiptLayout->addWidget(sentence_);
    auto* buttons = new QHBoxLayout;
    edit_ = new QPushButton(u"Edit enrollment details"_s, receiptContent);
    pelorinSecondaryAction(edit_);
    verify_ = new QPushButton(u"Verify SSH identity"_s, receiptContent);
    verify_->setObjectName(u"dashboard.computer.verify"_s);
    pelorinPrimaryAction(verify_);
    buttons->addWidget(edit_);
    buttons->addWidget(verify_);
    buttons->addStretch(1);
    receiptLayout->addLayout(buttons);
    // Takes the place of the verify button: the render shows one or the other, depending on
    // whether the identity is verified.
    checked_ = new QWidget(receiptContent);
    auto* checkedLayout = new QHBoxLayout(checked_);
    checkedLayout->setContentsMargins(0, 0, 0, 0);
    checkedLayout->setSpacing(8);
    auto* checkMark = new PelorinSymbol(u"checkmark.circle"_s, 16, PelorinColorRole::success, checked_);
    setAccessibleTreatment(checkMark, AccessibleTreatment::hidden);
    checkedLayout->addWidget(checkMark, 0, Qt::AlignTop);
    checkedText_ = sheetText(QString(), PelorinTextRole::body, PelorinColorRole::success, checked_);
    checkedLayout->addWidget(checkedText_, 1);
    receiptLayout->addWidget(checked_);
    measure_ = new QPushButton(u"Measure Linux system"_s, receiptContent);
    measure_->setObjectName(u"dashboard.computer.measure"_s);
    pelorinPrimaryAction(measure_);
    auto* measureRow = new QHBoxLayout;
    measureRow->addWidget(measure_);
    measureRow->addStretch(1);
    receiptLayout->addLayout(measureRow);
    receiptCard->setContent(receiptContent);
    sections->addWidget(receipt_);

    // Status: the progress line while busy, the notice while a message is set.
    status_ = new QWidget(body);
    // Kept as a member because notices are added to it later, below the progress line.
    statusLayout_ = new QVBoxLayout(status_);
    statusLayout_->setContentsMargins(0, 0, 0, 0);
    statusLayout_->setSpacing(8);
    progress_ = new QWidget(status_);
    auto* progressLayout = new QHBoxLayout(progress_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    progressLayout->addWidget(new PelorinSpinner(PelorinSpinner::regularSize, progress_));
    progressLayout->addWidget(new PelorinText(u"Checking computer…"_s, PelorinTextRole::body,
                                              PelorinColorRole::textSecondary, progress_), 1);
    statusLayout_->addWidget(progress_);
    sections->addWidget(status_);
    sections->addStretch(1);
    // Handed over last, since Qt wants the widget's layout in place before a scroll area takes it.
    // The scroll area owns the body from here on.
    scroll->setWidget(body);
    root->addWidget(scroll, 1);

    connect(close_, &QPushButton::clicked, this, &AddComputerView::close);
    // Escape takes the same path as the close button, so it can't skip the question about unsaved
    // typing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &AddComputerView::close);
    // Qt has separate key codes for the main Return key and the keypad's Enter, so each needs its
    // own shortcut.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The visibility check is needed because click() would fire on a hidden button too;
        // without it, Return on the receipt face would save again.
        connect(shortcut, &QShortcut::activated, save_, [this] {
            if (save_->isVisible() && save_->isEnabled())
                save_->click();
        });
    }
    // Each button starts one task that holds the form until it ends; the sheet never cancels it.
    connect(save_, &QPushButton::clicked, this, [this] { spawn(&AddComputerForm::save, form_); });
    connect(verify_, &QPushButton::clicked, this, [this] { spawn(&AddComputerForm::verify, form_); });
    connect(measure_, &QPushButton::clicked, this, [this] { spawn(&AddComputerForm::measure, form_); });
    connect(edit_, &QPushButton::clicked, this, [this] { form_->editEnrollment(); });
    // The signal textEdited reports typing by the user but not setText, so a render that writes a
    // field doesn't come back as an edit. The pickers use activated for the same reason.
    for (QLineEdit* field : {label_, alias_, tailscale_, key_})
        connect(field, &QLineEdit::textEdited, this, &AddComputerView::typed);
    for (QComboBox* picker : {platform_, class_})
        connect(picker, &QComboBox::activated, this, &AddComputerView::typed);
    // A running task can keep the form alive after the sheet is gone. With the sheet as receiver,
    // Qt drops this connection when the sheet is destroyed.
    connect(form_.get(), &AddComputerForm::changed, this, &AddComputerView::render);
    render();
}

// An open question belongs to the enclosing window rather than to this sheet, so it would
// otherwise stay on screen with nobody to answer to.
AddComputerView::~AddComputerView()
{
    if (discard_)
        discard_->deleteLater();
}

QString AddComputerView::stepOne()
{
    return u"On this computer, add an SSH alias for the other computer’s remote work account, pelorin-compute. Pin and "
           u"copy that computer’s public SSH host key."_s;
}

// Sends all six values whichever one changed, because the form takes the fields as a whole. A
// locked key field still gives its text, so the key isn't lost when another field is edited.
void AddComputerView::typed()
{
    AddComputerFields fields;
    fields.label = label_->text();
    fields.sshAlias = alias_->text();
    fields.tailscaleReference = tailscale_->text();
    fields.publicKey = key_->text();
    fields.platform = platform_->currentData().toString();
    fields.machineClass = class_->currentData().toString();
    form_->setFields(fields);
}

// Can run at any time and as often as needed: it derives everything from the form and leaves alone
// what already matches.
void AddComputerView::render()
{
    const AddComputerForm& form = *form_;
    const AddComputerFields& fields = form.fields();
    const bool showing = form.fieldsShowing();
    title_->setText(form.title());
    close_->setText(form.closeTitle());

    entry_->setVisible(showing);
    saveSection_->setVisible(showing);
    showText(label_, fields.label);
    showText(alias_, fields.sshAlias);
    showText(tailscale_, fields.tailscaleReference);
    showText(key_, fields.publicKey);
    // The host key can be typed only until a record exists; after that the other fields can be
    // edited but the key stays as it is.
    key_->setEnabled(!form.created());
    showChoice(platform_, fields.platform);
    showChoice(class_, fields.machineClass);
    save_->setText(form.saveTitle());
    // Blocked while a task runs, which also stops the Return shortcut from starting a second save.
    save_->setEnabled(!form.busy() && form.validInput());

    receipt_->setVisible(!showing);
    // Skipped on the entry face; the receipt is filled afresh in the same pass that makes it
    // visible, so no old text shows.
    if (!showing) {
        sentence_->setText(form.receiptSentence());
        edit_->setVisible(form.canEditEnrollment());
        verify_->setVisible(!form.verified());
        verify_->setEnabled(!form.busy());
        checked_->setVisible(form.verified());
        checkedText_->setText(form.checkedLine());
        measure_->setVisible(form.offersMeasure());
        measure_->setEnabled(!form.busy());
    }

    // With neither progress nor message the whole block is hidden and takes no space in the
    // layout.
    status_->setVisible(form.busy() || form.message());
    progress_->setVisible(form.busy());
    // Converts by number, so the two enumerations must list their kinds in the same order;
    // reordering one alone would draw an error as another kind.
    const auto kind = static_cast<PelorinNotice::Kind>(form.messageKind());
    // A notice is replaced, not updated. If message A becomes B, this deletes A and the next block
    // builds B; if A stays with the same kind, neither runs and the widget survives; if the
    // message goes away, only the deletion happens.
    if (notice_ && (!form.message() || notice_->message() != *form.message() || notice_->kind() != kind)) {
        delete notice_;
        notice_ = nullptr;
    }
    if (form.message() && !notice_) {
        notice_ = new PelorinNotice(*form.message(), kind, status_);
        notice_->setObjectName(u"dashboard.computer.message"_s);
        statusLayout_->addWidget(notice_);
    }

    // The form can go on confirming over several renders, so the dialog pointer is what prevents a
    // second question on top of the first.
    if (form.confirmingDiscard() && !discard_)
        openDiscardDialog();
}

// Doesn't hide the sheet itself: it signals, and the listener removes it. On another answer the
// sheet stays, and the question is opened by a render once the form reports it is confirming.
void AddComputerView::close()
{
    if (form_->close() == AddComputerForm::Closing::dismiss)
        emit dismissed();
}

// Only builds the dialog, without opening or connecting it, so it can also be shown in place.
QMessageBox* AddComputerView::makeDiscardDialog(QWidget* parent)
{
    auto* dialog = new QMessageBox(QMessageBox::Warning, u"Discard your changes?"_s, u"Discard your changes?"_s,
                                   QMessageBox::NoButton, parent);
    dialog->setObjectName(u"dashboard.computer.discard"_s);
    dialog->setInformativeText(u"What you typed here has not been saved."_s);
    makePlainText(dialog);
    QPushButton* discard = dialog->addButton(u"Discard changes"_s, QMessageBox::DestructiveRole);
    // This name is how the opening code finds the button. If the two strings differ, the lookup
    // gives null, no click matches it and the sheet is never dismissed.
    discard->setObjectName(u"dashboard.computer.discard.confirm"_s);
    QPushButton* keep = dialog->addButton(u"Keep editing"_s, QMessageBox::AcceptRole);
    keep->setObjectName(u"dashboard.computer.discard.keep"_s);
    QPushButton* cancel = dialog->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    cancel->setObjectName(u"dashboard.computer.discard.cancel"_s);
    // Return keeps editing; only the explicit choice throws the typing away.
    dialog->setDefaultButton(keep);
    // Escape, or closing the dialog's window, counts as Cancel and so keeps the typing.
    dialog->setEscapeButton(cancel);
    return dialog;
}

void AddComputerView::openDiscardDialog()
{
    // Window-modal and opened without a loop of its own: the answer comes back as a signal.
    QMessageBox* dialog = makeDiscardDialog(window());
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Remembered before opening, so a render that comes while the question is up sees it and the
    // destructor can remove it.
    discard_ = dialog;
    auto* discard = dialog->findChild<QPushButton*>(u"dashboard.computer.discard.confirm"_s);
    // The form leaves its confirming state whichever button was pressed; discarding then also
    // dismisses the sheet. The signal goes out last, so nothing here touches the sheet after a
    // listener may have removed it.
    connect(dialog, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* clicked) {
        discard_.clear();
        form_->keepEditing();
        if (clicked == discard)
            emit dismissed();
    });
    // Covers a dialog that ends without a button click, which would otherwise leave the form
    // confirming. After a click this may run as well and merely repeats the same two calls.
    connect(dialog, &QDialog::finished, this, [this] {
        discard_.clear();
        form_->keepEditing();
    });
    dialog->open();
}

} // namespace pelorin
