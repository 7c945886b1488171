#include "desktop/accounts/MacAccountSetupPendingBackings.h"

#include "base/AtomicFile.h"
#include "client/core/JsonNumber.h"
#include "client/models/UuidText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QUuid>

#include <algorithm>

namespace pelorin {

MacAccountSetupPendingFileBacking::MacAccountSetupPendingFileBacking(QString path, FileSystem& fs,
                                                                     qsizetype maximumBytes, const WallClock& clock)
    : path_(std::move(path)), fs_(fs), maximumBytes_(std::max<qsizetype>(maximumBytes, 0)), clock_(clock)
{
    const QFileInfo info(path_);
    folder_ = QFile::encodeName(info.path()).toStdString();
    name_ = QFile::encodeName(info.fileName()).toStdString();
}

std::optional<QString> MacAccountSetupPendingFileBacking::standardPath(const QString& xdgDataHome,
                                                                       const QString& home)
{
    QString dataHome;
    if (QDir::isAbsolutePath(xdgDataHome))
        dataHome = xdgDataHome;
    else if (QDir::isAbsolutePath(home))
        dataHome = home + QLatin1String("/.local/share");
    else
        return std::nullopt;
    return QDir::cleanPath(dataHome + QLatin1Char('/') + QLatin1String(folderPath) + QLatin1Char('/')
                           + QLatin1String(fileName));
}

Expected<std::optional<QByteArray>, MacAccountSetupPendingBackingError> MacAccountSetupPendingFileBacking::load()
{
    const std::string path = folder_ + "/" + name_;
    auto read = AtomicFile::read(fs_, path, static_cast<std::uint64_t>(maximumBytes_));
    if (!read) {
        if (read.error().code != FileError::Code::fileReadCorruptFile)
            return Unexpected{MacAccountSetupPendingBackingError(read.error())};
        // Refused before reading: too large only when a regular file stands there, anything
        // else (a link, a folder) cannot be read as the document.
        const auto status = fs_.statusAt(AT_FDCWD, path, false);
        const bool oversized = status && status->kind == FileStatus::Kind::regular
                               && status->size > static_cast<std::uint64_t>(maximumBytes_);
        return Unexpected{MacAccountSetupPendingBackingError(oversized ? MacAccountSetupPendingFault::tooLarge
                                                                       : MacAccountSetupPendingFault::unreadable)};
    }
    if (!*read)
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(QByteArray::fromStdString(**read));
}

std::optional<MacAccountSetupPendingBackingError> MacAccountSetupPendingFileBacking::save(const QByteArray& bytes)
{
    const auto folder = AtomicFile::preparePrivateFolder(fs_, folder_);
    if (!folder)
        return folder.error();
    AtomicFile::WriteOptions options;
    options.temporaryName = "." + name_ + "." + upperUuidText(QUuid::createUuid()).toStdString() + ".tmp";
    if (auto failed = AtomicFile::write(fs_, *folder, name_, std::string_view(bytes.constData(), bytes.size()),
                                        AtomicFile::Publish::replace, options))
        return *failed;
    return std::nullopt;
}

std::optional<MacAccountSetupPendingBackingError> MacAccountSetupPendingFileBacking::setAside()
{
    // The folder is opened, never made: with no folder there is no document to move.
    auto opened = fs_.open(AT_FDCWD, folder_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!opened)
        return FileError::fromErrno(opened.error(), FileError::Action::writing, "open", folder_);
    const AtomicFile::Folder folder{std::move(opened).value(), folder_};
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch());
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(now.count(), Qt::UTC).toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss'Z'"));
    const auto moved = AtomicFile::setAside(fs_, folder, name_, "unreadable-" + stamp.toStdString());
    if (!moved)
        return moved.error();
    return std::nullopt;
}

MacAccountSetupPendingDefaultsBacking::MacAccountSetupPendingDefaultsBacking(PreferencesStore& defaults, QString key)
    : defaults_(defaults), key_(std::move(key))
{
}

Expected<std::optional<QByteArray>, MacAccountSetupPendingBackingError> MacAccountSetupPendingDefaultsBacking::load()
{
    const QJsonValue value = defaults_.value(key_);
    if (value.isUndefined())
        return std::optional<QByteArray>();
    if (!value.isArray())
        return Unexpected{MacAccountSetupPendingBackingError(MacAccountSetupPendingFault::unreadable)};
    return std::optional<QByteArray>(jsonText(value));
}

std::optional<MacAccountSetupPendingBackingError> MacAccountSetupPendingDefaultsBacking::save(const QByteArray& bytes)
{
    const auto document = parseJson(bytes);
    if (!document || !document->isArray())
        return MacAccountSetupPendingFault::notPersisted;
    if (!defaults_.setValue(key_, document->toArray()))
        return MacAccountSetupPendingFault::notPersisted;
    return std::nullopt;
}

std::optional<MacAccountSetupPendingBackingError> MacAccountSetupPendingDefaultsBacking::setAside()
{
    const QJsonValue value = defaults_.value(key_);
    if (value.isUndefined())
        return std::nullopt;
    // The key goes only once its value is kept under the other name.
    if (defaults_.setValue(key_ + QLatin1String(".unreadable"), value))
        defaults_.remove(key_);
    return std::nullopt;
}

Expected<std::optional<QByteArray>, MacAccountSetupPendingBackingError> MacAccountSetupPendingObstructedBacking::load()
{
    return Unexpected{MacAccountSetupPendingBackingError(reason_)};
}

std::optional<MacAccountSetupPendingBackingError> MacAccountSetupPendingObstructedBacking::save(const QByteArray&)
{
    return reason_;
}

std::optional<MacAccountSetupPendingBackingError> MacAccountSetupPendingObstructedBacking::setAside()
{
    return reason_;
}

} // namespace pelorin
