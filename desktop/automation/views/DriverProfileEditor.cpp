/*
 * Edits one agent profile in a sheet, on a copy the sheet owns. DriverProfileEditorState::make()
 * turns that profile and the store's options into picker rows, limit texts, notes and a save flag.
 * An edit changes the copy and calls render(), which makes the state again and writes it to the
 * widgets; the store's changed signal takes the same path, so news and errors reach an open sheet.
 * Saving hands the profile to a coroutine that awaits the store, and a confirmed result closes the
 * sheet. Store and clock are held by reference and must outlive it.
 */
#include "desktop/automation/views/DriverProfileEditor.h"

#include "client/core/async/TaskScope.h"
#include "client/store/DriverRuntimeStore.h"
#include "design/PelorinSheetKeys.h"
#include "desktop/automation/DriverControlPresentation.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinColors.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

const QString editorSeparator = u" \u00B7 "_s;
const QString notInCatalog = u" (not in current catalog)"_s;

// Splits on single spaces and keeps empty parts, so runs of spaces survive the join. Letters after
// the first are lowered: "my AGENT" gives "My Agent", while "my-agent" gives "My-agent".
QString capitalisedWords(const QString& text)
{
    QStringList words = text.split(u' ');
    for (QString& word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

QFont editorFont() { return PelorinTypography::font(12, QFont::Normal); }

// Builds a heading over a raised card. Installing `content` on the inner widget reparents the
// widgets already added to that layout, which is why the constructor can create its fields without
// a parent. An empty title leaves the heading out, as the last section does.
QWidget* section(const QString& title, QLayout* content, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!title.isEmpty())
        column->addWidget(new PelorinText(title, PelorinTextRole::captionStrong, PelorinColorRole::textSecondary, box));
    auto* inner = new QWidget;
    inner->setLayout(content);
    column->addWidget(pelorinCard(inner, PelorinCardLevel::raised, 12));
    return box;
}

} // namespace

// The order matters: render() uses a role's position here as the row of the role picker, which the
// constructor fills from the same list. The static vector lives as long as the program, so the
// returned reference stays valid.
const std::vector<QString>& DriverProfileEditorState::roles()
{
    static const std::vector<QString> words{u"briefer"_s, u"investigator"_s, u"implementation"_s, u"reviewer"_s};
    return words;
}

// Must match the keys make() builds for the account rows. A profile with neither provider nor
// account gives "|", the key of "Choose an account", so a blank profile selects that row.
QString DriverProfileEditorState::keyOf(const DriverProfile& profile)
{
    return profile.provider + u'|' + profile.accountId;
}

// The division drops the remainder: 90500 ms reads "90 seconds" and 999 ms reads "0 seconds".
QString DriverProfileEditorState::timeoutText(qint64 timeoutMs)
{
    return QString::number(timeoutMs / 1000) + u" seconds"_s;
}

