#pragma once

#include <QString>

namespace pelorin {

// The owner-facing words of a compute host's codes, shared by every screen that shows one.
// Matching is exact and case-sensitive: a code spelt otherwise is one the desk does not know.
namespace ComputeHostText {

enum class Tone { success, neutral };

struct Disposition {
    QString text;
    Tone tone = Tone::neutral;
    bool operator==(const Disposition&) const = default;
};

// "Mac", "Linux", "Windows" or "Platform unknown".
QString platform(const QString& code);
// "VPS", else each word with a capital first letter and the rest in lower case.
QString machineClass(const QString& code);
// Platform and class joined by " · ".
QString platformLine(const QString& platform, const QString& machineClass);
// "Available" (success), "Reserved", "Excluded", or "Status unknown" for any other kind.
Disposition disposition(const QString& kind);

} // namespace ComputeHostText
} // namespace pelorin
