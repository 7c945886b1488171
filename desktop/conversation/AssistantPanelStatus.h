#pragma once

#include "client/models/LeadTarget.h"
#include "desktop/conversation/AssistantReadiness.h"

#include <QString>

namespace pelorin {

// What the assistant is doing, as the toolbar button and the side panel's header tell it.
enum class AssistantPanelStatus { working, ready, notSetUp, checking };

// A send in flight or a turn in progress is work; a bound session says running or not; without
// one, readiness decides.
AssistantPanelStatus assistantPanelStatus(const LeadTargetResolution& resolution, const AssistantReadiness& readiness,
                                          bool sending);

// "Working", "Ready", "Not set up", "Checking".
QString statusWord(AssistantPanelStatus status);

} // namespace pelorin
