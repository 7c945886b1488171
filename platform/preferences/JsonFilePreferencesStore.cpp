/*
 * Answers lookups from an object in memory and writes that whole object out on a change. The
 * constructor and synchronize() load through read(), whose outcome decides whether save() may
 * write, has to move a malformed file aside first, or refuses. setValue() and remove() change
 * memory first, then go through saveOrRemember(), which holds the key in unsaved_ until a save
 * succeeds. synchronize() lays those held keys over the file's present content.
 */
#include "platform/preferences/JsonFilePreferencesStore.h"

#include "base/AtomicFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <string_view>

namespace pelorin {
namespace {

std::string joined(const std::string& folder, const std::string& name)
{
    // The folder must not be empty, as back() needs a character; the constructor falls back to "."
    // or "/" for this.
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

JsonFilePreferencesStore::JsonFilePreferencesStore(QString filePath, FileSystem& fs)
    : fs_(fs), path_(std::move(filePath))
{
    const std::string path = QFile::encodeName(path_).toStdString();
    const auto slash = path.rfind('/');
    // "/a/b.json" splits into "/a" and "b.json", "/b.json" into "/" and "b.json", and a bare
    // "b.json" into "." and "b.json". A path ending in a slash leaves the name empty, and save()
    // then refuses.
    folder_ = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
    name_ = slash == std::string::npos ? path : path.substr(slash + 1);

    switch (read(values_)) {
    case Read::values:
    case Read::absent:
        break;
    case Read::malformed:
        loadIssue_ = LoadIssue::malformed;
        malformedFileInPlace_ = true;
        break;
    case Read::unreadable:
        loadIssue_ = LoadIssue::unreadable;
        break;
    }
}

JsonFilePreferencesStore::Read JsonFilePreferencesStore::read(QJsonObject& into) const
{
    const std::string path = QFile::encodeName(path_).toStdString();
    const auto read = AtomicFile::read(fs_, path, static_cast<std::uint64_t>(maximumFileSize));
    if (!read) {
        // The read refuses a regular file only for its size: that one is malformed. A link, a
        // folder or anything else in its place is the owner's to sort out and is left alone.
        if (read.error().code == FileError::Code::fileReadCorruptFile) {
            const auto status = fs_.statusAt(AT_FDCWD, path, false);
            if (status && status->kind == FileStatus::Kind::regular)
                return Read::malformed;
        }
        return Read::unreadable;
    }
    if (!read->has_value())
        return Read::absent;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(**read), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Read::malformed;
    // Written only on success, so a failed read leaves the caller's object as it was.
    into = document.object();
    return Read::values;
}

bool JsonFilePreferencesStore::synchronize()
{
    QJsonObject file;
    switch (read(file)) {
    case Read::unreadable:
        loadIssue_ = LoadIssue::unreadable;
        return false;
    case Read::malformed:
        // Kept as they are, and moved aside before the next write.
        loadIssue_ = LoadIssue::malformed;
        malformedFileInPlace_ = true;
        return true;
    case Read::absent:
    case Read::values:
        break;
    }
    // Both are reset before the save below: save() refuses while the issue is unreadable, and
    // would move a good file aside if the flag stayed set.
    loadIssue_ = LoadIssue::none;
    malformedFileInPlace_ = false;
    // Only the keys this store changed without saving win over the file.
    for (const QString& key : std::as_const(unsaved_)) {
        // Undefined here means the key was removed in memory. With {a:1, b:2} in the file, b
        // removed and c set to 3, the result is {a:1, c:3}.
        const QJsonValue mine = values_.value(key);
        if (mine.isUndefined())
            file.remove(key);
        else
            file.insert(key, mine);
    }
    // Replaced only after the loop, which still takes this store's own values from it.
    values_ = file;
    // A failed save keeps the keys for the next attempt; the answer is still true, since it tells
    // of the reading.
    if (!unsaved_.isEmpty() && save())
        unsaved_.clear();
    return true;
}

QString JsonFilePreferencesStore::defaultFilePath(const QString& xdgConfigHome, const QString& home)
{
    const QString configHome =
        QDir::isAbsolutePath(xdgConfigHome) ? xdgConfigHome : home + QLatin1String("/.config");
    return QDir::cleanPath(configHome + QLatin1String("/VantraDesktop/preferences.json"));
}

QString JsonFilePreferencesStore::defaultFilePath()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        if (const passwd* entry = ::getpwuid(::getuid()))
            home = QFile::decodeName(entry->pw_dir);
    }
    return defaultFilePath(qEnvironmentVariable("XDG_CONFIG_HOME"), home);
}

QJsonValue JsonFilePreferencesStore::value(const QString& key) const
{
    return values_.value(key);
}

bool JsonFilePreferencesStore::setValue(const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        return remove(key);
    values_.insert(key, value);
    return saveOrRemember(key);
}

bool JsonFilePreferencesStore::remove(const QString& key)
{
    values_.remove(key);
    return saveOrRemember(key);
}

bool JsonFilePreferencesStore::saveOrRemember(const QString& key)
{
    // Noted before the save, so that a failure leaves the key for synchronize() to merge.
    unsaved_.insert(key);
    // A save writes every value, the ones an earlier save could not write too.
    if (!save())
        return false;
    unsaved_.clear();
    return true;
}

bool JsonFilePreferencesStore::save()
{
    if (loadIssue_ == LoadIssue::unreadable || name_.empty())
        return false;
    const QByteArray bytes = QJsonDocument(values_).toJson(QJsonDocument::Indented);
    // A larger file would be taken as malformed on the next read. Checking before the move below
    // leaves the existing file in place when the write is refused.
    if (bytes.size() > maximumFileSize)
        return false;
    const auto folder = AtomicFile::preparePrivateFolder(fs_, folder_);
    if (!folder)
        return false;
    if (malformedFileInPlace_) {
        const auto aside = AtomicFile::setAside(fs_, *folder, name_, "malformed");
        if (aside) {
            setAsidePath_ = QFile::decodeName(QByteArray::fromStdString(joined(folder_, *aside)));
        } else {
            // A file that is already gone needs no moving.
            const FileError& failure = aside.error();
            const bool gone = failure.code == FileError::Code::system && failure.operation == "rename" &&
                              failure.systemError == ENOENT;
            if (!gone)
                return false;
        }
        // Cleared before the write, so a save after a failed write does not try the move again.
        malformedFileInPlace_ = false;
    }
    const std::string_view content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return !AtomicFile::write(fs_, *folder, name_, content, AtomicFile::Publish::replace);
}

} // namespace pelorin
