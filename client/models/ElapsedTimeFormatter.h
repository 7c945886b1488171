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

// The longest age text: a count of 64-bit range with its sign and its unit.
inline constexpr qsizetype maxAgeLength = 21;
// The same text written at `out`, which holds at least maxAgeLength characters; returns its length.
qsizetype writeAge(char16_t* out, double seconds);

} // namespace ElapsedTimeFormatter
} // namespace pelorin
