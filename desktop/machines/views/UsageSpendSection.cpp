/*
 * Turns a dashboard snapshot into a state and draws that state as a column of text lines and
 * folding groups. A reading goes through setReading to setState, which drops it when nothing
 * changed and otherwise builds a new body under the fixed title. The details and their buckets are
 * built from the state alone. What survives a redraw is the last state and two flags for the open
 * groups, which the groups write when toggled and read back when rebuilt.
 */
#include "desktop/machines/views/UsageSpendSection.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinLayout.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/machines/views/UsageSectionWidgets.h"

#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

UsageSpendSection::UsageSpendSection(QWidget* parent) : DashboardMachineSection(parent)
{
    setObjectName(u"dashboard.spend"_s);
    setFont(PelorinTypography::font(12, QFont::Normal));
    column_ = PelorinLayout::column(this, 12);
    // The title stays outside `body_`, so a redraw replaces only what is below it.
    column_->addWidget(DashboardMachineSections::sectionTitle(UsageSpendSectionState::title(),
                                                              UsageSpendSectionState::detail(), this));
}

void UsageSpendSection::setReading(const DashboardStore::Snapshot& snapshot, const QDateTime& now)
{
    setState(UsageSpendSectionState::make(snapshot, UsageSectionWidgets::timePoint(now)));
}

void UsageSpendSection::setState(const UsageSpendSectionState& state)
{
    // An equal state keeps the present widgets, so repeated readings cause no rebuild. `state_`
    // starts empty, so the first state is drawn whatever it holds.
    if (state_ && *state_ == state)
        return;
    state_ = state;
    if (body_) {
        // Deletion waits for the event loop, so the old body is hidden at once; otherwise it would
        // show beside the new one until then. Waiting also lets a widget inside it finish a signal
        // it may be handling.
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    QVBoxLayout* body = PelorinLayout::column(body_, 12);
    const auto add = [&](const QString& text, const QString& name, PelorinColorRole color, int size = 12,
                         QFont::Weight weight = QFont::Normal) {
        PelorinText* line = PelorinText::wrapping(text, size, weight, color, body_);
        line->setObjectName(name);
        body->addWidget(line);
    };
    // An unavailable reading shows its one line and nothing else, even if the state also carries
    // totals or warnings.
    if (state.unavailable) {
        add(UsageSpendSectionState::unavailableLine(), u"dashboard.spend.unavailable"_s,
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
            // The flag is restored before the signal is connected, so only later changes reach the
            // lambda. A state without details leaves the flag alone, and the group comes back as
            // the user left it.
            details->setOpen(detailsOpen_);
            connect(details, &PelorinDisclosure::openChanged, this, [this](bool open) { detailsOpen_ = open; });
            body->addWidget(details);
        }
    }
    column_->addWidget(body_);
}

// Returns a widget without a parent, which setState hands straight to the disclosure as its
// content. The source line is always present; the other parts appear only when the state has them.
QWidget* UsageSpendSection::makeDetails(const UsageSpendDetails& details)
{
    auto* made = new QWidget;
    QVBoxLayout* column = PelorinLayout::column(made, 8);
    column->setContentsMargins(0, 4, 0, 0);
    const auto add = [&](const QString& text, const QString& name) {
        PelorinText* line = PelorinText::wrapping(text, 12, QFont::Normal, PelorinColorRole::textSecondary, made);
        line->setObjectName(name);
        column->addWidget(line);
    };
    add(details.source, u"dashboard.spend.source"_s);
    if (details.missingBill)
        add(*details.missingBill, u"dashboard.spend.missingBill"_s);
    if (details.tokens)
        add(*details.tokens, u"dashboard.spend.tokens"_s);
    for (const UsageSpendBucketRow& row : details.byProvider) {
        QWidget* bucket = makeBucket(row, made);
        bucket->setObjectName(u"dashboard.spend.provider"_s);
        column->addWidget(bucket);
        // The rule follows each provider, the last one included, and so also separates the
        // providers from the account group.
        column->addWidget(UsageSectionWidgets::divider(made));
    }
    // Without accounts the whole group is left out, so no empty fold is offered; `accountsOpen_`
    // keeps its value meanwhile.
    if (!details.byAccount.empty()) {
        auto* accounts = new QWidget;
        QVBoxLayout* accountColumn = PelorinLayout::column(accounts, 8);
        for (const UsageSpendBucketRow& row : details.byAccount) {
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

QWidget* UsageSpendSection::makeBucket(const UsageSpendBucketRow& row, QWidget* parent)
{
    auto* made = new QWidget(parent);
    QVBoxLayout* column = PelorinLayout::column(made, 2);
    column->addWidget(PelorinText::wrapping(row.label, 12, QFont::DemiBold, PelorinColorRole::textPrimary, made));
    column->addWidget(
        PelorinText::wrapping(row.figures, 12, QFont::Normal, PelorinColorRole::textSecondary, made));
    // The label and its figures are two text widgets, combined here so that assistive technology
    // meets them as one item.
    setAccessibleTreatment(made, AccessibleTreatment::combined);
    return made;
}

} // namespace pelorin
