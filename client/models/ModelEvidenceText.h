#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// One line saying which model was asked for and which one ran.
namespace ModelEvidenceText {

// A side that is absent or blank does not count; two sides that differ at all, letter case
// included, are both named.
std::optional<QString> text(const std::optional<QString>& requested, const std::optional<QString>& observed);

} // namespace ModelEvidenceText
} // namespace pelorin
