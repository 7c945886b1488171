/*
 * Draws the API spend part of the dashboard from a state that already holds finished texts. A
 * reading becomes such a state in setReading; setState drops it when it equals the one on screen
 * and otherwise puts a whole new body under the fixed title. Within the body, makeDetails fills
 * the "Details" group and makeBucket draws one provider or account entry. Lines are not updated in
 * place, so detailsOpen_ and accountsOpen_ are what carries the groups' open state from one body
 * to the next.
 */
#include "desktop/machines/views/DashboardSpendSection.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/machines/views/DashboardSectionWidgets.h"

#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

DashboardSpendSection::DashboardSpendSection(QWidget* parent) : DashboardMachineSection(parent)
{
    setObjectName(u"dashboard.spend"_s);
    setFont(PelorinTypography::font(12, QFont::Normal));
    column_ = DashboardSectionWidgets::column(this, 12);
    // The title goes into column_ once. setState replaces what is below it, so a widget added here
    // stays through every redraw.
    column_->addWidget(DashboardMachineSections::sectionTitle(DashboardSpendSectionState::title(),
                                                              DashboardSpendSectionState::detail(), this));
}

void DashboardSpendSection::setReading(const DashboardStore::Snapshot& snapshot, const QDateTime& now)
{
    setState(DashboardSpendSectionState::make(snapshot, DashboardSectionWidgets::timePoint(now)));
}

void DashboardSpendSection::setState(const DashboardSpendSectionState& state)
{
    // Readings that come to the same texts leave the widgets alone, with their focus and
    // selection. Before the first call state_ is empty, so the first state is drawn whatever it
    // holds.
    if (state_ && *state_ == state)
        return;
    state_ = state;
    if (body_) {
        // Deletion waits for the event loop, as this call may come from a signal of a widget
        // inside the old body. Until then both bodies sit in column_, and a hidden one takes no
        // room there.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    QVBoxLayout* body = DashboardSectionWidgets::column(body_, 12);
    const auto add = [&](const QString& text, const QString& name, PelorinColorRole color, int size = 12,
                         QFont::Weight weight = QFont::Normal) {
        PelorinText* line = DashboardSectionWidgets::text(text, size, weight, color, body_);
        line->setObjectName(name);
        body->addWidget(line);
    };
    // An unavailable reading leaves a single line and no group. detailsOpen_ is not touched, so
    // "Details" comes back as it was left once figures return.
    if (state.unavailable) {
        add(DashboardSpendSectionState::unavailableLine(), u"dashboard.spend.unavailable"_s,
            PelorinColorRole::attention);
    } else {
        add(state.window, u"dashboard.spend.window"_s, PelorinColorRole::textSecondary);
        if (state.above)
            add(*state.above, u"dashboard.spend.warning"_s, PelorinColorRole::attention);
        if (state.totals)
            add(*state.totals, u"dashboard.spend.totals"_s, PelorinColorRole::textPrimary, 14, QFont::DemiBold);
        if (state.below)
            add(*state.below, u"dashboard.spend.partial"_s, PelorinColorRole::attention);
        if (state.details) {
            auto* details = new PelorinDisclosure(u"Details"_s, makeDetails(*state.details), 4, body_);
            details->setObjectName(u"dashboard.spend.details"_s);
            details->setTitleFont(PelorinTypography::font(12, QFont::Normal));
            details->setSpokenTitle(u"Spend details"_s);
            // Restored before the signal is connected, so restoring is not taken for a toggle.
            details->setOpen(detailsOpen_);
            connect(details, &PelorinDisclosure::openChanged, this, [this](bool open) { detailsOpen_ = open; });
            body->addWidget(details);
        }
    }
    column_->addWidget(body_);
}

QWidget* DashboardSpendSection::makeDetails(const DashboardSpendDetails& details)
{
    // Made without a parent, because setState hands it straight to the disclosure that shows it.
    auto* made = new QWidget;
    QVBoxLayout* column = DashboardSectionWidgets::column(made, 8);
    column->setContentsMargins(0, 4, 0, 0);
    const auto add = [&](const QString& text, const QString& name) {
        PelorinText* line = DashboardSectionWidgets::text(text, 12, QFont::Normal, PelorinColorRole::textSecondary, made);
        line->setObjectName(name);
        column->addWidget(line);
    };
    add(details.source, u"dashboard.spend.source"_s);
    if (details.missingBill)
        add(*details.missingBill, u"dashboard.spend.missingBill"_s);
    if (details.tokens)
        add(*details.tokens, u"dashboard.spend.tokens"_s);
    for (const DashboardSpendBucketRow& row : details.byProvider) {
        QWidget* bucket = makeBucket(row, made);
        bucket->setObjectName(u"dashboard.spend.provider"_s);
        column->addWidget(bucket);
        column->addWidget(DashboardSectionWidgets::divider(made));
    }
    // With no accounts the group is left out instead of opening onto nothing. accountsOpen_ keeps
    // its value for a later state that has some.
    if (!details.byAccount.empty()) {
        auto* accounts = new QWidget;
        QVBoxLayout* accountColumn = DashboardSectionWidgets::column(accounts, 8);
        for (const DashboardSpendBucketRow& row : details.byAccount) {
            QWidget* bucket = makeBucket(row, accounts);
            bucket->setObjectName(u"dashboard.spend.account"_s);
            accountColumn->addWidget(bucket);
        }
        auto* group = new PelorinDisclosure(u"By account"_s, accounts, 4, made);
        group->setObjectName(u"dashboard.spend.byAccount"_s);
        group->setTitleFont(PelorinTypography::font(12, QFont::Normal));
        group->setOpen(accountsOpen_);
        connect(group, &PelorinDisclosure::openChanged, this, [this](bool open) { accountsOpen_ = open; });
        column->addWidget(group);
    }
    return made;
}

QWidget* DashboardSpendSection::makeBucket(const DashboardSpendBucketRow& row, QWidget* parent)
{
    auto* made = new QWidget(parent);
    QVBoxLayout* column = DashboardSectionWidgets::column(made, 2);
    column->addWidget(DashboardSectionWidgets::text(row.label, 12, QFont::DemiBold, PelorinColorRole::textPrimary, made));
    column->addWidget(
        DashboardSectionWidgets::text(row.figures, 12, QFont::Normal, PelorinColorRole::textSecondary, made));
    // Label and figures are marked as combined for accessibility, since figures apart from their
    // label do not say whose they are.
    setAccessibleTreatment(made, AccessibleTreatment::combined);
    return made;
}

} // namespace pelorin
