#pragma once

#include "desktop/startup/DesktopMigrationPreferences.h"

#include <QJsonObject>
#include <QString>

#include <functional>

namespace pelorin {

// One preferences domain as the storage migration sees it: a detached snapshot, and an add of
// missing keys that never replaces a value and reads the domain back to prove the result.
class DesktopPersistentDomainPreferences final : public DesktopMigrationPreferences {
public:
    // How the domain is reached. Each may throw; `add` sets keys and removes none.
    struct Storage {
        std::function<bool(const QString& domain)> synchronize;
        std::function<QJsonObject(const QString& domain)> read;
        std::function<void(const QJsonObject& values, const QString& domain)> add;

        // The project's preferences file at `path` (one JSON object): synchronising answers whether
        // it can be read (an absent file can), reading gives the whole object, adding sets keys
        // through the preferences store, which replaces the file atomically.
        static Storage preferencesFile(QString path);
    };

    static constexpr qsizetype maximumSize = 4'194'304;

    // Throws DesktopStorageMigrationError::unsafeStorage for a name that is not two or more
    // dot-joined labels of ASCII letters, digits and hyphens, or is longer than 255 bytes.
    DesktopPersistentDomainPreferences(QString domainName, Storage storage);

    const QString& domainName() const { return domainName_; }

    QJsonObject snapshot() const override;
    void mergeMissing(const QJsonObject& values) const override;

private:
    static QJsonObject detached(const QJsonObject& values);

    QString domainName_;
    Storage storage_;
};

} // namespace pelorin