QString DriverProfileEditorState::byteCountText(qint64 bytes)
{
    // Decimal multiples as a file's size is written: whole kilobytes, one place for megabytes,
    // two from gigabytes up.
    if (bytes == 0)
        return u"Zero KB"_s;
    if (bytes > -1000 && bytes < 1000)
        return QString::number(bytes) + (bytes == 1 || bytes == -1 ? u" byte"_s : u" bytes"_s);
    static const std::array<std::pair<const char16_t*, int>, 5> units{
        {{u"KB", 0}, {u"MB", 1}, {u"GB", 2}, {u"TB", 2}, {u"PB", 2}}};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    // The limit is 999.5 and not 1000 because whole kilobytes round up from there: 999600 bytes is
    // 999.6, moves on to 0.9996 and reads "1 MB" instead of a thousand KB. The index test stops at
    // the last unit, so larger values stay in PB.
    while (std::abs(value) >= 999.5 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    const QLocale locale;
    QString number = locale.toString(value, 'f', units[unit].second);
    // Only units with decimals are stripped; otherwise "100 KB" would lose its zeros and read "1
    // KB". With two places, 2500000000 bytes goes from "2.50" to "2.5 GB".
    if (units[unit].second > 0) {
        // "1.0 MB" reads "1 MB".
        const QString point = locale.decimalPoint();
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return number + u' ' + QString::fromUtf16(units[unit].first);
}

DriverProfileEditorState DriverProfileEditorState::make(const DriverProfile& profile,
                                                        const std::optional<DriverRuntimeOptions>& options,
                                                        bool canConfigure, bool canSave,
                                                        const std::optional<QString>& error, bool saving)
{
    DriverProfileEditorState state;
    const std::vector<DriverAccountCapability> accounts = options ? options->accounts
                                                                  : std::vector<DriverAccountCapability>{};

    state.accountKey = keyOf(profile);
    state.accounts.push_back({u"Choose an account"_s, u"|"_s});
    for (const DriverAccountCapability& account : DriverControlPresentation::editableAccounts(options))
        state.accounts.push_back({account.label + editorSeparator + capitalisedWords(account.provider),
                                  account.provider + u'|' + account.accountId});
    // Compares against the whole list, its first row included, so a blank profile counts as
    // offered and gets no extra row. Another account missing from the list is appended under its
    // own key, which lets fill() select it and a save keep it.
    const bool accountOffered = std::any_of(state.accounts.begin(), state.accounts.end(),
                                            [&](const Choice& choice) { return choice.key == state.accountKey; });
    if (!accountOffered)
        state.accounts.push_back({profile.accountId + u" (not reported)"_s, state.accountKey});

    state.models.push_back({u"Choose a model"_s, QString()});
    if (const auto account = DriverControlPresentation::account(profile, accounts)) {
        for (const DriverAccountCapability::Model& model : account->models)
            state.models.push_back({model.model, model.model});
    }
    // The search starts after the placeholder, which is always there, so begin() + 1 is valid even
    // with no models. A model the account no longer lists is added with a marked label and its
    // plain name as key: "m1 (not in current catalog)" still saves as "m1".
    if (!profile.model.isEmpty() &&
        std::none_of(state.models.begin() + 1, state.models.end(),
                     [&](const Choice& choice) { return choice.key == profile.model; }))
        state.models.push_back({profile.model + notInCatalog, profile.model});

    // A missing key, not an empty string, stands for the provider's default; fill() stores it as
    // an invalid QVariant, and the effort picker's handler turns that back into no value.
    state.efforts.push_back({u"Provider default"_s, std::nullopt});
    for (const QString& effort : DriverControlPresentation::efforts(profile, accounts))
        state.efforts.push_back({effort, effort});
    if (profile.effort && std::none_of(state.efforts.begin() + 1, state.efforts.end(),
                                       [&](const Choice& choice) { return choice.key == profile.effort; }))
        state.efforts.push_back({*profile.effort + notInCatalog, profile.effort});

    state.timeout = timeoutText(profile.timeoutMs);
    state.toolCalls = QString::number(profile.maxToolCalls);
    state.output = byteCountText(profile.maxOutputBytes);
    state.summary = DriverControlPresentation::summary(profile, accounts).line();
    // canConfigure decides only whether this sentence appears; saveEnabled below rests on canSave
    // and on no save being under way.
    if (!canConfigure)
        state.cannotConfigure = u"Profiles can change only while the computer\u2019s automation state is current and no "
                                u"run is active, unconfirmed or being dispatched."_s;
    state.error = error;
    state.saving = saving;
    state.saveEnabled = !saving && canSave;
    return state;
}

DriverProfileEditorState DriverProfileEditorState::make(const DriverProfile& profile, const DriverRuntimeStore& store,
                                                        const QDateTime& now, bool saving)
{
    return make(profile, store.options(), store.canConfigure(),
                DriverControlPresentation::canSave(profile, store, now), store.error(), saving);
}

// ---- the sheet -----------------------------------------------------------------------------

DriverProfileEditor::DriverProfileEditor(DriverRuntimeStore& store, const DriverProfile& profile, WallClock& clock,
                                         QWidget* parent)
    : QDialog(parent), store_(store), clock_(clock), profile_(profile)
{
    pelorinSheetKeys(this);
    setObjectName(u"driver.profile.editor"_s);
    setWindowTitle(profile.label.isEmpty() ? u"Agent profile"_s : plainWindowTitle(profile.label));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(500, 480);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    // Profile
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(8);
    name_ = new QLineEdit(profile_.label);
    name_->setObjectName(u"driver.profile.name"_s);
    role_ = new QComboBox;
    role_->setObjectName(u"driver.profile.role"_s);
    for (const QString& role : DriverProfileEditorState::roles())
        role_->addItem(role, role);
    account_ = new QComboBox;
    account_->setObjectName(u"driver.profile.account"_s);
    model_ = new QComboBox;
    model_->setObjectName(u"driver.profile.model"_s);
    effort_ = new QComboBox;
    effort_->setObjectName(u"driver.profile.effort"_s);
    for (QComboBox* picker : {role_, account_, model_, effort_})
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    form->addRow(u"Name"_s, name_);
    form->addRow(u"Role"_s, role_);
    form->addRow(u"Account"_s, account_);
    form->addRow(u"Model"_s, model_);
    form->addRow(u"Reasoning effort"_s, effort_);
    auto* catalogNote = new PelorinText(u"Models and reasoning levels come only from this account\u2019s current catalog."_s,
                                        editorFont(), PelorinColorRole::textSecondary);
    catalogNote->setWrapping();
    form->addRow(catalogNote);
    column->addWidget(section(u"Profile"_s, form, this));

    // Limits: shown, never edited; saved as they came.
    auto* limits = new QFormLayout;
    limits->setContentsMargins(0, 0, 0, 0);
    limits->setVerticalSpacing(8);
    timeout_ = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::textPrimary);
    toolCalls_ = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::textPrimary);
    output_ = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::textPrimary);
    limits->addRow(u"Timeout"_s, timeout_);
    limits->addRow(u"Tool calls"_s, toolCalls_);
    limits->addRow(u"Output"_s, output_);
    column->addWidget(section(u"Limits"_s, limits, this));

    // The last section: summary, why nothing can change, the store's error, the buttons.
    auto* last = new QVBoxLayout;
    last->setContentsMargins(0, 0, 0, 0);
    last->setSpacing(8);
    summary_ = new PelorinText(QString(), editorFont(), PelorinColorRole::textPrimary);
    summary_->setObjectName(u"driver.profile.summary"_s);
    summary_->setWrapping();
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    cannotConfigure_ = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::attention);
    cannotConfigure_->setObjectName(u"driver.profile.cannotConfigure"_s);
    cannotConfigure_->setWrapping();
    error_ = new PelorinText(QString(), PelorinTextRole::body, PelorinColorRole::attention);
    error_->setObjectName(u"driver.profile.error"_s);
    error_->setWrapping();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    close_ = new QPushButton(u"Close"_s);
    close_->setObjectName(u"driver.profile.close"_s);
    pelorinSecondaryAction(close_);
    spinner_ = new PelorinSpinner(16);
    save_ = new QPushButton(u"Save profile"_s);
    save_->setObjectName(u"driver.profile.save"_s);
    pelorinPrimaryAction(save_);
    // Return never saves: closing sends nothing, and a save is the owner's explicit press.
    // Close is the cancel action (Escape) and Save has no key: Return in a field keeps the edits.
    save_->setAutoDefault(false);
    close_->setAutoDefault(false);
    buttons->addWidget(close_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(spinner_, 0, Qt::AlignVCenter);
    buttons->addWidget(save_, 0, Qt::AlignVCenter);
    last->addWidget(summary_);
    last->addWidget(cannotConfigure_);
    last->addWidget(error_);
    last->addLayout(buttons);
    column->addWidget(section(QString(), last, this));
    column->addStretch(1);

    // textEdited and activated fire for the user's input, not for setText() or setCurrentIndex().
    // render() can therefore write to the same widgets without its writes coming back as edits.
    connect(name_, &QLineEdit::textEdited, this, &DriverProfileEditor::setName);
    connect(role_, &QComboBox::activated, this, [this](int index) { chooseRole(role_->itemData(index).toString()); });
    connect(account_, &QComboBox::activated, this,
            [this](int index) { chooseAccount(account_->itemData(index).toString()); });
    connect(model_, &QComboBox::activated, this, [this](int index) { chooseModel(model_->itemData(index).toString()); });
    connect(effort_, &QComboBox::activated, this, [this](int index) {
        const QVariant key = effort_->itemData(index);
        chooseEffort(key.isNull() ? std::nullopt : std::optional<QString>(key.toString()));
    });
    // Escape closes at once; unsaved edits go with the sheet.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &DriverProfileEditor::save);
    connect(&store_, &DriverRuntimeStore::changed, this, &DriverProfileEditor::render);
    // Has to come last: render() writes to the fields created above, and the account, model and
    // effort pickers stay empty until it runs.
    render();
}

