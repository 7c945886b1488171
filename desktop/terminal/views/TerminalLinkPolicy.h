#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace pelorin {

// Which links a program in the terminal may have opened: web links with a host, nothing else.
namespace TerminalLinkPolicy {

std::optional<QUrl> safeURL(const QString& linkText);

} // namespace TerminalLinkPolicy

} // namespace pelorin
