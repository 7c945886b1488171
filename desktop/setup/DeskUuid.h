#pragma once

#include "companion/protocol/Uuid.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace pelorin {

// The companion messages carry their own UUID value; the desk's records carry QUuid.
Uuid companionUuid(const QUuid& uuid);
QUuid deskUuid(const Uuid& uuid);
Uuid newCompanionUuid();
std::optional<Uuid> companionUuidFromText(const QString& text);

} // namespace pelorin
