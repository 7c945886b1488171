#pragma once

#include "client/models/JSONValue.h"

#include <QStringView>

namespace pelorin {

// Whether text that would be executed (a command, a tool's input) holds characters that could
// make it read as something other than what runs: controls, format characters such as direction
// overrides and zero-width spaces, surrogates, private-use and unassigned code points.
namespace ExecutionText {

// Tab and line feed pass when line breaks are allowed; a carriage return never does.
bool hasUnsafeCharacters(QStringView text, bool allowingLineBreaks);
// Strings anywhere inside the value; object keys are checked with line breaks never allowed.
bool hasUnsafeCharactersIn(const JSONValue& value, bool allowingLineBreaks);

} // namespace ExecutionText
} // namespace pelorin
