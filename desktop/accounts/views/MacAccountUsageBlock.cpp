/*
 * Lays out one account's usage in two stacked parts, and the constructor does all of it. The
 * summary part collects the selection word, the reason, the allowance or its windows and an
 * optional note, and is exposed to assistive technology as one element. The remaining facts go
 * into a disclosure below it. The block copies the row first and takes its texts from that copy.
 * There is no setter, so new figures mean a new block.
 */
#include "desktop/accounts/views/MacAccountUsageBlock.h"

#include "design/DeskFact.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

QVBoxLayout* usageColumn(QWidget* owner)
{
    // Constructing the layout with an owner installs it on that widget, so widgets added later
    // become the owner's children. Call this once per widget, because Qt refuses a second layout
    // on a widget that has one.
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

} // namespace

MacAccountUsageBlock::MacAccountUsageBlock(const MacAccountUsage::Row& row, QWidget* parent)
    : QWidget(parent), row_(row), summary_(new QWidget(this))
{
    auto* column = usageColumn(this);

    auto* facts = usageColumn(summary_);
    facts->addWidget(new DeskFact(u"Selection"_s, MacAccountUsage::availabilityWord(row_.availability), labelWidth,
                                  summary_));
    auto* reason = new PelorinText(row_.reason, PelorinTypography::font(12, QFont::Normal),
                                   PelorinColorRole::textSecondary, summary_);
    reason->setWrapping();
    facts->addWidget(reason);
    // With no windows, one "Allowance" line carries the summary text. With two windows the block
    // shows two lines in the row's order, and allowanceSummary is not drawn.
    if (row_.windows.empty()) {
        facts->addWidget(new DeskFact(u"Allowance"_s, row_.allowanceSummary, labelWidth, summary_));
    } else {
        for (const MacAccountUsage::WindowLine& window : row_.windows)
            facts->addWidget(new DeskFact(window.label, window.text, labelWidth, summary_));
    }
    // Without a note attention_ keeps its null default, which is what the accessor reports.
    if (row_.attention) {
        // Only an account that cannot be chosen draws its note as a warning.
        const PelorinColorRole color = row_.availability == MacAccountUsage::Availability::unavailable
                                           ? PelorinColorRole::attention
                                           : PelorinColorRole::textSecondary;
        attention_ = new PelorinText(*row_.attention, PelorinTypography::font(12, QFont::Normal), color, summary_);
        attention_->setWrapping();
        facts->addWidget(attention_);
    }
    summary_->setObjectName(u"accounts.block.summary"_s);
    summary_->setAccessibleName(row_.spokenLabel());
    setAccessibleTreatment(summary_, AccessibleTreatment::combined);
    column->addWidget(summary_);

    // Built without a parent and handed to the disclosure below. The facts are children of this
    // widget, so they move and are destroyed with it.
    auto* more = new QWidget;
    auto* moreFacts = usageColumn(more);
    moreFacts->addWidget(new DeskFact(u"Funding"_s, row_.funding, labelWidth, more));
    moreFacts->addWidget(new DeskFact(u"Asked for"_s, row_.requested, labelWidth, more));
    moreFacts->addWidget(new DeskFact(u"Last seen running"_s, row_.observed, labelWidth, more));
    moreFacts->addWidget(new DeskFact(u"Checked"_s, row_.age, labelWidth, more));
    moreFacts->addWidget(new DeskFact(u"Sign-in expires"_s, row_.loginExpiry, labelWidth, more));
    details_ = new PelorinDisclosure(u"Details"_s, more, 8, this);
    details_->setTitleFont(PelorinTypography::font(13, QFont::Normal));
    details_->setObjectName(u"accounts.block.details"_s);
    column->addWidget(details_);
}

} // namespace pelorin
