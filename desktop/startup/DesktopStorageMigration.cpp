/*
 * Moves the settings and two state files from the earlier storage to the state folder, so that a
 * run cut short can be picked up again. Inspection only reads, and tells whether the folder is
 * ready, a move is needed or one must be resumed. The move takes a lock, saves a backup record,
 * copies the files out of that record, merges the missing settings and seals the work with a
 * completion record that holds the backup's digest. Those two records are the whole progress
 * state. Files are written through one routine that never replaces different content.
 */
#include "desktop/startup/DesktopStorageMigration.h"

#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"
#include "base/Sha256.h"
#include "client/core/Codec.h"
#include "client/core/JsonNumber.h"
#include "client/models/Host.h"
#include "client/models/RuntimeSavedState.h"
#include "client/models/SavedDecisionAdvice.h"
#include "client/models/UuidText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace pelorin {

using Error = DesktopStorageMigrationError;

QString debugName(DesktopStorageMigrationError error)
{
    switch (error) {
    case Error::unsafeStorage: return QStringLiteral("unsafeStorage");
    case Error::corruptData: return QStringLiteral("corruptData");
    case Error::storageUnavailable: return QStringLiteral("storageUnavailable");
    case Error::conflict: return QStringLiteral("conflict");
    case Error::busy: return QStringLiteral("busy");
    case Error::operationMismatch: return QStringLiteral("operationMismatch");
    case Error::legacyChanged: return QStringLiteral("legacyChanged");
    case Error::destinationMissing: return QStringLiteral("destinationMissing");
    }
    // Only a value outside the enumeration gets here.
    return {};
}

