/*
 * Gathers what is known at each moment the desk may be quitting and writes a single log line for
 * the first of them. The three record calls each build a DeskQuitObservation and hand it to
 * record(), which lets one through, logs the result of line() and then marks the launch record.
 * start() and notePowerOff() only store times, so they have to come before the quit to have an
 * effect on the line.
 */
#include "desktop/lifecycle/DeskQuitRecorder.h"

namespace pelorin {

DeskQuitRecorder::DeskQuitRecorder(Options options) : options_(std::move(options)) {}

void DeskQuitRecorder::start(WallClock::time_point now)
{
    // A repeated start keeps the first time, so uptime counts from there.
    if (!startedAt_)
        startedAt_ = now;
}

void DeskQuitRecorder::notePowerOff(WallClock::time_point at)
{
    poweringOffAt_ = at;
}

bool DeskQuitRecorder::poweringOff(WallClock::time_point now) const
{
    // A clock set back since the announcement still counts as recent.
    return poweringOffAt_ && now - *poweringOffAt_ < recentPowerOff;
}

void DeskQuitRecorder::recordQuitRequest(const std::optional<QString>& source, WallClock::time_point now)
{
    DeskQuitObservation observation;
    observation.quitRequested = true;
    // Other sources, or none, set no code and end as user-quit, or as system-quit during a recent
    // power-off.
    if (source == QLatin1StringView("session"))
        observation.reasonCode = fourCharCode("logo");
    observation.poweringOff = poweringOff(now);
    record(observation, now);
}

void DeskQuitRecorder::recordQuitEvent(const DeskQuitEvent& event, WallClock::time_point now)
{
    DeskQuitObservation observation;
    observation.quitRequested = true;
    observation.fromQuitEvent = true;
    // A name is kept only together with a usable pid; otherwise the line names no sender at all.
    if (event.senderPID && *event.senderPID >= 1) {
        observation.senderPID = event.senderPID;
        observation.senderName = event.senderName;
    }
    observation.poweringOff = poweringOff(now);
    record(observation, now);
}

void DeskQuitRecorder::recordTermination(WallClock::time_point now)
{
    // quitRequested stays false, so the reason can only be system-quit or unknown. After a
    // recorded request this call writes nothing.
    DeskQuitObservation observation;
    observation.poweringOff = poweringOff(now);
    record(observation, now);
}

void DeskQuitRecorder::record(DeskQuitObservation observation, WallClock::time_point now)
{
    if (recorded_)
        return;
    // Set first: nothing below may lead to a second line.
    recorded_ = true;
    if (options_.log)
        options_.log(line(observation, options_.pid, options_.build, startedAt_, now));
    if (options_.markQuitRecorded)
        options_.markQuitRecorded();
}

QString DeskQuitRecorder::line(const DeskQuitObservation& observation, std::int32_t pid, const QString& build,
                               std::optional<WallClock::time_point> startedAt, WallClock::time_point now)
{
    const DeskQuitReason reason = DeskQuitObservation::classify(observation);
    // Without a start time the difference is zero and the line says uptime=0s.
    const double uptime = std::chrono::duration<double>(now - startedAt.value_or(now)).count();
    QStringList parts{QStringLiteral("reason=") + logName(reason)};
    // A signal during a recent power-off is classified as system-quit, so its sender is left out.
    if (reason == DeskQuitReason::quitEvent) {
        if (const auto sender = DeskQuitLogLine::senderFields(observation))
            parts.append(*sender);
    }
    parts.append(QStringLiteral("pid=%1").arg(pid));
    parts.append(QStringLiteral("build=") + build);
    parts.append(QStringLiteral("uptime=%1s").arg(DeskQuitLogLine::uptimeSeconds(uptime)));
    parts.append(QStringLiteral("at=") + deskLogTimestamp(now));
    return QStringLiteral("quit ") + parts.join(QLatin1Char(' '));
}

} // namespace pelorin
