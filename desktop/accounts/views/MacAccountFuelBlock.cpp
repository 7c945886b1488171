/*
 * Lays out one usage line as a summary of labelled facts with a "Details" group below it. The
 * constructor builds everything once from its own copy of the line and nothing here updates it
 * later, so a changed line needs a new block.
 */
#include "desktop/accounts/views/MacAccountFuelBlock.h"

#include "design/DeskFact.h"
#include "design/DesignAccessibility.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Creating the layout with its owner installs it on that widget, so the owner must not have a
// layout yet.
QVBoxLayout* fuelColumn(QWidget* owner)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

} // namespace

MacAccountFuelBlock::MacAccountFuelBlock(const MacAccountUsage::FuelLine& line, QWidget* parent)
    : QWidget(parent), line_(line), summary_(new QWidget(this))
{
    auto* column = fuelColumn(this);

    auto* facts = fuelColumn(summary_);
    auto* title = new PelorinText(line_.title, PelorinTypography::font(14, QFont::DemiBold),
                                  PelorinColorRole::textPrimary, summary_);
    title->setWrapping();
    facts->addWidget(title);
    facts->addWidget(new DeskFact(u"Status"_s, line_.status, labelWidth, summary_));
    facts->addWidget(new DeskFact(u"Usage"_s, line_.meter, labelWidth, summary_));
    facts->addWidget(new DeskFact(u"Balance"_s, line_.balance, labelWidth, summary_));
    // One row per window in the line's order; a line without windows adds none.
    for (const MacAccountUsage::WindowLine& window : line_.windows)
        facts->addWidget(new DeskFact(window.label, window.text, labelWidth, summary_));
    // attention_ stays null when the line has no such text, so users of attention() must test it.
    if (line_.attention) {
        attention_ = new PelorinText(*line_.attention, PelorinTypography::font(12, QFont::Normal),
                                     PelorinColorRole::textSecondary, summary_);
        attention_->setWrapping();
        facts->addWidget(attention_);
    }
    summary_->setObjectName(u"accounts.fuel.summary"_s);
    summary_->setAccessibleName(line_.spokenLabel());
    setAccessibleTreatment(summary_, AccessibleTreatment::combined);
    column->addWidget(summary_);

    // Filled as a separate widget and handed to the disclosure, so these facts lie outside the
    // summary that is read as one element.
    auto* more = new QWidget;
    auto* moreFacts = fuelColumn(more);
    moreFacts->addWidget(new DeskFact(u"Funding"_s, line_.funding, labelWidth, more));
    moreFacts->addWidget(new DeskFact(u"Checked"_s, line_.age, labelWidth, more));
    details_ = new PelorinDisclosure(u"Details"_s, more, 8, this);
    details_->setTitleFont(PelorinTypography::font(13, QFont::Normal));
    details_->setObjectName(u"accounts.fuel.details"_s);
    column->addWidget(details_);
}

} // namespace pelorin
