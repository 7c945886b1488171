/*
 * Builds the sign-in dialog once, then keeps its widgets in step with a computed state. A store
 * change, an edit of the key or a choice of method ends in refresh(), which takes one state() and
 * pushes it into the widgets; the typed name, the key and the checkbox stay in the widgets
 * themselves. submit() checks readiness, empties the key field, builds one request and spawns
 * submitFrom(), which waits for the store and returns through finishSubmit() if the sheet still
 * exists. The chosen method lives in method_ and may name something no longer offered, in which
 * case nothing is selected and Continue is off.
 */
#include "desktop/accounts/views/MacAccountSetupSheet.h"

#include "client/core/async/TaskScope.h"
#include "design/ColorScheme.h"
#include "design/DesignAccessibility.h"
#include "design/DesktopNotice.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinSheetKeys.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/accounts/MacAccountSetupStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUuid>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

using SheetState = MacAccountSetupSheetState;

// The placeholder doubles as the accessible name, so the field keeps a spoken name once typing
// hides the placeholder.
QLineEdit* sheetField(const QString& placeholder, const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFont(PelorinTypography::font(13, QFont::Normal));
    return field;
}

} // namespace

// The order matters at the end: refresh() touches nearly every widget without a null check, so it
// may run only after all of them exist. Both the store's signal and the first refresh() therefore
// come last.
MacAccountSetupSheet::MacAccountSetupSheet(MacAccountSetupStore* store, MacAccountSetupRequest request,
                                           bool credentialsProtected, QWidget* parent)
    : QDialog(parent), store_(store), request_(std::move(request)), credentialsProtected_(credentialsProtected)
{
    pelorinSheetKeys(this);
    setObjectName(u"accountSetup.sheet"_s);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(plainWindowTitle(SheetState::titleFor(request_)));
    setMinimumWidth(420);
    setMaximumWidth(520);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);

    title_ = new PelorinText(SheetState::titleFor(request_), PelorinTypography::font(20, QFont::DemiBold),
                             PelorinColorRole::textPrimary, this);
    title_->setObjectName(u"accountSetup.sheet.title"_s);
    title_->setWrapping();
    setAccessibleTreatment(title_, AccessibleTreatment::heading);
    column_->addWidget(title_);
    explanation_ = PelorinText::wrapping(SheetState::explanationFor(request_.intent), 13, QFont::Normal,
                             PelorinColorRole::textSecondary, this);
    explanation_->setObjectName(u"accountSetup.sheet.explanation"_s);
    column_->addWidget(explanation_);

    form_ = new QWidget(this);
    form_->setObjectName(u"accountSetup.sheet.form"_s);
    auto* form = new QVBoxLayout(form_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);

    // Only the heading is added here; showMethods() appends the radio buttons below it once the
    // offered methods are known.
    picker_ = new QWidget(form_);
    picker_->setObjectName(u"accountSetup.sheet.methods"_s);
    picker_->setAccessibleName(SheetState::pickerTitle());
    pickerColumn_ = new QVBoxLayout(picker_);
    pickerColumn_->setContentsMargins(0, 0, 0, 0);
    pickerColumn_->setSpacing(6);
    pickerColumn_->addWidget(
        new PelorinText(SheetState::pickerTitle(), PelorinTextRole::emphasis, PelorinColorRole::textPrimary, picker_));
    methodGroup_ = new QButtonGroup(this);
    form->addWidget(picker_);

    reason_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textSecondary, form_);
    reason_->setObjectName(u"accountSetup.sheet.reason"_s);
    form->addWidget(reason_);

    name_ = sheetField(SheetState::labelPlaceholder(), u"accountSetup.sheet.name"_s, form_);
    form->addWidget(name_);

    // The key's field: hidden characters, and nothing of it offered to input methods or history.
    key_ = sheetField(SheetState::keyPlaceholder(), u"accountSetup.sheet.key"_s, form_);
    key_->setEchoMode(QLineEdit::Password);
    key_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    connect(key_, &QLineEdit::textChanged, this, &MacAccountSetupSheet::refresh);
    auto* keyBlock = new QWidget(form_);
    auto* keyColumn = new QVBoxLayout(keyBlock);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(6);
    // The field moves into a block shared with its small print, because refresh() shows or hides
    // key_->parentWidget(). Left directly in the form, that call would hide the whole form
    // instead.
    key_->setParent(keyBlock);
    keyColumn->addWidget(key_);
    smallPrint_ = PelorinText::wrapping(SheetState::keySmallPrint(), 12, QFont::Normal, PelorinColorRole::textSecondary, keyBlock);
    smallPrint_->setObjectName(u"accountSetup.sheet.keySmallPrint"_s);
    keyColumn->addWidget(smallPrint_);
    form->addWidget(keyBlock);

    unprotected_ = new DesktopNotice(SheetState::unprotectedNoticeText(), PelorinNotice::Kind::info, form_);
    unprotected_->setObjectName(u"accountSetup.sheet.unprotected"_s);
    form->addWidget(unprotected_);

    identityChange_ = new QCheckBox(SheetState::identityChangeTitle(), form_);
    identityChange_->setObjectName(u"accountSetup.sheet.allowIdentityChange"_s);
    identityChange_->setAccessibleDescription(SheetState::identityChangeHint());
    form->addWidget(identityChange_);
    column_->addWidget(form_);

    // This notice sits outside form_, so it can show even when no method is offered and the form
    // is hidden. It also marks the place above which refresh() inserts the store's message.
    inProgress_ = new DesktopNotice(SheetState::inProgressNoticeText(), PelorinNotice::Kind::info, this);
    inProgress_->setObjectName(u"accountSetup.sheet.inProgress"_s);
    column_->addWidget(inProgress_);

    buttonRow_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton(SheetState::cancelTitle(), buttonRow_);
    cancel_->setObjectName(u"accountSetup.sheet.cancel"_s);
    // Buttons in a QDialog are auto-default unless told otherwise, so with focus on Cancel, Return
    // would press it instead of Continue.
    cancel_->setAutoDefault(false);
    pelorinSecondaryAction(cancel_);
    // Escape reaches the dialog's own reject as well.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    confirm_ = new QPushButton(SheetState::confirmTitleFor(false), buttonRow_);
    confirm_->setObjectName(u"accountSetup.sheet.continue"_s);
    // Return anywhere in the sheet presses it while it is enabled, and does nothing otherwise.
    confirm_->setDefault(true);
    pelorinPrimaryAction(confirm_);
    connect(confirm_, &QPushButton::clicked, this, &MacAccountSetupSheet::submit);
    buttons->addWidget(confirm_);
    column_->addWidget(buttonRow_);

    restyleFields();
    if (store)
        connect(store, &MacAccountSetupStore::changed, this, &MacAccountSetupSheet::refresh);
    // method_ is still empty here, so the methods are listed with none chosen; showEvent() makes
    // the first choice.
    refresh();
}

