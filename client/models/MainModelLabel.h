#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace pelorin {

// The product names the owner sees for model identifiers.
namespace MainModelLabel {

// Only identifiers we know a product name for give one; the rest are shown as they came.
std::optional<QString> product(QStringView identifier);

// A name the computer advertises wins, unless it says nothing beyond the identifier itself.
QString menu(const QString& identifier, const std::optional<QString>& advertisedName);

} // namespace MainModelLabel
} // namespace pelorin
