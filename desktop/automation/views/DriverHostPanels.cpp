/*
 * Draws the runs, accounts, agent profiles and sent operations of one computer and reports clicks
 * on them as signals. The runs panel reads the store itself on render() and keys its row widgets
 * by run id, so rows and an open detail can survive a new reading. The other three receive
 * finished rows through setRows, compare them with the rows they hold, and on a difference throw
 * their list away and build it again. The helpers at the top give these lists a shared layout,
 * with text at the left and an optional action at the right.
 */
#include "desktop/automation/views/DriverHostPanels.h"

#include "client/store/DriverRuntimeStore.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinText.h"
#include "desktop/automation/views/DriverCopyableID.h"
#include "desktop/automation/views/DriverDisclosure.h"
#include "desktop/automation/views/DriverRunDetail.h"
#include "desktop/automation/views/DriverRunRow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
namespace State = DriverHostControlsState;

QFont panelSize12() { return PelorinTypography::font(12, QFont::Normal); }

PelorinText* panelText12(const QString& text, PelorinColorRole color, QWidget* parent)
{
    auto* label = new PelorinText(text, panelSize12(), color, parent);
    label->setWrapping();
    return label;
}

PelorinText* panelLine(const State::Line& line, QWidget* parent)
{
    return panelText12(line.text, line.attention ? PelorinColorRole::attention : PelorinColorRole::textSecondary, parent);
}

PelorinText* panelEmpty(const QString& text, QWidget* parent)
{
    auto* label = new PelorinText(text, PelorinTextRole::body, PelorinColorRole::textSecondary, parent);
    label->setWrapping();
    return label;
}

// Empties a column for a rebuild. Taking an item out of a layout leaves its widget alive under its
// parent, so the widget must be deleted as well or the old row would stay on screen.
void clearPanel(QVBoxLayout* column)
{
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
}

// A text column at the left and, top-aligned at the right end, an optional action.
QWidget* panelRow(QWidget* parent, int lineSpacing, QVBoxLayout*& textColumn, QWidget*& textHolder)
{
    auto* widget = new QWidget(parent);
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(16);
    textHolder = new QWidget(widget);
    textColumn = new QVBoxLayout(textHolder);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(lineSpacing);
    line->addWidget(textHolder, 1, Qt::AlignTop);
    return widget;
}

// Works only on a widget from panelRow: the cast is unchecked and relies on the layout being a
// QHBoxLayout. The action is appended, so it lands to the right of the text holder.
void placePanelAction(QWidget* rowWidget, QWidget* action)
{
    static_cast<QHBoxLayout*>(rowWidget->layout())->addWidget(action, 0, Qt::AlignTop);
}

DriverDisclosure* panelDetails(const QString& label, const QString& id, DesktopServices& services, QWidget* parent)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new DriverCopyableID(label, id, services, content));
    return new DriverDisclosure(u"Details"_s, content, parent);
}

QVBoxLayout* panelColumn(QWidget* panel)
{
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

} // namespace

// ---- runs ---------------------------------------------------------------------------------------

DriverHostRunsPanel::DriverHostRunsPanel(DriverRuntimeStore& store, QWidget* parent)
    : QWidget(parent), store_(store), column_(panelColumn(this))
{
    column_->setSpacing(6);
    empty_ = panelEmpty(noRuns(), this);
    stale_ = panelText12(staleSelection(), PelorinColorRole::attention, this);
    column_->addWidget(empty_);
    column_->addWidget(stale_);
}

QString DriverHostRunsPanel::noRuns() { return u"No automation runs are reported."_s; }

QString DriverHostRunsPanel::staleSelection()
{
    return u"The selected run is no longer reported with the same identity."_s;
}

