#include "desktop/accounts/views/AccountUsageBlockFactory.h"

#include "design/DeskFact.h"
#include "desktop/accounts/views/MacAccountSetupSectionState.h"

#include <QVBoxLayout>
#include <QWidget>

namespace pelorin {

using namespace Qt::StringLiterals;

QWidget* defaultAccountUsageBlock(const MacAccountUsage::Row& row, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Lined up with the account's facts above it.
    const int width = MacAccountSetupSectionState::factLabelWidth;
    const QString availability = MacAccountUsage::availabilityWord(row.availability);
    column->addWidget(new DeskFact(u"Availability"_s, availability, width, block));
    column->addWidget(new DeskFact(u"Reason"_s, row.reason, width, block));
    return block;
}

} // namespace pelorin
