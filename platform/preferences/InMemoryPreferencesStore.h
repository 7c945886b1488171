#pragma once

#include "platform/preferences/PreferencesStore.h"

#include <QJsonObject>

namespace pelorin {

// Preferences that live only as long as the object: fixture mode and tests.
class InMemoryPreferencesStore : public PreferencesStore {
public:
    InMemoryPreferencesStore() = default;
    explicit InMemoryPreferencesStore(QJsonObject values) : values_(std::move(values)) {}

    QJsonValue value(const QString& key) const override;
    bool setValue(const QString& key, const QJsonValue& value) override;
    bool remove(const QString& key) override;

    const QJsonObject& values() const { return values_; }

private:
    QJsonObject values_;
};

} // namespace pelorin
