#pragma once

#include "base/FileError.h"
#include "client/models/RuntimeSavedState.h"

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pelorin {

inline void PrintTo(const FileError& error, std::ostream* out)
{
    *out << "FileError(" << static_cast<int>(error.code) << ", errno " << error.systemError << ", "
         << error.operation << ": " << error.description() << ")";
}

namespace test {

// A saved state with something in every field: two computers' replay buffers, operations with and
// without receipts, drafts, read markers and a selection.
RuntimeSavedState sampleSavedState(int operations = 3, int eventsPerReplay = 2);

} // namespace test
} // namespace pelorin
