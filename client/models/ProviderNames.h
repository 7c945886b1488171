#pragma once

#include <QString>

namespace pelorin {

// The name the owner sees for a provider id.
namespace ProviderNames {

// The known ids by exact match; any other id capitalised word by word. Never fails.
QString name(const QString& id);

} // namespace ProviderNames
} // namespace pelorin
