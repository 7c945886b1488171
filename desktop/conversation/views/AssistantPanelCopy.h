#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// Texts of the assistant's side column that are counted or chosen rather than fixed.
namespace AssistantPanelCopy {

// The caption of the link to the questions waiting for the owner; none below one.
std::optional<QString> questionsWaiting(int count);

} // namespace AssistantPanelCopy
} // namespace pelorin
