#pragma once

#include <QString>

namespace pelorin {

// A duration as a compact age: "45s", "12m", "3h". There is no unit above hours.
namespace ElapsedTimeFormatter {

// Counts are truncated toward zero. Callers pass finite differences of two times; a value that is
// not a number reads as "0s", and counts beyond the 64-bit range are held at its ends.
QString age(double seconds);

// The same text appended to `text`, for callers that build a longer line around it.
void appendAge(QString& text, double seconds);

} // namespace ElapsedTimeFormatter
} // namespace pelorin