void DriverProfileEditor::setName(const QString& name)
{
    profile_.label = name;
    render();
}

void DriverProfileEditor::chooseRole(const QString& role)
{
    profile_.role = role;
    render();
}

void DriverProfileEditor::chooseAccount(const QString& key)
{
    const std::vector<DriverAccountCapability> accounts =
        store_.options() ? store_.options()->accounts : std::vector<DriverAccountCapability>{};
    // selectAccount() works on a copy, and profile_ takes the outcome in one move. `key` has the
    // form keyOf() gives, including "|" for no account.
    DriverProfile copy = profile_;
    DriverControlPresentation::selectAccount(key, copy, accounts);
    profile_ = std::move(copy);
    render();
}

void DriverProfileEditor::chooseModel(const QString& model)
{
    // Picking the current model again must not clear its effort. With "m1" at "high", choosing
    // "m1" changes nothing, while "m2" falls back to "Provider default".
    if (model == profile_.model)
        return;
    // An effort belongs to its model.
    profile_.model = model;
    profile_.effort.reset();
    render();
}

void DriverProfileEditor::chooseEffort(const std::optional<QString>& effort)
{
    profile_.effort = effort;
    render();
}

void DriverProfileEditor::save()
{
    // Uses the flag from the last render, so a call that does not come from the button obeys the
    // same rule. saving_ blocks a second save while one is pending.
    if (saving_ || !state_.saveEnabled)
        return;
    // Set before the coroutine starts, because finishSave() clears it: in the other order, a save
    // that completes at once would leave the sheet marked as saving. The render shows the spinner
    // and disables the button.
    saving_ = true;
    render();
    spawn(&DriverProfileEditor::saveFrom, QPointer(this), QPointer(&store_), profile_);
}

