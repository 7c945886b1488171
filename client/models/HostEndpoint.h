#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace pelorin {

// Whether a typed computer address can be used, and if not, the one sentence that tells the
// owner why. Pure functions, usable from any thread.
namespace HostEndpoint {

// The domain suffix of Tailscale machine names, with its leading dot.
inline constexpr QStringView tailscaleMachineSuffix = u".ts.net";

// None for a usable address: https to any host, or http to a loopback name, a Tailscale name or
// a Tailscale address. The port is never examined.
std::optional<QString> validationMessage(const QString& address);

} // namespace HostEndpoint

} // namespace pelorin
