#include "desktop/automation/DriverTaskReference.h"

#include <QRegularExpression>

namespace pelorin::DriverTaskReference {

std::optional<QString> name(const QString& taskId)
{
    // Anchored to the whole text: a "$" alone would also match before a final line feed.
    static const QRegularExpression generated(QRegularExpression::anchoredPattern(QStringLiteral(
        "desk-([0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{4}-[0-9a-f]{4}|"
        "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})")));
    if (generated.match(taskId).hasMatch())
        return std::nullopt;
    return taskId;
}

} // namespace pelorin::DriverTaskReference
