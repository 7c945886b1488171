#pragma once

#include <QString>

namespace pelorin {

// The colour a line of a machine section is drawn in: the surrounding text's, the secondary text
// colour, or the attention colour of a warning.
enum class UsageLineTone { inherited, secondary, attention };

struct UsageSectionLine {
    QString text;
    UsageLineTone tone = UsageLineTone::inherited;

    bool operator==(const UsageSectionLine&) const = default;
};

} // namespace pelorin
