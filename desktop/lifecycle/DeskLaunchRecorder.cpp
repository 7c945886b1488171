#include "desktop/lifecycle/DeskLaunchRecorder.h"

#include "desktop/support/SupportDiagnostics.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace pelorin {

namespace {

// The name of the program a process runs, without the mark of a replaced file.
std::optional<QString> executableName(const QString& exeLink)
{
    QString target = QFile::symLinkTarget(exeLink);
    if (target.isEmpty())
        return std::nullopt;
    if (target.endsWith(QLatin1StringView(" (deleted)")))
        target.chop(10);
    return QFileInfo(target).fileName();
}

// The name the kernel keeps for a process of this user whose executable it hides (a non-dumpable
// one, as an installed desk is): its program's file name at its exec, cut to the kernel's 15 bytes.
std::optional<QString> hiddenExecutableName(const QString& process)
{
    if (QFileInfo(process).ownerId() != ::geteuid())
        return std::nullopt;
    QFile comm(process + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray name = comm.read(64);
    if (name.endsWith('\n'))
        name.chop(1);
    if (name.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(name);
}

// The state letter of /proc/<pid>/stat, after the name in parentheses, which may hold anything.
std::optional<QChar> processState(const QString& statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return std::nullopt;
    return QChar::fromLatin1(line.at(close + 2));
}

} // namespace

DeskLaunchRecorder::DeskLaunchRecorder(Options options) : options_(std::move(options)) {}

DeskLaunchRecorder::~DeskLaunchRecorder()
{
    waitForSave();
}

DeskLaunchRecorder::Options DeskLaunchRecorder::liveOptions(FileSystem& fs, bool fixture)
{
    const std::int32_t pid = ::getpid();
    Options options;
    if (!fixture)
        options.file = DeskLaunchRecordFile::standard(fs);
    options.pid = pid;
    options.build = SupportDiagnostics::Release::current().commit;
    options.log = deskQuitLogSink();
    options.previousIsRunning = [pid](const DeskLaunchRecord& record) { return isRunningDesk(record, pid); };
    options.fixture = fixture;
    options.writesAside = true;
    return options;
}

void DeskLaunchRecorder::start(WallClock::time_point now)
{
    if (record_ || options_.fixture)
        return;
    // With nowhere to keep the record the start is still logged.
    const auto previous = options_.file ? options_.file->load() : std::nullopt;
    record_ = DeskLaunchRecord{options_.pid, options_.build, now, false};
    const bool previousRuns = previous && options_.previousIsRunning && options_.previousIsRunning(*previous);
    if (!previous || previous->quitRecorded) {
        if (options_.file)
            save(*record_);
    } else if (!previousRuns) {
        if (options_.log)
            options_.log(unrecordedStopLine(*previous, now));
        save(*record_);
    }
    // A running copy keeps its own record.
    if (options_.log)
        options_.log(startLine(options_.pid, options_.build, now));
}

void DeskLaunchRecorder::save(const DeskLaunchRecord& record)
{
    if (!options_.writesAside) {
        options_.file->save(record);
        return;
    }
    saving_ = std::async(std::launch::async, [file = *options_.file, record] { file.save(record); });
}

void DeskLaunchRecorder::waitForSave()
{
    if (saving_.valid())
        saving_.get();
}

void DeskLaunchRecorder::markQuitRecorded()
{
    if (!record_ || !options_.file)
        return;
    waitForSave();
    auto stored = options_.file->load();
    if (!stored || stored->pid != record_->pid)
        return;
    const auto apart = stored->startedAt > record_->startedAt ? stored->startedAt - record_->startedAt
                                                              : record_->startedAt - stored->startedAt;
    if (apart >= std::chrono::seconds(1))
        return;
    // The file keeps whole seconds; the record in memory does not.
    stored->quitRecorded = true;
    options_.file->save(*stored);
}

bool DeskLaunchRecorder::isRunningDesk(const DeskLaunchRecord& record, std::int32_t ownPid, const QString& procRoot)
{
    if (record.pid == ownPid || record.pid <= 0)
        return false;
    const QString process = procRoot + QLatin1Char('/') + QString::number(record.pid);
    const auto state = processState(process + QStringLiteral("/stat"));
    // A zombie or a dead process has ended, whatever it was.
    if (!state || *state == QLatin1Char('Z') || *state == QLatin1Char('X') || *state == QLatin1Char('x'))
        return false;
    const auto ours = executableName(procRoot + QLatin1Char('/') + QString::number(ownPid) + QStringLiteral("/exe"));
    if (!ours)
        return false;
    if (const auto theirs = executableName(process + QStringLiteral("/exe")))
        return *theirs == *ours;
    const QFileInfo link(process + QStringLiteral("/exe"));
    const auto hidden = link.isSymLink() ? hiddenExecutableName(process) : std::nullopt;
    return hidden && *hidden == QString::fromUtf8(ours->toUtf8().left(15));
}

QString DeskLaunchRecorder::startLine(std::int32_t pid, const QString& build, WallClock::time_point at)
{
    return QStringLiteral("start pid=%1 build=%2 at=%3").arg(pid).arg(build, deskLogTimestamp(at));
}

QString DeskLaunchRecorder::unrecordedStopLine(const DeskLaunchRecord& previous, WallClock::time_point at)
{
    return QStringLiteral("previous-run ended without a quit record (the app was stopped without being asked: "
                          "force quit, crash or a system kill) pid=%1 build=%2 started_at=%3 at=%4")
        .arg(previous.pid)
        .arg(previous.build, deskLogTimestamp(previous.startedAt), deskLogTimestamp(at));
}

} // namespace pelorin
