#pragma once

#include "desktop/lifecycle/DeskLaunchRecord.h"
#include "desktop/lifecycle/DeskLifecycleLog.h"
#include "desktop/loginitem/DeskAppHooks.h"

#include <QString>

#include <functional>
#include <future>
#include <optional>

namespace pelorin {

// The record of this launch and the report of a previous run that stopped without a quit record
// (killed, crashed). A record whose process still runs as the desk belongs to the running copy
// and is left alone. One per process; main thread only.
class DeskLaunchRecorder : public DeskLaunchRecording {
public:
    struct Options {
        // None on the offline fixture, and where there is no home folder to keep it in.
        std::optional<DeskLaunchRecordFile> file;
        std::int32_t pid = 0;
        QString build;
        DeskLogSink log;
        // Whether the process of a previous record still runs as the desk.
        std::function<bool(const DeskLaunchRecord&)> previousIsRunning;
        // The offline fixture: nothing is read, written or logged.
        bool fixture = false;
        // The start's record is written on a thread of its own, so the first window does not
        // wait for the disk; the quit's marking and the recorder's end wait for that write.
        bool writesAside = false;
    };

    explicit DeskLaunchRecorder(Options options);
    ~DeskLaunchRecorder() override;

    // The live recorder of this process; `fixture` leaves the file out.
    static Options liveOptions(FileSystem& fs, bool fixture);

    // At most once per process.
    void start(WallClock::time_point now) override;
    // Marks this process's record on disk as having logged its quit; a record another copy wrote
    // is never marked.
    void markQuitRecorded();

    const std::optional<DeskLaunchRecord>& record() const { return record_; }

    // The process of `record` runs as this same program: another pid than `ownPid`, alive and not
    // a zombie under `procRoot`, and its executable has our executable's name (another release of
    // the desk counts).
    static bool isRunningDesk(const DeskLaunchRecord& record, std::int32_t ownPid,
                              const QString& procRoot = QStringLiteral("/proc"));

    static QString startLine(std::int32_t pid, const QString& build, WallClock::time_point at);
    static QString unrecordedStopLine(const DeskLaunchRecord& previous, WallClock::time_point at);

private:
    void save(const DeskLaunchRecord& record);
    void waitForSave();

    Options options_;
    std::optional<DeskLaunchRecord> record_;
    std::future<void> saving_;
};

} // namespace pelorin