MacAccountSetupSheet::~MacAccountSetupSheet()
{
    // Covers a sheet destroyed without passing through done(). The blocker keeps the clearing from
    // calling refresh() on a sheet that is being torn down.
    const QSignalBlocker quiet(key_);
    key_->setText(QString());
}

// store_ is a QPointer, so if the store is destroyed while the sheet is open, this falls back to
// givenFacts_ instead of reading a dead object.
MacAccountSetupSheetFacts MacAccountSetupSheet::facts() const
{
    if (store_)
        return MacAccountSetupSheetFacts::of(*store_);
    return givenFacts_;
}

// While a store is present the given facts are kept but not read, since facts() prefers the store.
void MacAccountSetupSheet::setFacts(MacAccountSetupSheetFacts facts)
{
    givenFacts_ = std::move(facts);
    refresh();
}

// Only whether a key was typed enters the state, not the key itself. Spaces alone count as nothing
// typed: three blanks trim to an empty string, so keyTyped is false.
MacAccountSetupSheetState MacAccountSetupSheet::state() const
{
    const MacAccountSetupSheetInput input{method_, !key_->text().trimmed().isEmpty()};
    return SheetState::make(request_, credentialsProtected_, facts(), input);
}

std::optional<AccountSetupMethod> MacAccountSetupSheet::selected() const
{
    return SheetState::selectedMethod(facts().overview, method_);
}

bool MacAccountSetupSheet::ready() const
{
    return state().ready;
}

// Takes any identifier. One that is not offered leaves every radio button off and the sheet not
// ready.
void MacAccountSetupSheet::setMethod(const QString& method)
{
    method_ = method;
    refresh();
}

QRadioButton* MacAccountSetupSheet::methodButton(const QString& method) const
{
    const auto found = methodButtons_.find(method);
    return found == methodButtons_.end() ? nullptr : found->second;
}

