#pragma once

#include <QString>

namespace pelorin {

// The colour a line of a machine section is drawn in: the surrounding text's, the secondary text
// colour, or the attention colour of a warning.
enum class DashboardLineTone { inherited, secondary, attention };

struct DashboardSectionLine {
    QString text;
    DashboardLineTone tone = DashboardLineTone::inherited;

    bool operator==(const DashboardSectionLine&) const = default;
};

} // namespace pelorin
