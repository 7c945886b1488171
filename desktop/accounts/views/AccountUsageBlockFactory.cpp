/*
 * Makes the stock usage block for an account row; a non-null `parent` owns it.
 */
#include "desktop/accounts/views/AccountUsageBlockFactory.h"

#include "desktop/accounts/views/MacAccountUsageBlock.h"

namespace pelorin {

QWidget* defaultAccountUsageBlock(const MacAccountUsage::Row& row, QWidget* parent)
{
    return new MacAccountUsageBlock(row, parent);
}

} // namespace pelorin
