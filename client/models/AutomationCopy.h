#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// Plain sentences for the reason codes the gateway gives automation states. Every function gives
// no value for an absent or empty code and a sentence for anything else; codes match exactly.
namespace AutomationCopy {

// Why an account cannot be used: the driver's refusal sentence (DriverRefusal) first, then our table.
std::optional<QString> accountReason(const std::optional<QString>& code);
// What the driver's watchdog reports.
std::optional<QString> watchdogReason(const std::optional<QString>& code);
// Why a run ended; a run handed to another computer ("remote_…") gets its own sentence.
std::optional<QString> runReason(const std::optional<QString>& code);

} // namespace AutomationCopy
} // namespace pelorin