void DriverHostRunsPanel::render(const std::optional<RuntimeIdentity>& selected)
{
    const auto& runs = store_.runs();
    // Rows are keyed by run id. The second callback brings an existing row up to date and the
    // third makes a new one. An empty selection equals no identity, so then no row is drawn as
    // selected.
    rows_.show(
        runs, [](const DriverRuntimeRun& run) { return run.id; },
        [&](DriverRunRow& row, const DriverRuntimeRun& run) { row.setRun(run, selected == run.identity); },
        [&](const DriverRuntimeRun& run) {
            auto* row = new DriverRunRow(run, selected == run.identity, this);
            row->setObjectName(u"driver.run.row."_s + run.id);
            // The identity is read from the row at the moment of the click, not captured here,
            // because the same widget may since have been given a newer run by setRun.
            connect(row, &DriverRunRow::clicked, this, [this, row] { emit rowPressed(row->run().identity); });
            return row;
        });
    // Find the run whose detail is open. The loop does not stop at a match, so if two runs carried
    // the selected identity the later one would win. The pointer refers into `runs` and is used
    // only within this call.
    const DriverRuntimeRun* open = nullptr;
    for (const auto& run : runs)
        if (selected == run.identity)
            open = &run;
    // The detail belongs to one run: another run gets a fresh one, with nothing read yet.
    if (detail_ && (!open || detail_->run().identity != open->identity || detail_->run().id != open->id))
        delete detail_.data();
    // detail_ is a QPointer, so the delete above has already reset it to null and a different run
    // gets a new detail here. A detail for the same run stays and is updated only when the run's
    // data differ.
    if (open && !detail_)
        detail_ = new DriverRunDetail(store_, *open, this);
    else if (open && detail_->run() != *open)
        detail_->setRun(*open);

    // Rows first, the detail right under its row, then the notes.
    for (DriverRunRow* row : rows_.shown())
        column_->removeWidget(row);
    if (detail_)
        column_->removeWidget(detail_);
    column_->removeWidget(empty_);
    column_->removeWidget(stale_);
    // Everything was taken out of the column first, so the positions counted from 0 are the real
    // ones. With rows A and B and B open, the order becomes empty text 0, A 1, B 2, detail 3,
    // stale note 4.
    int at = 0;
    column_->insertWidget(at++, empty_);
    for (DriverRunRow* row : rows_.shown()) {
        column_->insertWidget(at++, row);
        row->show();
        if (detail_ && open && row->run().id == open->id) {
            column_->insertWidget(at++, detail_);
            detail_->show();
        }
    }
    column_->insertWidget(at, stale_);
    empty_->setVisible(runs.empty());
    // Shown when something is selected but no reported run carries that identity. For example, a
    // run selected under identity X and now reported under Y leaves `open` null: the detail was
    // deleted above, the row is drawn unselected and this note appears. If no run is reported at
    // all, both notes show.
    stale_->setVisible(selected && !open);
}

// ---- accounts -----------------------------------------------------------------------------------

DriverHostAccountsPanel::DriverHostAccountsPanel(DesktopServices& services, QWidget* parent)
    : QWidget(parent), services_(services), column_(panelColumn(this))
{
    column_->setSpacing(16);
}

QString DriverHostAccountsPanel::noAccounts() { return u"No account is configured on this computer."_s; }

void DriverHostAccountsPanel::setRows(const std::vector<State::AccountRow>& rows)
{
    // built_ matters for the first call: an empty list equals the initial empty rows_, and without
    // the flag the panel would stay blank instead of saying that there is no account.
    if (built_ && rows == rows_)
        return;
    built_ = true;
    rows_ = rows;
    clearPanel(column_);
    if (rows.empty())
        column_->addWidget(panelEmpty(noAccounts(), this));
    for (const auto& account : rows) {
        QVBoxLayout* text = nullptr;
        QWidget* holder = nullptr;
        QWidget* line = panelRow(this, 4, text, holder);
        text->addWidget(new PelorinText(account.label, PelorinTypography::font(14, QFont::DemiBold),
                                        PelorinColorRole::textPrimary, holder));
        auto* access = panelText12(account.accessLine, PelorinColorRole::textSecondary, holder);
        access->setToolTip(plainToolTip(account.tooltip));
        text->addWidget(access);
        if (account.availability)
            text->addWidget(panelLine(*account.availability, holder));
        if (account.models.empty())
            text->addWidget(panelText12(State::noModels(), PelorinColorRole::textSecondary, holder));
        for (const QString& model : account.models) {
            auto* label = panelText12(model, PelorinColorRole::textPrimary, holder);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            text->addWidget(label);
        }
        text->addWidget(panelDetails(u"Account ID"_s, account.accountId, services_, holder));
        if (account.refreshTitle) {
            auto* check = new QPushButton(*account.refreshTitle, line);
            // The name joins the key's text up to the first '|' with the account id: key "codex|7"
            // with account id "7" gives "driver.account.refresh.codex.7". A key without '|' is
            // used whole.
            check->setObjectName(u"driver.account.refresh."_s + account.key.section(u'|', 0, 0) + u"."_s +
                                 account.accountId);
            check->setEnabled(account.refreshEnabled);
            pelorinSecondaryAction(check);
            connect(check, &QPushButton::clicked, this, [this, key = account.key] { emit checkRequested(key); });
            placePanelAction(line, check);
        } else if (account.managedOn) {
            placePanelAction(line, panelText12(*account.managedOn, PelorinColorRole::textSecondary, line));
        }
        column_->addWidget(line);
    }
}

// ---- profiles -----------------------------------------------------------------------------------

