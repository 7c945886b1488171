#pragma once

#include "base/FileSystem.h"
#include "base/PosixFileSystem.h"
#include "platform/preferences/PreferencesStore.h"

#include <QJsonObject>
#include <QSet>

#include <optional>
#include <string>

namespace pelorin {

// Preferences kept as one JSON object in a file, read once when built and replaced whole on
// every change through AtomicFile, so that a crash leaves the old preferences or the new ones.
// The folder is made private (0700, missing parents too) and the file is 0600.
//
// A file that cannot be opened or read is never replaced: changes then stay in memory and
// answer false. That includes anything but a regular file in its place, a symbolic link too,
// since reads never follow one. A regular file that is not a JSON object (or is larger than
// 16 MiB) starts the store empty; the first change moves it aside, to "<name>.malformed" (or
// "<name>.malformed-2" and on, never over an earlier one), before writing, so nothing is lost.
//
// synchronize() reads the file again: what another writer (the storage migration) added is seen,
// a file that could not be read before is taken up once it can be, and changes that never
// reached the file are written over what it holds.
class JsonFilePreferencesStore : public PreferencesStore {
public:
    enum class LoadIssue {
        none,        // read, or no file yet
        unreadable,  // could not be opened or read; kept as it is, changes stay in memory
        malformed,   // not a JSON object or too large; moved aside at the first change
    };

    static constexpr qsizetype maximumFileSize = 16 * 1024 * 1024;

    // Every file step goes through `fs`, which must outlive the store.
    explicit JsonFilePreferencesStore(QString filePath, FileSystem& fs = PosixFileSystem::instance());

    // $XDG_CONFIG_HOME/VantraDesktop/preferences.json, or ~/.config/… when XDG_CONFIG_HOME is unset
    // or not an absolute path.
    static QString defaultFilePath(const QString& xdgConfigHome, const QString& home);
    static QString defaultFilePath();

    QJsonValue value(const QString& key) const override;
    bool setValue(const QString& key, const QJsonValue& value) override;
    bool remove(const QString& key) override;

    // False while the file cannot be read (its changes then stay in memory); an absent file and a
    // malformed one can be.
    bool synchronize();

    const QString& filePath() const { return path_; }
    LoadIssue loadIssue() const { return loadIssue_; }
    // Where a malformed file was moved, once it has been.
    const std::optional<QString>& setAsidePath() const { return setAsidePath_; }

private:
    enum class Read { values, absent, malformed, unreadable };
    Read read(QJsonObject& into) const;
    bool save();
    bool saveOrRemember(const QString& key);

    FileSystem& fs_;
    QString path_;
    std::string folder_;  // the file's folder and name, encoded for the file system
    std::string name_;
    QJsonObject values_;
    LoadIssue loadIssue_ = LoadIssue::none;
    bool malformedFileInPlace_ = false;
    std::optional<QString> setAsidePath_;
    // Keys changed since the last save that reached the file.
    QSet<QString> unsaved_;
};

} // namespace pelorin
