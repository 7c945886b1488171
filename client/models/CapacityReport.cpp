#include "client/models/CapacityReport.h"

namespace pelorin {

QString CapacityStaleness::age(double, const QDateTime&) { return {}; }
QString CapacityStaleness::reason(const QString&) { return {}; }
std::optional<QString> CapacityStaleness::note(const CapacityReport&, const QDateTime&) { return std::nullopt; }

} // namespace pelorin
