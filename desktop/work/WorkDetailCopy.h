#pragma once

#include "desktop/portfolio/DeskPortfolioRows.h"

#include <QString>

#include <optional>

namespace pelorin {

// The Work place's small texts.
namespace WorkDetailCopy {

// "under a minute", "5 min", "3 h", "1 day", "2 days".
QString age(double seconds);

// The recent-work panel's sentence for a project that is not on the selected computer.
QString recentWorkElsewhere(const QString& project, const std::optional<QString>& selected);

// "Running", "Queued", "Needs review", "Reported done", "Verified", "Cancelled", "Blocked",
// "Needs checking", "Last known".
QString motionLabel(DeskTaskMotion motion);

} // namespace WorkDetailCopy

} // namespace pelorin
