/*
 * Gives migration tests a home folder inside a temporary directory, with helpers that seed it, run
 * the migration over it and look at the result. The storage and migration paths come from
 * DesktopStartupPreparation::roots, so the tests follow the layout the start-up uses. The path
 * helpers create nothing; folders and files appear once put runs. A test usually calls
 * putEarlierStorage, runs what migration returns, then compares files through contents, exists and
 * inode.
 */
#pragma once

#include "desktop/startup/DesktopPersistentDomainPreferences.h"
#include "desktop/startup/DesktopStartupPreparation.h"
#include "desktop/startup/DesktopStorageMigration.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace pelorin::test {

// put takes this as a C string, so the file ends at the last brace without the terminating zero.
inline constexpr char runtimeBytes[] =
    R"({"replay":{},"operations":[],"drafts":{"s1":"hello"},"readItems":{}})";
// The hostID is the one putEarlierStorage selects in the preferences; change both together.
inline constexpr char adviceBytes[] =
    R"([{"hostID":"AAAAAAAA-0000-4000-8000-000000000001","baseURL":"https://a.example","itemID":"i1",)"
    R"("request":{"revision":"r1","questionId":"q1","requestId":"R1"}}])";

// A home folder of the test's own with the earlier storage, the state folder and the migration
// folder laid out as the start-up lays them out, and the preferences file of the desk.
class MigrationFixture : public ::testing::Test {
protected:
    using Migration = DesktopStorageMigration;
    using Error = DesktopStorageMigrationError;
    using Checkpoint = Migration::Checkpoint;

    QString home() const { return dir.path() + QStringLiteral("/home"); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString preferencesFile() const { return home() + QStringLiteral("/.config/VantraDesktop/preferences.json"); }
    Migration::Roots roots() const { return DesktopStartupPreparation::roots(home(), dataHome()); }
    QString legacyFolder() const { return roots().legacySupportDirectory.path(); }
    QString legacyPreferences() const { return roots().legacyPreferencesFile.path(); }
    QString destination() const { return roots().destinationSupportDirectory.path(); }
    QString migrationFolder() const { return roots().migrationDirectory.path(); }

    // A new object on each call, over the same file.
    std::shared_ptr<DesktopPersistentDomainPreferences> preferences() const
    {
        return std::make_shared<DesktopPersistentDomainPreferences>(
            QStringLiteral("com.lindqvale.vantra.desktop"),
            DesktopPersistentDomainPreferences::Storage::preferencesFile(preferencesFile()));
    }

    // Calling this twice gives two separate migrations over the same folders, as two runs of the
    // desk would have.
    Migration migration(std::function<void(Checkpoint)> hook = {}) const
    {
        return Migration(roots(), preferences(), std::move(hook));
    }

    // A private file, its folders made 0700 on the way.
    static void put(const QString& path, const QByteArray& bytes, unsigned mode = 0600)
    {
        QDir().mkpath(QFileInfo(path).path());
        // Climbs towards the temporary folder and stops before changing it. With /tmp as that
        // folder, /tmp/t/home/a.json visits /tmp/t/home and /tmp/t, then ends at /tmp because 4 <=
        // 4.
        for (QString folder = QFileInfo(path).path(); folder.length() > 1; folder = QFileInfo(folder).path()) {
            if (folder.length() <= QDir::tempPath().length())
                break;
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        }
        QFile file(path);
        // A failure here leaves put alone, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
    }
    // A missing file and an empty one both give an empty array; exists tells them apart.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool exists(const QString& path) { return QFileInfo::exists(path); }
    // Looks at a link itself, not its target. A changed number means the file was replaced rather
    // than rewritten in place; 0 means lstat failed.
    static ino_t inode(const QString& path)
    {
        struct stat s {};
        return ::lstat(QFile::encodeName(path).constData(), &s) == 0 ? s.st_ino : 0;
    }
    static QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

    void putEarlierStorage(bool withPreferences = true)
    {
        put(legacyFolder() + QStringLiteral("/runtime.json"), runtimeBytes);
        put(legacyFolder() + QStringLiteral("/advice.json"), adviceBytes);
        if (withPreferences)
            put(legacyPreferences(), json({{QStringLiteral("vantra.selectedHostId"),
                                            QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001")},
                                           {QStringLiteral("desktop.flag.v1"), true}}));
    }

    QTemporaryDir dir;
};

} // namespace pelorin::test
