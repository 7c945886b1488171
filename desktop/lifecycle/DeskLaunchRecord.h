#pragma once

#include "base/FileSystem.h"
#include "client/core/async/Clock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace pelorin {

// What one run of the desk leaves behind at launch, so that the next launch can tell whether it
// ended in order. Times are kept to the whole second.
struct DeskLaunchRecord {
    std::int32_t pid = 0;
    // The short source commit of the build, not its build number.
    QString build;
    WallClock::time_point startedAt;
    bool quitRecorded = false;

    bool operator==(const DeskLaunchRecord&) const = default;

    // {"pid":…,"build":"…","startedAt":"2025-01-31T09:15:02Z","quitRecorded":false}
    QByteArray encode() const;
    // All four keys with their types; other keys are ignored. A fractional second, another zone
    // or a pid outside 32 bits gives none.
    static std::optional<DeskLaunchRecord> decode(const QByteArray& bytes);
};

// "launch-record.json" in the desk's state folder, written through AtomicFile: the folder is
// made private (0700) if missing, the file is 0600 and replaced whole, and a read is capped, since
// this runs before the start-up has looked at the folder.
class DeskLaunchRecordFile {
public:
    static constexpr auto fileName = "launch-record.json";
    // A record is a few dozen bytes; anything much larger is not ours.
    static constexpr std::uint64_t maxSize = 16 * 1024;

    DeskLaunchRecordFile(FileSystem& fs, std::string folder);

    // In the state folder of the current user; none without an absolute home folder.
    static std::optional<DeskLaunchRecordFile> standard(FileSystem& fs);

    // None when the file is missing, unreadable or not a record.
    std::optional<DeskLaunchRecord> load() const;
    // True when the record was written.
    bool save(const DeskLaunchRecord& record) const;

    const std::string& folder() const { return folder_; }

private:
    FileSystem* fs_;
    std::string folder_;
};

} // namespace pelorin
