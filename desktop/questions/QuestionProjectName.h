#pragma once

#include <QString>

namespace pelorin {

// A project slug as the owner reads it: "mobile-app" is "Mobile App".
namespace QuestionProjectName {

// Pieces split at "-", "_" and the space; a piece without a capital gets its first character's
// full upper-case mapping. A slug of separators only is shown as it is.
QString display(const QString& slug);

} // namespace QuestionProjectName

} // namespace pelorin
