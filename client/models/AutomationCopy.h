#pragma once

#include "client/models/DriverRefusal.h"

#include <QString>

#include <functional>
#include <optional>

namespace pelorin {

// Plain sentences for the reason codes the gateway gives automation states. Every function gives
// no value for an absent or empty code and a sentence for anything else; codes match exactly.
namespace AutomationCopy {

// A lookup of refusal sentences, answering no value for a code it does not know.
using RefusalSentence = std::function<std::optional<QString>(const QString& code)>;

// Why an account cannot be used: the driver's refusal sentence first, then our table.
std::optional<QString> accountReason(const std::optional<QString>& code,
                                     const RefusalSentence& refusalSentence = DriverRefusal::sentence);
// What the driver's watchdog reports.
std::optional<QString> watchdogReason(const std::optional<QString>& code);
// Why a run ended; a run handed to another computer ("remote_…") gets its own sentence.
std::optional<QString> runReason(const std::optional<QString>& code);

} // namespace AutomationCopy
} // namespace pelorin