DriverHostProfilesPanel::DriverHostProfilesPanel(QWidget* parent) : QWidget(parent)
{
    auto* column = panelColumn(this);
    // The rows live in their own widget so that clearing them in setRows leaves the add button
    // alone.
    list_ = new QWidget(this);
    listColumn_ = panelColumn(list_);
    listColumn_->setSpacing(16);
    column->addWidget(list_);
    add_ = new QPushButton(u"Add a profile"_s, this);
    add_->setObjectName(u"driver.profile.add"_s);
    pelorinSecondaryAction(add_);
    column->addWidget(add_, 0, Qt::AlignLeft);
    connect(add_, &QPushButton::clicked, this, &DriverHostProfilesPanel::addRequested);
}

QString DriverHostProfilesPanel::noProfiles() { return u"No agent profile is configured."_s; }

void DriverHostProfilesPanel::setRows(const std::vector<State::ProfileRow>& rows, bool addEnabled)
{
    // Set before the comparison, because addEnabled is not part of the rows: it can change while
    // they stay equal, and the early return would then skip it.
    add_->setEnabled(addEnabled);
    if (built_ && rows == rows_)
        return;
    built_ = true;
    rows_ = rows;
    clearPanel(listColumn_);
    if (rows.empty())
        listColumn_->addWidget(panelEmpty(noProfiles(), list_));
    for (const auto& profile : rows) {
        QVBoxLayout* text = nullptr;
        QWidget* holder = nullptr;
        QWidget* line = panelRow(list_, 4, text, holder);
        text->addWidget(new PelorinText(profile.title, PelorinTypography::font(14, QFont::DemiBold),
                                        PelorinColorRole::textPrimary, holder));
        auto* summary = panelText12(profile.summary, PelorinColorRole::textSecondary, holder);
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->addWidget(summary);
        if (profile.unavailable)
            text->addWidget(panelLine(*profile.unavailable, holder));
        if (profile.providerNote)
            text->addWidget(panelText12(*profile.providerNote, PelorinColorRole::textSecondary, holder));
        if (profile.offersEdit) {
            auto* edit = new QPushButton(u"Edit"_s, line);
            edit->setObjectName(u"driver.profile.edit."_s + profile.id);
            edit->setEnabled(profile.editEnabled);
            pelorinSecondaryAction(edit);
            connect(edit, &QPushButton::clicked, this, [this, id = profile.id] { emit editRequested(id); });
            placePanelAction(line, edit);
        }
        listColumn_->addWidget(line);
    }
}

// ---- operations ---------------------------------------------------------------------------------

DriverHostOperationsPanel::DriverHostOperationsPanel(DesktopServices& services, QWidget* parent)
    : QWidget(parent), services_(services), column_(panelColumn(this))
{
    column_->setSpacing(16);
}

QPushButton* DriverHostOperationsPanel::checkButton(const QString& id) const
{
    // Finds the button by the object name that setRows gives it, so the two prefixes must stay the
    // same. The result is null for an operation that is not listed or has no check on offer.
    return findChild<QPushButton*>(u"driver.operation.check."_s + id);
}

void DriverHostOperationsPanel::setRows(const std::vector<State::OperationRow>& rows, int hidden)
{
    // hidden_ starts at -1, so a first call with a count of 0 or more gets past this even when the
    // rows are empty, and the empty text is built. `checking` is part of the comparison, so a
    // check that starts or ends rebuilds the list.
    if (hidden == hidden_ && rows == rows_)
        return;
    rows_ = rows;
    hidden_ = hidden;
    clearPanel(column_);
    if (rows.empty())
        column_->addWidget(panelEmpty(State::noOperations(), this));
    for (const auto& operation : rows) {
        QVBoxLayout* text = nullptr;
        QWidget* holder = nullptr;
        QWidget* line = panelRow(this, 3, text, holder);
        auto* title = new PelorinText(operation.title, PelorinTypography::font(14, QFont::DemiBold),
                                      operation.attention ? PelorinColorRole::attention : PelorinColorRole::textPrimary,
                                      holder);
        title->setWrapping();
        text->addWidget(title);
        if (operation.reason)
            text->addWidget(panelText12(*operation.reason, PelorinColorRole::textSecondary, holder));
        if (operation.message)
            text->addWidget(panelText12(*operation.message, PelorinColorRole::textSecondary, holder));
        text->addWidget(panelDetails(u"Operation ID"_s, operation.id, services_, holder));
        if (operation.offersCheck) {
            auto* check = new QPushButton(operation.checkTitle, line);
            check->setObjectName(u"driver.operation.check."_s + operation.id);
            check->setEnabled(!operation.checking);
            pelorinSecondaryAction(check);
            connect(check, &QPushButton::clicked, this, [this, id = operation.id] { emit checkRequested(id); });
            placePanelAction(line, check);
        }
        column_->addWidget(line);
    }
    // The note comes last and can also follow the empty text, as the hidden count is independent
    // of the rows.
    if (const auto note = State::hiddenNote(hidden))
        column_->addWidget(panelText12(*note, PelorinColorRole::textSecondary, this));
}

} // namespace pelorin
