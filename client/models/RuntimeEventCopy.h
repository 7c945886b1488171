#pragma once

#include <QString>
#include <QStringView>

namespace pelorin {

// The owner's one-line wording of a runtime event, from its dotted kind alone.
namespace RuntimeEventCopy {

// A kind the desk knows gets its own sentence (matched exactly, letter case included); any other
// kind is worded by the first telling word it contains, so a provider's new events still read
// sensibly.
QString describe(QStringView kind);

} // namespace RuntimeEventCopy
} // namespace pelorin
