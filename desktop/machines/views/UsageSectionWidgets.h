#pragma once

#include "design/PelorinColors.h"
#include "desktop/machines/UsageSectionLine.h"

#include <QDateTime>
#include <QFont>
#include <QString>
#include <QWidget>

#include <chrono>

namespace pelorin {

class PelorinText;

// The pieces the machine sections draw with.
namespace UsageSectionWidgets {

// A 12-point line in its tone's colour (`inherited` is the primary text colour).
PelorinText* line(const UsageSectionLine& line, QWidget* parent = nullptr);
PelorinColorRole colorOf(UsageLineTone tone);
// A one-pixel rule in the separator colour across the full width.
QWidget* divider(QWidget* parent = nullptr);
// The drawing's time as the section states take it.
std::chrono::system_clock::time_point timePoint(const QDateTime& now);

} // namespace UsageSectionWidgets

} // namespace pelorin
