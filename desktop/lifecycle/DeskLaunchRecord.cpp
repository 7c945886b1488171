/*
 * Turns a launch record into compact JSON and back, and keeps it in one file of the state folder.
 * Reading is strict: a wrong type, number or time makes the whole record none, and load reports
 * that just like a missing file. The recorder then treats the launch as one with no previous run
 * to report. Times are written and checked with the same formatter as the log lines.
 */
#include "desktop/lifecycle/DeskLaunchRecord.h"

#include "base/AtomicFile.h"
#include "client/core/JsonNumber.h"
#include "desktop/lifecycle/DeskLifecycleLog.h"
#include "desktop/persistence/DesktopStateFolder.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace pelorin {

namespace {

std::optional<WallClock::time_point> parseWholeSecondUtc(const QString& text)
{
    // Exactly YYYY-MM-DDTHH:MM:SSZ; the formatter's own output is the only accepted spelling.
    if (text.size() != 20 || !text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return std::nullopt;
    const auto at = WallClock::time_point(std::chrono::seconds(parsed.toSecsSinceEpoch()));
    // Formatting the result again catches what the length and the final Z let through: "2025-01-31
    // 09:15:02Z" also has 20 characters, but its space can never match the formatter's T.
    if (deskLogTimestamp(at) != text)
        return std::nullopt;
    return at;
}

} // namespace

QByteArray DeskLaunchRecord::encode() const
{
    const QJsonObject object{{QStringLiteral("pid"), qint64(pid)},
                             {QStringLiteral("build"), build},
                             {QStringLiteral("startedAt"), deskLogTimestamp(startedAt)},
                             {QStringLiteral("quitRecorded"), quitRecorded}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<DeskLaunchRecord> DeskLaunchRecord::decode(const QByteArray& bytes)
{
    const auto document = parseJsonObject(bytes);
    if (!document)
        return std::nullopt;
    const QJsonObject& object = *document;
    const QJsonValue pid = object.value(QLatin1StringView("pid"));
    const QJsonValue build = object.value(QLatin1StringView("build"));
    const QJsonValue startedAt = object.value(QLatin1StringView("startedAt"));
    const QJsonValue quitRecorded = object.value(QLatin1StringView("quitRecorded"));
    if (!pid.isDouble() || !build.isString() || !startedAt.isString() || !quitRecorded.isBool())
        return std::nullopt;
    const double number = pid.toDouble();
    // Checked before the cast below, since converting a double outside the range of the integer is
    // undefined. 12.5 and 2147483648 both give none.
    if (!std::isfinite(number) || number != std::trunc(number) ||
        number < double(std::numeric_limits<std::int32_t>::min()) ||
        number > double(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    const auto at = parseWholeSecondUtc(startedAt.toString());
    if (!at)
        return std::nullopt;
    return DeskLaunchRecord{std::int32_t(number), build.toString(), *at, quitRecorded.toBool()};
}

// Only a pointer to the file system is kept, so it must outlive this object and its copies,
// including the one the recorder hands to its writing thread.
DeskLaunchRecordFile::DeskLaunchRecordFile(FileSystem& fs, std::string folder) : fs_(&fs), folder_(std::move(folder))
{
}

// With none the recorder still logs the start, but has no record to compare or mark.
std::optional<DeskLaunchRecordFile> DeskLaunchRecordFile::standard(FileSystem& fs)
{
    const auto folder = DesktopStateFolder::forCurrentUser();
    if (!folder)
        return std::nullopt;
    return DeskLaunchRecordFile(fs, folder->toStdString());
}

std::optional<DeskLaunchRecord> DeskLaunchRecordFile::load() const
{
    const auto bytes = AtomicFile::read(*fs_, folder_ + "/" + fileName, maxSize);
    // The read answers in two layers, and either one being empty means there is no record to
    // decode.
    if (!bytes || !*bytes)
        return std::nullopt;
    return DeskLaunchRecord::decode(QByteArray::fromStdString(**bytes));
}

bool DeskLaunchRecordFile::save(const DeskLaunchRecord& record) const
{
    // The write goes through the folder prepared here, so nothing is written when that fails.
    auto folder = AtomicFile::preparePrivateFolder(*fs_, folder_);
    if (!folder)
        return false;
    const QByteArray bytes = record.encode();
    // The write returns something only when it fails, hence the negation. The view borrows from
    // bytes, which stays alive through the call.
    return !AtomicFile::write(*fs_, *folder, fileName, std::string_view(bytes.constData(), bytes.size()),
                              AtomicFile::Publish::replace);
}

} // namespace pelorin
