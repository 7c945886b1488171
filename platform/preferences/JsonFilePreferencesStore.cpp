#include "platform/preferences/JsonFilePreferencesStore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closing reports the last write error on some file systems, so it is checked once.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

enum class ReadResult { read, missing, failed, tooLarge };

ReadResult readWhole(const QByteArray& path, QByteArray& out)
{
    const Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadResult::failed;
        if (n == 0)
            return ReadResult::read;
        out.append(buffer, n);
        if (out.size() > JsonFilePreferencesStore::maximumFileSize)
            return ReadResult::tooLarge;
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Makes each missing folder of the path private to the owner; folders that exist are left as
// they are.
bool makeFolders(const QString& folder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString built;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(built);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    return ::stat(QFile::encodeName(absolute).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool syncFolder(const QString& folder)
{
    const Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

bool replaceAtomically(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeFolders(folder))
        return false;
    QByteArray temporary = QFile::encodeName(folder + QLatin1String("/.") + QFileInfo(path).fileName() +
                                             QLatin1String(".XXXXXX"));
    Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid())
        return false;
    const bool written = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    if (!fd.close() || !written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return syncFolder(folder);
}

// Moves the file to a fresh name beside it; the name is reserved first, so nothing is replaced.
// A file that is already gone needs no moving.
bool moveAside(const QString& path, std::optional<QString>& movedTo)
{
    QByteArray reserved = QFile::encodeName(path + QLatin1String(".malformed-XXXXXX"));
    Fd fd(::mkostemp(reserved.data(), O_CLOEXEC));
    if (!fd.valid())
        return false;
    fd.close();
    if (::rename(QFile::encodeName(path).constData(), reserved.constData()) != 0) {
        const bool gone = errno == ENOENT;
        ::unlink(reserved.constData());
        return gone;
    }
    movedTo = QFile::decodeName(reserved);
    return true;
}

} // namespace

JsonFilePreferencesStore::JsonFilePreferencesStore(QString filePath) : path_(std::move(filePath))
{
    QByteArray bytes;
    switch (readWhole(QFile::encodeName(path_), bytes)) {
    case ReadResult::missing:
        return;
    case ReadResult::failed:
        loadIssue_ = LoadIssue::unreadable;
        return;
    case ReadResult::tooLarge:
        loadIssue_ = LoadIssue::malformed;
        malformedFileInPlace_ = true;
        return;
    case ReadResult::read:
        break;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        loadIssue_ = LoadIssue::malformed;
        malformedFileInPlace_ = true;
        return;
    }
    values_ = document.object();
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
    return save();
}

bool JsonFilePreferencesStore::remove(const QString& key)
{
    values_.remove(key);
    return save();
}

bool JsonFilePreferencesStore::save()
{
    if (loadIssue_ == LoadIssue::unreadable)
        return false;
    const QByteArray bytes = QJsonDocument(values_).toJson(QJsonDocument::Indented);
    if (bytes.size() > maximumFileSize)
        return false;
    if (malformedFileInPlace_) {
        if (!moveAside(path_, setAsidePath_))
            return false;
        malformedFileInPlace_ = false;
    }
    return replaceAtomically(path_, bytes);
}

} // namespace pelorin
