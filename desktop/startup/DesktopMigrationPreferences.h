#pragma once

#include <QJsonObject>

namespace pelorin {

// The app's own preferences as the storage migration reads and extends them. Both operations
// throw a DesktopStorageMigrationError.
class DesktopMigrationPreferences {
public:
    virtual ~DesktopMigrationPreferences() = default;

    // A detached, checked copy of everything the preferences hold now.
    virtual QJsonObject snapshot() const = 0;
    // Adds every key the preferences lack; a key already holding another value refuses the whole call.
    virtual void mergeMissing(const QJsonObject& values) const = 0;
};

} // namespace pelorin
