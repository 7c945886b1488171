#pragma once

#include "desktop/lifecycle/DeskLifecycleLog.h"
#include "desktop/lifecycle/DeskQuitReason.h"
#include "desktop/loginitem/DeskAppHooks.h"

#include <functional>
#include <optional>

namespace pelorin {

// A request to quit from outside the app, as a termination signal brings it.
struct DeskQuitEvent {
    std::optional<std::int32_t> senderPID;
    // The sender's process name, when it could still be read.
    std::optional<QString> senderName;

    bool operator==(const DeskQuitEvent&) const = default;
};

// Writes the one quit line of this process: the first of the quit request (from the menu, the
// session or a signal) and termination writes it, anything later nothing. Right after the line
// the launch record is marked. Main thread only; it never delays the quit.
class DeskQuitRecorder : public DeskQuitRecording {
public:
    // A power-off announced less than this long ago makes an unexplained quit the system's.
    static constexpr std::chrono::seconds recentPowerOff{300};

    struct Options {
        std::int32_t pid = 0;
        QString build;
        DeskLogSink log;
        // Called right after the line is written.
        std::function<void()> markQuitRecorded;
    };

    explicit DeskQuitRecorder(Options options);

    void start(WallClock::time_point now) override;
    // `source`: "menu" is the owner's Quit, "session" the session manager asking at logout.
    void recordQuitRequest(const std::optional<QString>& source, WallClock::time_point now) override;
    void recordTermination(WallClock::time_point now) override;
    // A quit request that came as a signal from another process.
    void recordQuitEvent(const DeskQuitEvent& event, WallClock::time_point now);
    // The system announced that it is powering off; only the latest announcement counts.
    void notePowerOff(WallClock::time_point at);

    bool recorded() const { return recorded_; }

    static QString line(const DeskQuitObservation& observation, std::int32_t pid, const QString& build,
                        std::optional<WallClock::time_point> startedAt, WallClock::time_point now);

private:
    bool poweringOff(WallClock::time_point now) const;
    void record(DeskQuitObservation observation, WallClock::time_point now);

    Options options_;
    std::optional<WallClock::time_point> startedAt_;
    std::optional<WallClock::time_point> poweringOffAt_;
    bool recorded_ = false;
};

} // namespace pelorin
