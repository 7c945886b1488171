/*
 * Reads a preferences domain as checked JSON and adds missing keys to it without replacing a
 * value. Access goes through three replaceable functions, for which preferencesFile supplies a
 * version working on one file. Both public operations rely on detached for the size and format
 * check, and mergeMissing takes a snapshot before and after its write to compare them.
 */
#include "desktop/startup/DesktopPersistentDomainPreferences.h"

#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"
#include "client/core/JsonNumber.h"
#include "desktop/startup/DesktopStorageMigrationError.h"
#include "platform/preferences/JsonFilePreferencesStore.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace pelorin {

using Error = DesktopStorageMigrationError;

// The path alone selects the file; the domain name passed to the three functions is ignored.
DesktopPersistentDomainPreferences::Storage DesktopPersistentDomainPreferences::Storage::preferencesFile(QString path)
{
    const auto load = [](const QString& file) -> std::optional<std::string> {
        auto read = AtomicFile::read(PosixFileSystem::instance(), file.toStdString(),
                                     JsonFilePreferencesStore::maximumFileSize);
        if (!read)
            throw read.error().code == FileError::Code::fileReadCorruptFile ? Error::corruptData
                                                                            : Error::storageUnavailable;
        return *read;
    };
    Storage storage;
    storage.synchronize = [path, load](const QString&) {
        try {
            load(path);
            return true;
        } catch (Error error) {
            // Only an unreadable file becomes false. Corrupt data is thrown on, so snapshot
            // reports it as corruptData and not as storageUnavailable.
            if (error == Error::storageUnavailable)
                return false;
            throw;
        }
    };
    storage.read = [path, load](const QString&) {
        const auto bytes = load(path);
        if (!bytes)
            return QJsonObject();
        auto document = parseJsonObject(QByteArrayView(bytes->data(), qsizetype(bytes->size())));
        if (!document)
            throw Error::corruptData;
        return std::move(*document);
    };
    storage.add = [path](const QJsonObject& values, const QString&) {
        JsonFilePreferencesStore store(path);
        // Refuses to write through a store that could not load its file properly.
        if (store.loadIssue() != JsonFilePreferencesStore::LoadIssue::none)
            throw Error::storageUnavailable;
        for (auto it = values.begin(); it != values.end(); ++it)
            if (!store.setValue(it.key(), it.value()))
                throw Error::storageUnavailable;
    };
    return storage;
}

DesktopPersistentDomainPreferences::DesktopPersistentDomainPreferences(QString domainName, Storage storage)
    : domainName_(std::move(domainName)), storage_(std::move(storage))
{
    // Accepts "org.example.desk"; refuses "desk" (no dot), "a..b" (empty label) and "-a.b"
    // (leading hyphen).
    static const QRegularExpression pattern(
        QStringLiteral("\\A[A-Za-z0-9][A-Za-z0-9-]*(\\.[A-Za-z0-9][A-Za-z0-9-]*)+\\z"));
    if (domainName_.toUtf8().size() > 255 || !pattern.match(domainName_).hasMatch())
        throw Error::unsafeStorage;
}

// A round trip through compact JSON gives an independent copy. The limit applies to the compact
// bytes: 4,194,304 pass, one more is corruptData.
QJsonObject DesktopPersistentDomainPreferences::detached(const QJsonObject& values)
{
    const QByteArray bytes = QJsonDocument(values).toJson(QJsonDocument::Compact);
    if (bytes.size() > maximumSize)
        throw Error::corruptData;
    auto document = parseJsonObject(bytes);
    if (!document)
        throw Error::corruptData;
    return std::move(*document);
}

QJsonObject DesktopPersistentDomainPreferences::snapshot() const
{
    try {
        if (!storage_.synchronize(domainName_))
            throw Error::storageUnavailable;
        return detached(storage_.read(domainName_));
    } catch (Error) {
        // The migration's own errors keep their meaning; anything else thrown by the storage
        // functions becomes storageUnavailable.
        throw;
    } catch (...) {
        throw Error::storageUnavailable;
    }
}

void DesktopPersistentDomainPreferences::mergeMissing(const QJsonObject& values) const
{
    const QJsonObject incoming = detached(values);
    const QJsonObject current = snapshot();
    QJsonObject missing;
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        if (current.contains(it.key())) {
            // Thrown before anything is written. With {a:1} stored, {a:1, b:2} leaves b to add,
            // while {a:2, b:2} fails and b is not added either.
            if (current.value(it.key()) != it.value())
                throw Error::conflict;
        } else {
            missing.insert(it.key(), it.value());
        }
    }
    QJsonObject merged = current;
    for (auto it = missing.begin(); it != missing.end(); ++it)
        merged.insert(it.key(), it.value());
    // Called only for its check: two objects that each fit may exceed the limit together, and that
    // must surface before the write.
    detached(merged);
    if (!missing.isEmpty()) {
        try {
            storage_.add(missing, domainName_);
        } catch (...) {
            throw Error::storageUnavailable;
        }
    }
    // Runs even when nothing was missing. Keys that appeared meanwhile are accepted, but an
    // earlier key that vanished or changed is a conflict.
    const QJsonObject after = snapshot();
    for (auto it = current.begin(); it != current.end(); ++it)
        if (!after.contains(it.key()) || after.value(it.key()) != it.value())
            throw Error::conflict;
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        // A key still absent means the add did not take effect; one with a different value means a
        // conflict.
        if (!after.contains(it.key()))
            throw Error::storageUnavailable;
        if (after.value(it.key()) != it.value())
            throw Error::conflict;
    }
}

} // namespace pelorin
