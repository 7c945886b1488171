/*
 * Supplies the sink for launch and quit lines and the UTC time text that launch records also store
 * and are checked against.
 */
#include "desktop/lifecycle/DeskLifecycleLog.h"

#include <QDateTime>
#include <QTimeZone>

namespace pelorin {

Q_LOGGING_CATEGORY(deskQuitLog, "com.lindqvale.vantra.desktop.quit")

DeskLogSink deskQuitLogSink()
{
    return [](const QString& line) { qCInfo(deskQuitLog).noquote() << line; };
}

QString deskLogTimestamp(WallClock::time_point at)
{
    // Floor rounds to the earlier second before 1970 too: -0.5 s becomes -1, where a cast would
    // give 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QLatin1Char('Z');
}

} // namespace pelorin