namespace {

FileSystem& files()
{
    return PosixFileSystem::instance();
}

std::string text(const QString& s)
{
    return s.toStdString();
}

// "/a/b" gives "/a", and both "/a" and a name without a slash give "/".
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The added slash keeps siblings apart: "/data/desk2" is not inside "/data/desk". A folder does
// not count as inside itself.
bool inside(const QString& path, const QString& folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

// The change time is compared as well because a program can set the modification time back, while
// the kernel updates the change time on its own.
bool sameStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

DesktopStorageMigration::Identity identityOf(const struct stat& s)
{
    return {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino),
            static_cast<std::int64_t>(s.st_size), static_cast<std::int64_t>(s.st_mtim.tv_sec),
            static_cast<std::int64_t>(s.st_mtim.tv_nsec), static_cast<std::int64_t>(s.st_ctim.tv_sec),
            static_cast<std::int64_t>(s.st_ctim.tv_nsec)};
}

bool matches(const struct stat& s, const DesktopStorageMigration::Identity& identity)
{
    return identityOf(s) == identity;
}

// A status the kernel refused to give is as unsafe as a wrong one: nothing is trusted unseen.
struct stat statusOf(int fd)
{
    struct stat s {};
    if (::fstat(fd, &s) != 0)
        throw Error::unsafeStorage;
    return s;
}

const QStringList& fileNames()
{
    static const QStringList names{QString(DesktopStorageMigration::preferencesName),
                                   QString(DesktopStorageMigration::runtimeName),
                                   QString(DesktopStorageMigration::adviceName)};
    return names;
}

// Keys the platform and its toolkit write on their own, ignored when a completed migration's
// earlier preferences are compared again.
const QStringList& ignoredPrefixes()
{
    static const QStringList prefixes{
        QStringLiteral("NSWindow Frame "), QStringLiteral("NSSplitView Subview Frames "),
        QStringLiteral("NSNavPanel"), QStringLiteral("NSNavLast"), QStringLiteral("NSToolbar Configuration "),
        QStringLiteral("NSTableView "), QStringLiteral("NSOutlineView "), QStringLiteral("Apple")};
    return prefixes;
}

// These keys are part of the backup's format; decodeBackup reads the same names, so both sides
// must change together.
QJsonObject encodeIdentity(const DesktopStorageMigration::Identity& i)
{
    return {{QStringLiteral("device"), static_cast<qint64>(i.device)},
            {QStringLiteral("inode"), static_cast<qint64>(i.inode)},
            {QStringLiteral("size"), static_cast<qint64>(i.size)},
            {QStringLiteral("modifiedSeconds"), static_cast<qint64>(i.modifiedSeconds)},
            {QStringLiteral("modifiedNanos"), static_cast<qint64>(i.modifiedNanos)},
            {QStringLiteral("changedSeconds"), static_cast<qint64>(i.changedSeconds)},
            {QStringLiteral("changedNanos"), static_cast<qint64>(i.changedNanos)}};
}

// Refuses fractions and numbers out of range: for 1.5 toInteger() falls back to 0, and 0.0 differs
// from 1.5. A real 0 passes.
qint64 integerUnder(const QJsonObject& object, const char* key)
{
    const QJsonValue v = object.value(QLatin1StringView(key));
    if (!v.isDouble())
        throw Error::corruptData;
    const qint64 i = v.toInteger();
    if (static_cast<double>(i) != v.toDouble())
        throw Error::corruptData;
    return i;
}

QString stringUnder(const QJsonObject& object, const char* key)
{
    const QJsonValue v = object.value(QLatin1StringView(key));
    if (!v.isString())
        throw Error::corruptData;
    return v.toString();
}

QByteArray base64Under(const QJsonObject& object, const char* key)
{
    // The strict option matters: by default Qt skips invalid characters and would return altered
    // bytes instead of a failure.
    auto decoded = QByteArray::fromBase64Encoding(stringUnder(object, key).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw Error::corruptData;
    return *decoded;
}

QUuid uuidUnder(const QJsonObject& object, const char* key)
{
    const auto uuid = uuidFromText(stringUnder(object, key));
    if (!uuid)
        throw Error::corruptData;
    return *uuid;
}

QJsonObject objectOf(const QByteArray& bytes)
{
    auto document = parseJsonObject(bytes);
    if (!document)
        throw Error::corruptData;
    return std::move(*document);
}

} // namespace

DesktopStorageMigration::DesktopStorageMigration(Roots roots,
                                                 std::shared_ptr<const DesktopMigrationPreferences> preferences,
                                                 std::function<void(Checkpoint)> checkpoint)
    : roots_(std::move(roots)), preferences_(std::move(preferences)), checkpoint_(std::move(checkpoint))
{
}

QString DesktopStorageMigration::path(const QUrl& root) const
{
    return root.path();
}

QString DesktopStorageMigration::inMigration(QLatin1StringView name) const
{
    return path(roots_.migrationDirectory) + QLatin1Char('/') + name;
}

QString DesktopStorageMigration::inDestination(const QString& name) const
{
    return path(roots_.destinationSupportDirectory) + QLatin1Char('/') + name;
}

QString DesktopStorageMigration::inLegacy(const QString& name) const
{
    return path(roots_.legacySupportDirectory) + QLatin1Char('/') + name;
}

// ---- file access --------------------------------------------------------------------------

void DesktopStorageMigration::validateRoots() const
{
    // The roots are compared as text below, so every spelling that could name one folder in two
    // ways is refused first. The file system is not touched here.
    const QUrl all[] = {roots_.legacyPreferencesFile, roots_.legacySupportDirectory,
                        roots_.destinationSupportDirectory, roots_.migrationDirectory};
    for (const QUrl& root : all) {
        if (!root.isValid() || root.scheme() != QLatin1StringView("file"))
            throw Error::unsafeStorage;
        const QString host = root.host();
        if (!host.isEmpty() && host != QLatin1StringView("localhost"))
            throw Error::unsafeStorage;
        const QString p = root.path();
        // "/a//b" and "/a/b" are the same folder but different strings, and splitting with
        // SkipEmptyParts would hide the difference.
        if (!p.startsWith(QLatin1Char('/')) || p.contains(QLatin1StringView("//")) || p == QLatin1StringView("/"))
            throw Error::unsafeStorage;
        for (const QString& piece : p.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            if (piece == QLatin1StringView(".") || piece == QLatin1StringView(".."))
                throw Error::unsafeStorage;
    }
    const QString prefs = path(roots_.legacyPreferencesFile);
    const QString legacy = path(roots_.legacySupportDirectory);
    const QString destination = path(roots_.destinationSupportDirectory);
    const QString migration = path(roots_.migrationDirectory);
    // The earlier folder, the state folder and the migration folder must all differ, and the
    // earlier folder may neither hold nor lie in either of the others. The earlier preferences
    // file may not lie in a folder the move writes to. Otherwise a copy could change the source it
    // is checked against.
    const bool ok = legacy != destination && !inside(destination, legacy) && !inside(legacy, destination)
        && legacy != migration && !inside(legacy, migration) && !inside(migration, legacy)
        && migration != destination && !inside(destination, migration)
        && migration != prefs && !inside(prefs, migration)
        && destination != prefs && !inside(prefs, destination);
    if (!ok)
        throw Error::unsafeStorage;
}

// Opens a folder by walking down from "/" one piece at a time, each opened relative to the handle
// before it and without following links. A rename during the walk therefore cannot lead to a
// folder whose status was not checked. Gives none only when a piece is missing and
// `missingAllowed` is set; a missing piece is otherwise created or refused.
std::optional<FileSystem::Handle> DesktopStorageMigration::directory(const QString& folderPath, bool create,
                                                                     bool missingAllowed) const
{
    FileSystem& fs = files();
    auto root = fs.open(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY);
    if (!root)
        throw Error::storageUnavailable;
    FileSystem::Handle current = std::move(*root);
    const uid_t me = ::geteuid();
    for (const QString& piece : folderPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const std::string name = text(piece);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
        auto opened = fs.open(current.get(), name, flags);
        if (!opened && opened.error() == ENOENT && create) {
            const int made = fs.makeFolder(current.get(), name, 0700);
            // EEXIST means that another process made the folder in between; it is opened and
            // checked below like any other.
            if (made != 0 && made != EEXIST)
                throw Error::storageUnavailable;
            // Flushing the parent makes the new name durable before anything is built beneath it.
            if (fs.sync(current.get()) != 0)
                throw Error::storageUnavailable;
            opened = fs.open(current.get(), name, flags);
        }
        if (!opened) {
            if (opened.error() == ENOENT && missingAllowed)
                return std::nullopt;
            // A symbolic link or a plain file in the path also ends here, because the flags make
            // the open fail for both.
            throw Error::unsafeStorage;
        }
        const struct stat s = statusOf(opened->get());
        const unsigned mode = s.st_mode & 07777;
        bool accepted = s.st_uid == me || s.st_uid == 0;
        // A folder that group or others can write to passes only if root owns it and its sticky
        // bit is set, since otherwise other users could swap its entries. Mode 1777 owned by root
        // passes, 0775 owned by the user is refused and 0755 owned by the user passes.
        if (mode & 0022)
            accepted = accepted && s.st_uid == 0 && (mode & 01000) && (mode & 0500);
        else
            accepted = accepted && (mode & 0500);
        if (!accepted)
            throw Error::unsafeStorage;
        current = std::move(*opened);
    }
    return current;
}

void DesktopStorageMigration::validateFile(int fd) const
{
    const struct stat s = statusOf(fd);
    // The mask asks for owner read and forbids write for group and others: 0644 & 0422 is 0400 and
    // passes, 0664 gives 0420 and is refused. A second hard link is refused because the file could
    // then be changed under another name.
    if (!S_ISREG(s.st_mode) || s.st_nlink != 1 || s.st_uid != ::geteuid() || (s.st_mode & 0422) != 0400)
        throw Error::unsafeStorage;
}

// Gives the bytes together with the identity they were read under, or none when the folder or the
// file is missing. Every other obstacle throws, so none reliably means absent.
std::optional<DesktopStorageMigration::SavedFile> DesktopStorageMigration::read(const QString& filePath,
                                                                                std::int64_t limit) const
{
    FileSystem& fs = files();
    auto folder = directory(parentOf(filePath), false, true);
    if (!folder)
        return std::nullopt;
    const std::string name = text(nameOf(filePath));
    // Without O_NONBLOCK, opening a named pipe would wait for a writer; this way the open returns
    // and validateFile refuses the pipe.
    auto opened = fs.open(folder->get(), name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!opened) {
        if (opened.error() == ENOENT)
            return std::nullopt;
        throw Error::unsafeStorage;
    }
    const int fd = opened->get();
    validateFile(fd);
    // The migration's own files hold copies of the settings and state, so neither they nor their
    // folder may give group or others any access.
    if (inside(filePath, path(roots_.migrationDirectory))) {
        if ((statusOf(fd).st_mode & 0077) || (statusOf(folder->get()).st_mode & 0077))
            throw Error::unsafeStorage;
    }
    struct stat first {};
    if (::fstat(fd, &first) != 0 || first.st_size < 0 || first.st_size > limit)
        throw Error::corruptData;

    QByteArray data;
    char buffer[65536];
    for (;;) {
        // Asks for one byte beyond the limit so that growth during the read is noticed. With a
        // limit of 10 and 10 bytes read it asks for 1 more: getting 0 ends the loop, getting 1
        // makes 11 and throws.
        const std::int64_t want = std::min<std::int64_t>(sizeof buffer, limit - data.size() + 1);
        auto got = fs.read(fd, buffer, static_cast<std::size_t>(want));
        if (!got)
            throw Error::storageUnavailable;
        if (*got == 0)
            break;
        data.append(buffer, static_cast<qsizetype>(*got));
        if (data.size() > limit)
            throw Error::corruptData;
    }
    struct stat again {};
    struct stat named {};
    // The open file must be unchanged and the name must still lead to it. A save that renames a
    // new file into place leaves the handle as it was but gives the name another inode, so both
    // are compared.
    if (::fstat(fd, &again) != 0 || ::fstatat(folder->get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || !sameStatus(first, again) || !sameStatus(first, named) || data.size() != first.st_size)
        throw Error::storageUnavailable;
    return SavedFile{data, identityOf(first)};
}

// Makes sure the file exists with exactly these bytes and is flushed. Calling it again with the
// same bytes succeeds, which is what lets a resumed move repeat its steps; different bytes are a
// conflict and stay untouched.
void DesktopStorageMigration::publish(const QByteArray& data, const QString& filePath) const
{
    FileSystem& fs = files();
    const QString parent = parentOf(filePath);
    const std::string name = text(nameOf(filePath));
    // The limit is at least fileLimit, so a longer file with other content can still be read and
    // reported as a conflict.
    if (const auto existing = read(filePath, std::max<std::int64_t>(fileLimit, data.size()))) {
        if (existing->data != data)
            throw Error::conflict;
        auto folder = directory(parent, false, false);
        if (!folder)
            throw Error::storageUnavailable;
        auto opened = fs.open(folder->get(), name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        if (!opened)
            throw Error::storageUnavailable;
        validateFile(opened->get());
        struct stat s {};
        // The flush has to reach the very file whose bytes were compared, not one put in its place
        // since.
        if (::fstat(opened->get(), &s) != 0 || !matches(s, existing->identity))
            throw Error::storageUnavailable;
        // An earlier run may have stopped after the file got its name but before the folder was
        // flushed, so matching bytes alone do not prove that it is durable.
        if (fs.sync(opened->get()) != 0 || fs.sync(folder->get()) != 0)
            throw Error::storageUnavailable;
        const auto again = read(filePath, data.size());
        if (!again || again->data != data)
            throw Error::storageUnavailable;
        return;
    }

    auto folder = directory(parent, true, false);
    if (!folder)
        throw Error::storageUnavailable;
    const struct stat s = statusOf(folder->get());
    // Stricter than the walk: a parent of mode 0755 gets through directory() but is refused here,
    // because new files go only into a folder private to the user.
    if (s.st_uid != ::geteuid() || (s.st_mode & 0077))
        throw Error::unsafeStorage;
    // The shared crash-safe write: an exclusive 0600 temporary, flushed, renamed without replacing
    // anything, the folder flushed; the temporary is removed on every failure.
    const AtomicFile::Folder open{std::move(*folder), text(parent)};
    // A true result means that the write failed.
    if (AtomicFile::write(fs, open, name, std::string_view(data.constData(), static_cast<std::size_t>(data.size())),
                          AtomicFile::Publish::exclusive))
        throw Error::storageUnavailable;
    // The file is read back through the same checks, so success means that the name now leads to
    // these bytes.
    const auto written = read(filePath, data.size());
    if (!written || written->data != data)
        throw Error::storageUnavailable;
}

// ---- records and checks -------------------------------------------------------------------

QString DesktopStorageMigration::digest(const QByteArray& bytes)
{
    return QString::fromStdString(Sha256::hexOf(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

// Checks that the bytes decode as the kind of file the name stands for. The decoded value is
// dropped, since the move copies the original bytes. A name outside the three known ones counts as
// corrupt.
void DesktopStorageMigration::validate(const QByteArray& bytes, const QString& name)
{
    if (name == preferencesName) {
        plist(bytes);
        return;
    }
    if (bytes.size() > fileLimit)
        throw Error::corruptData;
    if (name == runtimeName) {
        if (!decodeJson<RuntimeSavedState>(bytes))
            throw Error::corruptData;
        return;
    }
    if (name == adviceName) {
        if (!decodeJson<std::vector<SavedDecisionAdvice>>(bytes))
            throw Error::corruptData;
        return;
    }
    throw Error::corruptData;
}

QJsonObject DesktopStorageMigration::plist(const QByteArray& bytes)
{
    if (bytes.size() > preferencesLimit)
        throw Error::corruptData;
    try {
        return checkedPreferences(objectOf(bytes));
    } catch (Error) {
        throw Error::corruptData;
    }
}

QByteArray DesktopStorageMigration::propertyList(const QJsonObject& preferences)
{
    // QJsonObject keeps its keys sorted, so equal settings give equal bytes whatever order they
    // were set in.
    QByteArray bytes = QJsonDocument(preferences).toJson(QJsonDocument::Compact);
    if (bytes.size() > preferencesLimit)
        throw Error::corruptData;
    return bytes;
}

QJsonObject DesktopStorageMigration::checkedPreferences(const QJsonObject& preferences)
{
    // Called only for its size check; the bytes are dropped.
    propertyList(preferences);
    const QJsonValue hosts = preferences.value(QLatin1StringView("vantra.hosts"));
    // A missing list is fine, but a null one is not undefined and so has to decode like any other
    // value.
    if (!hosts.isUndefined()) {
        const auto decoded = decode<std::vector<Host>>(hosts);
        if (!decoded)
            throw Error::corruptData;
        std::set<QUuid> ids;
        for (const Host& host : *decoded)
            if (!ids.insert(host.id).second)
                throw Error::corruptData;
    }
    const QJsonValue selected = preferences.value(QLatin1StringView("vantra.selectedHostId"));
    // Only the form of the ID is checked, not whether a host with that ID is in the list.
    if (!selected.isUndefined() && (!selected.isString() || !uuidFromText(selected.toString())))
        throw Error::corruptData;
    return preferences;
}

bool DesktopStorageMigration::equal(const QJsonValue& a, const QJsonValue& b)
{
    return a == b;
}

// One-sided: each expected setting must still be there with its value, while extra ones are
// allowed. Expected {a:1} passes against {a:1, b:2} and fails against {b:2}.
void DesktopStorageMigration::requirePreserved(const QJsonObject& expected, const QJsonObject& current)
{
    for (auto it = expected.begin(); it != expected.end(); ++it)
        if (!current.contains(it.key()) || !equal(it.value(), current.value(it.key())))
            throw Error::conflict;
}

// Only settings present on both sides can clash. Earlier {a:1, b:2} goes with {a:1}, where b is
// merely missing, but not with {a:3}.
void DesktopStorageMigration::compatible(const QJsonObject& earlier, const QJsonObject& destination)
{
    for (auto it = earlier.begin(); it != earlier.end(); ++it)
        if (destination.contains(it.key()) && !equal(it.value(), destination.value(it.key())))
            throw Error::conflict;
}

QJsonObject DesktopStorageMigration::currentPreferences() const
{
    // Takes a new snapshot on each call, so comparing two results shows what changed between them.
    return checkedPreferences(preferences_->snapshot());
}

// Captures the earlier storage as it is now, each file checked before it is kept. A missing file
// is left out, so an empty result means that there is nothing to move.
DesktopStorageMigration::Files DesktopStorageMigration::legacyFiles() const
{
    // Called for what it throws: a folder with the wrong owner or mode stops the capture, and a
    // missing one is fine.
    directory(path(roots_.legacySupportDirectory), false, true);
    Files capture;
    const auto keep = [&](const QString& name, std::optional<SavedFile> file) {
        if (!file)
            return;
        validate(file->data, name);
        capture.emplace(name, std::move(*file));
    };
    // The preferences have a root of their own, but are filed under the fixed name that the backup
    // uses.
    keep(QString(preferencesName), read(path(roots_.legacyPreferencesFile), preferencesLimit));
    keep(QString(runtimeName), read(inLegacy(QString(runtimeName)), fileLimit));
    keep(QString(adviceName), read(inLegacy(QString(adviceName)), fileLimit));
    return capture;
}

void DesktopStorageMigration::validateDestination(const Files& required) const
{
    directory(path(roots_.destinationSupportDirectory), false, true);
    for (const QString& name : {QString(runtimeName), QString(adviceName)}) {
        // A file already in the state folder has to decode, whether or not the earlier storage has
        // one of that name.
        const auto file = read(inDestination(name), fileLimit);
        if (file)
            validate(file->data, name);
        else if (required.contains(name))
            throw Error::destinationMissing;
    }
    const QJsonObject current = currentPreferences();
    if (const auto it = required.find(QString(preferencesName)); it != required.end()) {
        const QJsonObject earlier = plist(it->second.data);
        if (!earlier.isEmpty() && earlier.contains(QLatin1StringView("vantra.hosts"))
            && !current.contains(QLatin1StringView("vantra.hosts")))
            throw Error::destinationMissing;
    }
}

void DesktopStorageMigration::checkConflicts(const Files& earlier, const QJsonObject& destination) const
{
    for (const QString& name : {QString(runtimeName), QString(adviceName)}) {
        const auto file = read(inDestination(name), fileLimit);
        const auto it = earlier.find(name);
        // Equal bytes are no conflict, so a resumed move gets past the copies it has already made.
        // A file on one side only is fine too.
        if (file && it != earlier.end() && file->data != it->second.data)
            throw Error::conflict;
    }
    if (const auto it = earlier.find(QString(preferencesName)); it != earlier.end())
        compatible(plist(it->second.data), destination);
}

QByteArray DesktopStorageMigration::encodeBackup(const Backup& backup)
{
    QJsonObject filesObject;
    // Base64 keeps the exact bytes, so the copy made later is identical to the earlier file and
    // not a new encoding of it.
    for (const auto& [name, file] : backup.files)
        filesObject.insert(name, QJsonObject{{QStringLiteral("data"), QString::fromLatin1(file.data.toBase64())},
                                             {QStringLiteral("identity"), encodeIdentity(file.identity)}});
    // The roots are stored so that a record can be tied to the folders it was made for;
    // decodeBackup compares them.
    const QJsonObject roots{
        {QStringLiteral("legacyPreferencesFile"), backup.roots.legacyPreferencesFile.toString()},
        {QStringLiteral("legacySupportDirectory"), backup.roots.legacySupportDirectory.toString()},
        {QStringLiteral("destinationSupportDirectory"), backup.roots.destinationSupportDirectory.toString()},
        {QStringLiteral("migrationDirectory"), backup.roots.migrationDirectory.toString()}};
    const QJsonObject object{
        {QStringLiteral("version"), backup.version},
        {QStringLiteral("operationID"), upperUuidText(backup.operationID)},
        {QStringLiteral("roots"), roots},
        {QStringLiteral("files"), filesObject},
        {QStringLiteral("destinationPreferences"), QString::fromLatin1(backup.destinationPreferences.toBase64())}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray DesktopStorageMigration::encodeCompletion(const Completion& completion)
{
    // The digest ties this record to one exact backup, so a completion cannot vouch for a backup
    // with other contents.
    const QJsonObject object{{QStringLiteral("operationID"), upperUuidText(completion.operationID)},
                             {QStringLiteral("backupSHA256"), completion.backupSHA256}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Rebuilds the record and checks it in full, because a resumed move copies files out of it.
// Everything that is malformed throws; nothing is filled in with a default.
DesktopStorageMigration::Backup DesktopStorageMigration::decodeBackup(const QByteArray& bytes) const
{
    const QJsonObject object = objectOf(bytes);
    Backup backup;
    backup.version = static_cast<int>(integerUnder(object, "version"));
    backup.operationID = uuidUnder(object, "operationID");
    const QJsonValue rootsValue = object.value(QLatin1StringView("roots"));
    const QJsonValue filesValue = object.value(QLatin1StringView("files"));
    if (!rootsValue.isObject() || !filesValue.isObject())
        throw Error::corruptData;
    const QJsonObject roots = rootsValue.toObject();
    const auto url = [&](const char* key) { return QUrl(stringUnder(roots, key)); };
    backup.roots = {url("legacyPreferencesFile"), url("legacySupportDirectory"), url("destinationSupportDirectory"),
                    url("migrationDirectory")};
    const QJsonObject filesObject = filesValue.toObject();
    for (auto it = filesObject.begin(); it != filesObject.end(); ++it) {
        // Only the three known names are accepted as keys. One that is absent is fine, as the file
        // did not exist when the backup was made.
        if (!fileNames().contains(it.key()) || !it.value().isObject())
            throw Error::corruptData;
        const QJsonObject file = it.value().toObject();
        const QJsonValue identityValue = file.value(QLatin1StringView("identity"));
        if (!identityValue.isObject())
            throw Error::corruptData;
        const QJsonObject i = identityValue.toObject();
        SavedFile saved{base64Under(file, "data"),
                        {static_cast<std::uint64_t>(integerUnder(i, "device")),
                         static_cast<std::uint64_t>(integerUnder(i, "inode")), integerUnder(i, "size"),
                         integerUnder(i, "modifiedSeconds"), integerUnder(i, "modifiedNanos"),
                         integerUnder(i, "changedSeconds"), integerUnder(i, "changedNanos")}};
        backup.files.emplace(it.key(), std::move(saved));
    }
    backup.destinationPreferences = base64Under(object, "destinationPreferences");
    // A record made for other folders is refused, even if it is well formed.
    if (backup.version != 1 || !(backup.roots == roots_))
        throw Error::corruptData;
    // The contents pass the same checks as at capture, so damaged bytes cannot reach the state
    // folder from here.
    for (const auto& [name, file] : backup.files)
        validate(file.data, name);
    plist(backup.destinationPreferences);
    return backup;
}

void DesktopStorageMigration::verifyCompletedLegacy(const Backup& backup) const
{
    directory(path(roots_.legacySupportDirectory), false, true);
    for (const QString& name : {QString(runtimeName), QString(adviceName)}) {
        const auto file = read(inLegacy(name), fileLimit);
        if (!file)
            continue;
        const auto it = backup.files.find(name);
        if (it == backup.files.end() || it->second.data != file->data)
            throw Error::legacyChanged;
    }
    const auto present = read(path(roots_.legacyPreferencesFile), preferencesLimit);
    if (!present)
        return;
    validate(present->data, QString(preferencesName));
    const auto saved = backup.files.find(QString(preferencesName));
    const QJsonObject earlier = saved == backup.files.end() ? QJsonObject() : plist(saved->second.data);
    const QJsonObject current = currentPreferences();
    const QJsonObject now = plist(present->data);
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (std::any_of(ignoredPrefixes().begin(), ignoredPrefixes().end(),
                        [&](const QString& prefix) { return it.key().startsWith(prefix); }))
            continue;
        const bool kept = (earlier.contains(it.key()) && equal(earlier.value(it.key()), it.value()))
            || (current.contains(it.key()) && equal(current.value(it.key()), it.value()));
        if (!kept)
            throw Error::legacyChanged;
    }
}

// ---- the move -----------------------------------------------------------------------------

void DesktopStorageMigration::reach(Checkpoint checkpoint) const
{
    // Called after the step is on disk. If the hook throws, migrate() ends there and leaves
    // exactly the state that a later run has to resume from.
    if (checkpoint_)
        checkpoint_(checkpoint);
}

void DesktopStorageMigration::requireUnchanged(const Backup& backup) const
{
    // Reads the earlier storage again instead of relying on the first capture. A file added,
    // removed or edited since makes the two differ.
    if (legacyFiles() != backup.files)
        throw Error::legacyChanged;
}

// Once sealed, the completion record is trusted: its operation and the digest of the backup are
// checked, but the contents of the state folder and the earlier storage are not judged again. Each
// store's own load handles its file from then on, so a damaged or edited file, a removed setting or
// a later change in the earlier storage can never keep the desk from opening.
std::optional<DesktopStorageMigration::Selection> DesktopStorageMigration::completedSelection(
    const Backup& backup, const QByteArray& bytes) const
{
    const auto record = read(inMigration(completionName), completionLimit);
    if (!record)
        return std::nullopt;
    const QJsonObject object = objectOf(record->data);
    const Completion completion{uuidUnder(object, "operationID"), stringUnder(object, "backupSHA256")};
    // `bytes` must be the backup exactly as stored; encoding the decoded record again could give
    // another digest for the same contents.
    if (completion.operationID != backup.operationID || completion.backupSHA256 != digest(bytes))
        throw Error::corruptData;
    return Selection::ready(path(roots_.destinationSupportDirectory), backup.operationID);
}

// Writes nothing, so it can be called at any time. A backup with a valid completion is ready, a
// backup alone is resumed, no records with earlier files present need a move, and neither records
// nor earlier files are ready without a migration ID.
DesktopStorageMigration::Selection DesktopStorageMigration::inspect() const
{
    validateRoots();
    if (const auto saved = read(inMigration(backupName), backupLimit)) {
        const Backup backup = decodeBackup(saved->data);
        if (auto done = completedSelection(backup, saved->data))
            return *done;
        // Resuming is offered only while the earlier storage still matches the backup and each
        // setting recorded then still has its value. Settings added since do not stand in the way.
        requireUnchanged(backup);
        requirePreserved(plist(backup.destinationPreferences), currentPreferences());
        return Selection::resume(backup.operationID);
    }
    // The backup is written before the completion, so a completion on its own cannot come from a
    // run that was cut short.
    if (read(inMigration(completionName), completionLimit))
        throw Error::corruptData;
    const Files capture = legacyFiles();
    validateDestination({});
    if (!capture.empty())
        return Selection::migrationRequired();
    return Selection::ready(path(roots_.destinationSupportDirectory), std::nullopt);
}

// Runs the move, or the rest of it, under the given operation. After an interruption it must be
// called with the ID from the backup, which inspect() returns; the steps already done are then
// confirmed and not made anew.
DesktopStorageMigration::Selection DesktopStorageMigration::migrate(const QUuid& operationID) const
{
    validateRoots();
    // A first look without the lock: a finished move or a wrong ID ends here before any folder or
    // lock file is made.
    if (const auto saved = read(inMigration(backupName), backupLimit)) {
        const Backup backup = decodeBackup(saved->data);
        if (backup.operationID != operationID)
            throw Error::operationMismatch;
        if (auto done = completedSelection(backup, saved->data))
            return *done;
    } else if (read(inMigration(completionName), completionLimit)) {
        throw Error::corruptData;
    }

    // The lock lives in these two handles: closing the lock file on any exit releases it.
    auto folder = directory(path(roots_.migrationDirectory), true, false);
    if (!folder)
        throw Error::storageUnavailable;
    auto lock = files().open(folder->get(), text(QString(lockName)), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!lock)
        throw Error::storageUnavailable;
    validateFile(lock->get());
    // LOCK_NB gives up at once instead of waiting for another process, and that case is reported
    // as busy. The kernel drops the lock when the process ends, so a crash leaves no stale lock
    // behind even though the file stays.
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0)
        throw errno == EWOULDBLOCK ? Error::busy : Error::storageUnavailable;

    QByteArray bytes;
    Backup backup;
    // Read again now that the lock is held, because another process may have saved its backup
    // since the first look.
    if (const auto saved = read(inMigration(backupName), backupLimit)) {
        backup = decodeBackup(saved->data);
        if (backup.operationID != operationID)
            throw Error::operationMismatch;
        bytes = saved->data;
    } else {
        if (read(inMigration(completionName), completionLimit))
            throw Error::corruptData;
        const Files capture = legacyFiles();
        const QJsonObject current = currentPreferences();
        validateDestination({});
        // Clashes are found before the backup exists, so a refused move leaves no record that a
        // later run would try to resume.
        checkConflicts(capture, current);
        // The destination's settings are recorded too, so that later steps, even in another run,
        // can prove that none of them was lost.
        backup = Backup{1, operationID, roots_, capture, propertyList(current)};
        bytes = encodeBackup(backup);
        // A larger record could be written but never read back, as every read of it uses this
        // limit.
        if (bytes.size() > backupLimit)
            throw Error::corruptData;
        publish(bytes, inMigration(backupName));
    }
    // Covers a process that finished the same operation between the first look and the lock.
    if (auto done = completedSelection(backup, bytes))
        return *done;

    // For a backup found on disk this confirms and flushes it, as the run that wrote it may have
    // stopped before the flush. Nothing may be copied before the backup is durable.
    publish(bytes, inMigration(backupName));
    // Catches a change made between the capture and this point; from here on the backup stands in
    // for the earlier files.
    requireUnchanged(backup);
    reach(Checkpoint::backupSaved);

    const QJsonObject destinationBefore = plist(backup.destinationPreferences);
    // On a resumed run time has passed since the backup, so the destination is compared again
    // before it is written to.
    requirePreserved(destinationBefore, currentPreferences());
    checkConflicts(backup.files, currentPreferences());

    const std::pair<QLatin1StringView, Checkpoint> copies[] = {{runtimeName, Checkpoint::runtimeSaved},
                                                                {adviceName, Checkpoint::adviceSaved}};
    for (const auto& [name, checkpoint] : copies) {
        const auto it = backup.files.find(QString(name));
        if (it == backup.files.end())
            continue;
        // Repeated before each copy, so that an application still writing to the earlier storage
        // stops the move instead of having its newer data left behind.
        requireUnchanged(backup);
        // The bytes come from the backup and not from the earlier file, so every attempt writes
        // the same content.
        publish(it->second.data, inDestination(QString(name)));
        reach(checkpoint);
    }

    const auto savedPreferences = backup.files.find(QString(preferencesName));
    const QJsonObject earlier =
        savedPreferences == backup.files.end() ? QJsonObject() : plist(savedPreferences->second.data);
    requireUnchanged(backup);
    // Taken just before the merge, so settings that were changed since the backup was made also
    // count as ones to keep.
    const QJsonObject before = currentPreferences();
    compatible(earlier, before);
    preferences_->mergeMissing(earlier);
    const QJsonObject after = currentPreferences();
    // Works out what the merge must give: what was there, plus the earlier settings that were
    // missing. With before {a:1} and earlier {a:1, b:2}, both a:1 and b:2 must be found
    // afterwards.
    QJsonObject expected = before;
    for (auto it = earlier.begin(); it != earlier.end(); ++it)
        if (!expected.contains(it.key()))
            expected.insert(it.key(), it.value());
    requirePreserved(expected, after);
    reach(Checkpoint::preferencesSaved);

    // The last full comparison. Once the completion is written, the contents are no longer judged,
    // so a change has to be caught here.
    requireUnchanged(backup);
    const QJsonObject final = currentPreferences();
    // Checked apart from `expected`, which starts from the snapshot before the merge and not from
    // the one in the backup.
    requirePreserved(destinationBefore, final);
    requirePreserved(expected, final);
    checkConflicts(backup.files, final);

    // This write seals the move. It comes last, so a stop at any earlier point leaves a backup
    // without a completion, which inspect() treats as a move to resume.
    publish(encodeCompletion({operationID, digest(bytes)}), inMigration(completionName));
    reach(Checkpoint::completionSaved);
    // The result is read back from the two records on disk, just as the next start will see them.
    return inspect();
}

} // namespace pelorin
