#include "client/models/DriverRefusal.h"

namespace pelorin {

std::optional<QString> DriverRefusal::sentence(const QString&) { return std::nullopt; }
QString DriverRefusal::message(const SavedRuntimeOperation&) { return {}; }

} // namespace pelorin
