#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace pelorin {

// How the headline of a tool approval in a managed session reads.
namespace ManagedSessionPhrasing {

// A short verb phrase for tools we know; tool names are matched exactly, letter case included.
std::optional<QString> action(QStringView tool);

// "Zorevu wants to …", falling back to the tool's own name when we have no phrase for it.
QString approvalTitle(const QString& tool);

} // namespace ManagedSessionPhrasing
} // namespace pelorin