// Static and given guarded pointers, since the sheet or the store can be destroyed during the
// await. The profile is the coroutine's own value, so later edits do not alter what is being
// saved. A store already gone counts as not confirmed, and a sheet already gone is not called
// back.
QCoro::Task<> DriverProfileEditor::saveFrom(QPointer<DriverProfileEditor> editor, QPointer<DriverRuntimeStore> store,
                                            DriverProfile profile)
{
    // Closing the sheet does not stop the save: its outcome still reaches the store.
    const bool confirmed = store ? co_await store->configure(std::move(profile)) : false;
    if (editor)
        editor->finishSave(confirmed);
}

void DriverProfileEditor::finishSave(bool confirmed)
{
    saving_ = false;
    if (confirmed) {
        accept();
        return;
    }
    // Refused or failed: the edits stay, the store's sentence says why.
    render();
}

// Brings a picker in line with its rows and selection. Rows are rebuilt only if their number, a
// label or a key differs; otherwise each keystroke in the name field would clear and refill the
// lists.
void DriverProfileEditor::fill(QComboBox* picker, const std::vector<DriverProfileEditorState::Choice>& choices,
                               const std::optional<QString>& selected)
{
    bool same = picker->count() == static_cast<int>(choices.size());
    for (int i = 0; same && i < picker->count(); ++i) {
        const QVariant key = picker->itemData(i);
        const std::optional<QString> itemKey = key.isNull() ? std::nullopt : std::optional(key.toString());
        same = picker->itemText(i) == choices[static_cast<std::size_t>(i)].label &&
               itemKey == choices[static_cast<std::size_t>(i)].key;
    }
    if (!same) {
        picker->clear();
        for (const auto& choice : choices)
            picker->addItem(choice.label, choice.key ? QVariant(*choice.key) : QVariant());
    }
    // The first matching row wins, and -1 shows no selection. With the effort rows none, "low",
    // "high", a profile set to "high" selects row 2 and one without an effort selects row 0.
    int index = -1;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].key == selected) {
            index = static_cast<int>(i);
            break;
        }
    }
    picker->setCurrentIndex(index);
}

void DriverProfileEditor::render()
{
    if (rendering_)
        return;
    rendering_ = true;
    // The clock is read anew for each render, so account availability is judged at that moment.
    // Going through milliseconds gives the UTC QDateTime that make() takes.
    const qint64 nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count();
    state_ = DriverProfileEditorState::make(profile_, store_, QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC), saving_);
    // setText() moves the cursor to the end, so it is called only when the text differs. While the
    // owner types, setName() has already made the two equal.
    if (name_->text() != profile_.label)
        name_->setText(profile_.label);
    const auto& roles = DriverProfileEditorState::roles();
    const auto role = std::find(roles.begin(), roles.end(), profile_.role);
    // A role outside the four shows no selection and is saved as it came.
    role_->setCurrentIndex(role == roles.end() ? -1 : static_cast<int>(role - roles.begin()));
    fill(account_, state_.accounts, state_.accountKey);
    fill(model_, state_.models, profile_.model);
    fill(effort_, state_.efforts, profile_.effort);
    timeout_->setText(state_.timeout);
    toolCalls_->setText(state_.toolCalls);
    output_->setText(state_.output);
    summary_->setText(state_.summary);
    cannotConfigure_->setText(state_.cannotConfigure.value_or(QString()));
    cannotConfigure_->setHidden(!state_.cannotConfigure);
    error_->setText(state_.error.value_or(QString()));
    error_->setHidden(!state_.error);
    spinner_->setVisible(state_.saving);
    save_->setEnabled(state_.saveEnabled);
    // A call that arrives during a render is dropped by the guard at the top, not queued. A return
    // added before this line would leave the flag set and block all later renders.
    rendering_ = false;
}

} // namespace pelorin
