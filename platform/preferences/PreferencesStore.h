#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace pelorin {

// The program's preferences: dotted keys ending in a version, each holding one JSON value that
// keeps its type (a list stays a list, a flag a flag). Used on the UI thread only.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // The value under the key; undefined when the key holds none.
    virtual QJsonValue value(const QString& key) const = 0;

    // Stores the value (an undefined one removes the key). The change is seen at once; the answer
    // says whether it also reached lasting storage.
    virtual bool setValue(const QString& key, const QJsonValue& value) = 0;

    virtual bool remove(const QString& key) = 0;

    // Text only from a string; none for a missing key or any other type.
    std::optional<QString> string(const QString& key) const
    {
        const QJsonValue v = value(key);
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    }

    // True only for a stored true.
    bool flag(const QString& key) const { return value(key).toBool(false); }
};

} // namespace pelorin
