#pragma once

#include "client/core/async/Clock.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>

namespace pelorin {

Q_DECLARE_LOGGING_CATEGORY(deskQuitLog)

// Where the launch and quit lines go: one finished line each. The app writes them to the "quit"
// category of the desk's log; tests keep them.
using DeskLogSink = std::function<void(const QString& line)>;

// The desk's log, category "com.lindqvale.vantra.desktop.quit", at the info level.
DeskLogSink deskQuitLogSink();

// The time of a launch or quit line: UTC to the whole second, as 2025-01-31T09:15:02Z.
QString deskLogTimestamp(WallClock::time_point at);

} // namespace pelorin
