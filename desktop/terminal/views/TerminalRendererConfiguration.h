#pragma once

#include "desktop/terminal/emulator/TerminalEmulatorView.h"

#include <QFont>

namespace pelorin {

// What every pane's emulator view is made with, and the colours it is drawn in.
namespace TerminalRendererConfiguration {

TerminalEmulatorOptions terminalOptions();
// 13-point JetBrains Mono, or the system's fixed-width font at 13 points where it is missing.
QFont paneFont();
// The design system's colours in the scheme the view is drawn in.
void applyAppearance(TerminalEmulatorView& view);

} // namespace TerminalRendererConfiguration

} // namespace pelorin
