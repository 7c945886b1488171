#pragma once

#include "base/FileSystem.h"
#include "desktop/startup/DesktopMigrationPreferences.h"
#include "desktop/startup/DesktopStorageMigrationError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelorin {

// The one-time move of an earlier storage location into the state folder. The earlier storage is
// only ever read: it is captured in a backup record, copied file by file and merged into the
// preferences, then sealed by a completion record. A crash at any point leaves a state from which
// the next start-up continues the same operation or finds it complete.
//
// Every file step opens paths one component at a time without following links, checks owners and
// modes on the open descriptors, and publishes by an exclusive rename that never replaces a file.
// Runs on the caller's thread and blocks it; only migrate() writes, under "migration.lock".
class DesktopStorageMigration {
public:
    struct Roots {
        QUrl legacyPreferencesFile;
        QUrl legacySupportDirectory;
        QUrl destinationSupportDirectory;
        QUrl migrationDirectory;
        bool operator==(const Roots&) const = default;
    };

    // Which file a read saw, from its status record.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanos = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanos = 0;
        bool operator==(const Identity&) const = default;
    };

    // A file as read: the same bytes rewritten no longer equal an earlier reading.
    struct SavedFile {
        QByteArray data;
        Identity identity;
        bool operator==(const SavedFile&) const = default;
    };
    using Files = std::map<QString, SavedFile>;

    struct Backup {
        int version = 1;
        QUuid operationID;
        Roots roots;
        Files files;
        QByteArray destinationPreferences;  // the preferences before the migration changed anything
        bool operator==(const Backup&) const = default;
    };

    struct Completion {
        QUuid operationID;
        QString backupSHA256;
        bool operator==(const Completion&) const = default;
    };

    struct Selection {
        enum class Kind { ready, resume, migrationRequired };
        Kind kind = Kind::ready;
        QString directory;              // ready: always the destination root
        std::optional<QUuid> migrationID;  // ready: the completed migration, if one ever ran
        QUuid operationID;              // resume

        static Selection ready(QString directory, std::optional<QUuid> id) { return {Kind::ready, std::move(directory), id, {}}; }
        static Selection resume(QUuid id) { return {Kind::resume, {}, std::nullopt, id}; }
        static Selection migrationRequired() { return {Kind::migrationRequired, {}, std::nullopt, {}}; }
        bool operator==(const Selection&) const = default;
    };

    enum class Checkpoint { backupSaved, runtimeSaved, adviceSaved, preferencesSaved, completionSaved };

    // The earlier preferences file; its content is a preferences object like the current ones.
    static constexpr QLatin1StringView preferencesName{"preferences.json"};
    static constexpr QLatin1StringView runtimeName{"runtime.json"};
    static constexpr QLatin1StringView adviceName{"advice.json"};
    static constexpr QLatin1StringView backupName{"source-backup.json"};
    static constexpr QLatin1StringView completionName{"complete.json"};
    static constexpr QLatin1StringView lockName{"migration.lock"};

    static constexpr std::int64_t preferencesLimit = 4'194'304;
    static constexpr std::int64_t fileLimit = 16'777'216;
    static constexpr std::int64_t backupLimit = 58'720'256;
    static constexpr std::int64_t completionLimit = 4'096;

    DesktopStorageMigration(Roots roots, std::shared_ptr<const DesktopMigrationPreferences> preferences,
                            std::function<void(Checkpoint)> checkpoint = {});

    const Roots& roots() const { return roots_; }

    // ---- where the storage stands, and the move ----
    Selection inspect() const;
    Selection migrate(const QUuid& operationID) const;

    // ---- file access ----
    void validateRoots() const;
    // The open folder, or none when it (or a folder above it) is missing and that is allowed.
    std::optional<FileSystem::Handle> directory(const QString& path, bool create, bool missingAllowed) const;
    void validateFile(int fd) const;
    std::optional<SavedFile> read(const QString& path, std::int64_t limit) const;
    void publish(const QByteArray& data, const QString& path) const;

    // ---- records and checks ----
    static QString digest(const QByteArray& bytes);
    static void validate(const QByteArray& bytes, const QString& name);
    static QJsonObject plist(const QByteArray& bytes);
    static QByteArray propertyList(const QJsonObject& preferences);
    static QJsonObject checkedPreferences(const QJsonObject& preferences);
    static bool equal(const QJsonValue& a, const QJsonValue& b);
    static void requirePreserved(const QJsonObject& expected, const QJsonObject& current);
    static void compatible(const QJsonObject& earlier, const QJsonObject& destination);
    Files legacyFiles() const;
    void validateDestination(const Files& required) const;
    void checkConflicts(const Files& earlier, const QJsonObject& destination) const;
    Backup decodeBackup(const QByteArray& bytes) const;
    void verifyCompletedLegacy(const Backup& backup) const;

    static QByteArray encodeBackup(const Backup& backup);
    static QByteArray encodeCompletion(const Completion& completion);

private:
    QJsonObject currentPreferences() const;
    std::optional<Selection> completedSelection(const Backup& backup, const QByteArray& bytes) const;
    void requireUnchanged(const Backup& backup) const;
    void reach(Checkpoint checkpoint) const;
    QString path(const QUrl& root) const;
    QString inMigration(QLatin1StringView name) const;
    QString inDestination(const QString& name) const;
    QString inLegacy(const QString& name) const;

    Roots roots_;
    std::shared_ptr<const DesktopMigrationPreferences> preferences_;
    std::function<void(Checkpoint)> checkpoint_;
};

} // namespace pelorin
