/*
 * Lists provider accounts as rows with a name, facts, a state chip and a "Details" group. A
 * reading goes through setReading into a state, and setState redraws when that state differs from
 * the last. The title, the empty line and the list widget are made once in the constructor; the
 * rows inside the list are thrown away and made again by makeRow. Which groups are open is kept in
 * open_ by account id, and setState must bring that map up to date before makeRow reads it.
 */
#include "desktop/machines/views/UsageAccountsSection.h"

#include "design/PelorinChip.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinLayout.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/machines/views/UsageSectionWidgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

UsageAccountsSection::UsageAccountsSection(QWidget* parent) : DashboardMachineSection(parent)
{
    setObjectName(u"dashboard.accounts"_s);
    QVBoxLayout* column = PelorinLayout::column(this, 12);
    column->addWidget(DashboardMachineSections::sectionTitle(UsageAccountsSectionState::title(),
                                                             UsageAccountsSectionState::detail(), this));
    empty_ = PelorinText::wrapping(QString(), 12, QFont::Normal, PelorinColorRole::textSecondary, this);
    empty_->setObjectName(u"dashboard.accounts.empty"_s);
    empty_->hide();
    column->addWidget(empty_);
    list_ = new QWidget(this);
    rows_ = PelorinLayout::column(list_, 0);
    column->addWidget(list_);
}

void UsageAccountsSection::setReading(const DashboardStore::Snapshot& snapshot, const QDateTime& now)
{
    setState(UsageAccountsSectionState::make(snapshot, UsageSectionWidgets::timePoint(now)));
}

void UsageAccountsSection::setState(const UsageAccountsSectionState& state)
{
    if (state_ && *state_ == state)
        return;
    state_ = state;
    empty_->setText(state.emptyLine.value_or(QString()));
    empty_->setVisible(state.emptyLine.has_value());

    // What was open stays open while its row is listed.
    std::map<QString, bool> listed;
    // Rebuilding the map also drops accounts that are gone. With a and b open and rows a and c
    // arriving, it becomes a open, c closed; if b returns later, it starts closed.
    for (const UsageAccountRow& row : state.rows)
        listed[row.id] = open_.count(row.id) ? open_[row.id] : false;
    open_ = std::move(listed);

    // takeAt gives up the layout item but not its widget, so each is disposed of separately. The
    // widget goes by deleteLater, since one of its own signals may have led here, and is hidden so
    // it does not linger over the new rows. Dividers leave the same way.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const UsageAccountRow& row : state.rows) {
        rows_->addWidget(makeRow(row));
        rows_->addWidget(UsageSectionWidgets::divider(list_));
    }
    // An empty list is hidden so that it adds no spacing under the empty line.
    list_->setVisible(!state.rows.empty());
}

QWidget* UsageAccountsSection::makeRow(const UsageAccountRow& row)
{
    auto* made = new QWidget(list_);
    // The id makes the row itself findable; the names of the parts inside are the same in every
    // row, so look those up from the row.
    made->setObjectName(u"dashboard.account."_s + row.id);
    QVBoxLayout* column = PelorinLayout::column(made, 8);
    column->setContentsMargins(0, 8, 0, 8);

    auto* top = new QWidget(made);
    auto* line = new QHBoxLayout(top);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* names = new QWidget(top);
    QVBoxLayout* nameColumn = PelorinLayout::column(names, 2);
    PelorinText* label = PelorinText::wrapping(row.label, 14, QFont::DemiBold, PelorinColorRole::textPrimary, names);
    label->setObjectName(u"dashboard.account.label"_s);
    nameColumn->addWidget(label);
    PelorinText* facts =
        PelorinText::wrapping(row.facts, 12, QFont::Normal, PelorinColorRole::textSecondary, names);
    facts->setObjectName(u"dashboard.account.facts"_s);
    nameColumn->addWidget(facts);
    // The stretch gives the names all spare width and keeps the chip at its own size on the right.
    line->addWidget(names, 1, Qt::AlignTop);
    auto* chip = new PelorinChip(row.chip, row.chipSuccess ? PelorinChip::Tone::success : PelorinChip::Tone::attention,
                                 top);
    chip->setObjectName(u"dashboard.account.state"_s);
    // On the first line of text, as the name is.
    line->addWidget(chip, 0, Qt::AlignTop);
    column->addWidget(top);

    auto* details = new QWidget;
    QVBoxLayout* detailColumn = PelorinLayout::column(details, 4);
    detailColumn->setContentsMargins(0, 4, 0, 0);
    for (const UsageSectionLine& text : row.details) {
        PelorinText* shown = UsageSectionWidgets::line(text, details);
        shown->setObjectName(u"dashboard.account.detail"_s);
        detailColumn->addWidget(shown);
    }
    auto* disclosure = new PelorinDisclosure(u"Details"_s, details, 4, made);
    disclosure->setObjectName(u"dashboard.account.details"_s);
    disclosure->setTitleFont(PelorinTypography::font(12, QFont::Normal));
    // Every row has a group titled "Details", so the spoken title adds the account's label to tell
    // them apart.
    disclosure->setSpokenTitle(u"Details, "_s + row.label);
    disclosure->setOpen(open_[row.id]);
    // Copied for the handler, which outlives the caller's state that row refers to.
    const QString id = row.id;
    connect(disclosure, &PelorinDisclosure::openChanged, this, [this, id](bool open) { open_[id] = open; });
    column->addWidget(disclosure);
    return made;
}

} // namespace pelorin
