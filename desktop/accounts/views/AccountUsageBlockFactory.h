#pragma once

#include "desktop/accounts/MacAccountUsage.h"

#include <functional>

class QWidget;

namespace pelorin {

// Draws the usage block of one managed account's row, as a child of `parent`. Without one the
// account card shows the row's `MacAccountUsageBlock` (`defaultAccountUsageBlock`).
using AccountUsageBlockFactory = std::function<QWidget*(const MacAccountUsage::Row& row, QWidget* parent)>;

QWidget* defaultAccountUsageBlock(const MacAccountUsage::Row& row, QWidget* parent);

} // namespace pelorin