// Walks shownMethods_ rather than the map, because the map is sorted by identifier while the owner
// sees the computer's order.
std::vector<QRadioButton*> MacAccountSetupSheet::methodButtons() const
{
    std::vector<QRadioButton*> shown;
    for (const SheetState::Method& method : shownMethods_)
        shown.push_back(methodButton(method.id));
    return shown;
}

void MacAccountSetupSheet::showEvent(QShowEvent* event)
{
    if (!presented_) {
        // Chosen once, as the sheet first shows: methods that arrive later wait for the owner.
        presented_ = true;
        // With no overview yet this leaves the method empty, and it is not filled in later. The
        // name is set here and not in refresh(), which would overwrite the owner's typing on every
        // store change. Hiding and showing the sheet again keeps both.
        method_ = SheetState::initialMethod(facts().overview);
        name_->setText(SheetState::initialLabel(request_));
        refresh();
        name_->setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(event);
}

bool MacAccountSetupSheet::event(QEvent* event)
{
    // Events can arrive while the constructor is still running. identityChange_ is created after
    // name_ and key_, so once it is set both fields that restyleFields() uses exist.
    if (identityChange_ && isRestyleEvent(event))
        restyleFields();
    return QDialog::event(event);
}

// HexArgb keeps a colour's transparency in the style text: half-transparent white becomes
// #80ffffff, where the default name would give #ffffff.
void MacAccountSetupSheet::restyleFields()
{
    // The fields' frame and fill follow the scheme the sheet is drawn in.
    const QString style =
        u"QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 4px 6px; background: %2; color: %3; }"_s
            .arg(PelorinColors::of(this, PelorinColorRole::separator).name(QColor::HexArgb),
                 PelorinColors::of(this, PelorinColorRole::surface).name(QColor::HexArgb),
                 PelorinColors::of(this, PelorinColorRole::textPrimary).name(QColor::HexArgb));
    for (QLineEdit* field : {name_, key_}) {
        // Setting a style sheet makes Qt restyle the widget even when the text is the same, so an
        // unchanged one is skipped.
        if (field->styleSheet() != style)
            field->setStyleSheet(style);
    }
}

void MacAccountSetupSheet::showMethods(const std::vector<MacAccountSetupSheetState::Method>& methods)
{
    // The buttons are rebuilt only when the list differs, so an ordinary refresh does not take
    // keyboard focus from them. The list depends on the overview and not on the choice, so
    // choosing a method does not by itself delete the button whose signal is being handled.
    if (methods != shownMethods_) {
        for (auto& [id, button] : methodButtons_)
            delete button;
        methodButtons_.clear();
        for (const SheetState::Method& method : methods) {
            auto* button = new QRadioButton(method.label, picker_);
            button->setObjectName(u"accountSetup.sheet.method."_s + method.id);
            methodGroup_->addButton(button);
            pickerColumn_->addWidget(button);
            // The handler needs its own copy, because `method` refers into the caller's vector,
            // which is gone by the time a button is pressed.
            const QString id = method.id;
            // Moving from one button to another emits toggled twice, off for the old and on for
            // the new; only the second is a choice.
            connect(button, &QRadioButton::toggled, this, [this, id](bool on) {
                if (on && method_ != id)
                    setMethod(id);
            });
            methodButtons_.emplace(method.id, button);
        }
        shownMethods_ = methods;
    }
    // The buttons follow the chosen identifier; one that names nothing leaves all of them off.
    methodGroup_->setExclusive(false);
    // Exclusivity is lifted around this loop because an exclusive group does not let its checked
    // button be unchecked, and the state with no choice needs all of them off.
    for (auto& [id, button] : methodButtons_) {
        // Without the blocker this repaint would emit toggled as if the owner had pressed the
        // button.
        const QSignalBlocker quiet(button);
        button->setChecked(id == method_);
    }
    methodGroup_->setExclusive(true);
}

// Returns the notice to show from now on, or null when there is no message. The caller must store
// the result over its old pointer, since the old notice may have been deleted. `before` should be
// in column_; otherwise the new notice lands at the end.
DesktopNotice* MacAccountSetupSheet::replaceNotice(DesktopNotice* notice, const std::optional<QString>& message,
                                                   QWidget* before, const QString& name)
{
    // An unchanged text keeps its widget, so repeated refreshes do not rebuild the notice.
    if (notice && message && notice->message() == *message)
        return notice;
    delete notice;
    if (!message)
        return nullptr;
    auto* made = new DesktopNotice(*message, PelorinNotice::Kind::info, this);
    made->setObjectName(name);
    column_->insertWidget(column_->indexOf(before), made);
    return made;
}

// Everything is painted from one state, so the parts agree with each other. It reads method_ and
// the fields but changes neither, which makes it harmless to call again at any time.
void MacAccountSetupSheet::refresh()
{
    const SheetState state = this->state();
    unavailable_ = replaceNotice(unavailable_, state.unavailableNotice, form_, u"accountSetup.sheet.unavailable"_s);
    form_->setVisible(!state.unavailableNotice);
    showMethods(state.methods);
    reason_->setText(state.selectedReason.value_or(QString()));
    reason_->setVisible(state.selectedReason.has_value());
    // Hiding the block does not empty it. A key typed before switching to a method that needs none
    // stays in the field, and beginRequest() leaves it out of the request.
    key_->parentWidget()->setVisible(state.keyField);
    unprotected_->setVisible(state.unprotectedNotice);
    identityChange_->setVisible(state.identityChangeBox);
    message_ = replaceNotice(message_, state.message, inProgress_, u"accountSetup.sheet.message"_s);
    inProgress_->setVisible(state.inProgressNotice);
    confirm_->setText(state.confirmTitle);
    confirm_->setEnabled(state.ready);
}

// Readiness must be tested before the field is emptied: with a key method, state() afterwards sees
// no key and would refuse. For a typed "abc", keyTyped is true at the check and false once the
// field is cleared.
void MacAccountSetupSheet::submit()
{
    const MacAccountSetupSheetFacts facts = this->facts();
    if (!SheetState::selectedMethod(facts.overview, method_))
        return;
    // Continue is enabled only when ready; asked directly, the sheet keeps the same rules, so a key
    // never leaves over a connection that does not protect it.
    if (!state().ready)
        return;
    // The key leaves the field before anything else happens, whatever comes of the request.
    QString key = key_->text();
    // Emits textChanged, so refresh() runs right here and turns Continue off for a method that
    // needs a key.
    key_->setText(QString());
    // A new identifier for each accepted press, so a second try is a separate operation from the
    // first.
    const QString operationId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    std::optional<MacAccountSetupBeginRequest> request = SheetState::beginRequest(
        request_, facts, method_, name_->text(), key, identityChange_->isChecked(), operationId);
    // The request now holds the key where the method needs it; this drops the local copy.
    key = QString();
    // Without a store the key field has still been emptied, but nothing is started.
    if (!request || !store_) {
        refresh();
        return;
    }
    submitting_ = true;
    refresh();
    // The coroutine gets guarded pointers instead of `this`, because the sheet or the store may be
    // destroyed while begin is waiting.
    spawn(&MacAccountSetupSheet::submitFrom, QPointer(this), store_, std::move(*request));
}

// Static, so that no step relies on a living sheet. The outcome of begin is not returned here;
// finishSubmit() reads it from the store's facts.
QCoro::Task<> MacAccountSetupSheet::submitFrom(QPointer<MacAccountSetupSheet> sheet,
                                               QPointer<MacAccountSetupStore> store,
                                               MacAccountSetupBeginRequest request)
{
    if (store) {
        // The admission is taken now, with no wait before begin, so a store invalidated
        // meanwhile drops the request.
        const MacAccountSetupStore::Admission admission{store->generation()};
        QCoro::Task<> begin = store->begin(admission, std::move(request));
        co_await std::move(begin);
    }
    // If the store was already gone, the key was never moved out of the request, so it is dropped
    // here.
    request.apiKey.reset();
    // A sheet closed meanwhile has nothing left to do.
    if (sheet)
        sheet->finishSubmit();
}

// Closes the sheet only when the store has something to follow. Otherwise the sheet stays open
// with the store's message, if any, and the name as typed, while a key has to be entered again.
void MacAccountSetupSheet::finishSubmit()
{
    submitting_ = false;
    // An attempt on screen, or one being read back, takes over from the sheet.
    const MacAccountSetupSheetFacts facts = this->facts();
    if (store_ && (facts.attempt || facts.recovering)) {
        accept();
        return;
    }
    refresh();
}

// QDialog's accept() and reject() both end here, so Cancel, Escape and the handover in
// finishSubmit() all empty the key field before the dialog closes.
void MacAccountSetupSheet::done(int result)
{
    // Closing drops the key with the rest of the sheet's state.
    key_->setText(QString());
    QDialog::done(result);
}

} // namespace pelorin
