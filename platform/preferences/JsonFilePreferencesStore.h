#pragma once

#include "platform/preferences/PreferencesStore.h"

#include <QJsonObject>

#include <optional>

namespace pelorin {

// Preferences kept as one JSON object in a file, read once when built and replaced whole,
// atomically, on every change: a private temporary file (0600) in the same folder, flushed,
// renamed over the old one, then the folder flushed. Missing folders are made 0700.
//
// A file that cannot be opened or read is never replaced: changes then stay in memory and
// answer false. A file that reads but is not a JSON object (or is larger than 16 MiB) starts the
// store empty; the first change moves it aside, next to it, before writing, so nothing is lost.
class JsonFilePreferencesStore : public PreferencesStore {
public:
    enum class LoadIssue {
        none,        // read, or no file yet
        unreadable,  // could not be opened or read; kept as it is, changes stay in memory
        malformed,   // not a JSON object or too large; moved aside at the first change
    };

    static constexpr qsizetype maximumFileSize = 16 * 1024 * 1024;

    explicit JsonFilePreferencesStore(QString filePath);

    // $XDG_CONFIG_HOME/VantraDesktop/preferences.json, or ~/.config/… when XDG_CONFIG_HOME is unset
    // or not an absolute path.
    static QString defaultFilePath(const QString& xdgConfigHome, const QString& home);
    static QString defaultFilePath();

    QJsonValue value(const QString& key) const override;
    bool setValue(const QString& key, const QJsonValue& value) override;
    bool remove(const QString& key) override;

    const QString& filePath() const { return path_; }
    LoadIssue loadIssue() const { return loadIssue_; }
    // Where a malformed file was moved, once it has been.
    const std::optional<QString>& setAsidePath() const { return setAsidePath_; }

private:
    bool save();

    QString path_;
    QJsonObject values_;
    LoadIssue loadIssue_ = LoadIssue::none;
    bool malformedFileInPlace_ = false;
    std::optional<QString> setAsidePath_;
};

} // namespace pelorin
